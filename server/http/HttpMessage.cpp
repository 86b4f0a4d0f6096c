/*
 * Keeps header fields in the order they were added, finds them by name regardless of case, and
 * turns a URL query into decoded names and values. The query is cut at its separators first and
 * each part decoded afterwards, so an escaped "%26" or "%3D" ends up as data and splits nothing.
 */
#include "HttpMessage.h"

#include <algorithm>
#include <cctype>

namespace {

bool sameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The casts matter: std::tolower() is undefined for a negative char, which bytes
               // above 127 can be.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string decoded(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            // "%41" gives 4 * 16 + 1 = 65, 'A'; a '%' without two hex digits after it is kept as
            // it stands.
            out += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

void HttpHeaders::add(std::string name, std::string value)
{
    m_fields.emplace_back(std::move(name), std::move(value));
}

std::string HttpHeaders::value(std::string_view name) const
{
    // The first of several equal names wins. An absent field and an empty one both give "", which
    // has() tells apart.
    for (const auto &[fieldName, fieldValue] : m_fields)
        if (sameName(fieldName, name)) return fieldValue;
    return {};
}

bool HttpHeaders::has(std::string_view name) const
{
    return std::any_of(m_fields.begin(), m_fields.end(),
                       [name](const auto &field) { return sameName(field.first, name); });
}

std::string HttpRequest::param(const std::string &name) const
{
    const auto it = query.find(name);
    return it == query.end() ? std::string() : it->second;
}

std::map<std::string, std::string> parseQuery(std::string_view query)
{
    std::map<std::string, std::string> params;
    while (!query.empty()) {
        const std::size_t end = std::min(query.find('&'), query.size());
        const std::string_view pair = query.substr(0, end);
        // The last pair has no '&' after it, so the bound keeps the cut within the view.
        query.remove_prefix(std::min(end + 1, query.size()));
        if (pair.empty()) continue;
        // Only the first '=' splits: "a=b=c" gives "b=c", and "a" alone an empty value.
        const std::size_t equals = std::min(pair.find('='), pair.size());
        const std::string_view value =
            equals < pair.size() ? pair.substr(equals + 1) : std::string_view();
        // emplace() leaves an existing name alone, so "a=1&a=2" yields "1".
        params.emplace(decoded(pair.substr(0, equals)), decoded(value));
    }
    return params;
}
