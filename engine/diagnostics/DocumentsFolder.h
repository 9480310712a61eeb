// Where the performance log looks for its "perf_on" marker and writes "perf.log": the
// user's OrvFX documents folders, in order of preference, plus the few file calls the log
// needs on paths held as UTF-8.
//
// Windows: the shell's documents folder, then %OneDrive%, %USERPROFILE% and %PUBLIC% each
// with "\Documents", every one followed by "\OrvFX\". Linux: the XDG documents directory
// followed by "/OrvFX/". macOS: "$HOME/Documents/OrvFX/". The folders are never created here.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace fx::diagnostics {

// The candidate folders, each ending with the path separator. Built on first use and kept
// for the life of the process (built again only while it comes out empty).
const std::vector<std::string>& CandidateFolders();

// The candidate list as the environment gives it right now, without caching.
std::vector<std::string> BuildCandidateFolders();

// True when the variable is defined in the process environment, whatever its value.
bool EnvironmentHas(const char* name);

// True when something exists at this path.
bool PathExists(const std::string& utf8Path);

// Appends the bytes unchanged (binary mode); false when the file cannot be opened or written.
bool AppendToFile(const std::string& utf8Path, const char* data, std::size_t size);

// Replaces the candidate list until ClearCandidateFoldersForTesting(); an empty list means
// "no candidates".
void SetCandidateFoldersForTesting(std::vector<std::string> folders);
void ClearCandidateFoldersForTesting();

} // namespace fx::diagnostics
