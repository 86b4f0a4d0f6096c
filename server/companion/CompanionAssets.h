#pragma once

#include <string_view>
#include <vector>

// The companion page's files, built into the server (generated from server/companion).
struct CompanionAsset {
    std::string_view name;
    std::string_view bytes;
};

const std::vector<CompanionAsset> &companionAssets();
