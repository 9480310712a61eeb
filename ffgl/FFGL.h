// The FFGL 2 host interface: values, structures and function codes as hosts use them.
//
// Shared by the plugin's dispatcher and by our own host tools. Layouts are natural C
// alignment on 64-bit targets; the static_asserts pin the offsets hosts rely on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#ifdef _WIN32
// On Windows the entry points are exported undecorated as C and called with the stdcall
// convention.
#define FF_EXPORT extern "C" __declspec(dllexport)
#define FF_CALL __stdcall
#else
#define FF_EXPORT extern "C" __attribute__((visibility("default")))
#define FF_CALL
#endif

// One argument or answer slot: either a 32-bit value or a pointer, read by the field the function
// code implies.
union FFMixed {
    uint32_t UIntValue;
    void* PointerValue;
};
// On 64-bit targets this is 8 bytes, so a 32-bit value fills only part of it.
static_assert(sizeof(FFMixed) == sizeof(void*), "FFMixed is pointer sized");

using FFResult = uint32_t;
constexpr FFResult FF_SUCCESS = 0;
// All 32 bits set, distinct from FF_SUCCESS (0).
constexpr FFResult FF_FAIL = 0xFFFFFFFFu;
constexpr uint32_t FF_TRUE = 1;
constexpr uint32_t FF_FALSE = 0;

using FFPlugMainFn = FFMixed(FF_CALL*)(uint32_t functionCode, FFMixed input, void* instanceID);
using FFLogFn = void (*)(const char* message);
using FFSetLogCallbackFn = void(FF_CALL*)(FFLogFn);

// Plugin types.
constexpr uint32_t FF_EFFECT = 0;
constexpr uint32_t FF_SOURCE = 1;
constexpr uint32_t FF_MIXER = 2;

// Parameter types.
enum : uint32_t {
    FF_TYPE_BOOLEAN = 0,
    FF_TYPE_EVENT = 1,
    FF_TYPE_RED = 2,
    FF_TYPE_GREEN = 3,
    FF_TYPE_BLUE = 4,
    FF_TYPE_XPOS = 5,
    FF_TYPE_YPOS = 6,
    FF_TYPE_STANDARD = 10,
    FF_TYPE_OPTION = 11,
    FF_TYPE_BUFFER = 12,
    FF_TYPE_INTEGER = 13,
    FF_TYPE_FILE = 14,
    FF_TYPE_TEXT = 100,
    FF_TYPE_HUE = 200,
    FF_TYPE_SATURATION = 201,
    FF_TYPE_BRIGHTNESS = 202,
    FF_TYPE_ALPHA = 203,
};

// Capability codes.
enum : uint32_t {
    FF_CAP_SET_TIME = 5,
    FF_CAP_MINIMUM_INPUT_FRAMES = 10,
    FF_CAP_MAXIMUM_INPUT_FRAMES = 11,
    FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION = 16,
};

// Function codes.
enum : uint32_t {
    FF_GET_INFO = 0,
    FF_DEINITIALISE = 2,
    FF_GET_NUM_PARAMETERS = 4,
    FF_GET_PARAMETER_NAME = 5,
    FF_GET_PARAMETER_DEFAULT = 6,
    FF_GET_PARAMETER_DISPLAY = 7,
    FF_SET_PARAMETER = 8,
    FF_GET_PARAMETER = 9,
    FF_GET_PLUGIN_CAPS = 10,
    FF_GET_EXTENDED_INFO = 13,
    FF_GET_PARAMETER_TYPE = 15,
    FF_GET_INPUT_STATUS = 16,
    FF_PROCESS_OPENGL = 17,
    FF_INSTANTIATE_GL = 18,
    FF_DEINSTANTIATE_GL = 19,
    FF_SET_TIME = 20,
    FF_CONNECT = 21,
    FF_DISCONNECT = 22,
    FF_RESIZE = 23,
    FF_GET_NUM_PARAMETER_ELEMENTS = 31,
    FF_GET_PARAMETER_USAGE = 32,
    FF_GET_PLUGIN_SHORT_NAME = 33,
    FF_INITIALISE_V2 = 34,
    FF_GET_PARAMETER_ELEMENT_NAME = 35,
    FF_GET_PARAMETER_ELEMENT_VALUE = 36,
    FF_SET_PARAMETER_ELEMENT_VALUE = 37,
    FF_SET_BEATINFO = 38,
    FF_SET_HOSTINFO = 39,
    FF_SET_SAMPLERATE = 40,
    FF_GET_RANGE = 41,
    FF_GET_THUMBNAIL = 42,
    FF_GET_NUM_FILE_PARAMETER_EXTENSIONS = 43,
    FF_GET_FILE_PARAMETER_EXTENSION = 44,
    FF_GET_PARAMETER_VISIBILITY = 45,
    FF_GET_PARAMETER_EVENTS = 46,
    FF_GET_NUM_ELEMENT_SEPARATORS = 47,
    FF_GET_SEPARATOR_ELEMENT_INDEX = 48,
    FF_ENABLE_PLUGIN_CAP = 49,
    FF_GET_PARAM_GROUP = 50,
    FF_GET_PARAM_DISPLAY_NAME = 51,
};

// 4 + 4 + 4 + 16 + 4 bytes with no padding gives 32.
struct PluginInfoStruct {
    uint32_t APIMajorVersion;
    uint32_t APIMinorVersion;
    // Four characters, not terminated.
    char PluginUniqueID[4];
    char PluginName[16];
    uint32_t PluginType;
};
static_assert(sizeof(PluginInfoStruct) == 32, "PluginInfoStruct layout");

struct PluginExtendedInfoStruct {
    uint32_t PluginMajorVersion;
    uint32_t PluginMinorVersion;
    const char* Description;
    const char* About;
    uint32_t FreeFrameExtendedDataSize;
    void* FreeFrameExtendedDataBlock;
};

// The union has pointer alignment, so 4 bytes of padding follow ParameterNumber and the value
// starts at 8.
struct SetParameterStruct {
    uint32_t ParameterNumber;
    FFMixed NewParameterValue;
};
static_assert(offsetof(SetParameterStruct, NewParameterValue) == 8, "SetParameterStruct layout");

struct SetBeatinfoStruct {
    float bpm;
    float barPhase;
};

struct SetHostinfoStruct {
    const char* name;
    const char* version;
};

struct RangeStruct {
    float min;
    float max;
};

struct GetRangeStruct {
    uint32_t parameterNumber;
    RangeStruct range;
};

struct StringBufferStruct {
    char* address;
    uint32_t maxToWrite;
};

struct GetStringStruct {
    uint32_t parameterNumber;
    StringBufferStruct stringBuffer;
};

struct FFGLViewportStruct {
    uint32_t x, y, width, height;
};

struct FFGLTextureStruct {
    uint32_t Width, Height;
    uint32_t HardwareWidth, HardwareHeight;
    uint32_t Handle;
};

struct ProcessOpenGLStruct {
    uint32_t numInputTextures;
    // An array of numInputTextures pointers, one per input.
    FFGLTextureStruct** inputTextures;
    uint32_t HostFBO;
};

struct GetParameterElementNameStruct {
    uint32_t ParameterNumber;
    uint32_t ElementNumber;
};
using GetParameterElementValueStruct = GetParameterElementNameStruct;

struct SetParameterElementValueStruct {
    uint32_t ParameterNumber;
    uint32_t ElementNumber;
    FFMixed NewParameterValue;
};

struct GetThumbnailStruct {
    uint32_t width;
    uint32_t height;
    void* rgbaPixelBuffer;
};

// One parameter's pending events: the OR of the flags below since the host last asked.
struct ParamEventStruct {
    // Followed by 4 bytes of padding so eventFlags sits at 8, giving the 16-byte size asserted
    // below.
    uint32_t ParameterNumber;
    uint64_t eventFlags;
};
static_assert(sizeof(ParamEventStruct) == 16, "ParamEventStruct layout");

// events null: numEvents receives the count pending. Otherwise room for numEvents entries,
// and numEvents receives how many were written (and cleared).
struct GetParamEventsStruct {
    uint32_t numEvents;
    // The pointer is aligned to 8, so the struct is 4 + 4 padding + 8 = 16 bytes.
    ParamEventStruct* events;
};
static_assert(sizeof(GetParamEventsStruct) == 16, "GetParamEventsStruct layout");

// Single bits, so several can be ORed into one eventFlags value.
enum : uint64_t {
    FF_EVENT_FLAG_VISIBILITY = 0x1,
    FF_EVENT_FLAG_DISPLAY_NAME = 0x2,
    FF_EVENT_FLAG_VALUE = 0x4,
    FF_EVENT_FLAG_ELEMENTS = 0x8,
};

// Floats cross the interface bit-cast into UIntValue.
inline FFMixed FFMixedFromFloat(float f) {
    FFMixed m{};
    // memcpy moves the float's bits without type-punning through the union; m{} first sets
    // UIntValue to zero.
    std::memcpy(&m.UIntValue, &f, sizeof f);
    return m;
}
inline float FFMixedToFloat(FFMixed m) {
    float f;
    std::memcpy(&f, &m.UIntValue, sizeof f);
    return f;
}
inline FFMixed FFMixedFromUInt(uint32_t u) {
    FFMixed m{};
    m.UIntValue = u;
    return m;
}
inline FFMixed FFMixedFromPointer(const void* p) {
    FFMixed m{};
    // The union holds a non-const pointer, so constness is cast away; the receiver must not write
    // through it.
    m.PointerValue = const_cast<void*>(p);
    return m;
}
// Pointer answers signal failure with 0xFFFFFFFF in the low 32 bits, not with null.
inline FFMixed FFMixedFail() {
    FFMixed m{};
    // On 64-bit targets the upper 32 bits stay zero, so the answer is 0x00000000FFFFFFFF and
    // compares unequal to null.
    m.PointerValue = reinterpret_cast<void*>(uintptr_t{FF_FAIL});
    return m;
}
