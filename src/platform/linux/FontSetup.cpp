#include "platform/FontSetup.h"

#include <fontconfig/fontconfig.h>

namespace FontSetup {

namespace {

// Web fonts (WOFF, WOFF2) are compressed: opening one decompresses the whole font into the
// heap, where the TrueType or OpenType file beside it (the icon font ships both) maps from
// disk. Leaving them out of the configuration makes every face open from its plain file.
constexpr char kWithoutWebFonts[] = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <selectfont><rejectfont><glob>*.woff</glob><glob>*.woff2</glob></rejectfont></selectfont>
</fontconfig>
)";

bool namesCacheDirectory(FcConfig *config)
{
    FcStrList *directories = FcConfigGetCacheDirs(config);
    const bool named = directories && FcStrListNext(directories);
    if (directories) FcStrListDone(directories);
    return named;
}

} // namespace

FcConfig *loadSystemConfiguration()
{
    // fontconfig's own loader then parses every file of the folder of available but
    // disabled configurations too, for their descriptions alone (fc-conflist): a third of
    // its time. Matching reads only the enabled ones, which this loads the same way.
    FcConfig *config = FcConfigCreate();
    if (config && FcConfigParseAndLoad(config, nullptr, FcTrue) && namesCacheDirectory(config))
        return config;
    if (config) FcConfigDestroy(config);
    return FcInitLoadConfig(); // with its fallbacks: a built-in configuration, default caches
}

void prepareFontConfiguration()
{
    FcConfig *config = loadSystemConfiguration();
    if (!config) return; // Qt falls back on fontconfig's default on its own
    if (FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8 *>(kWithoutWebFonts),
                                       FcTrue) &&
        FcConfigBuildFonts(config))
        FcConfigSetCurrent(config); // takes a reference of its own
    FcConfigDestroy(config);
}

} // namespace FontSetup
