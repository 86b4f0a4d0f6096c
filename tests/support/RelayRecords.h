#pragma once

#include "RelayStore.h"

#include <cstdint>
#include <string>
#include <vector>

// A desktop's stream chunk carrying `text`, as the relay stores it.
inline relay::RelayRecord streamChunkRecord(const std::string &text)
{
    return {0, "mac", "stream_chunk", text, R"({"type":"stream_chunk","chunk":")" + text + "\"}"};
}

inline std::vector<std::int64_t> idsOf(const std::vector<relay::RelayRecord> &records)
{
    std::vector<std::int64_t> result;
    for (const auto &r : records)
        result.push_back(r.id);
    return result;
}
