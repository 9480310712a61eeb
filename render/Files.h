// Whole-file input and output for the renderer. Writes go to a temporary name beside the
// target and are renamed into place, so a failed or interrupted run never leaves a
// half-written file under the real name.
#pragma once

#include "host/Result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace render {

host::Result<std::vector<uint8_t>> ReadFile(const std::string& path);
host::Status WriteFileAtomic(const std::string& path, const std::vector<uint8_t>& bytes);

// Creates the directory and its parents when missing; fails when the path is a file or the
// directory cannot be written to.
host::Status EnsureWritableDirectory(const std::string& dir);

bool IsDirectory(const std::string& path);
bool FileExists(const std::string& path);
// PNG files directly in `dir`, sorted by name.
std::vector<std::string> PngFilesIn(const std::string& dir);
// The folder holding the running executable ("" when unknown).
std::string ExecutableDir();

} // namespace render
