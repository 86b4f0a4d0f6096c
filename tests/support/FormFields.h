#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

// multipart/form-data as the tests write and read it, apart from the server's own form
// code, so that each checks the other.
struct FormField {
    std::string name;
    std::string content;
    std::string filename;    // empty for a plain field
    std::string contentType; // empty when the part names none
};

struct FormBody {
    std::string contentType; // "multipart/form-data; boundary=..."
    std::string body;
};

FormBody formBodyOf(const std::vector<FormField> &fields);
// The fields of a form by name; empty when `body` is not a well-formed form.
std::map<std::string, FormField> formFieldsOf(std::string_view contentType, std::string_view body);
