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

    // The thumbnail; call once, with the registration.
    CFFGLPluginInfo& WithThumbnail(uint32_t width, uint32_t height, const uint8_t* rgba) {
        thumbnail = {width, height, rgba};
        return *this;
    }

    // A new instance from the factory, told its product name; null when none can be made.
    std::unique_ptr<CFFGLPlugin> Instantiate() const;

    // A picture for the host's effect browser: RGBA bytes, straight colour, top row first.
    struct Thumbnail {
        uint32_t width = 0, height = 0;
        const uint8_t* rgba = nullptr; // null: none offered
    };

    Factory factory;
    Thumbnail thumbnail;
    const char* name; // the whole product name (the info record holds at most 16 characters)
    PluginInfoStruct info{};
    PluginExtendedInfoStruct extendedInfo{};
};

// Defined by the plugin.
const CFFGLPluginInfo& FFGLRegistration();
