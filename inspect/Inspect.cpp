// Which reader a file goes to, by its first bytes; the shared helpers.
#include "inspect/Readers.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace inspect {

const char* SeverityName(Severity s) {
    switch (s) {
    case Severity::Info:
        return "INFO";
    case Severity::Warn:
        return "WARN";
    case Severity::Fail:
        return "FAIL";
    }
    // Reached only for a value outside the three named severities.
    return "?";
}

// Ranks by the enum's integer values and starts at Info, so a report with no findings counts as
// Info.
Severity Report::Worst() const {
    Severity w = Severity::Info;
    for (const auto& f : findings)
        if (int(f.severity) > int(w)) w = f.severity;
    return w;
}

// Numbers of a dotted version; anything not a digit ends a number.
static std::vector<unsigned long> versionParts(const std::string& v) {
    // Starts with one part, so an empty string gives [0].
    std::vector<unsigned long> parts{0};
    for (char c : v) {
        if (c == '.')
            parts.push_back(0);
        else if (std::isdigit(uint8_t(c)) && parts.back() < 100000000)
            parts.back() = parts.back() * 10 + unsigned(c - '0');
    }
    return parts;
}

// The shorter list is padded with zeros and the lists are compared part by part. So "2.28" equals
// "2.28.0", and "2.17" beats "2.3" because 17 > 3. The result is -1, 0 or 1.
int CompareVersions(const std::string& a, const std::string& b) {
    std::vector<unsigned long> x = versionParts(a), y = versionParts(b);
    x.resize(std::max(x.size(), y.size()));
    y.resize(x.size());
    return x < y ? -1 : x > y ? 1 : 0;
}

std::string Join(const std::vector<std::string>& items, const std::string& sep) {
    std::string s;
    // The separator goes only between items, so an empty list gives an empty string.
    for (const auto& i : items) s += (s.empty() ? "" : sep) + i;
    return s;
}

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(uint8_t(c)));
    return s;
}

// Case-insensitive: both sides are lowered, so "ARM64" matches "arm64".
bool Listed(const std::vector<std::string>& list, const std::string& item) {
    for (const auto& l : list)
        if (Lower(l) == Lower(item)) return true;
    return false;
}

std::string Hex(uint64_t v) {
    // 24 bytes fit "0x", the 16 hex digits of the largest value and the terminating NUL.
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
    return text;
}

namespace {

bool startsWith(Bytes b, const char* magic, size_t n) {
    return b.Has(0, n) && std::memcmp(b.data(), magic, n) == 0;
}

// The first member of an ar archive, to say whose objects it holds.
std::string archiveOf(Bytes file) {
    // Members start after the 8-byte signature with a 60-byte header; skip the symbol
    // and long-name tables.
    uint64_t at = 8;
    // At most 8 members are examined, each needing a full 60-byte header in the file.
    for (int n = 0; n < 8 && file.Has(at, 60); ++n) {
        const std::string name(reinterpret_cast<const char*>(file.data() + at), 16);
        unsigned long long size = 0;
        const std::string sizeText(reinterpret_cast<const char*>(file.data() + at + 48), 10);
        // The size is decimal ASCII at header offset 48. Text that is not a number gives 0, and
        // then Sub below yields an empty body.
        size = std::strtoull(sizeText.c_str(), nullptr, 10);
        const Bytes body = file.Sub(at + 60, size);
        // Names starting with '/' (the symbol and long-name tables) and "__.SYMDEF" members are
        // skipped. So is a member whose body does not fit or is under 4 bytes.
        if (name[0] != '/' && name.rfind("__.SYMDEF", 0) != 0 && body.size() >= 4) {
            const uint8_t* p = body.data();
            if (p[0] == 0x7f && p[1] == 'E') return "ELF objects";
            if ((p[0] == 0xcf || p[0] == 0xce) && p[1] == 0xfa) return "Mach-O objects";
            // Any first real member that is neither ELF nor Mach-O is taken for COFF.
            return "Windows (COFF) objects";
        }
        // Member bodies are padded to an even length, so an odd size adds one byte.
        at += 60 + size + (size & 1);
    }
    return "objects";
}

} // namespace

Report InspectBytes(const std::vector<uint8_t>& bytes, const std::string& name,
                    const Expectations& want) {
    Report r;
    r.path = name;
    Sink out(r);
    const Bytes file(bytes.data(), bytes.size());
    uint32_t be = 0;
    // Read before the empty check. On a file under 4 bytes the read fails and leaves 0, which
    // matches no Mach-O magic below.
    file.Be(0, &be);
    if (bytes.empty()) {
        r.kind = "empty file";
        out.Fail("file", "the file is empty: no host can load it");
    } else if (startsWith(file, "MZ", 2)) {
        ReadPe(file, want, out);
    } else if (startsWith(file,
                          "\x7f"
                          "ELF",
                          4)) {
        ReadElf(file, want, out);
    } else if (be == 0xcffaedfe || be == 0xcefaedfe || be == 0xfeedfacf || be == 0xfeedface ||
               be == 0xcafebabe || be == 0xcafebabf) {
        ReadMachO(file, want, BundleContext(), out);
    } else if (startsWith(file, "!<arch>\n", 8)) {
        r.kind = "static library (" + archiveOf(file) + ")";
        out.Fail("file", "a static library, not a DLL, shared object or bundle: a host loads "
                         "nothing from it; link its objects into the plugin library");
    } else {
        // A file with no known magic is tried as a bare COFF object by the machine field in its
        // first two little-endian bytes.
        uint16_t machine = 0;
        file.Le(0, &machine);
        if (machine == 0x8664 || machine == 0x14c || machine == 0xaa64) {
            r.kind = "Windows object file (COFF)";
            out.Fail("file", "a compiled object, not a DLL: a host loads nothing from it; link "
                             "it into a DLL");
        } else {
            r.kind = "unknown";
            out.Fail("file", "not a Windows DLL, an ELF shared object or a Mach-O file: no host "
                             "loads it as a plugin");
        }
    }
    // Runs after every branch, even after a Fail, so forbidden text is reported for any file type.
    if (!want.forbid.empty())
        for (const auto& text : want.forbid)
            if (file.Contains(text)) out.Fail("file.text", "holds \"" + text + "\"");
    return r;
}

Report InspectPath(const std::string& path, const Expectations& want) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // A directory goes to the bundle reader; an error from the check leaves it false and the path
    // is treated as a file.
    if (fs::is_directory(path, ec)) {
        Report r;
        r.path = path;
        Sink out(r);
        ReadBundle(path, want, out);
        return r;
    }
    const auto size = fs::file_size(path, ec);
    // 1 << 30 bytes is 1 GiB. If the size cannot be read, `ec` is set, this check is skipped and
    // the open below decides.
    if (!ec && size > (uint64_t(1) << 30)) {
        Report r;
        r.path = path;
        r.kind = "over 1 GB";
        Sink(r).Fail("file", "over 1 GB: no plugin is that large, not read");
        return r;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Report r;
        r.path = path;
        r.kind = "missing";
        Sink(r).Fail("file", "cannot be read: no such file, or no permission");
        return r;
    }
    // Reads the whole file into memory in one pass before any reader sees it.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    return InspectBytes(bytes, path, want);
}

} // namespace inspect
