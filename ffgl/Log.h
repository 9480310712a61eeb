// The plugin's log: every message goes to the host's log callback, when it gave one, and
// to standard output.
#pragma once

#include "ffgl/FFGL.h"

#include <string>

namespace ffgl {

void SetHostLogCallback(FFLogFn callback);
void Log(const std::string& message);

} // namespace ffgl
