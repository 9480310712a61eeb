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

    // A new instance from the factory, told its product name; null when none can be made.
    std::unique_ptr<CFFGLPlugin> Instantiate() const;

    Factory factory;
    const char* name; // the whole product name (the info record holds at most 16 characters)
    PluginInfoStruct info{};
    PluginExtendedInfoStruct extendedInfo{};
};

// Defined by the plugin.
const CFFGLPluginInfo& FFGLRegistration();
