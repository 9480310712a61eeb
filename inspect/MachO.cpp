// Mach-O files, thin or universal: per slice the architecture, the exported entry points,
// the minimum macOS, the libraries dyld must find and the code signature.
#include "inspect/Readers.h"

#include <filesystem>
#include <set>

namespace inspect {
namespace {

// CPU type values as both the thin header and the universal header's slice entries store them;
// readSlice compares the two, so one constant serves both places.
const uint32_t kCpuX86_64 = 0x01000007, kCpuArm64 = 0x0100000C;

// Maps a CPU type and subtype to the architecture name used in reports and in Expectations::archs.
// Only arm64 looks at the subtype: a low byte of 2 gives "arm64e", which ReadMachO's `has` also
// accepts as arm64. Any unlisted CPU becomes "cpu " plus its hex value, so the report still names
// it.
std::string cpuName(uint32_t cpu, uint32_t sub) {
    switch (cpu) {
    case kCpuX86_64:
        return "x86_64";
    case kCpuArm64:
        return (sub & 0xff) == 2 ? "arm64e" : "arm64";
    case 7:
        return "i386";
    case 12:
        return "arm";
    case 18:
        return "ppc";
    case 0x01000012:
        return "ppc64";
    case 0x0200000C:
        return "arm64_32";
    }
    return "cpu " + Hex(cpu);
}

// Splits a packed version into its top 16 bits (major), the next 8 (minor) and the low 8 (patch),
// and drops the patch when it is zero. Example: 0x000B0000 gives "11.0" and 0x000A0F02 gives
// "10.15.2".
std::string versionText(uint32_t v) {
    std::string s = std::to_string(v >> 16) + "." + std::to_string((v >> 8) & 0xff);
    if (v & 0xff) s += "." + std::to_string(v & 0xff);
    return s;
}

// Reads one unsigned LEB128 value at *at and moves *at past every byte it consumed, also on
// failure. Returns false when a byte lies outside `b`, or when ten 7-bit groups (shifts 0 to 63)
// pass without a closing byte. Example: bytes E5 8E 26 give 0x65 + (0x0E << 7) + (0x26 << 14) =
// 624485.
bool uleb(Bytes b, uint64_t* at, uint64_t* v) {
    *v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        uint8_t byte = 0;
        if (!b.U8((*at)++, &byte)) return false;
        *v |= uint64_t(byte & 0x7f) << shift;
        // A byte with the high bit clear is the last one; a set high bit means another group
        // follows.
        if (byte < 0x80) return true;
    }
    return false;
}

// Names in a dyld export trie; false when it is damaged.
bool trieExports(Bytes trie, std::set<std::string>* names) {
    // Walks the trie depth-first with an explicit stack of (node offset, name so far), starting at
    // the root at offset 0, so a deep trie cannot exhaust the call stack.
    std::vector<std::pair<uint64_t, std::string>> todo{{0, ""}};
    // Each node may be visited only once: a second edge to the same node, or a cycle, counts as
    // damage. The cap of 100000 nodes bounds the work on a huge trie.
    std::set<uint64_t> seen;
    while (!todo.empty()) {
        auto [node, prefix] = todo.back();
        todo.pop_back();
        if (node >= trie.size() || !seen.insert(node).second || seen.size() > 100000) return false;
        // A node opens with a ULEB terminal size. A nonzero size means the prefix so far is an
        // exported name; adding the size skips that export's info to reach the child count.
        uint64_t at = node, terminal = 0;
        if (!uleb(trie, &at, &terminal)) return false;
        if (terminal) names->insert(prefix);
        at += terminal;
        uint8_t children = 0;
        // One byte gives the child count. Each child edge is a NUL-terminated label followed by a
        // ULEB child offset, and `at` steps over both.
        if (!trie.U8(at++, &children)) return false;
        for (int i = 0; i < children; ++i) {
            std::string edge;
            uint64_t child = 0;
            if (!trie.CString(at, &edge, 4096)) return false;
            at += edge.size() + 1;
            // Names longer than 4096 bytes count as damage, which bounds the strings kept on the
            // stack.
            if (!uleb(trie, &at, &child) || prefix.size() + edge.size() > 4096) return false;
            todo.emplace_back(child, prefix + edge);
        }
    }
    // Also true for a trie that names nothing; the caller then reports the missing plugMain.
    return true;
}

// The code signature at `dataoff`: its shape, and every page hash against the code.
void checkSignature(Bytes slice, uint32_t dataoff, uint32_t datasize, bool arm64, Sink& out) {
    // Every problem found in the signature uses this severity: Fail for arm64 slices, Warn
    // otherwise. The matching consequence in `loses` is appended to each message.
    const Severity broken = arm64 ? Severity::Fail : Severity::Warn;
    const std::string loses =
        arm64 ? ": macOS refuses to run arm64 code whose signature does not match (the host is "
                "killed or dlopen fails); sign again after the last change (codesign -s -)"
              : ": hosts with the hardened runtime refuse it; sign again after the last change";
    const Bytes blob = slice.Sub(dataoff, datasize);
    uint32_t magic = 0, count = 0;
    // The signature data is read big-endian, unlike the little-endian load commands. It needs the
    // superblob magic at 0 and an entry count at 8. The 8-byte index entries start at 12, each
    // holding its blob offset at +4.
    if (!blob.Be(0, &magic) || magic != 0xfade0cc0 || !blob.Be(8, &count)) {
        out.Add(broken, "macho.signature", "the code signature is no signature blob" + loses);
        return;
    }
    // Scans at most 64 index entries for a code directory. Entries whose offset is unreadable, or
    // whose magic is not the code-directory one, are skipped without a finding.
    for (uint32_t i = 0; i < count && i < 64; ++i) {
        uint32_t off = 0, cdMagic = 0;
        if (!blob.Be(12 + 8 * i + 4, &off) || !blob.Be(off, &cdMagic) || cdMagic != 0xfade0c02)
            continue;
        uint32_t flags = 0, hashOff = 0, nCode = 0, limit = 0;
        uint8_t hashSize = 0, hashType = 0, pageLog = 0;
        // The code directory fields are read at fixed offsets: flags at 12, hash offset at 16,
        // code-slot count at 28, code limit at 32, hash size at 36, hash type at 37 and page-size
        // log at 39.
        if (!blob.Be(off + 12, &flags) || !blob.Be(off + 16, &hashOff) ||
            !blob.Be(off + 28, &nCode) || !blob.Be(off + 32, &limit) ||
            !blob.U8(off + 36, &hashSize) || !blob.U8(off + 37, &hashType) ||
            !blob.U8(off + 39, &pageLog)) {
            out.Add(broken, "macho.signature", "the code directory is cut short" + loses);
            return;
        }
        // Only types 1 and 2 are checked, matching the Sha1 and Sha256 calls below. A directory
        // with any other type is passed over so that a later one can still be checked.
        if (hashType != 1 && hashType != 2) continue; // look for one we can check
        // The limit is the number of leading slice bytes that are hashed, and it should end where
        // the signature data begins. A mismatch is reported but the page check still runs.
        if (limit != dataoff)
            out.Add(broken, "macho.signature",
                    "the signature covers " + std::to_string(limit) + " bytes, not the " +
                        std::to_string(dataoff) + " before it" + loses);
        // A page log of 0 means a single page as long as the limit; otherwise the page is
        // 2^pageLog. The clamp to 30 keeps the shift defined, and logs above 30 are rejected just
        // below. Example: pageLog 12 and limit 10000 give 4096-byte pages and (10000 + 4095) /
        // 4096 = 3 pages.
        const uint64_t page = pageLog ? uint64_t(1) << std::min<uint8_t>(pageLog, 30) : limit;
        const uint64_t pages = page ? (uint64_t(limit) + page - 1) / page : 0;
        // Checked before any hashing: the slot count must equal the computed page count, all slots
        // must lie in the blob, and `limit` bytes must lie in the slice. These checks keep the
        // hashing and memcmp below in bounds.
        if (pageLog > 30 || hashSize == 0 || hashSize > 32 || nCode != pages ||
            !blob.Has(uint64_t(off) + hashOff, uint64_t(nCode) * hashSize) ||
            !slice.Has(0, limit)) {
            out.Add(broken, "macho.signature", "the code directory is inconsistent" + loses);
            return;
        }
        // Hashes each page, cutting the last one at the limit, and stops at the first mismatch.
        // With the example above, page 2 covers bytes 8192 to 10000.
        for (uint32_t n = 0; n < nCode; ++n) {
            const uint64_t from = n * page, to = std::min<uint64_t>(from + page, limit);
            const std::vector<uint8_t> got = hashType == 1
                                                 ? Sha1(slice.data() + from, size_t(to - from))
                                                 : Sha256(slice.data() + from, size_t(to - from));
            // Slot n starts n * hashSize bytes after hashOff; only the first hashSize bytes of the
            // digest are compared.
            if (std::memcmp(got.data(), blob.data() + off + hashOff + uint64_t(n) * hashSize,
                            hashSize) != 0) {
                out.Add(broken, "macho.signature",
                        "the signature does not match page " + std::to_string(n) +
                            " of the code (changed after signing)" + loses);
                return;
            }
        }
        // Flag bit 2 selects the ad hoc wording. A certificate signature gets only the page check;
        // its chain is not examined.
        out.Info("macho.signature",
                 std::string(flags & 2 ? "signed ad hoc"
                                       : "signed with a certificate (not "
                                         "checked here)") +
                     ", every page matches" +
                     (flags & 2 ? ": loads; a downloaded copy is quarantined by Gatekeeper "
                                  "until the user allows it"
                                : ""));
        // The first directory that can be checked decides; any later ones are not looked at.
        return;
    }
    // Reached when no index entry led to a directory with hash type 1 or 2.
    out.Add(broken, "macho.signature",
            "the signature has no code directory this reader knows" + loses);
}

// Per-slice facts for ReadMachO's architecture checks. For a universal file ReadMachO first sets
// arch from the slice entry, so a slice that stops before its header is read still counts under
// that name. A thin file that stops that early keeps arch empty.
struct SliceFacts {
    std::string arch;
};

// Checks one slice in a fixed order: header, file type, load commands, then minimum macOS,
// libraries, exports and signature. fatCpu is the CPU named by the universal entry and is ignored
// when `fat` is false. Header damage, or a file type of 1 or 2, ends the slice with no further
// findings. `kind` is shared across slices, so the last slice that gets this far names the file.
void readSlice(Bytes s, uint32_t fatCpu, bool fat, const Expectations& want,
               const BundleContext& bundle, Sink& out, SliceFacts* facts, std::string* kind) {
    uint32_t magic = 0, cpu = 0, sub = 0, filetype = 0, ncmds = 0, sizeofcmds = 0;
    // The magic is read little-endian. Only 0xfeedfacf proceeds; the branches below tell the other
    // known values apart so the message can say why.
    if (!s.Le(0, &magic)) {
        out.Fail("macho.header", "the slice is empty");
        return;
    }
    if (magic == 0xfeedface || magic == 0xcefaedfe) {
        out.Fail("macho.header", "32-bit code: macOS 10.15 and later load none, the plugin "
                                 "does not show up");
        return;
    }
    if (magic != 0xfeedfacf) {
        out.Fail("macho.header", magic == 0xcffaedfe ? "big-endian (PowerPC) code: no current "
                                                       "Mac loads it"
                                                     : "not a Mach-O file");
        return;
    }
    // The header is 32 bytes and the load commands follow it. The whole declared command area must
    // lie in the slice before any command is parsed.
    if (!s.Le(4, &cpu) || !s.Le(8, &sub) || !s.Le(12, &filetype) || !s.Le(16, &ncmds) ||
        !s.Le(20, &sizeofcmds) || !s.Has(32, sizeofcmds)) {
        out.Fail("macho.header", "the header or load commands are cut short (a truncated "
                                 "file): dyld refuses it");
        return;
    }
    facts->arch = cpuName(cpu, sub);
    if (fat && cpu != fatCpu)
        out.Fail("macho.header", "the slice holds " + facts->arch + " code in a " +
                                     cpuName(fatCpu, 0) + " entry: dyld refuses it");
    // Indexed by filetype. Empty entries and values of 9 or more give "file": type 8 reads
    // "bundle", type 3 reads "file".
    const char* types[] = {"", "object file", "executable", "", "", "", "dylib", "", "bundle"};
    *kind = filetype < 9 && *types[filetype] ? types[filetype] : "file";
    if (filetype == 1 || filetype == 2) {
        out.Fail("macho.kind", std::string("an ") + types[filetype] +
                                   ", not a bundle: dlopen refuses it; link with -bundle");
        return;
    }
    // A dylib only warns, and any type other than 8 fails. In both cases the rest of the slice is
    // still checked.
    if (filetype == 6)
        out.Warn("macho.kind", "a dylib, not a bundle (MH_BUNDLE): hosts load it, but plugin "
                               "bundles are linked with -bundle");
    else if (filetype != 8)
        out.Fail("macho.kind", "file type " + std::to_string(filetype) +
                                   ", not a bundle: "
                                   "hosts cannot load it");

    // Facts are gathered during the command walk and judged after it, so findings come out in the
    // same order whatever order the commands are in.
    std::vector<std::string> minos, platforms, rpaths;
    std::vector<std::pair<std::string, bool>> dylibs; // path, weak
    bool signature = false, damaged = false;
    uint32_t sigOff = 0, sigSize = 0;
    Bytes trie;
    bool hasTrie = false;
    uint32_t symoff = 0, nsyms = 0, stroff = 0, strsize = 0;
    bool hasSymtab = false;
    uint64_t at = 32;
    const uint64_t end = 32 + uint64_t(sizeofcmds);
    // The command count is capped at 100000. Each command must be at least 8 bytes (its cmd and
    // size words), so `at` always advances, and it must end inside the declared command area.
    // Otherwise the walk stops as damaged.
    for (uint32_t i = 0; i < ncmds && i < 100000; ++i) {
        uint32_t cmd = 0, size = 0;
        if (!s.Le(at, &cmd) || !s.Le(at + 4, &size) || size < 8 || at + size > end) {
            damaged = true;
            break;
        }
        // `c` holds only this command, so string offsets read from it are relative to the
        // command's start.
        const Bytes c = s.Sub(at, size);
        uint32_t a = 0, b = 0;
        std::string text;
        switch (cmd) {
        // Platform 1 is taken as macOS; any other platform is recorded and fails below. The
        // minimum version is at offset 12.
        case 0x32: // LC_BUILD_VERSION
            if (c.Le(8, &a) && c.Le(12, &b)) {
                minos.push_back(versionText(b));
                if (a != 1)
                    platforms.push_back(a == 2   ? "iOS"
                                        : a == 6 ? "Mac Catalyst"
                                                 : "platform " + std::to_string(a));
            }
            break;
        case 0x24: // LC_VERSION_MIN_MACOSX
            if (c.Le(8, &a)) minos.push_back(versionText(a));
            break;
        // Offset and size are relative to the slice and are handed to checkSignature unchanged.
        case 0x1d: // LC_CODE_SIGNATURE
            signature = c.Le(8, &sigOff) && c.Le(12, &sigSize);
            break;
        case 0x2: // LC_SYMTAB
            hasSymtab =
                c.Le(8, &symoff) && c.Le(12, &nsyms) && c.Le(16, &stroff) && c.Le(20, &strsize);
            break;
        case 0x22:
        case 0x80000022: // LC_DYLD_INFO(_ONLY)
            // The export trie's offset and size are at 40 and 44 in this command, and a zero size
            // means no trie. A later trie command replaces an earlier one, as a later LC_SYMTAB
            // does.
            if (c.Le(40, &a) && c.Le(44, &b) && b) trie = s.Sub(a, b), hasTrie = true;
            break;
        case 0x80000033: // LC_DYLD_EXPORTS_TRIE
            if (c.Le(8, &a) && c.Le(12, &b) && b) trie = s.Sub(a, b), hasTrie = true;
            break;
        case 0xc:
        case 0x20:
        case 0x80000018:
        case 0x8000001f:
        // The path is a string at the offset stored at 8 in the command, and only 0x80000018 marks
        // it weak. An offset that leads outside the command counts as damage.
        case 0x80000023: // LC_(LAZY_|WEAK_|REEXPORT_|UPWARD_)LOAD_DYLIB
            if (c.Le(8, &a) && c.CString(a, &text))
                dylibs.emplace_back(text, cmd == 0x80000018);
            else
                damaged = true;
            break;
        case 0x8000001c: // LC_RPATH
            if (c.Le(8, &a) && c.CString(a, &text))
                rpaths.push_back(text);
            else
                damaged = true;
            break;
        }
        at += size;
    }
    // Damage discards everything gathered for this slice, so no half-read facts reach the checks
    // below.
    if (damaged) {
        out.Fail("macho.header", "the load commands are damaged (truncated or hostile): dyld "
                                 "refuses the file");
        return;
    }

    // Minimum macOS.
    if (!platforms.empty())
        out.Fail("macho.minos", "built for " + platforms[0] + ", not macOS: dyld refuses it");
    if (minos.empty()) {
        out.Warn("macho.minos", "states no minimum macOS (no LC_BUILD_VERSION): an old or odd "
                                "linker; current macOS may refuse it");
    } else {
        // Only the first minimum version found is judged, as only the first foreign platform is
        // named above.
        const std::string& v = minos[0];
        // A positive CompareVersions means the binary needs a newer macOS than asked for. For
        // example, "12.0" against "11.0" fails.
        if (!want.macos.empty() && CompareVersions(v, want.macos) > 0) {
            out.Fail("macho.minos", "needs macOS " + v + ", newer than the " + want.macos +
                                        " asked for: there dyld refuses it and the plugin "
                                        "does not show up");
        } else {
            out.Info("macho.minos", "needs macOS " + v + " or later");
        }
        // Any difference from LSMinimumSystemVersion warns. The consequence is added only when the
        // binary's own minimum is the newer of the two.
        if (bundle.inBundle && !bundle.plistMinimum.empty() &&
            CompareVersions(v, bundle.plistMinimum) != 0)
            out.Warn("macho.minos", "needs macOS " + v + " but the Info.plist says " +
                                        bundle.plistMinimum + " (LSMinimumSystemVersion)" +
                                        (CompareVersions(v, bundle.plistMinimum) > 0
                                             ? ": on the versions between, dyld refuses it"
                                             : ""));
    }

    // Libraries dyld must find.
    namespace fs = std::filesystem;
    // Every library goes into the summary line, including those that also get a finding of their
    // own.
    std::vector<std::string> names;
    for (const auto& [path, weak] : dylibs) {
        names.push_back(path + (weak ? " (weak)" : ""));
        // A library outside the allowed list gets only this warning; it is not looked for on disk.
        if (!want.deps.empty() && !Listed(want.deps, path)) {
            out.Warn("macho.deps", "needs " + path + ", not among " + Join(want.deps));
            continue;
        }
        // Paths under /usr/lib/ and /System/Library/ are taken as present on every Mac and are not
        // looked for.
        if (path.rfind("/usr/lib/", 0) == 0 || path.rfind("/System/Library/", 0) == 0) continue;
        const Severity missing = weak ? Severity::Info : Severity::Fail;
        std::string resolved;
        // Drops the 13 characters of "@loader_path/" and joins the rest to the executable's
        // folder. Example: "@loader_path/../Frameworks/libx.dylib" with folder
        // ".../Contents/MacOS" gives ".../Contents/MacOS/../Frameworks/libx.dylib".
        if (path.rfind("@loader_path/", 0) == 0 && !bundle.executableDir.empty())
            resolved = (fs::path(bundle.executableDir) / path.substr(13)).string();
        // For "@rpath/" (7 characters), tries every rpath that starts with @loader_path, and the
        // last candidate that exists wins. A bare "@loader_path" rpath takes substr(12), which is
        // empty, so the executable's folder itself is used.
        if (path.rfind("@rpath/", 0) == 0 && !bundle.executableDir.empty())
            for (const auto& rp : rpaths) {
                if (rp.rfind("@loader_path", 0) != 0) continue;
                const fs::path candidate = fs::path(bundle.executableDir) /
                                           rp.substr(std::min<size_t>(13, rp.size())) /
                                           path.substr(7);
                std::error_code ec;
                if (fs::exists(candidate, ec)) resolved = candidate.string();
            }
        std::error_code ec;
        // A library counts as found only if the resolved file exists on disk.
        if (!resolved.empty() && fs::exists(resolved, ec)) continue;
        // Outside a bundle there is no folder to resolve against, so an @-path is only noted.
        if (path[0] == '@' && !bundle.inBundle)
            out.Info("macho.deps", "needs " + path + ": must ship beside it in the bundle");
        else if (path.rfind("@executable_path/", 0) == 0)
            out.Warn("macho.deps", "needs " + path +
                                       ": resolved against the host application, "
                                       "not the plugin: found only if the host "
                                       "ships it");
        else
            out.Add(missing, "macho.deps",
                    "needs " + path + (path[0] == '@' ? ", not in the bundle" : "") +
                        ": not on a user's Mac, dyld fails ('Library not loaded') and the "
                        "plugin does not show up");
    }
    out.Info("macho.deps",
             names.empty() ? std::string("needs no libraries") : "needs " + Join(names));
    // Absolute rpaths outside /usr/lib and /System/ warn, because dyld would search a folder that
    // only the build machine has.
    for (const auto& rp : rpaths)
        if (rp[0] == '/' && rp.rfind("/usr/lib", 0) != 0 && rp.rfind("/System/", 0) != 0)
            out.Warn("macho.deps", "looks for libraries in " + rp +
                                       ", a folder of the build "
                                       "machine");

    // Exports: the trie dyld reads, and the symbol table.
    std::set<std::string> inTrie, inSymtab;
    bool trieOk = !hasTrie || trieExports(trie, &inTrie);
    // A trie command with a nonzero size whose range gave no bytes is counted as damaged too.
    if (hasTrie && !trie.size()) trieOk = false;
    if (!trieOk) out.Fail("macho.exports", "the export trie is damaged: dlsym finds nothing");
    if (hasSymtab) {
        // Symbol entries are 16 bytes each, with the string index at 0 and the type byte at 4.
        const Bytes syms = s.Sub(symoff, uint64_t(nsyms) * 16), strs = s.Sub(stroff, strsize);
        if (nsyms && (!syms.size() || !strs.size())) {
            out.Fail("macho.exports", "the symbol table lies outside the file (truncated)");
        } else {
            for (uint32_t n = 0; n < nsyms; ++n) {
                uint32_t strx = 0;
                uint8_t type = 0;
                // A failed read leaves strx and type at 0, and type 0 is filtered out below.
                syms.Le(n * 16, &strx), syms.U8(n * 16 + 4, &type);
                std::string name;
                // Keeps externally visible defined symbols: no N_STAB bits (0xe0), N_EXT set,
                // N_PEXT (0x10) clear and the type field equal to N_SECT. Names longer than 1024
                // bytes are dropped.
                if ((type & 0xe0) == 0 && (type & 1) && !(type & 0x10) && (type & 0x0e) == 0x0e &&
                    strs.CString(strx, &name, 1024))
                    inSymtab.insert(name);
            }
        }
    }
    // dyld looks symbols up in the trie, so the trie decides whenever there is one; the symbol
    // table is used only when there is no trie.
    const std::set<std::string>& exports = hasTrie ? inTrie : inSymtab;
    // A mismatch between the two tables is reported only when the trie parsed, since a damaged
    // trie has already failed.
    if (hasTrie && hasSymtab && inTrie != inSymtab && trieOk)
        out.Warn("macho.exports", "the symbol table and the export trie dyld reads list "
                                  "different exports");
    // Both tables store C names with a leading underscore, hence "_plugMain".
    const bool entry = exports.count("_plugMain") > 0;
    if (entry)
        out.Info("macho.exports", "exports plugMain: hosts find the plugin's entry point");
    else if (trieOk)
        out.Fail("macho.exports", "does not export plugMain: the bundle loads but the host "
                                  "finds no entry point and the plugin does not show up");
    if (entry && !exports.count("_SetLogCallback"))
        out.Info("macho.exports", "no SetLogCallback: hosts that offer their log cannot route "
                                  "the plugin's messages to it");
    // What either table offers counts: dyld reads the trie, debuggers and older tools the
    // symbol table.
    std::set<std::string> offered = inSymtab;
    offered.insert(inTrie.begin(), inTrie.end());
    std::vector<std::string> extra;
    for (const auto& e : offered) {
        // Strips one leading underscore; a lone "_" is kept as it is.
        const std::string bare = e.size() > 1 && e[0] == '_' ? e.substr(1) : e;
        // With no asked exports, anything other than the two entry points is extra; with asked
        // exports, anything not listed is.
        if (want.exports.empty() ? bare != "plugMain" && bare != "SetLogCallback"
                                 : !Listed(want.exports, bare))
            extra.push_back(bare);
    }
    // Asked exports are looked up in the table dyld reads, with the underscore added back.
    for (const auto& w : want.exports)
        if (!exports.count("_" + w)) out.Fail("macho.exports", "does not export " + w);
    if (!extra.empty()) {
        // The count is taken before the list is cut to five names. Example: 7 extras give "exports
        // 7 more symbols (a, b, c, d, e, ...)".
        const size_t n = extra.size();
        if (n > 5) extra.resize(5);
        out.Add(want.exports.empty() ? Severity::Info : Severity::Warn, "macho.exports",
                "exports " + std::to_string(n) + " more symbol" + (n == 1 ? "" : "s") + " (" +
                    Join(extra) + (n > 5 ? ", ..." : "") + ")");
    }

    // Code signature.
    const bool arm = cpu == kCpuArm64;
    // `arm` tests the CPU type only, so arm64e slices, which share it, also need a valid
    // signature.
    if (signature)
        checkSignature(s, sigOff, sigSize, arm, out);
    else if (arm) {
        out.Fail("macho.signature", "arm64 code without a code signature: macOS on Apple "
                                    "Silicon refuses to load it and the plugin does not show "
                                    "up; sign it, at least ad hoc (codesign -s -)");
    } else {
        out.Info("macho.signature", "not signed: Intel Macs load it; a downloaded copy is "
                                    "quarantined by Gatekeeper until the user allows it");
    }
}

} // namespace

// Reads a universal header big-endian, or treats the whole file as one thin slice. Each universal
// slice reports through its own Sink, whose messages are prefixed with the slice's architecture.
// The architecture expectations are then checked once over all slices.
void ReadMachO(Bytes file, const Expectations& want, const BundleContext& bundle, Sink& out) {
    Report& r = out.report();
    uint32_t magic = 0, count = 0;
    // If this read fails, magic stays 0 and the file takes the thin path, where readSlice reports
    // the problem.
    file.Be(0, &magic);
    std::vector<SliceFacts> facts;
    std::string kind = "file";
    if (magic == 0xcafebabe || magic == 0xcafebabf) {
        // Entries under the magic ending in f are 32 bytes, with 64-bit offset and size at 8 and
        // 16. Otherwise entries are 20 bytes, with 32-bit fields at 8 and 12. Example: entry 2 of
        // a 20-byte table starts at 8 + 2 * 20 = 48.
        const bool wide = magic == 0xcafebabf;
        // A count of 0 or more than 32 is refused, and the count read is shown in the message.
        if (!file.Be(4, &count) || count == 0 || count > 32) {
            r.kind = "universal Mach-O file";
            out.Fail("macho.slices", "the universal header is damaged (" + std::to_string(count) +
                                         " slices): dyld refuses it");
            return;
        }
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t at = 8 + uint64_t(i) * (wide ? 32 : 20);
            uint32_t cpu = 0, sub = 0;
            uint64_t offset = 0, size = 0;
            bool ok = file.Be(at, &cpu) && file.Be(at + 4, &sub);
            if (wide) {
                ok = ok && file.Be(at + 8, &offset) && file.Be(at + 16, &size);
            } else {
                uint32_t o = 0, z = 0;
                ok = ok && file.Be(at + 8, &o) && file.Be(at + 12, &z);
                offset = o, size = z;
            }
            const std::string name = cpuName(cpu, sub);
            Sink slice(r, name + ": ");
            SliceFacts f;
            f.arch = name;
            // A slice that lies outside the file is failed, but its entry's architecture is still
            // recorded for the checks below.
            if (!ok || !file.Has(offset, size) || size == 0) {
                slice.Fail("macho.slices", "the slice lies outside the file (truncated): dyld "
                                           "refuses the whole file");
            } else {
                readSlice(file.Sub(offset, size), cpu, true, want, bundle, slice, &f, &kind);
            }
            facts.push_back(f);
        }
    } else {
        SliceFacts f;
        readSlice(file, 0, false, want, bundle, out, &f, &kind);
        facts.push_back(f);
    }
    std::vector<std::string> archs;
    for (const auto& f : facts) archs.push_back(f.arch);
    // Example: bundle slices for x86_64 and arm64 give "Mach-O bundle, universal (x86_64, arm64)".
    r.kind = "Mach-O " + kind + ", " +
             (magic == 0xcafebabe || magic == 0xcafebabf ? "universal (" + Join(archs) + ")"
                                                         : Join(archs));
    // An arm64e slice satisfies a request for arm64.
    auto has = [&](const std::string& a) {
        for (const auto& f : facts)
            if (f.arch == a || (a == "arm64" && f.arch == "arm64e")) return true;
        return false;
    };
    // With asked architectures, each one that is missing fails. With none asked, a missing x86_64
    // or arm64 slice each warns.
    if (!want.archs.empty()) {
        for (const auto& a : want.archs)
            if (!has(a))
                out.Fail("macho.slices", "no " + a + " slice, asked for: hosts running as " + a +
                                             " cannot load it ('incompatible architecture') "
                                             "and the plugin does not show up");
    } else {
        if (!has("arm64"))
            out.Warn("macho.slices", "no arm64 slice: on Apple Silicon only a host running "
                                     "under Rosetta loads it; a native host skips the plugin "
                                     "('incompatible architecture')");
        if (!has("x86_64"))
            out.Warn("macho.slices", "no x86_64 slice: Intel Macs, and hosts running under "
                                     "Rosetta, cannot load it ('incompatible architecture')");
    }
}

} // namespace inspect
