/*
 * Keeps one build budget per GL context in a process-wide list guarded by a mutex, and hands out a
 * shared budget matched by context key and generation. FrameGates nest on each thread through a
 * thread-local pointer, and each one restores its outer gate when destroyed. Take spends the
 * budget's single unit for the frame and counts it in a process-wide total. DeferBuilds is a
 * thread-local counter, so nested scopes keep builds deferred until the last one ends.
 */
#include "gpu/BuildGate.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace fx {

uint32_t FormatBit(GLenum internalFormat) {
    switch (internalFormat) {
    case GL_RGBA8:
        return 1u;
    case GL_RGBA16F:
        return 2u;
    case GL_RGBA32F:
        return 4u;
    default:
        return 8u; // an engine target of a format of its own: one per pass
    }
}

namespace {
struct BudgetRecord {
    fxgl::ContextRecord context;
    std::weak_ptr<BuildBudget> budget;
};
std::mutex budgetMutex;
std::vector<BudgetRecord>& budgets() {
    static std::vector<BudgetRecord> list;
    return list;
}
std::atomic<uint64_t> unitsTaken{0};
thread_local FrameGate* currentGate = nullptr;
thread_local int deferring = 0;
} // namespace

std::shared_ptr<BuildBudget> ContextBudget(const fxgl::ContextRecord& record) {
    std::lock_guard<std::mutex> lock(budgetMutex);
    auto& list = budgets();
    // The list holds weak pointers, so a budget lives only while instances hold it; dead entries
    // are pruned here so the list does not grow.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [](const BudgetRecord& r) { return r.budget.expired(); }),
               list.end());
    // The generation must match too, so a context recreated under the same key gets a fresh
    // budget.
    for (const BudgetRecord& r : list)
        if (r.context.key == record.key && r.context.generation == record.generation)
            return r.budget.lock();
    auto made = std::make_shared<BuildBudget>();
    list.push_back({record, made});
    return made;
}

uint64_t UnitsTaken() {
    return unitsTaken;
}

FrameGate::FrameGate(BuildBudget* budget, uint64_t* seen, bool wait)
    : budget_(budget), seen_(seen), wait_(wait), outer_(currentGate) {
    if (budget_ && seen_) {
        // The budget comes back when units have not moved since this instance last noted them. For
        // example, A takes a unit (units=5, A's seen=5), so A's next frame resets spent. B, whose
        // seen was 4, only notes 5 in this frame and resets on the frame after.
        if (budget_->spent && *seen_ == budget_->units) budget_->spent = false;
        *seen_ = budget_->units;
    }
    currentGate = this;
}

FrameGate::~FrameGate() {
    currentGate = outer_;
}

FrameGate* FrameGate::Current() {
    return currentGate;
}

bool FrameGate::Take() {
    // A waiting gate, or a gate with no budget, grants every request without spending or counting
    // a unit.
    if (wait_ || !budget_) return true;
    if (budget_->spent) return false;
    budget_->spent = true;
    ++budget_->units;
    if (seen_) *seen_ = budget_->units;
    ++unitsTaken;
    return true;
}

DeferBuilds::DeferBuilds() {
    ++deferring;
}
DeferBuilds::~DeferBuilds() {
    --deferring;
}
bool BuildsDeferred() {
    return deferring > 0;
}

bool WaitForBuildsRequested() {
    const char* value = std::getenv("FX_WAIT_FOR_BUILDS");
    return value && *value && std::strcmp(value, "0") != 0;
}

} // namespace fx
