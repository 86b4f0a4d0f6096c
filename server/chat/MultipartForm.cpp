/*
 * Reads and writes multipart/form-data bodies. To read one, a caller gets the boundary from the
 * content type with formBoundary and passes it to parseMultipartForm, which walks from delimiter
 * to delimiter and hands each header block to readHeaders. One malformed part makes the whole body
 * fail instead of giving a partial list. encodeMultipartForm goes the other way and returns the
 * body together with the content type that names its boundary, and the two have to be sent
 * together.
 */
#include "MultipartForm.h"

#include <algorithm>
#include <random>

namespace {

std::string lowered(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

std::string_view trimmed(std::string_view text)
{
    const auto begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// The value of `key=` among the ";"-separated parameters of a header value.
std::optional<std::string> parameter(std::string_view value, std::string_view key)
{
    std::size_t at = 0;
    while (at <= value.size()) {
        // find gives npos after the last ";", and min turns that into the end of the value.
        const std::size_t end = std::min(value.find(';', at), value.size());
        std::string_view item = trimmed(value.substr(at, end - at));
        // For `form-data; name="file"` and the key name, the first item has no "=" and is skipped,
        // and the second gives file without its quotes. The key must be passed in lower case, as
        // just the item's side is lowered.
        if (const auto equals = item.find('=');
            equals != std::string_view::npos && lowered(trimmed(item.substr(0, equals))) == key) {
            std::string_view found = trimmed(item.substr(equals + 1));
            if (found.size() >= 2 && found.front() == '"' && found.back() == '"')
                found = found.substr(1, found.size() - 2);
            return std::string(found);
        }
        at = end + 1;
    }
    return std::nullopt;
}

bool readHeaders(std::string_view block, FormPart &part)
{
    bool named = false;
    std::size_t at = 0;
    while (at < block.size()) {
        const std::size_t end = std::min(block.find("\r\n", at), block.size());
        const std::string_view line = block.substr(at, end - at);
        // Steps over the line break; after the last line this lands past the end and stops the
        // loop.
        at = end + 2;
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) return false;
        const std::string name = lowered(trimmed(line.substr(0, colon)));
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (name == "content-disposition") {
            if (lowered(trimmed(value.substr(0, value.find(';')))) != "form-data") return false;
            const auto fieldName = parameter(value, "name");
            if (!fieldName) return false;
            part.name = *fieldName;
            part.filename = parameter(value, "filename").value_or("");
            named = true;
        } else if (name == "content-type") {
            part.contentType = std::string(value);
        }
    }
    // False for a block without a Content-Disposition line, since a part needs a field name.
    return named;
}

std::string randomBoundary()
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::random_device random;
    // 7 characters and 32 hex digits make 39, within the 70 that formBoundary accepts.
    std::string boundary = "merrow-";
    for (int i = 0; i < 32; ++i)
        boundary += kDigits[random() % 16];
    return boundary;
}

} // namespace

std::optional<std::string> formBoundary(std::string_view contentType)
{
    if (lowered(trimmed(contentType.substr(0, contentType.find(';')))) != "multipart/form-data")
        return std::nullopt;
    auto boundary = parameter(contentType, "boundary");
    if (!boundary || boundary->empty() || boundary->size() > 70) return std::nullopt;
    return boundary;
}

std::optional<std::vector<FormPart>> parseMultipartForm(std::string_view body,
                                                        std::string_view boundary)
{
    const std::string delimiter = "--" + std::string(boundary);
    std::size_t at = body.find(delimiter);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string separator = "\r\n" + delimiter;
    std::vector<FormPart> parts;
    while (true) {
        // Here at stands on a delimiter. What follows it decides: "--" closes the body, a line
        // break opens a part, and anything else is an error.
        at += delimiter.size();
        if (body.substr(at, 2) == "--") return parts;
        if (body.substr(at, 2) != "\r\n") return std::nullopt;
        at += 2;
        const std::size_t headersEnd = body.find("\r\n\r\n", at);
        if (headersEnd == std::string_view::npos) return std::nullopt;
        FormPart part;
        if (!readHeaders(body.substr(at, headersEnd - at), part)) return std::nullopt;
        const std::size_t dataBegin = headersEnd + 4;
        // The search includes the line break, which belongs to the delimiter and not to the data,
        // so data that ends in its own line break keeps it.
        const std::size_t dataEnd = body.find(separator, dataBegin);
        if (dataEnd == std::string_view::npos) return std::nullopt;
        part.data = std::string(body.substr(dataBegin, dataEnd - dataBegin));
        parts.push_back(std::move(part));
        // Moves over the line break so that at is on the "--" of the next delimiter again.
        at = dataEnd + 2;
    }
}

EncodedForm encodeMultipartForm(const std::vector<FormPart> &parts)
{
    std::string boundary;
    do {
        boundary = randomBoundary();
    } while (std::any_of(parts.begin(), parts.end(), [&](const FormPart &part) {
        return part.data.find(boundary) != std::string::npos;
    }));
    EncodedForm form{"multipart/form-data; boundary=" + boundary, {}};
    for (const FormPart &part : parts) {
        form.body +=
            "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + part.name + '"';
        if (!part.filename.empty()) form.body += "; filename=\"" + part.filename + '"';
        form.body += "\r\n";
        if (!part.contentType.empty()) form.body += "Content-Type: " + part.contentType + "\r\n";
        form.body += "\r\n" + part.data + "\r\n";
    }
    form.body += "--" + boundary + "--\r\n";
    return form;
}
