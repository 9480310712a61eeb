/*
 * Fills the host-facing info records from the registration arguments and makes instances through
 * the stored factory.
 */
#include "ffgl/FFGLPluginInfo.h"

#include <algorithm>
#include <cstring>

CFFGLPluginInfo::CFFGLPluginInfo(Factory f, const char* uniqueId, const char* name,
                                 uint32_t apiMajor, uint32_t apiMinor, uint32_t pluginMajor,
                                 uint32_t pluginMinor, uint32_t type, const char* description,
                                 const char* about)
    : factory(f), name(name) {
    info.APIMajorVersion = apiMajor;
    info.APIMinorVersion = apiMinor;
    // Fixed-size fields: copied without terminator when the text fills them.
    std::memcpy(info.PluginUniqueID, uniqueId, std::min<size_t>(std::strlen(uniqueId), 4));
    // A 20-character name keeps only its first 16 here; the whole name stays in `name` and goes to
    // each instance.
    std::memcpy(info.PluginName, name, std::min<size_t>(std::strlen(name), 16));
    info.PluginType = type;
    extendedInfo.PluginMajorVersion = pluginMajor;
    extendedInfo.PluginMinorVersion = pluginMinor;
    extendedInfo.Description = description;
    extendedInfo.About = about;
    // No extended data block is offered.
    extendedInfo.FreeFrameExtendedDataSize = 0;
    extendedInfo.FreeFrameExtendedDataBlock = nullptr;
}

std::unique_ptr<CFFGLPlugin> CFFGLPluginInfo::Instantiate() const {
    std::unique_ptr<CFFGLPlugin> plugin = factory();
    // A null from the factory is passed back as is, with no name set.
    if (plugin) plugin->SetProductName(name);
    return plugin;
}
