/*
 * Decides by name alone whether a model takes images: a prefix test first, then exact matches in
 * the built-in table and in the configured extras.
 */
#include "VisionModels.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

// The default provider's (Groq's) models that see images.
constexpr std::array<std::string_view, 4> kDefaultProviderVisionModels{
    "meta-llama/llama-4-scout-17b-16e-instruct",
    "meta-llama/llama-4-maverick-17b-128e-instruct",
    "llama-3.2-11b-vision-preview",
    "llama-3.2-90b-vision-preview",
};

// Every Gemini model takes images.
constexpr std::string_view kGeminiPrefix = "gemini";

} // namespace

VisionModels::VisionModels(std::vector<std::string> extra) : m_extra(std::move(extra)) {}

bool VisionModels::takesImages(const std::string &model) const
{
    // rfind from position 0 tests only the start, so "gemini-2.0-flash" matches while "my-gemini"
    // goes on to the lists. Case matters in all three tests.
    if (model.rfind(kGeminiPrefix, 0) == 0) return true;
    if (std::find(kDefaultProviderVisionModels.begin(), kDefaultProviderVisionModels.end(),
                  model) != kDefaultProviderVisionModels.end())
        return true;
    return std::find(m_extra.begin(), m_extra.end(), model) != m_extra.end();
}
