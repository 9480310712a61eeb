// A shared library without plugMain: the host must refuse it by name, not crash.
#include "ffgl/FFGL.h"

FF_EXPORT int NotAnFFGLEntryPoint() {
    return 42;
}
