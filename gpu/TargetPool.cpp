#include "gpu/TargetPool.h"

#include <algorithm>
#include <cassert>
#include <memory>
#include <vector>

namespace fx {

struct PoolEntry {
    void* context;
    int width, height;
    int references;
    ffglex::FFGLFBO target;
};

namespace {
std::vector<std::unique_ptr<PoolEntry>>& pool() {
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
    if (entry_ && matches(*entry_, context, width, height)) return true;
    Release();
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
    if (!fresh->target.Initialise(width, height, GL_RGBA8)) return false;
    entry_ = fresh.get();
    pool().push_back(std::move(fresh));
    return true;
}

void PooledTarget::Release() {
    if (!entry_) return;
    PoolEntry* e = entry_;
    entry_ = nullptr;
    if (--e->references >= 1) return;
    auto& entries = pool();
    auto it =
        std::find_if(entries.begin(), entries.end(), [e](const auto& p) { return p.get() == e; });
    e->target.Release();
    if (it != entries.end()) entries.erase(it);
}

const ffglex::FFGLFBO* PooledTarget::Get() const {
    return entry_ ? &entry_->target : nullptr;
}

int TargetPoolSize() {
    return int(pool().size());
}

} // namespace fx
