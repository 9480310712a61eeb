// Linux shared objects (ELF): class and machine, the exported entry points, the libraries
// the dynamic loader must find and the newest glibc symbol version it must offer.
#include "inspect/Readers.h"

namespace inspect {
namespace {

// One section header, widened to 64-bit fields so that both classes fill the same struct.
struct Shdr {
    uint32_t type = 0, link = 0;
    uint64_t offset = 0, size = 0, entsize = 0;
};

// Returns null for any machine not in the switch; ReadElf then formats the number itself.
const char* machineArch(uint16_t m) {
    switch (m) {
    case 62:
        return "x86_64";
    case 3:
        return "i386";
    case 183:
        return "arm64";
    case 40:
        return "arm";
    case 243:
        return "riscv";
    }
    return nullptr;
}

// What a desktop Linux does about a library the plugin needs.
Severity classifyNeeded(const std::string& lib, std::string* why) {
    // Prefixes matched against the start of each needed name. The trailing dot keeps "libc.so."
    // from matching names such as "libcrypto.so.3", while "libc.so.6" matches.
    static const char* const kBase[] = {
        "libc.so.",      "libm.so.",      "libdl.so.",    "libpthread.so.", "librt.so.",
        "ld-linux",      "libstdc++.so.", "libgcc_s.so.", "libGL.so.",      "libEGL.so.",
        "libOpenGL.so.", "libGLX.so.",    "libX11.so.",   "libz.so."};
    for (const char* b : kBase)
        if (lib.rfind(b, 0) == 0) {
            *why = "on every desktop Linux";
            return Severity::Info;
        }
    *why = "not on every Linux: where it is missing dlopen fails ('cannot open shared object "
           "file') and the plugin does not show up";
    return Severity::Warn;
}

} // namespace

// Bytes 4 and 5 of the identification hold the class and the byte order. On a file too short for
// them, U8 fails and leaves 0, so the class check below rejects it. Every later multi-byte read
// uses `big` to pick the byte order.
void ReadElf(Bytes file, const Expectations& want, Sink& out) {
    Report& r = out.report();
    uint8_t cls = 0, data = 0;
    file.U8(4, &cls);
    file.U8(5, &data);
    r.kind = "ELF file";
    if ((cls != 1 && cls != 2) || (data != 1 && data != 2)) {
        out.Fail("elf.header", "an ELF header of unknown class or byte order: dlopen refuses it");
        return;
    }
    // The header offsets differ by class. A 64-bit header keeps the section header offset, entry
    // size and count at 40, 58 and 60; a 32-bit one keeps them at 32, 46 and 48 and stores the
    // offset in 32 bits. The type at 16 and the machine at 18 are the same in both.
    const bool wide = cls == 2, big = data == 2;
    uint16_t type = 0, machine = 0, shentsize = 0, shnum = 0;
    uint64_t shoff = 0;
    bool ok = file.Get(16, &type, big) && file.Get(18, &machine, big);
    if (wide) {
        ok = ok && file.Get(40, &shoff, big) && file.Get(58, &shentsize, big) &&
             file.Get(60, &shnum, big);
    } else {
        uint32_t off32 = 0;
        ok = ok && file.Get(32, &off32, big) && file.Get(46, &shentsize, big) &&
             file.Get(48, &shnum, big);
        shoff = off32;
    }
    if (!ok) {
        out.Fail("elf.header", "the ELF header is cut short (a truncated file): dlopen refuses "
                               "it");
        return;
    }
    // An unlisted machine is still named by its number, e.g. "machine 8", so the kind and the
    // messages below always have some name.
    const char* arch = machineArch(machine);
    const std::string archName = arch ? arch : "machine " + std::to_string(machine);
    // The array is indexed by the ELF type 0 to 3. Any larger type falls back to the plain "ELF
    // file" label, and the check below then fails it.
    const char* kinds[] = {"ELF file", "ELF object file", "ELF executable", "ELF shared object"};
    r.kind = std::string(type <= 3 ? kinds[type] : kinds[0]) + ", " + (wide ? "64" : "32") +
             "-bit " + archName + (big ? " (big-endian)" : "");
    if (type == 1) {
        out.Fail("elf.kind", "a compiled object, not a shared object: a host loads nothing "
                             "from it; link it with -shared");
        return;
    }
    if (type == 2) {
        out.Fail("elf.kind", "an executable, not a shared object: dlopen refuses it; link "
                             "with -shared");
        return;
    }
    if (type != 3) {
        out.Fail("elf.kind", "not a shared object (type " + std::to_string(type) + ")");
        return;
    }
    // The branches run in this order. A requested architecture list decides first, matched
    // case-insensitively. Only when no list is given does a 32-bit object fail, and then a 64-bit
    // object for a machine other than x86_64 only warns.
    if (Listed(want.archs, archName))
        out.Info("elf.machine", archName + (wide ? "" : " (32-bit)") + ", as asked");
    else if (!want.archs.empty())
        out.Fail("elf.machine", archName + ", not the " + Join(want.archs) +
                                    " asked for: "
                                    "dlopen there fails ('wrong ELF class' or 'wrong machine')");
    else if (!wide)
        out.Fail("elf.machine", "a 32-bit shared object: a 64-bit host's dlopen fails ('wrong "
                                "ELF class: ELFCLASS32') and the plugin does not show up");
    else if (machine != 62 && want.archs.empty())
        out.Warn("elf.machine", archName + ": loads only in hosts built for it; an x86_64 "
                                           "host's dlopen fails ('wrong machine')");
    else
        out.Info("elf.machine", archName);

    // Section headers: the dynamic symbols, the dynamic section and the version needs.
    const uint64_t entsize = wide ? 64 : 40;
    // Without section headers nothing below can be found, so this returns after the machine
    // finding with only a warning.
    if (shoff == 0 || shnum == 0) {
        out.Warn("elf.sections", "no section headers (stripped hard): exports and needs not "
                                 "read");
        return;
    }
    // An entry size of at least the standard size (64 or 40) keeps the field reads below, the last
    // ending at byte 64 or 40, inside each entry. Has checks that the whole table fits in the
    // file. The product cannot overflow, since both factors are 16-bit.
    if (shentsize < entsize || !file.Has(shoff, uint64_t(shnum) * shentsize)) {
        out.Fail("elf.sections", "the section headers lie outside the file (truncated or "
                                 "damaged)");
        return;
    }
    // Each Get in this loop stays in bounds because of the check above, so their results go
    // unchecked.
    std::vector<Shdr> sh(shnum);
    for (uint32_t i = 0; i < shnum; ++i) {
        const uint64_t at = shoff + uint64_t(i) * shentsize;
        Shdr& s = sh[i];
        file.Get(at + 4, &s.type, big);
        if (wide) {
            file.Get(at + 24, &s.offset, big);
            file.Get(at + 32, &s.size, big);
            file.Get(at + 40, &s.link, big);
            file.Get(at + 56, &s.entsize, big);
        } else {
            uint32_t v = 0;
            file.Get(at + 16, &v, big), s.offset = v;
            file.Get(at + 20, &v, big), s.size = v;
            file.Get(at + 24, &s.link, big);
            file.Get(at + 36, &v, big), s.entsize = v;
        }
    }
    // Gives the body of a linked section, such as a string table. It returns an empty view for an
    // index past the table, for a section of type 8, or for a body that does not fit in the file.
    auto section = [&](uint32_t index) {
        if (index >= sh.size() || sh[index].type == 8 /* NOBITS */) return Bytes();
        return file.Sub(sh[index].offset, sh[index].size);
    };
    bool cut = false;
    std::vector<std::string> exports, needed, glibc, others;
    std::string runpath;
    uint64_t flags1 = 0;
    // Only three section types are read. Any table whose body or linked strings come out empty
    // (outside the file or a bad link) sets `cut` and is skipped.
    for (const Shdr& s : sh) {
        if (s.type == 8 || s.size == 0) continue;
        if (s.type != 11 && s.type != 6 && s.type != 0x6ffffffe) continue;
        const Bytes body = file.Sub(s.offset, s.size);
        const Bytes strings = section(s.link);
        if (!body.size() || !strings.size()) {
            cut = true;
            continue;
        }
        if (s.type == 11) { // .dynsym
            const uint64_t step = wide ? 24 : 16;
            // Starts one entry in, skipping the first symbol slot, and stops after a million
            // entries so a huge claimed size cannot run unbounded.
            for (uint64_t at = step; at + step <= body.size() && at / step < 1000000; at += step) {
                uint32_t name = 0;
                uint8_t info = 0, other = 0;
                uint16_t shndx = 0;
                uint64_t value = 0;
                body.Get(at, &name, big);
                if (wide) {
                    body.U8(at + 4, &info), body.U8(at + 5, &other);
                    body.Get(at + 6, &shndx, big), body.Get(at + 8, &value, big);
                } else {
                    uint32_t v = 0;
                    body.Get(at + 4, &v, big), value = v;
                    body.U8(at + 12, &info), body.U8(at + 13, &other);
                    body.Get(at + 14, &shndx, big);
                }
                // Binding and kind come from the high and low four bits of the info byte; the low
                // two bits of `other` hold the visibility.
                const int bind = info >> 4, kind = info & 15;
                // Keeps only symbols with a nonzero section index, binding 1 or 2, visibility
                // other than 1 or 2, and kind other than 3 or 4. It also drops any symbol with
                // section index 0xfff1 whose value is zero. Only the kept names count as exports.
                if (shndx == 0 || (bind != 1 && bind != 2) || (other & 3) == 1 ||
                    (other & 3) == 2 || kind == 3 || kind == 4 || (shndx == 0xfff1 && value == 0))
                    continue;
                std::string n;
                // A name offset outside the string table marks the file cut and abandons the rest
                // of this symbol table.
                if (!strings.CString(name, &n, 1024)) {
                    cut = true;
                    break;
                }
                exports.push_back(n);
            }
        } else if (s.type == 6) { // .dynamic
            const uint64_t step = wide ? 16 : 8;
            // Walks fixed-size tag/value pairs until tag 0 or the end of the body. In 32-bit files
            // the tag is read signed and widened.
            for (uint64_t at = 0; at + step <= body.size(); at += step) {
                int64_t tag = 0;
                uint64_t val = 0;
                if (wide) {
                    body.Get(at, &tag, big), body.Get(at + 8, &val, big);
                } else {
                    int32_t t = 0;
                    uint32_t v = 0;
                    body.Get(at, &t, big), body.Get(at + 4, &v, big);
                    tag = t, val = v;
                }
                if (tag == 0) break;
                std::string n;
                if (tag == 1 || tag == 15 || tag == 29) { // NEEDED, RPATH, RUNPATH
                    if (!strings.CString(val, &n, 4096)) {
                        cut = true;
                        // Unlike the symbol table, a bad string here skips only this entry and
                        // keeps scanning.
                        continue;
                    }
                    if (tag == 1)
                        needed.push_back(n);
                    else
                        runpath = n;
                }
                // Kept as a bit mask; it is tested for the position-independent-executable bit
                // after the loop.
                if (tag == 0x6ffffffb) flags1 = val;
            }
        } else { // .gnu.version_r
            // Each record gives an entry count at +2, an auxiliary offset at +8 and the next
            // record's offset at +12, all relative. Each auxiliary entry has its name at +8 and
            // its next offset at +12. At most 256 records and 256 entries per record are followed,
            // so loops of offsets end.
            uint64_t at = 0;
            for (int files = 0; files < 256; ++files) {
                uint16_t count = 0;
                uint32_t aux = 0, next = 0;
                if (!body.Get(at + 2, &count, big) || !body.Get(at + 8, &aux, big) ||
                    !body.Get(at + 12, &next, big)) {
                    cut = true;
                    break;
                }
                uint64_t a = at + aux;
                for (uint32_t i = 0; i < count && i < 256; ++i) {
                    uint32_t name = 0, anext = 0;
                    std::string n;
                    if (!body.Get(a + 8, &name, big) || !body.Get(a + 12, &anext, big) ||
                        !strings.CString(name, &n, 256)) {
                        cut = true;
                        break;
                    }
                    (n.rfind("GLIBC_2", 0) == 0 ? glibc : others).push_back(n);
                    if (anext == 0) break;
                    a += anext;
                }
                if (next == 0) break;
                at += next;
            }
        }
    }
    // Damage is reported, but the reading goes on, so the export and library findings still come
    // from whatever was read.
    if (cut)
        out.Fail("elf.sections", "dynamic tables point outside the file (truncated or "
                                 "damaged): dlopen refuses it");
    // This bit overrides the shared-object type found earlier: the kind is rewritten and no export
    // or library findings follow.
    if (flags1 & 0x08000000) {
        r.kind = "ELF position-independent executable, " + std::string(wide ? "64" : "32") +
                 "-bit " + archName;
        out.Fail("elf.kind", "a program, not a library: dlopen refuses it ('cannot dynamically "
                             "load position-independent executable'); link with -shared");
        return;
    }

    // Linear search over the collected exports; matching is exact and case-sensitive, unlike
    // Listed.
    auto exported = [&](const std::string& n) {
        for (const auto& e : exports)
            if (e == n) return true;
        return false;
    };
    if (exported("plugMain"))
        out.Info("elf.exports", "exports plugMain: hosts find the plugin's entry point");
    else
        out.Fail("elf.exports", "does not export plugMain: dlopen succeeds, dlsym finds no "
                                "entry point and the plugin does not show up");
    if (exported("plugMain") && !exported("SetLogCallback"))
        out.Info("elf.exports", "no SetLogCallback: hosts that offer their log cannot route the "
                                "plugin's messages to it");
    // With no requested exports, every export other than plugMain and SetLogCallback is extra.
    // With a list, any export not in it counts, compared case-insensitively, so plugMain itself
    // counts unless listed.
    std::vector<std::string> extra;
    for (const auto& e : exports)
        if (want.exports.empty() ? e != "plugMain" && e != "SetLogCallback"
                                 : !Listed(want.exports, e))
            extra.push_back(e);
    for (const auto& w : want.exports)
        if (!exported(w)) out.Fail("elf.exports", "does not export " + w);
    if (!extra.empty()) {
        // `n` is taken before trimming. With 8 extra symbols the message reads "exports 8 more
        // symbols (a, b, c, d, e, ...)".
        const size_t n = extra.size();
        if (n > 5) extra.resize(5);
        out.Warn("elf.exports",
                 "exports " + std::to_string(n) + " more symbol" + (n == 1 ? "" : "s") + " (" +
                     Join(extra) + (n > 5 ? ", ..." : "") +
                     "): with several plugins in one host, the first one loaded can supply them "
                     "to the others, which then run its code; export plugMain alone (a version "
                     "script, -fvisibility=hidden)");
    }

    // With a dependency list, every library not on it warns, even a base one such as libc.so.6.
    // Without a list, only libraries outside the base prefixes are reported one by one, at Warn.
    for (const auto& lib : needed) {
        std::string why;
        const Severity s = classifyNeeded(lib, &why);
        if (!want.deps.empty() && !Listed(want.deps, lib))
            out.Warn("elf.needed", "needs " + lib + ", not among " + Join(want.deps) + ": " + why);
        else if (s != Severity::Info)
            out.Add(s, "elf.needed", "needs " + lib + ": " + why);
    }
    // The summary of all needed libraries is added in every case, after the per-library findings.
    out.Info("elf.needed",
             needed.empty() ? std::string("needs no libraries") : "needs " + Join(needed));
    if (!runpath.empty()) out.Info("elf.needed", "looks for libraries in " + runpath);

    // substr(6) drops "GLIBC_". CompareVersions compares numerically, so from GLIBC_2.4 and
    // GLIBC_2.17 the newest is "2.17", where a plain string comparison would pick "2.4".
    std::string newest;
    for (const auto& g : glibc)
        if (newest.empty() || CompareVersions(g.substr(6), newest) > 0) newest = g.substr(6);
    // With neither glibc versions nor needed libraries, nothing is reported about glibc.
    if (newest.empty()) {
        if (!needed.empty()) out.Info("elf.glibc", "asks for no glibc symbol version");
    } else if (!want.glibc.empty() && CompareVersions(newest, want.glibc) > 0) {
        out.Fail("elf.glibc", "needs glibc " + newest + " (GLIBC_" + newest + "), newer than the " +
                                  want.glibc + " asked for: there dlopen fails ('version GLIBC_" +
                                  newest +
                                  " not found') and the plugin does not show up; build on "
                                  "the oldest system it must run on");
    } else {
        out.Info("elf.glibc", "needs glibc " + newest +
                                  " or later: on older systems dlopen "
                                  "fails ('version GLIBC_" +
                                  newest + " not found')");
    }
}

} // namespace inspect
