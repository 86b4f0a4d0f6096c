#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One field of a multipart/form-data body.
struct FormPart {
    std::string name;
    std::string filename; // empty for a plain field
    std::string contentType;
    std::string data;
};

// The boundary named by a "multipart/form-data; boundary=..." content type.
std::optional<std::string> formBoundary(std::string_view contentType);
// The parts of a multipart/form-data body; nothing when it is not well formed.
std::optional<std::vector<FormPart>> parseMultipartForm(std::string_view body,
                                                        std::string_view boundary);
// A multipart/form-data body of `parts`, with a boundary found in none of them.
struct EncodedForm {
    std::string contentType;
    std::string body;
};
EncodedForm encodeMultipartForm(const std::vector<FormPart> &parts);
