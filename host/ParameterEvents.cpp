// Parameter events (FF_GET_PARAMETER_EVENTS) as a host reads them: how many are pending,
// then the entries into room for exactly that many, guarded so that a plugin writing more
// entries than it announced is caught instead of corrupting the host.
#include "host/PluginHost.h"

#include <cstddef>
#include <cstring>

namespace host {
namespace {

// The ABI's structures, 64-bit natural alignment: entries of 16 bytes, the entry pointer at
// offset 8 of the query.
struct EventEntry {
    uint32_t parameterNumber;
    uint64_t eventFlags;
};
struct EventsQuery {
    uint32_t numEvents;
    EventEntry* events;
};
static_assert(sizeof(EventEntry) == 16 && offsetof(EventEntry, eventFlags) == 8,
              "ParamEventStruct layout");
static_assert(offsetof(EventsQuery, events) == 8, "GetParamEventsStruct layout");

constexpr uint32_t kMostEvents = 4096;
constexpr size_t kSlack = 16; // entries of room behind the announced count
constexpr unsigned char kGuard = 0xA5;

} // namespace

EventRead PluginHost::ReadParameterEvents() {
    EventRead r;
    if (!instance_) return r;
    EventsQuery count{0, nullptr};
    const FFMixed first = Call(FF_GET_PARAMETER_EVENTS, FFMixedFromPointer(&count), instance_);
    if (first.UIntValue == FF_FAIL) return r;
    r.answered = true;
    r.announced = count.numEvents;
    if (count.numEvents == 0) return r;
    if (count.numEvents > kMostEvents) {
        r.problem = "FF_GET_PARAMETER_EVENTS announced " + std::to_string(count.numEvents) +
                    " events for " + std::to_string(info_.params.size()) + " parameters";
        return r;
    }
    const size_t room = count.numEvents;
    std::vector<EventEntry> buffer(room + kSlack);
    std::memset(buffer.data(), kGuard, buffer.size() * sizeof(EventEntry));
    EventsQuery read{count.numEvents, buffer.data()};
    const FFMixed second = Call(FF_GET_PARAMETER_EVENTS, FFMixedFromPointer(&read), instance_);
    if (second.UIntValue == FF_FAIL) {
        r.problem = "FF_GET_PARAMETER_EVENTS announced " + std::to_string(room) +
                    " events, then answered FF_FAIL when given room for them";
        return r;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data() + room);
    size_t over = 0;
    for (size_t i = 0; i < kSlack * sizeof(EventEntry); ++i)
        if (bytes[i] != kGuard) over = i / sizeof(EventEntry) + 1;
    if (over > 0 || read.numEvents > room) {
        r.problem = "FF_GET_PARAMETER_EVENTS given room for " + std::to_string(room) +
                    " entries wrote " +
                    std::to_string(over > 0 ? room + over : size_t(read.numEvents)) +
                    " (numEvents " + std::to_string(read.numEvents) + ")";
        return r;
    }
    for (uint32_t i = 0; i < read.numEvents; ++i)
        r.events.push_back({buffer[i].parameterNumber, buffer[i].eventFlags});
    return r;
}

} // namespace host
