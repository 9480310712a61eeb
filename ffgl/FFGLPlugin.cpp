/*
 * Keeps, per parameter, the OR of event flags raised since the host last read them, and hands them
 * out in index order.
 */
#include "ffgl/FFGLPlugin.h"

#include <algorithm>

void CFFGLPlugin::RaiseParamEvent(uint32_t index, uint64_t flags) {
    // An out-of-range index or empty flags raises nothing.
    if (index >= GetNumParams() || flags == 0) return;
    if (pendingEvents_.size() < GetNumParams()) pendingEvents_.resize(GetNumParams(), 0);
    pendingEvents_[index] |= flags;
}

uint32_t CFFGLPlugin::PendingParamEvents() const {
    return uint32_t(std::count_if(pendingEvents_.begin(), pendingEvents_.end(),
                                  [](uint64_t flags) { return flags != 0; }));
}

uint32_t CFFGLPlugin::TakeParamEvents(ParamEventStruct* events, uint32_t room) {
    uint32_t written = 0;
    // Stops at room; later parameters stay pending for the next read.
    for (uint32_t i = 0; i < pendingEvents_.size() && written < room; ++i) {
        if (pendingEvents_[i] == 0) continue;
        events[written].ParameterNumber = i;
        events[written].eventFlags = pendingEvents_[i];
        pendingEvents_[i] = 0;
        ++written;
    }
    return written;
}
