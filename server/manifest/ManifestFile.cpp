/*
 * Keeps the last parse of a JSON file and reuses it while the file's time and size stay the same,
 * with one mutex held over check, read and parse.
 */
#include "ManifestFile.h"

#include <fstream>
#include <iostream>

ManifestFile::ManifestFile(std::filesystem::path path) : m_path(std::move(path)) {}

std::optional<nlohmann::json> ManifestFile::current()
{
    std::lock_guard lock(m_mutex);
    std::error_code error;
    const auto time = std::filesystem::last_write_time(m_path, error);
    const auto size = error ? 0 : std::filesystem::file_size(m_path, error);
    if (error) {
        // Logged once after a load; later failures find both members cleared and stay quiet.
        if (m_loaded || m_content)
            std::cout << "[Manifest] Cannot read " << m_path.string() << std::endl;
        m_content.reset();
        m_loaded = false;
        return std::nullopt;
    }
    if (m_loaded && time == m_seenTime && size == m_seenSize) return m_content;

    std::ifstream in(m_path, std::ios::binary);
    auto parsed = nlohmann::json::parse(in, nullptr, false);
    // Kept for a malformed file too, so it is parsed and reported once per change, not on each
    // call.
    m_seenTime = time;
    m_seenSize = size;
    m_loaded = true;
    if (parsed.is_object()) {
        m_content = std::move(parsed);
    } else {
        std::cout << "[Manifest] " << m_path.string() << " is not a JSON object" << std::endl;
        m_content.reset();
    }
    return m_content;
}
