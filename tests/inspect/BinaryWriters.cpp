// Writers of the test files: just the fields the readers look at, laid out as the formats say.
#include "tests/inspect/BinaryWriters.h"

#include "inspect/Readers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fxtest {
namespace {

// Writes the low `bytes` bytes of v at offset at, least significant first, or most significant
// first when big is set, and grows b with zeros if it is too short; e.g. 0x1234 in 2 bytes gives
// 34 12, or 12 34 when big.
void put(Blob& b, size_t at, uint64_t v, int bytes, bool big = false) {
    if (b.size() < at + bytes) b.resize(at + bytes);
    for (int i = 0; i < bytes; ++i) b[at + (big ? bytes - 1 - i : i)] = uint8_t(v >> (8 * i));
}
// Appends s with a terminating zero and returns the offset where s starts, which callers use as a
// string-table index or, plus va, as an address.
size_t append(Blob& b, const std::string& s) {
    const size_t at = b.size();
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
    return at;
}
// Pads with zeros up to the next multiple of n; a size already on a multiple is left alone.
void align(Blob& b, size_t n) {
    while (b.size() % n) b.push_back(0);
}

// Packs "major.minor" with major from bit 16 up and minor in bits 8 to 15, e.g. "11.0" gives
// 0x000B0000 and "10.15" gives 0x000A0F00; a part sscanf cannot read stays 0.
uint32_t version(const std::string& text) {
    unsigned major = 0, minor = 0;
    std::sscanf(text.c_str(), "%u.%u", &major, &minor);
    return major << 16 | minor << 8;
}

} // namespace

// Headers fill the first 0x400 bytes, then one section loaded at 0x1000 holds the export
// directory, the export name pointers, the import descriptors and their names.
Blob WritePe(const PeSpec& spec) {
    // Every machine but 0x14c gets the wider optional header, so both its size and where the data
    // directories start depend on this.
    const bool wide = spec.machine != 0x14c;
    // The PE header sits at 0x40, the offset stored at 0x3c; the optional header follows its
    // 4-byte signature and 20-byte file header.
    const uint32_t pe = 0x40, opt = pe + 24, optSize = wide ? 240 : 224;
    const uint32_t table = opt + optSize, raw = 0x400, va = 0x1000;
    // The one section: export directory, name table, import descriptors, names.
    Blob s(40, 0);
    // The first 40 bytes are the export directory: offset 24 holds the number of names and offset
    // 32 the address of the pointer table placed right after it.
    put(s, 24, spec.exports.size(), 4);
    const size_t names = s.size();
    put(s, 32, va + names, 4);
    s.resize(names + 4 * spec.exports.size());
    // Each pointer is filled as its name is appended, the address being va plus the offset append
    // returns; with the defaults "plugMain" lands at 48 (0x1030) and "SetLogCallback" at 57.
    for (size_t i = 0; i < spec.exports.size(); ++i)
        put(s, names + 4 * i, va + append(s, spec.exports[i]), 4);
    align(s, 4);
    const size_t imports = s.size();
    // One 20-byte descriptor per import plus one left all zero to end the list; only offset 12,
    // the name's address, is set.
    s.resize(imports + 20 * (spec.imports.size() + 1));
    for (size_t i = 0; i < spec.imports.size(); ++i)
        put(s, imports + 20 * i + 12, va + append(s, spec.imports[i]), 4);

    Blob b(raw, 0);
    b[0] = 'M', b[1] = 'Z';
    put(b, 0x3c, pe, 4);
    put(b, pe, 0x00004550, 4);
    put(b, pe + 4, spec.machine, 2);
    put(b, pe + 6, 1, 2); // sections
    put(b, pe + 20, optSize, 2);
    // The two values differ only in the 0x2000 bit, which is what spec.dll turns on.
    put(b, pe + 22, spec.dll ? 0x2022 : 0x0022, 2);
    put(b, opt, wide ? 0x20b : 0x10b, 2);
    // The 4 bytes before dirs hold the number of data directories, 16.
    const uint32_t dirs = opt + (wide ? 112 : 96);
    put(b, dirs - 4, 16, 4);
    // The export directory stays zero when nothing is exported; the import directory always covers
    // the descriptors, terminator included.
    if (!spec.exports.empty()) put(b, dirs, va, 4), put(b, dirs + 4, 40, 4);
    put(b, dirs + 8, va + imports, 4), put(b, dirs + 12, 20 * (spec.imports.size() + 1), 4);
    std::memcpy(&b[table], ".rdata", 6);
    // Virtual and raw sizes are both the section's length, since the file holds it unpadded at
    // raw.
    put(b, table + 8, s.size(), 4);
    put(b, table + 12, va, 4);
    put(b, table + 16, s.size(), 4);
    put(b, table + 20, raw, 4);
    b.insert(b.end(), s.begin(), s.end());
    return b;
}

// Four sections (strings, symbols, dynamic entries, version needs) are placed at 8-byte boundaries
// after the header, then the section header table is written after them.
Blob WriteElf(const ElfSpec& spec) {
    const bool w = spec.wide;
    // The leading zero byte makes offset 0 the empty name; every real name is an offset returned
    // by append.
    Blob str(1, 0);
    std::vector<uint32_t> exportNames, neededNames, versionNames;
    for (const auto& e : spec.exports) exportNames.push_back(uint32_t(append(str, e)));
    for (const auto& n : spec.needed) neededNames.push_back(uint32_t(append(str, n)));
    // The file the version needs are listed under, appended on its own so it is present whatever
    // spec.needed holds.
    const uint32_t libc = uint32_t(append(str, "libc.so.6"));
    for (const auto& g : spec.glibc) versionNames.push_back(uint32_t(append(str, g)));

    const size_t symSize = w ? 24 : 16, dynSize = w ? 16 : 8;
    // Entry 0 stays zero as the null symbol; field order differs between 32- and 64-bit entries,
    // hence the two layouts below.
    Blob sym(symSize, 0);
    for (uint32_t name : exportNames) {
        const size_t at = sym.size();
        sym.resize(at + symSize);
        put(sym, at, name, 4);
        if (w)
            put(sym, at + 4, 0x12, 1), put(sym, at + 6, 5, 2), put(sym, at + 8, 0x1000, 8);
        else
            put(sym, at + 4, 0x1000, 4), put(sym, at + 12, 0x12, 1), put(sym, at + 14, 5, 2);
    }
    Blob dyn;
    for (uint32_t name : neededNames) {
        const size_t at = dyn.size();
        dyn.resize(at + dynSize);
        // Each entry is a tag of 1 in the first half and the name's string offset in the second,
        // with 4-byte halves for 32-bit and 8-byte ones for 64-bit.
        put(dyn, at, 1, w ? 8 : 4), put(dyn, at + dynSize / 2, name, w ? 8 : 4);
    }
    dyn.resize(dyn.size() + dynSize); // DT_NULL
    Blob ver(16, 0);                  // one file, its versions
    // Record fields: version 1, the count of versions, the file name's offset, and at 8 the
    // distance (16) from the record to its first version entry.
    put(ver, 0, 1, 2), put(ver, 2, spec.glibc.size(), 2), put(ver, 4, libc, 4);
    put(ver, 8, 16, 4);
    for (size_t i = 0; i < versionNames.size(); ++i) {
        const size_t at = ver.size();
        ver.resize(at + 16);
        put(ver, at + 8, versionNames[i], 4);
        // Each 16-byte version entry points 16 bytes on to the next, and the last holds 0 to end
        // the chain.
        put(ver, at + 12, i + 1 < versionNames.size() ? 16 : 0, 4);
    }

    const size_t header = w ? 64 : 52, shent = w ? 64 : 40;
    Blob b(header, 0);
    b[0] = 0x7f, b[1] = 'E', b[2] = 'L', b[3] = 'F', b[4] = w ? 2 : 1, b[5] = 1, b[6] = 1;
    put(b, 16, 3, 2), put(b, 18, spec.machine, 2);
    struct Part {
        uint32_t type;
        const Blob* body;
        size_t at = 0;
    };
    // This order fixes the section indices: the null header is index 0, so the string table is
    // index 1.
    std::vector<Part> parts{{3, &str}, {11, &sym}, {6, &dyn}, {0x6ffffffe, &ver}};
    for (auto& p : parts) {
        align(b, 8);
        p.at = b.size();
        b.insert(b.end(), p.body->begin(), p.body->end());
    }
    align(b, 8);
    const size_t shoff = b.size();
    b.resize(shoff + shent * (parts.size() + 1));
    for (size_t i = 0; i < parts.size(); ++i) {
        const size_t at = shoff + shent * (i + 1);
        put(b, at + 4, parts[i].type, 4);
        if (w) {
            put(b, at + 24, parts[i].at, 8), put(b, at + 32, parts[i].body->size(), 8);
            // Every section after the string table links to index 1, where its names are found.
            if (i) put(b, at + 40, 1, 4);
        } else {
            put(b, at + 16, parts[i].at, 4), put(b, at + 20, parts[i].body->size(), 4);
            if (i) put(b, at + 24, 1, 4);
        }
    }
    // Section header table offset, entry size and count (five, the null one included) at the
    // header's 64- or 32-bit places.
    if (w)
        put(b, 40, shoff, 8), put(b, 58, shent, 2), put(b, 60, parts.size() + 1, 2);
    else
        put(b, 32, shoff, 4), put(b, 46, shent, 2), put(b, 48, parts.size() + 1, 2);
    return b;
}

Blob WriteMachO(const MachOSpec& spec) {
    // Load commands first (their sizes fix every offset), then the symbols, then the
    // signature over everything before it.
    Blob cmds;
    // Pads the body to 8 bytes, writes the id and the total size (body plus 8), and returns the
    // command's offset within cmds, to which later code adds 32 to patch fields in place.
    auto command = [&](uint32_t cmd, Blob body) {
        const size_t at = cmds.size();
        align(body, 8);
        put(cmds, at, cmd, 4), put(cmds, at + 4, body.size() + 8, 4);
        cmds.insert(cmds.end(), body.begin(), body.end());
        return at;
    };
    Blob build(16, 0);
    // Build version body: platform 1, the minimum OS from spec.minos, the SDK packed from "14.0",
    // and no tool entries.
    put(build, 0, 1, 4), put(build, 4, version(spec.minos), 4), put(build, 8, version("14.0"), 4);
    command(0x32, build);
    for (const auto& d : spec.dylibs) {
        Blob body(16, 0);
        // The name's offset from the command start, 8 header bytes plus these 16, so the path
        // appended next begins at 24.
        put(body, 0, 24, 4);
        append(body, d);
        command(0xc, body);
    }
    // Zero bodies for the symbol table, export trie and signature commands; their fields are
    // patched once the data after the first 4096 bytes is laid out.
    const size_t symtab = command(0x2, Blob(16, 0));
    const size_t exportsTrie = command(0x80000033, Blob(8, 0));
    const size_t codesig = spec.sign ? command(0x1d, Blob(8, 0)) : 0;
    Blob b(4096, 0); // the header, the load commands and the code page
    // std::copy does not grow b, so the header and commands must fit in its 4096 bytes.
    std::copy(cmds.begin(), cmds.end(), b.begin() + 32);
    put(b, 0, 0xfeedfacf, 4), put(b, 4, spec.cpu, 4), put(b, 12, spec.filetype, 4);
    // One command per dylib plus build version, symbol table and export trie, and one more when
    // signing.
    put(b, 16, spec.dylibs.size() + 3 + (spec.sign ? 1 : 0), 4), put(b, 20, cmds.size(), 4);
    // Index 0 holds a space and a zero, so the first name sits at index 2 and no symbol uses index
    // 0.
    Blob strs(1, ' ');
    strs.push_back(0);
    const size_t symoff = b.size();
    for (const auto& e : spec.exports) {
        const size_t at = b.size();
        b.resize(at + 16);
        put(b, at, append(strs, e), 4), put(b, at + 4, 0x0f, 1), put(b, at + 5, 1, 1);
        put(b, at + 8, 0x1000, 8);
    }
    // The trie: a root whose edges are the whole names, each to a terminal leaf.
    Blob trie{0, uint8_t(spec.trie.size())};
    std::vector<size_t> childOffsets;
    for (const auto& name : spec.trie) {
        append(trie, name);
        childOffsets.push_back(trie.size());
        trie.push_back(0); // the leaf's offset, below 128
    }
    for (size_t i = 0; i < spec.trie.size(); ++i) {
        // Patches each edge's placeholder with its leaf's offset; with the defaults the root and
        // edges take 30 bytes, so the leaves land at 30 and 35, both below 128 as a one-byte
        // ULEB128 needs.
        trie[childOffsets[i]] = uint8_t(trie.size());
        trie.insert(trie.end(), {3, 0, 0x80, 0x20, 0}); // flags 0, address 0x1000, no children
    }
    const size_t trieOff = b.size();
    b.insert(b.end(), trie.begin(), trie.end());
    put(b, 32 + exportsTrie + 8, trieOff, 4), put(b, 32 + exportsTrie + 12, trie.size(), 4);
    const size_t stroff = b.size();
    b.insert(b.end(), strs.begin(), strs.end());
    // The symbol table command records the string table's unpadded size.
    align(b, 16);
    put(b, 32 + symtab + 8, symoff, 4), put(b, 32 + symtab + 12, spec.exports.size(), 4);
    put(b, 32 + symtab + 16, stroff, 4), put(b, 32 + symtab + 20, strs.size(), 4);
    if (!spec.sign) return b;

    // The code limit is everything written so far, with the signature right after; the defaults
    // give 4208 bytes, 2 pages.
    const size_t limit = b.size(), pages = (limit + 4095) / 4096;
    // A 12-byte superblob header and one 8-byte index entry put the code directory at 20; its
    // 44-byte header, the 8-byte identifier and one 32-byte hash per page give 136 bytes for 2
    // pages.
    const size_t cd = 20, ident = cd + 44, hashes = ident + 8;
    const size_t total = hashes + 32 * pages;
    // Written before hashing because these bytes lie in page 0; patching them afterwards would
    // leave page 0's hash stale.
    put(b, 32 + codesig + 8, limit, 4), put(b, 32 + codesig + 12, total, 4);
    Blob sig(total, 0);
    // Signature fields are big-endian, unlike the rest of the slice.
    put(sig, 0, 0xfade0cc0, 4, true), put(sig, 4, total, 4, true), put(sig, 8, 1, 4, true);
    put(sig, 16, cd, 4, true);
    put(sig, cd, 0xfade0c02, 4, true), put(sig, cd + 4, total - cd, 4, true);
    put(sig, cd + 8, 0x20001, 4, true), put(sig, cd + 12, 0x20002, 4, true); // ad hoc, linker
    put(sig, cd + 16, hashes - cd, 4, true), put(sig, cd + 20, ident - cd, 4, true);
    put(sig, cd + 28, pages, 4, true), put(sig, cd + 32, limit, 4, true);
    // Hash size 32, hash type 2, and the page size as a power of two, 12 for 4096.
    sig[cd + 36] = 32, sig[cd + 37] = 2, sig[cd + 39] = 12;
    std::memcpy(&sig[ident], "fixture", 7);
    for (size_t p = 0; p < pages; ++p) {
        // The last page is hashed only up to limit, unpadded.
        const size_t from = p * 4096, to = std::min(from + 4096, limit);
        const auto h = inspect::Sha256(b.data() + from, to - from);
        std::memcpy(&sig[hashes + 32 * p], h.data(), 32);
    }
    b.insert(b.end(), sig.begin(), sig.end());
    return b;
}

// A big-endian header with one 20-byte entry per slice, each slice starting on a 4096-byte
// boundary; cpus must hold an entry for every slice.
Blob WriteFat(const std::vector<Blob>& slices, const std::vector<uint32_t>& cpus) {
    Blob b(8, 0);
    put(b, 0, 0xcafebabe, 4, true), put(b, 4, slices.size(), 4, true);
    b.resize(8 + 20 * slices.size());
    for (size_t i = 0; i < slices.size(); ++i) {
        // For two slices the 48-byte header rounds up to put the first slice at 4096.
        b.resize((b.size() + 4095) / 4096 * 4096);
        const size_t at = 8 + 20 * i;
        put(b, at, cpus[i], 4, true), put(b, at + 8, b.size(), 4, true);
        // The alignment is stored as a power of two, 12 for 4096; the subtype at at+4 stays 0.
        put(b, at + 12, slices[i].size(), 4, true), put(b, at + 16, 12, 4, true);
        b.insert(b.end(), slices[i].begin(), slices[i].end());
    }
    return b;
}

std::vector<std::pair<std::string, std::string>> GoodPlist(const std::string& executable) {
    return {
        {"CFBundleExecutable", executable},    {"CFBundleIdentifier", "com.orvfx." + executable},
        {"CFBundlePackageType", "BNDL"},       {"CFBundleVersion", "1.0"},
        {"CFBundleShortVersionString", "1.0"}, {"LSMinimumSystemVersion", "11.0"}};
}

void WriteBundle(const std::string& dir,
                 const std::vector<std::pair<std::string, std::string>>& plist,
                 const std::string& executableName, const Blob& executable) {
    namespace fs = std::filesystem;
    // Removes what an earlier run left, so only this bundle's files remain.
    fs::remove_all(dir);
    fs::create_directories(fs::path(dir) / "Contents" / "MacOS");
    std::ofstream p(fs::path(dir) / "Contents" / "Info.plist");
    p << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    p << "\t<key>CFBundleSupportedPlatforms</key>\n\t<array><string>MacOSX</string></array>\n";
    for (const auto& [key, value] : plist)
        p << "\t<key>" << key << "</key>\n\t<string>" << value << "</string>\n";
    p << "</dict>\n</plist>\n";
    // Both streams flush and close when the function returns, so the files are complete only after
    // it has returned.
    std::ofstream e(fs::path(dir) / "Contents" / "MacOS" / executableName, std::ios::binary);
    e.write(reinterpret_cast<const char*>(executable.data()), std::streamsize(executable.size()));
}

} // namespace fxtest
