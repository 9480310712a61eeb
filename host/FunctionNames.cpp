// Readable names for FFGL function codes, parameter types and plugin types.
#include "host/PluginHost.h"

namespace host {

// Turns a function code into the name used at the start of the host's problem reports, such as
// "FF_SET_TIME raised GL_INVALID_ENUM".
const char* FunctionName(uint32_t code) {
    switch (code) {
    case FF_GET_INFO:
        return "FF_GET_INFO";
    case FF_DEINITIALISE:
        return "FF_DEINITIALISE";
    case FF_GET_NUM_PARAMETERS:
        return "FF_GET_NUM_PARAMETERS";
    case FF_GET_PARAMETER_NAME:
        return "FF_GET_PARAMETER_NAME";
    case FF_GET_PARAMETER_DEFAULT:
        return "FF_GET_PARAMETER_DEFAULT";
    case FF_GET_PARAMETER_DISPLAY:
        return "FF_GET_PARAMETER_DISPLAY";
    case FF_SET_PARAMETER:
        return "FF_SET_PARAMETER";
    case FF_GET_PARAMETER:
        return "FF_GET_PARAMETER";
    case FF_GET_PLUGIN_CAPS:
        return "FF_GET_PLUGIN_CAPS";
    case FF_GET_EXTENDED_INFO:
        return "FF_GET_EXTENDED_INFO";
    case FF_GET_PARAMETER_TYPE:
        return "FF_GET_PARAMETER_TYPE";
    case FF_GET_INPUT_STATUS:
        return "FF_GET_INPUT_STATUS";
    // The code of the draw call itself, which checkAfter names when a frame breaks the GL state
    // contract or writes into an input.
    case FF_PROCESS_OPENGL:
        return "FF_PROCESS_OPENGL";
    case FF_INSTANTIATE_GL:
        return "FF_INSTANTIATE_GL";
    case FF_DEINSTANTIATE_GL:
        return "FF_DEINSTANTIATE_GL";
    case FF_SET_TIME:
        return "FF_SET_TIME";
    case FF_CONNECT:
        return "FF_CONNECT";
    case FF_DISCONNECT:
        return "FF_DISCONNECT";
    case FF_RESIZE:
        return "FF_RESIZE";
    case FF_GET_NUM_PARAMETER_ELEMENTS:
        return "FF_GET_NUM_PARAMETER_ELEMENTS";
    case FF_GET_PARAMETER_USAGE:
        return "FF_GET_PARAMETER_USAGE";
    case FF_GET_PLUGIN_SHORT_NAME:
        return "FF_GET_PLUGIN_SHORT_NAME";
    case FF_INITIALISE_V2:
        return "FF_INITIALISE_V2";
    case FF_GET_PARAMETER_ELEMENT_NAME:
        return "FF_GET_PARAMETER_ELEMENT_NAME";
    case FF_GET_PARAMETER_ELEMENT_VALUE:
        return "FF_GET_PARAMETER_ELEMENT_VALUE";
    case FF_SET_PARAMETER_ELEMENT_VALUE:
        return "FF_SET_PARAMETER_ELEMENT_VALUE";
    case FF_SET_BEATINFO:
        return "FF_SET_BEATINFO";
    case FF_SET_HOSTINFO:
        return "FF_SET_HOSTINFO";
    case FF_SET_SAMPLERATE:
        return "FF_SET_SAMPLERATE";
    case FF_GET_RANGE:
        return "FF_GET_RANGE";
    case FF_GET_THUMBNAIL:
        return "FF_GET_THUMBNAIL";
    case FF_GET_PARAMETER_VISIBILITY:
        return "FF_GET_PARAMETER_VISIBILITY";
    case FF_GET_PARAMETER_EVENTS:
        return "FF_GET_PARAMETER_EVENTS";
    case FF_ENABLE_PLUGIN_CAP:
        return "FF_ENABLE_PLUGIN_CAP";
    case FF_GET_PARAM_GROUP:
        return "FF_GET_PARAM_GROUP";
    case FF_GET_PARAM_DISPLAY_NAME:
        return "FF_GET_PARAM_DISPLAY_NAME";
    // Any code outside this list, including codes a later plugin might send, gets one fixed name
    // rather than its number.
    default:
        return "FF_UNKNOWN_CODE";
    }
}

// Short words for a parameter's type. Several differ from the constant names: FF_TYPE_BOOLEAN
// reads as "switch", FF_TYPE_STANDARD as "slider", and the position types as "x" and "y".
const char* ParamKindName(uint32_t type) {
    switch (type) {
    case FF_TYPE_BOOLEAN:
        return "switch";
    case FF_TYPE_EVENT:
        return "event";
    case FF_TYPE_RED:
        return "red";
    case FF_TYPE_GREEN:
        return "green";
    case FF_TYPE_BLUE:
        return "blue";
    case FF_TYPE_XPOS:
        return "x";
    case FF_TYPE_YPOS:
        return "y";
    case FF_TYPE_STANDARD:
        return "slider";
    case FF_TYPE_OPTION:
        return "option";
    case FF_TYPE_BUFFER:
        return "buffer";
    case FF_TYPE_INTEGER:
        return "integer";
    case FF_TYPE_FILE:
        return "file";
    case FF_TYPE_TEXT:
        return "text";
    case FF_TYPE_HUE:
        return "hue";
    case FF_TYPE_SATURATION:
        return "saturation";
    case FF_TYPE_BRIGHTNESS:
        return "brightness";
    case FF_TYPE_ALPHA:
        return "alpha";
    // Types not listed, such as a value the plugin reports that no case names, all read as
    // "unknown".
    default:
        return "unknown";
    }
}

// Names the three plugin types this host tells apart; any other value reads as "unknown".
const char* PluginTypeName(uint32_t type) {
    switch (type) {
    case FF_EFFECT:
        return "effect";
    case FF_SOURCE:
        return "source";
    case FF_MIXER:
        return "mixer";
    default:
        return "unknown";
    }
}

} // namespace host
