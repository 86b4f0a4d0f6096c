/*
 * Builds multipart/form-data bodies and takes them apart again, so tests can send a form and
 * inspect one they received. formFieldsOf() finds the parts by the boundary named in the content
 * type, and readPartHeader() and parameter() pick the names and types out of each part's header
 * lines. Parsing is all or nothing: a body that breaks off anywhere yields no fields.
 */
#include "FormFields.h"

#include <algorithm>
#include <cctype>

namespace {

// Must not occur inside any field's content, because a reader would end the part there.
const std::string kBoundary = "merrow-test-form-5c1f0e9a2b7d4c3e8f6a";

std::string lowered(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return lower;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The value of `key` among the ";"-separated parameters of a header value, unquoted.
std::string parameter(std::string_view value, std::string_view key)
{
    // Given form-data; name="file"; filename="a.wav" and the key filename, the first item has no
    // equals sign and is skipped, the second has another name, and the third yields a.wav. The key
    // must be passed in lower case, as only the item's side is lowered.
    while (!value.empty()) {
        const auto end = std::min(value.find(';'), value.size());
        const std::string_view item = trimmed(value.substr(0, end));
        // The last item has no semicolon after it; the limit keeps the removal within the text and
        // leaves it empty, which ends the loop.
        value.remove_prefix(std::min(end + 1, value.size()));
        const auto equals = item.find('=');
        if (equals == std::string_view::npos || lowered(trimmed(item.substr(0, equals))) != key)
            continue;
        std::string_view found = trimmed(item.substr(equals + 1));
        if (found.size() >= 2 && found.front() == '"' && found.back() == '"')
            found = found.substr(1, found.size() - 2);
        return std::string(found);
    }
    return {};
}

// Fills `field` from the header lines of one part.
void readPartHeader(std::string_view header, FormField &field)
{
    while (!header.empty()) {
        const auto end = std::min(header.find("\r\n"), header.size());
        const std::string_view line = header.substr(0, end);
        header.remove_prefix(std::min(end + 2, header.size()));
        const auto colon = line.find(':');
        // A line without a colon is skipped rather than failing the part.
        if (colon == std::string_view::npos) continue;
        const std::string name = lowered(trimmed(line.substr(0, colon)));
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (name == "content-disposition") {
            field.name = parameter(value, "name");
            field.filename = parameter(value, "filename");
        } else if (name == "content-type") {
            field.contentType = std::string(value);
        }
    }
}

} // namespace

FormBody formBodyOf(const std::vector<FormField> &fields)
{
    FormBody form{"multipart/form-data; boundary=" + kBoundary, {}};
    for (const FormField &field : fields) {
        form.body += "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + field.name + '"';
        // A plain field gets no filename at all, which is how a receiver tells it from a file.
        if (!field.filename.empty()) form.body += "; filename=\"" + field.filename + '"';
        form.body += "\r\n";
        if (!field.contentType.empty()) form.body += "Content-Type: " + field.contentType + "\r\n";
        form.body += "\r\n" + field.content + "\r\n";
    }
    // Two more dashes after the boundary mark the end of the form. With no fields this line is the
    // whole body.
    form.body += "--" + kBoundary + "--\r\n";
    return form;
}

std::map<std::string, FormField> formFieldsOf(std::string_view contentType, std::string_view body)
{
    if (lowered(contentType).rfind("multipart/form-data", 0) != 0) return {};
    const std::string boundary = parameter(contentType, "boundary");
    if (boundary.empty()) return {};
    const std::string delimiter = "--" + boundary;
    std::map<std::string, FormField> fields;
    auto at = body.find(delimiter);
    while (at != std::string_view::npos) {
        at += delimiter.size();
        // The only successful way out. Reaching the end of the body without this closing mark
        // falls through to the empty result.
        if (body.substr(at, 2) == "--") return fields;
        if (body.substr(at, 2) != "\r\n") break;
        const auto headerEnd = body.find("\r\n\r\n", at + 2);
        if (headerEnd == std::string_view::npos) break;
        // The line break before a boundary belongs to the boundary, so it is searched for together
        // with it and stays out of the content. Line breaks within the content are kept.
        const auto next = body.find("\r\n" + delimiter, headerEnd + 4);
        if (next == std::string_view::npos) break;
        FormField field;
        readPartHeader(body.substr(at + 2, headerEnd - at - 2), field);
        field.content = std::string(body.substr(headerEnd + 4, next - headerEnd - 4));
        // If a name occurs twice, the later part replaces the earlier one.
        fields[field.name] = std::move(field);
        // Skips the line break, so that the position is again at the start of a boundary, as at
        // the first pass.
        at = next + 2;
    }
    return {};
}
