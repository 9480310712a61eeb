// fxrender inspect's readers: each fault a "does not show up" question comes from, written
// byte by byte, gets its finding and severity; good files get none worse than INFO; no
// truncation or damage makes a reader crash or read outside the file.
#include "inspect/Inspect.h"
#include "inspect/Readers.h"
#include "tests/inspect/BinaryWriters.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

using namespace fxtest;
using inspect::Report;
using inspect::Severity;

// Shared by MachOSpec.cpu and the universal header entries, so a slice and its entry agree.
const uint32_t kX86_64 = 0x01000007, kArm64 = 0x0100000C;

// The report's kind, then one line per finding, for failure messages.
std::string dump(const Report& r) {
    std::string s = r.kind + "\n";
    for (const auto& f : r.findings)
        s += std::string(inspect::SeverityName(f.severity)) + " " + f.topic + " " + f.text + "\n";
    return s;
}

// The run's random seed is part of the name, so runs with different seeds do not share a folder.
std::string tempDir(const std::string& name) {
    return (std::filesystem::temp_directory_path() /
            ("fxinspect-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + name))
        .string();
}

// The x86_64 slice is always unsigned; the cpus list follows the slices' order.
Blob universal(MachOSpec arm = {}, MachOSpec intel = {}) {
    intel.cpu = kX86_64;
    intel.sign = false;
    return WriteFat({WriteMachO(arm), WriteMachO(intel)}, {kArm64, kX86_64});
}

// Writes the bundle, inspects it against want, and removes the folder before returning the report.
Report bundle(const std::string& name, std::vector<std::pair<std::string, std::string>> plist,
              const std::string& exe, const Blob& bytes, const inspect::Expectations& want) {
    const std::string dir = tempDir(name) + ".bundle";
    WriteBundle(dir, plist, exe, bytes);
    Report r = inspect::InspectPath(dir, want);
    std::filesystem::remove_all(dir);
    return r;
}

// What the default slices meet: both architectures, macOS 11.0, libSystem, and the export names
// without the underscore the slices carry.
inspect::Expectations ours() {
    inspect::Expectations w;
    w.archs = {"x86_64", "arm64"};
    w.macos = "11.0";
    w.exports = {"plugMain", "SetLogCallback"};
    w.deps = {"/usr/lib/libSystem.B.dylib"};
    return w;
}

// One row: how to read a file, and the finding expected of it; text need only appear inside the
// finding's text.
struct Case {
    const char* name;
    std::function<Report()> read;
    const char* topic; // nullptr: a good file, no finding above INFO
    Severity severity;
    const char* text;
};

// Inspects under the label "case", with no expectations unless given.
Report bytes(const Blob& b, inspect::Expectations want = {}) {
    return inspect::InspectBytes(b, "case", want);
}

TEST(Inspect, EachFaultGetsItsFindingAndSeverity) {
    // Each maker starts from the writer's defaults and applies one change, so a case differs from
    // a good file in that change alone.
    auto pe = [](auto change) {
        PeSpec s;
        change(s);
        return WritePe(s);
    };
    auto elf = [](auto change) {
        ElfSpec s;
        change(s);
        return WriteElf(s);
    };
    auto macho = [](auto change) {
        MachOSpec s;
        change(s);
        return WriteMachO(s);
    };
    inspect::Expectations glibc231;
    glibc231.glibc = "2.31";
    auto plist = GoodPlist("Fx");
    // Copies the good plist and replaces one key's value; a key not already there is not added.
    auto withKey = [&](const std::string& key, const std::string& value) {
        auto p = plist;
        for (auto& kv : p)
            if (kv.first == key) kv.second = value;
        return p;
    };

    const Case cases[] = {
        {"good DLL", [&] { return bytes(WritePe({})); }, nullptr, Severity::Info, ""},
        {"32-bit DLL", [&] { return bytes(pe([](PeSpec& s) { s.machine = 0x14c; })); },
         "pe.machine", Severity::Fail, "error 193"},
        {"32-bit DLL for a 32-bit host",
         [&] {
             // The same 32-bit bytes as the case before, judged good once the host asked for is
             // i386.
             inspect::Expectations w;
             w.archs = {"i386"};
             return bytes(pe([](PeSpec& s) { s.machine = 0x14c; }), w);
         },
         nullptr, Severity::Info, ""},
        {"ARM64 DLL", [&] { return bytes(pe([](PeSpec& s) { s.machine = 0xaa64; })); },
         "pe.machine", Severity::Warn, "native ARM64 host"},
        {"DLL needing the compiler's runtime",
         [&] {
             return bytes(pe([](PeSpec& s) {
                 s.imports = {"KERNEL32.dll", "libstdc++-6.dll", "libgcc_s_seh-1.dll",
                              "libwinpthread-1.dll"};
             }));
         },
         "pe.imports", Severity::Fail, "libwinpthread-1.dll: the compiler's runtime"},
        {"DLL needing the VC++ runtime",
         [&] {
             return bytes(pe([](PeSpec& s) {
                 s.imports = {"VCRUNTIME140.dll", "api-ms-win-crt-runtime-l1-1-0.dll"};
             }));
         },
         "pe.imports", Severity::Warn, "VCRUNTIME140.dll: the Visual C++ runtime"},
        {"DLL needing the debug runtime",
         [&] { return bytes(pe([](PeSpec& s) { s.imports = {"ucrtbased.dll"}; })); }, "pe.imports",
         Severity::Fail, "debug build's runtime"},
        {"DLL without plugMain",
         [&] { return bytes(pe([](PeSpec& s) { s.exports = {"SetLogCallback"}; })); }, "pe.exports",
         Severity::Fail, "does not export plugMain"},
        {"program, not DLL", [&] { return bytes(pe([](PeSpec& s) { s.dll = false; })); }, "pe.kind",
         Severity::Fail, "not a DLL"},
        {"static library",
         [&] {
             // Only the archive signature, enough to be told apart as a static library.
             return bytes(Blob{'!', '<', 'a', 'r', 'c', 'h', '>', '\n'});
         },
         "file", Severity::Fail, "static library"},
        {"good shared object", [&] { return bytes(WriteElf({}), glibc231); }, nullptr,
         Severity::Info, ""},
        {"shared object needing a newer glibc",
         [&] {
             // "2.4" comes after "2.38" here and would win a text comparison; expecting "needs
             // glibc 2.38" checks that versions are compared by number, against the 2.31 asked.
             return bytes(elf([](ElfSpec& s) {
                              s.glibc = {"GLIBC_2.2.5", "GLIBC_2.38", "GLIBC_2.4"};
                          }),
                          glibc231);
         },
         "elf.glibc", Severity::Fail, "needs glibc 2.38"},
        {"32-bit shared object",
         [&] { return bytes(elf([](ElfSpec& s) { s.wide = false, s.machine = 3; })); },
         "elf.machine", Severity::Fail, "ELFCLASS32"},
        {"shared object without plugMain",
         [&] { return bytes(elf([](ElfSpec& s) { s.exports = {"plugmain"}; })); }, "elf.exports",
         Severity::Fail, "does not export plugMain"},
        {"shared object exporting its runtime",
         [&] {
             // A mangled C++ standard-library name added to the exports.
             return bytes(
                 elf([](ElfSpec& s) { s.exports.push_back("_ZNSt6vectorIiE9push_backEi"); }));
         },
         "elf.exports", Severity::Warn, "first one loaded"},
        {"shared object needing an uncommon library",
         [&] { return bytes(elf([](ElfSpec& s) { s.needed.push_back("libavcodec.so.60"); })); },
         "elf.needed", Severity::Warn, "libavcodec.so.60"},
        {"build path inside",
         [&] {
             // The forbidden text reaches the file through the dynamic string table, as a needed
             // entry.
             inspect::Expectations w;
             w.forbid = {"/home/ci/"};
             return bytes(elf([](ElfSpec& s) { s.needed.push_back("/home/ci/build/libfx.so"); }),
                          w);
         },
         "file.text", Severity::Fail, "holds \"/home/ci/\""},
        {"good universal Mach-O", [&] { return bytes(universal(), ours()); }, nullptr,
         Severity::Info, ""},
        {"universal Mach-O missing arm64",
         [&] {
             // Only an x86_64 slice, while ours() asks for arm64 too.
             MachOSpec intel;
             intel.cpu = kX86_64;
             return bytes(WriteFat({WriteMachO(intel)}, {kX86_64}), ours());
         },
         "macho.slices", Severity::Fail, "no arm64 slice"},
        {"Mach-O missing arm64, nothing asked",
         [&] { return bytes(macho([](MachOSpec& s) { s.cpu = kX86_64; })); }, "macho.slices",
         Severity::Warn, "Rosetta"},
        {"unsigned arm64 slice",
         [&] {
             // Unsigning the arm64 slice leaves no signed slice, since universal already leaves
             // x86_64 unsigned.
             MachOSpec arm;
             arm.sign = false;
             return bytes(universal(arm));
         },
         "macho.signature", Severity::Fail, "arm64: arm64 code without a code signature"},
        {"arm64 slice changed after signing",
         [&] {
             // The default header and load commands end at 168, so byte 600 is zero padding
             // covered by page 0's hash.
             Blob b = WriteMachO({});
             b[600] ^= 0x5a; // padding after the load commands, inside page 0
             return bytes(b);
         },
         "macho.signature", Severity::Fail, "does not match page 0"},
        {"minimum macOS too high",
         [&] {
             // Only the arm64 slice asks for 13.0, and the expected text names that slice.
             MachOSpec arm;
             arm.minos = "13.0";
             return bytes(universal(arm), ours());
         },
         "macho.minos", Severity::Fail, "arm64: needs macOS 13.0, newer than the 11.0"},
        {"Mach-O needing a Homebrew library",
         [&] {
             return bytes(macho(
                 [](MachOSpec& s) { s.dylibs.push_back("/opt/homebrew/lib/libavcodec.dylib"); }));
         },
         "macho.deps", Severity::Fail, "Library not loaded"},
        {"Mach-O object file", [&] { return bytes(macho([](MachOSpec& s) { s.filetype = 1; })); },
         "macho.kind", Severity::Fail, "object file"},
        {"extra export, exact list asked",
         [&] {
             // Added to both the symbol table and the trie, so the two agree and only the extra
             // name is reported, without its underscore.
             MachOSpec arm;
             arm.exports.push_back("_helper");
             arm.trie.push_back("_helper");
             return bytes(universal(arm), ours());
         },
         "macho.exports", Severity::Warn, "arm64: exports 1 more symbol (helper)"},
        {"export trie and symbol table differ",
         [&] { return bytes(macho([](MachOSpec& s) { s.trie = {"_SetLogCallback"}; })); },
         "macho.exports", Severity::Fail, "does not export plugMain"},
        {"good bundle", [&] { return bundle("good", plist, "Fx", universal(), ours()); }, nullptr,
         Severity::Info, ""},
        {"plist names a missing executable",
         [&] {
             // The plist names Other while the executable is written as Fx.
             return bundle("missing", withKey("CFBundleExecutable", "Other"), "Fx", universal(),
                           ours());
         },
         "bundle.executable", Severity::Fail, "names Contents/MacOS/Other, which is not there"},
        {"plist package type",
         [&] {
             return bundle("type", withKey("CFBundlePackageType", "APPL"), "Fx", universal(),
                           ours());
         },
         "bundle.plist", Severity::Warn, "CFBundlePackageType is \"APPL\""},
        {"plist and binary disagree on macOS",
         [&] {
             // Empty expectations, so the only macOS comparison left is the plist's 10.15 against
             // the slices' 11.0.
             return bundle("minos", withKey("LSMinimumSystemVersion", "10.15"), "Fx", universal(),
                           {});
         },
         "macho.minos", Severity::Warn, "the Info.plist says 10.15"},
        {"binary Info.plist",
         [&] {
             const std::string dir = tempDir("binary") + ".bundle";
             WriteBundle(dir, plist, "Fx", WriteMachO({}));
             // Overwrites the XML with only the binary property list header.
             std::ofstream(dir + "/Contents/Info.plist", std::ios::binary) << "bplist00";
             Report r = inspect::InspectPath(dir);
             std::filesystem::remove_all(dir);
             // Even with an unreadable plist, the executable is still found and described.
             EXPECT_NE(r.kind.find("Mach-O bundle, arm64"), std::string::npos) << r.kind;
             return r;
         },
         "bundle.plist", Severity::Warn, "binary property list"},
        {"folder without Info.plist",
         [&] { return inspect::InspectPath(std::filesystem::temp_directory_path().string()); },
         "bundle.plist", Severity::Fail, "not a bundle"},
    };
    // A good file passes only if its worst finding is INFO; a faulty one if some single finding
    // matches topic, severity and text together.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Report r = c.read();
        if (!c.topic) {
            EXPECT_EQ(r.Worst(), Severity::Info) << dump(r);
            continue;
        }
        bool found = false;
        for (const auto& f : r.findings)
            found = found || (f.topic == c.topic && f.severity == c.severity &&
                              f.text.find(c.text) != std::string::npos);
        EXPECT_TRUE(found) << "expected " << inspect::SeverityName(c.severity) << " " << c.topic
                           << " \"" << c.text << "\" in\n"
                           << dump(r);
    }
}

// Every prefix of each good file, and seeded damage to every part of it: a report, never a
// crash (the sanitizer build turns a read past the end into one); a file cut in half FAILs.
TEST(Inspect, TruncatedOrDamagedFilesGiveFindingsNotCrashes) {
    // A DLL, a shared object, a universal file and one signed slice, all from the writers'
    // defaults.
    const Blob files[] = {WritePe({}), WriteElf({}), universal(), WriteMachO({})};
    for (const Blob& good : files) {
        // Every length below 512 covers each header byte one by one; beyond that a step of 61
        // keeps the run short.
        for (size_t n = 0; n < good.size(); n += n < 512 ? 1 : 61) {
            // Any cut must give a report without crashing; the half-length cut must also FAIL.
            const Report r = inspect::InspectBytes(Blob(good.begin(), good.begin() + n), "cut");
            if (n == good.size() / 2) {
                EXPECT_EQ(r.Worst(), Severity::Fail) << n << "\n" << dump(r);
            }
        }
        // The seed is reset for each file, so every run damages the same bytes; the linear
        // congruential step below advances it.
        uint32_t seed = 12345;
        for (int round = 0; round < 400; ++round) {
            Blob b = good;
            for (int k = 0; k < 4; ++k) {
                seed = seed * 1664525u + 1013904223u;
                // Even rounds hit the first 256 bytes, odd ones the first 4096, both capped at the
                // file's size; bits 8 and up pick the place and the top byte is written.
                const size_t at = (seed >> 8) % std::min<size_t>(b.size(), round % 2 ? 4096 : 256);
                b[at] = uint8_t(seed >> 24);
            }
            // The report is discarded: a round passes if inspecting finishes without a crash.
            inspect::InspectBytes(b, "damaged");
        }
    }
}

// Both digests are checked against fixed results for "abc" and for a million 'a's, which spans
// many 64-byte blocks.
TEST(Inspect, SignatureDigestsMatchTheirStandards) {
    const uint8_t abc[] = {'a', 'b', 'c'};
    auto hex = [](const std::vector<uint8_t>& d) {
        std::string s;
        char two[3];
        // snprintf with size 3 writes two hex digits and the terminating zero.
        for (uint8_t b : d) std::snprintf(two, 3, "%02x", b), s += two;
        return s;
    };
    EXPECT_EQ(hex(inspect::Sha256(abc, 3)),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hex(inspect::Sha1(abc, 3)), "a9993e364706816aba3e25717850c26c9cd0d89d");
    const std::string million(1000000, 'a');
    EXPECT_EQ(
        hex(inspect::Sha256(reinterpret_cast<const uint8_t*>(million.data()), million.size())),
        "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

#ifdef ORV_PLUGIN_PATH
// Compiled only when the build defines the plugin's path; the built plugin must raise nothing
// above INFO and be described as a 64-bit x86_64 shared object.
TEST(Inspect, OurLinuxPluginLoads) {
    inspect::Expectations w;
    w.archs = {"x86_64"};
    w.exports = {"plugMain", "SetLogCallback"};
    const Report r = inspect::InspectPath(ORV_PLUGIN_PATH, w);
    EXPECT_EQ(r.Worst(), Severity::Info) << dump(r);
    EXPECT_NE(r.kind.find("ELF shared object, 64-bit x86_64"), std::string::npos) << r.kind;
}
#endif

} // namespace
