// fxinspect: why a host would or would not load a plugin file, read from its bytes alone.
//
// Reads a Windows DLL (PE/COFF), a Linux shared object (ELF), a Mach-O file (thin or
// universal) or a macOS bundle folder on any OS, never loading it: the architecture, the
// exported entry points, the libraries it needs and, for macOS, the minimum OS, the code
// signature per slice and the bundle's Info.plist. Every finding says what a host does with
// it. Reads are bounded and every offset is checked: a truncated or hostile file gives a
// finding, never a crash. Knows nothing of GL or of the FFGL host.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace inspect {

// INFO: a fact a host does not mind; WARN: loads on some machines or hosts, not all (or
// differs from what was asked for); FAIL: no host would load it, or not where it must.
enum class Severity { Info, Warn, Fail };
const char* SeverityName(Severity s); // "INFO", "WARN", "FAIL"

struct Finding {
    Severity severity = Severity::Info;
    std::string topic; // "pe.machine", "macho.signature", "bundle.plist", ...
    std::string text;  // what was found, and what a host does with it
};

// What the caller needs of the file beyond loading at all. Empty fields ask nothing.
struct Expectations {
    std::vector<std::string> archs;   // "x86_64", "arm64", "i386": each must be there
    std::string macos;                // oldest macOS it must load on ("11.0")
    std::string glibc;                // oldest glibc it must load with ("2.31")
    std::vector<std::string> exports; // exactly these entry points (names without '_')
    std::vector<std::string> deps;    // the only libraries it may need (names or paths)
    std::vector<std::string> forbid;  // texts the file must not hold (a build path)
};

struct Report {
    std::string path;
    std::string kind; // "Windows DLL, x64", "macOS bundle, universal (x86_64, arm64)"
    std::vector<Finding> findings;
    Severity Worst() const;
};

// A file or a bundle folder.
Report InspectPath(const std::string& path, const Expectations& want = {});
// A file already in memory (what the fuzz and the table test call).
Report InspectBytes(const std::vector<uint8_t>& bytes, const std::string& name,
                    const Expectations& want = {});

} // namespace inspect
