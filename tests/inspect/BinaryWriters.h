// Small writers of plugin files, byte by byte, for the inspect tests: a Windows DLL, an ELF
// shared object, a Mach-O slice (signed ad hoc on request), a universal file, a bundle.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fxtest {

using Blob = std::vector<uint8_t>;

struct PeSpec {
    uint16_t machine = 0x8664;
    bool dll = true;
    std::vector<std::string> exports{"plugMain", "SetLogCallback"};
    std::vector<std::string> imports{"KERNEL32.dll", "OPENGL32.dll"};
};
Blob WritePe(const PeSpec& spec);

struct ElfSpec {
    bool wide = true;
    uint16_t machine = 62;
    std::vector<std::string> exports{"plugMain", "SetLogCallback"};
    std::vector<std::string> needed{"libc.so.6", "libm.so.6"};
    std::vector<std::string> glibc{"GLIBC_2.2.5", "GLIBC_2.17"};
};
Blob WriteElf(const ElfSpec& spec);

struct MachOSpec {
    uint32_t cpu = 0x0100000C; // arm64; x86_64 is 0x01000007
    uint32_t filetype = 8;     // MH_BUNDLE
    std::string minos = "11.0";
    std::vector<std::string> exports{"_plugMain", "_SetLogCallback"};
    std::vector<std::string> dylibs{"/usr/lib/libSystem.B.dylib"};
    bool sign = true;
    // The export trie dyld reads; the symbol table holds `exports` either way.
    std::vector<std::string> trie{"_plugMain", "_SetLogCallback"};
};
Blob WriteMachO(const MachOSpec& spec);
Blob WriteFat(const std::vector<Blob>& slices, const std::vector<uint32_t>& cpus);

// A bundle folder under `dir`: Contents/Info.plist from the keys, and the executable.
void WriteBundle(const std::string& dir,
                 const std::vector<std::pair<std::string, std::string>>& plist,
                 const std::string& executableName, const Blob& executable);
std::vector<std::pair<std::string, std::string>> GoodPlist(const std::string& executable);

} // namespace fxtest
