// The registration record: what the library tells the host about itself, and the factory
// that makes instances. The plugin defines exactly one, returned by FFGLRegistration().
#pragma once

#include "ffgl/FFGLPlugin.h"

#include <memory>

struct CFFGLPluginInfo {
    using Factory = std::unique_ptr<CFFGLPlugin> (*)();

    CFFGLPluginInfo(Factory factory, const char* uniqueId, const char* name, uint32_t apiMajor,
                    uint32_t apiMinor, uint32_t pluginMajor, uint32_t pluginMinor, uint32_t type,
                    const char* description, const char* about);

    Factory factory;
    PluginInfoStruct info{};
    PluginExtendedInfoStruct extendedInfo{};
};

// Defined by the plugin.
const CFFGLPluginInfo& FFGLRegistration();
