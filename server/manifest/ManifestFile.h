#pragma once

#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

// A JSON manifest on disk, parsed again whenever its modification time or size changes.
class ManifestFile {
public:
    explicit ManifestFile(std::filesystem::path path);

    // The current content; nullopt while the file is missing or not a JSON object.
    std::optional<nlohmann::json> current();

private:
    std::filesystem::path m_path;
    std::mutex m_mutex;
    std::filesystem::file_time_type m_seenTime{};
    std::uintmax_t m_seenSize = 0;
    std::optional<nlohmann::json> m_content;
    bool m_loaded = false;
};
