// Windows DLLs (PE/COFF): the machine, the exported entry points and the DLLs Windows must
// find before the plugin's code runs at all.
#include "inspect/Readers.h"

namespace inspect {
namespace {

// One 40-byte section table entry: the section's virtual address and size, and its file offset and
// size.
struct Section {
    uint32_t va = 0, vsize = 0, raw = 0, rawSize = 0;
};

// Translates RVAs to file offsets through the section table, so the export and import tables can
// be read straight from the file bytes.
class Image {
public:
    Image(Bytes file, std::vector<Section> sections)
        : file_(file), sections_(std::move(sections)) {}
    // The file offset of a relative virtual address; false when no section holds it in the
    // file.
    bool Offset(uint32_t rva, uint64_t* at) const {
        // The first section whose virtual range holds the RVA decides; the range is the longer of
        // vsize and rawSize. An RVA past the raw data returns false, since those bytes are not in
        // the file. Example: va 0x1000, raw 0x400, rawSize 0x200: RVA 0x1100 maps to 0x500, and
        // RVA 0x1300 fails.
        for (const auto& s : sections_) {
            const uint64_t extent = std::max(s.vsize, s.rawSize);
            if (rva >= s.va && rva - s.va < extent) {
                if (rva - s.va >= s.rawSize) return false;
                *at = uint64_t(s.raw) + (rva - s.va);
                // Only the first byte is checked here; longer reads check their own extent.
                return file_.Has(*at, 1);
            }
        }
        return false;
    }
    bool Name(uint32_t rva, std::string* s) const {
        uint64_t at = 0;
        return Offset(rva, &at) && file_.CString(at, s, 512);
    }
    // Only the RVA is translated. `add` is applied to the file offset, so the whole field is
    // assumed to lie in the same section's raw data.
    template <typename T> bool Read(uint32_t rva, uint32_t add, T* v) const {
        uint64_t at = 0;
        return Offset(rva, &at) && file_.Le(at + add, v);
    }

private:
    Bytes file_;
    std::vector<Section> sections_;
};

// Returns null for machines not listed; callers fall back to the hex value.
const char* machineName(uint16_t m) {
    switch (m) {
    case 0x8664:
        return "x64";
    case 0x14c:
        return "i386 (32-bit)";
    case 0xaa64:
        return "ARM64";
    case 0xa641:
        return "ARM64EC";
    case 0x1c4:
        return "ARM (32-bit)";
    }
    return nullptr;
}

bool prefixed(const std::string& name, const char* prefix) {
    return name.rfind(prefix, 0) == 0;
}

// What a clean Windows 10 or later does about a DLL the plugin imports.
struct Verdict {
    Severity severity;
    const char* why;
};
// Matching is done on the lowercased name without ".dll", and the order matters. The debug
// runtimes are tested before the MSVC prefixes because "msvcp140d" also starts with "msvcp1". The
// CRT API sets are tested before other API sets for the same reason. Example: "MSVCP140D.DLL"
// becomes "msvcp140d" and fails.
Verdict classify(const std::string& dll, bool delayed) {
    const std::string n = Lower(dll);
    static const char* const kCompiler[] = {
        "libstdc++", "libgcc_s", "libwinpthread", "libgomp",     "libssp",
        "libatomic", "libc++",   "libunwind",     "libquadmath", "libgfortran"};
    static const char* const kDebug[] = {"msvcp140d", "vcruntime140d", "vcruntime140_1d",
                                         "ucrtbased", "concrt140d",    "vcomp140d",
                                         "msvcr120d", "msvcp120d"};
    static const char* const kMsvc[] = {"msvcp1", "vcruntime1", "concrt1", "vcomp1",
                                        "msvcr1", "vccorlib1",  "mfc1"};
    static const char* const kSystem[] = {
        "kernel32",   "user32",      "gdi32",    "opengl32",  "advapi32",     "shell32",
        "ole32",      "oleaut32",    "ws2_32",   "winmm",     "msvcrt",       "ntdll",
        "comdlg32",   "version",     "shlwapi",  "dbghelp",   "bcrypt",       "crypt32",
        "dwmapi",     "dxgi",        "d3d9",     "d3d11",     "d3d12",        "d3dcompiler_47",
        "uxtheme",    "setupapi",    "iphlpapi", "psapi",     "userenv",      "winhttp",
        "wininet",    "secur32",     "imm32",    "comctl32",  "glu32",        "mfplat",
        "mf",         "mfreadwrite", "avrt",     "powrprof",  "winspool.drv", "rpcrt4",
        "kernelbase", "ucrtbase",    "dsound",   "xinput1_4", "hid",          "cfgmgr32",
        "normaliz",   "wldap32",     "mscoree",  "propsys",   "shcore",       "dinput8"};
    std::string base = n;
    // A name that is only ".dll" is kept whole.
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".dll") == 0)
        base.resize(base.size() - 4);
    for (const char* d : kDebug)
        if (base == d)
            return {Severity::Fail,
                    "a debug build's runtime, only on machines with Visual Studio: everywhere "
                    "else Windows reports error 126 (module not found) and the plugin does not "
                    "show up; ship a Release build"};
    // Delay-loaded compiler runtimes only warn, because nothing loads them until the first call.
    for (const char* c : kCompiler)
        if (prefixed(base, c))
            return {delayed ? Severity::Warn : Severity::Fail,
                    "the compiler's runtime, not part of Windows: on a clean machine Windows "
                    "reports error 126 (module not found) and the plugin does not show up "
                    "(most hosts do not search the plugin's folder); link it statically "
                    "(-static, or -static-libgcc -static-libstdc++)"};
    for (const char* m : kMsvc)
        if (prefixed(base, m))
            return {Severity::Warn,
                    "the Visual C++ runtime, not on a clean Windows: loads where the VC++ "
                    "Redistributable is installed (most hosts install it), error 126 where it "
                    "is not; /MT links it in"};
    if (prefixed(base, "api-ms-win-crt-"))
        return {Severity::Info, "the Universal C Runtime: part of Windows 10 and later (Windows "
                                "7 and 8.1 need it installed)"};
    if (prefixed(base, "api-ms-win-") || prefixed(base, "ext-ms-"))
        return {Severity::Info, "a Windows API set"};
    // Compares both the stripped and the full name, so "winspool.drv" matches with its extension.
    for (const char* s : kSystem)
        if (base == s || n == s) return {Severity::Info, "part of Windows"};
    // An unknown DLL warns when imported normally and is only noted when delay-loaded.
    return {delayed ? Severity::Info : Severity::Warn,
            delayed
                ? "not part of Windows, loaded on first use: a call into it fails where "
                  "it is missing"
                : "not part of Windows: it must be on the host's DLL search path (the "
                  "host's folder, System32, PATH; usually not the plugin's folder), else Windows "
                  "reports error 126 (module not found) and the plugin does not show up"};
}

} // namespace

// Follows the offset at 0x3c to the PE signature, then reads the COFF header, the optional header,
// the section table, the exports and then the imports. A failure before the section table is fully
// read ends the report early.
void ReadPe(Bytes file, const Expectations& want, Sink& out) {
    Report& r = out.report();
    r.kind = "Windows executable file";
    uint32_t pe = 0, signature = 0;
    if (!file.Le(0x3c, &pe) || !file.Le(pe, &signature) || signature != 0x00004550) {
        r.kind = "DOS header without a PE image";
        out.Fail("pe.header", "no PE header (truncated, or a DOS program): Windows reports "
                              "error 193 (not a valid Win32 application)");
        return;
    }
    uint16_t machine = 0, nSections = 0, optSize = 0, flags = 0, magic = 0;
    // The COFF header starts 4 bytes after the signature, and the optional header 20 bytes after
    // that. Machine is at 0, the section count at 2, the optional header's size at 16 and the
    // characteristics at 18.
    const uint64_t coff = uint64_t(pe) + 4, opt = coff + 20;
    if (!file.Le(coff, &machine) || !file.Le(coff + 2, &nSections) ||
        !file.Le(coff + 16, &optSize) || !file.Le(coff + 18, &flags) || !file.Le(opt, &magic)) {
        out.Fail("pe.header", "the PE header is cut short: Windows reports error 193");
        return;
    }
    const char* name = machineName(machine);
    // Machine names in the vocabulary of Expectations::archs. ARM64EC and unknown machines give an
    // empty name and never match an asked architecture.
    const std::string arch = machine == 0x8664   ? "x86_64"
                             : machine == 0x14c  ? "i386"
                             : machine == 0xaa64 ? "arm64"
                                                 : "";
    // Characteristics bit 0x2000 marks a DLL. A program fails but is still analysed.
    const bool dll = flags & 0x2000;
    r.kind = std::string(dll ? "Windows DLL, " : "Windows program, ") +
             (name ? name : "machine " + Hex(machine));
    if (!dll)
        out.Fail("pe.kind", "an executable program, not a DLL: a host loads plugins from DLLs "
                            "only");

    // "x64" is accepted for x86_64. A true `asked` implies a non-empty arch, which only machines
    // named by machineName have, so `name` is not null here.
    const bool asked = !arch.empty() && (Listed(want.archs, arch) ||
                                         (arch == "x86_64" && Listed(want.archs, "x64")));
    if (asked)
        out.Info("pe.machine", std::string(name) + ", as asked");
    else if (!want.archs.empty() && !arch.empty())
        out.Fail("pe.machine", (name ? std::string(name) : Hex(machine)) + ", not the " +
                                   Join(want.archs) +
                                   " asked for: a host of that kind reports error 193 (not a "
                                   "valid Win32 application) and the plugin does not show up");
    else if (machine == 0x8664)
        out.Info("pe.machine", "x64: loads in 64-bit hosts (every current VJ host on Windows)");
    else if (machine == 0x14c)
        out.Fail("pe.machine", "a 32-bit DLL: a 64-bit host cannot load it; Windows reports "
                               "error 193 (not a valid Win32 application) and the plugin does "
                               "not show up; build for x64");
    else if (machine == 0xaa64 || machine == 0xa641)
        out.Warn("pe.machine", std::string(name) + ": loads only in a native ARM64 host; an x64 "
                                                   "host (also under emulation on ARM Windows) "
                                                   "reports error 193");
    else
        out.Fail("pe.machine", "machine " + Hex(machine) +
                                   ": no Windows VJ host runs on it; "
                                   "error 193");

    uint32_t nDirs = 0;
    uint64_t dirs = 0;
    // For PE32+ (0x20b) the directory count is at 108 and the directories at 112; for PE32 (0x10b)
    // they are at 92 and 96. A failed count read leaves nDirs at 0, so no directory is read.
    if (magic == 0x20b) {
        file.Le(opt + 108, &nDirs);
        dirs = opt + 112;
    } else if (magic == 0x10b) {
        file.Le(opt + 92, &nDirs);
        dirs = opt + 96;
    } else {
        out.Fail("pe.header", "unknown optional header " + Hex(magic) +
                                  ": Windows reports "
                                  "error 193");
        return;
    }
    std::vector<Section> sections;
    // The section table starts after the optional header's declared size, not at a fixed place.
    const uint64_t table = opt + optSize;
    for (uint32_t i = 0; i < nSections; ++i) {
        Section s;
        const uint64_t at = table + uint64_t(i) * 40;
        if (!file.Le(at + 8, &s.vsize) || !file.Le(at + 12, &s.va) ||
            !file.Le(at + 16, &s.rawSize) || !file.Le(at + 20, &s.raw)) {
            out.Fail("pe.header", "the section table is cut short (a truncated file): Windows "
                                  "reports error 193");
            return;
        }
        sections.push_back(s);
    }
    const Image image(file, sections);
    // Returns false when the index is beyond the declared count or 16, when the 8-byte entry
    // cannot be read, or when its RVA is zero.
    auto dir = [&](uint32_t index, uint32_t* rva, uint32_t* size) {
        *rva = *size = 0;
        if (index >= nDirs || index >= 16) return false;
        return file.Le(dirs + 8 * index, rva) && file.Le(dirs + 8 * index + 4, size) && *rva;
    };

    // Exports.
    uint32_t rva = 0, size = 0;
    std::vector<std::string> exports;
    bool exportsCut = false;
    if (dir(0, &rva, &size)) {
        uint32_t count = 0, names = 0;
        // In the export directory, the name count is at 24 and the RVA of the name-pointer array
        // at 32. At most 65536 names are read.
        if (!image.Read(rva, 24, &count) || !image.Read(rva, 32, &names)) {
            exportsCut = true;
        } else {
            for (uint32_t i = 0; i < count && i < 65536; ++i) {
                uint32_t nameRva = 0;
                std::string s;
                // Each name pointer is a 4-byte RVA. The first bad one marks the table as cut, and
                // the names read before it are kept.
                if (!image.Read(names, 4 * i, &nameRva) || !image.Name(nameRva, &s)) {
                    exportsCut = true;
                    break;
                }
                exports.push_back(s);
            }
        }
    }
    if (exportsCut)
        out.Fail("pe.exports", "the export table points outside the file (truncated or "
                               "damaged): Windows refuses the DLL");
    auto exported = [&](const std::string& n) {
        for (const auto& e : exports)
            if (e == n) return true;
        return false;
    };
    // Catches __stdcall names such as "_plugMain@8" so the message can explain why the lookup of
    // "plugMain" misses.
    std::vector<std::string> decorated;
    for (const auto& e : exports)
        if (e.rfind("_plugMain@", 0) == 0 || e.rfind("plugMain@", 0) == 0) decorated.push_back(e);
    // An undecorated plugMain wins, then a decorated one. The plain failure is skipped when the
    // table was cut short, as that has already failed.
    if (dll && exported("plugMain"))
        out.Info("pe.exports", "exports plugMain: hosts find the plugin's entry point");
    else if (dll && !decorated.empty())
        out.Fail("pe.exports", "exports " + decorated[0] +
                                   " but not plugMain (a decorated "
                                   "__stdcall name): hosts look up plugMain and skip the plugin; "
                                   "export it undecorated (a .def file)");
    else if (dll && !exportsCut)
        out.Fail("pe.exports", "does not export plugMain: the DLL loads but the host finds no "
                               "entry point and the plugin does not show up (built as a plain "
                               "DLL, or the export was dropped)");
    if (dll && !exportsCut && exported("plugMain") && !exported("SetLogCallback"))
        out.Info("pe.exports", "no SetLogCallback: hosts that offer their log cannot route the "
                               "plugin's messages to it");

    // Imports, then delay-loaded imports.
    std::vector<std::string> imports;
    // Pass 0 reads directory 1 (20-byte descriptors, name RVA at 12). Pass 1 reads directory 13
    // (32-byte delay-load descriptors, name RVA at 4). Each array ends at an entry whose name RVA
    // is zero, and at most 4096 entries are read.
    for (int pass = 0; pass < 2; ++pass) {
        const bool delayed = pass == 1;
        if (!dir(delayed ? 13 : 1, &rva, &size)) continue;
        const uint32_t stride = delayed ? 32 : 20, nameAt = delayed ? 4 : 12;
        for (uint32_t i = 0; i < 4096; ++i) {
            uint32_t nameRva = 0;
            // A bad entry ends only the current pass; the delay-loaded pass still runs.
            if (!image.Read(rva, i * stride + nameAt, &nameRva)) {
                out.Fail("pe.imports", "the import table runs outside the file (truncated or "
                                       "damaged): Windows refuses the DLL");
                break;
            }
            if (nameRva == 0) break;
            std::string lib;
            if (!image.Name(nameRva, &lib)) {
                out.Fail("pe.imports", "an imported DLL's name lies outside the file: Windows "
                                       "refuses the DLL");
                break;
            }
            // Every import goes into the summary line, also those that get no finding.
            imports.push_back(lib + (delayed ? " (delay-loaded)" : ""));
            const Verdict v = classify(lib, delayed);
            // With an allowed list, any unlisted DLL warns with the classifier's reason appended,
            // whatever its verdict. Without a list, only non-Info verdicts become findings.
            if (!want.deps.empty() && !Listed(want.deps, lib))
                out.Warn("pe.imports",
                         "imports " + lib + ", not among " + Join(want.deps) + ": " + v.why);
            else if (v.severity != Severity::Info)
                out.Add(v.severity, "pe.imports", "imports " + lib + ": " + v.why);
        }
    }
    out.Info("pe.imports",
             imports.empty() ? std::string("imports no DLLs") : "imports " + Join(imports));
    // Names are checked exactly as the export table stores them, with no underscore handling,
    // unlike the Mach-O reader.
    if (!want.exports.empty()) {
        std::vector<std::string> extra;
        for (const auto& e : exports)
            if (!Listed(want.exports, e)) extra.push_back(e);
        for (const auto& w : want.exports)
            if (!exported(w)) out.Fail("pe.exports", "does not export " + w);
        if (!extra.empty()) out.Warn("pe.exports", "exports more than asked for: " + Join(extra));
    }
}

} // namespace inspect
