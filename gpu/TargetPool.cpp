/*
 * Shares framebuffer targets between holders through a process-wide pool guarded by one mutex.
 * Each PoolEntry records the context and size its target was made for, and how many PooledTarget
 * objects hold it. Acquire reuses a matching entry from the pool list, or makes a new one and
 * appends it. Release drops one reference; at zero it deletes or abandons the target's GL names
 * and erases the entry. ForgetContextTargets moves a context's entries into a second list that
 * Acquire never searches, where they wait for their holders' Release calls. A holder must call
 * Release before it is destroyed.
 */
#include "gpu/TargetPool.h"

#include <algorithm>
#include <cassert>
#include <memory>
#include <mutex>
#include <vector>

namespace fx {

// Context, size and target are set once, before the entry is in the pool; the count
// changes under the pool's lock.
struct PoolEntry {
    void* context;
    int width, height;
    int references;
    ffglex::FFGLFBO target;
};

namespace {
std::mutex poolMutex;
std::vector<std::unique_ptr<PoolEntry>>& pool() {
    static std::vector<std::unique_ptr<PoolEntry>> entries;
    return entries;
}
// Forgotten entries (their context gone) until their last holder lets go: never handed out.
std::vector<std::unique_ptr<PoolEntry>>& forgotten() {
    static std::vector<std::unique_ptr<PoolEntry>> entries;
    return entries;
}

bool matches(const PoolEntry& e, void* context, int w, int h) {
    return e.context == context && e.width == w && e.height == h && e.target.Exists();
}
} // namespace

PooledTarget::~PooledTarget() {
    assert(!entry_ && "PooledTarget destroyed while holding a target");
}

bool PooledTarget::Acquire(int width, int height) {
    void* context = fxgl::CurrentContext();
    // Fast path without the lock: the held entry still fits this context and size and its target
    // still exists, as on every frame after the first at an unchanged size.
    if (entry_ && matches(*entry_, context, width, height)) return true;
    Release();
    std::lock_guard<std::mutex> lock(poolMutex);
    for (auto& e : pool()) {
        if (matches(*e, context, width, height)) {
            ++e->references;
            entry_ = e.get();
            return true;
        }
    }
    auto fresh = std::make_unique<PoolEntry>();
    fresh->context = context;
    fresh->width = width;
    fresh->height = height;
    fresh->references = 1;
    // When Initialise fails, fresh is destroyed on return, and entry_, cleared by Release above,
    // stays null, so nothing is held.
    if (!fresh->target.Initialise(width, height, GL_RGBA8)) return false;
    entry_ = fresh.get();
    pool().push_back(std::move(fresh));
    return true;
}

void PooledTarget::Release() {
    if (!entry_) return;
    PoolEntry* e = entry_;
    entry_ = nullptr;
    // Worked out before locking: the target's names are deleted only while their own, still
    // living, context is current.
    const bool reachable = !fxgl::ContextGone() && fxgl::CurrentContext() == e->context;
    std::lock_guard<std::mutex> lock(poolMutex);
    // Other holders remain, so the entry and its target stay as they are.
    if (--e->references >= 1) return;
    if (reachable)
        e->target.Release();
    else
        e->target.Abandon();
    // The entry sits in one of the two lists: the pool, or forgotten after ForgetContextTargets.
    // Erasing its unique_ptr frees it.
    for (auto* entries : {&pool(), &forgotten()}) {
        auto it = std::find_if(entries->begin(), entries->end(),
                               [e](const auto& p) { return p.get() == e; });
        if (it != entries->end()) {
            entries->erase(it);
            return;
        }
    }
}

void ForgetContextTargets(void* context) {
    std::lock_guard<std::mutex> lock(poolMutex);
    auto& entries = pool();
    // Each entry still in the pool has at least one holder, so each one moved here waits in
    // forgotten until its last Release.
    for (auto it = entries.begin(); it != entries.end();) {
        if ((*it)->context != context) {
            ++it;
            continue;
        }
        (*it)->target.Abandon();
        forgotten().push_back(std::move(*it));
        it = entries.erase(it);
    }
}

const ffglex::FFGLFBO* PooledTarget::Get() const {
    return entry_ ? &entry_->target : nullptr;
}

int TargetPoolSize() {
    std::lock_guard<std::mutex> lock(poolMutex);
    return int(pool().size());
}

} // namespace fx
