#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Header fields in arrival order; names compare without regard to case.
class HttpHeaders {
public:
    void add(std::string name, std::string value);
    // The first value of `name`, or empty.
    std::string value(std::string_view name) const;
    bool has(std::string_view name) const;
    const std::vector<std::pair<std::string, std::string>> &all() const { return m_fields; }

private:
    std::vector<std::pair<std::string, std::string>> m_fields;
};

// One request as a route sees it, whatever engine read it.
struct HttpRequest {
    std::string method;
    std::string path;                         // without the query
    std::map<std::string, std::string> query; // decoded; the first of repeated names
    HttpHeaders headers;
    std::string body;
    std::string remoteAddress;
    int remotePort = 0;

    bool hasParam(const std::string &name) const { return query.count(name) > 0; }
    std::string param(const std::string &name) const;
    std::string header(std::string_view name) const { return headers.value(name); }
};

// A whole answer.
struct HttpResponse {
    int status = 200;
    std::string contentType;
    HttpHeaders headers;
    std::string body;
};

// Splits "a=1&b=x%20y" into decoded names and values.
std::map<std::string, std::string> parseQuery(std::string_view query);
