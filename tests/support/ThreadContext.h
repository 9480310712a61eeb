// GL contexts of a test's own threads, beside the process's one test context (GLTest.h):
// a fresh core context made current on whichever thread asks, and a runner that starts
// several jobs at once, each on its own thread in its own fresh context.
#pragma once

#include "host/GLContext.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fxtest {

// A new 4.1 core context, current on the calling thread, GL entry points loaded; null with
// *error when none could be made.
std::unique_ptr<host::GLContext> MakeThreadContext(std::string* error = nullptr);

// Runs every job on a thread of its own, each in a fresh context made there (and destroyed
// after its job); the jobs start together once every thread has its context. A thread
// whose context could not be made skips its job and its error comes back at its index
// (empty for the others).
std::vector<std::string> RunInFreshContexts(const std::vector<std::function<void()>>& jobs);

} // namespace fxtest
