/*
 * Runs each job on its own thread with a fresh GL context. All threads first try to create their
 * contexts and wait at a barrier until every thread has tried. A job runs only if its context was
 * created, and the returned list holds each job's creation error text at the job's index.
 */
#include "tests/support/ThreadContext.h"

#include "ffgl/gl/GL.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace fxtest {

// The caller owns the result; unlike EnsureContext, nothing is cached.
std::unique_ptr<host::GLContext> MakeThreadContext(std::string* error) {
    auto context = host::GLContext::Create(4, 1, error);
    if (context && !fxgl::Load()) {
        if (error) *error = "GL entry points failed to load";
        context.reset();
    }
    return context;
}

std::vector<std::string> RunInFreshContexts(const std::vector<std::function<void()>>& jobs) {
    std::vector<std::string> errors(jobs.size());
    std::mutex mutex;
    std::condition_variable allReady;
    size_t ready = 0;
    std::vector<std::thread> threads;
    for (size_t i = 0; i < jobs.size(); ++i) {
        threads.emplace_back([&, i] {
            auto context = MakeThreadContext(&errors[i]);
            {
                std::unique_lock<std::mutex> lock(mutex);
                // Threads whose context failed still count, so the barrier cannot hang. All
                // surviving contexts exist at once before any job starts.
                if (++ready == jobs.size()) allReady.notify_all();
                allReady.wait(lock, [&] { return ready == jobs.size(); });
            }
            if (context) jobs[i]();
        });
    }
    // Each context is destroyed when its thread's lambda returns; an empty job list yields an
    // empty result.
    for (std::thread& t : threads) t.join();
    return errors;
}

} // namespace fxtest
