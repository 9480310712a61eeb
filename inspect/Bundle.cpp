// macOS bundle folders: the Info.plist a host reads first, the executable it names, and
// that executable as a Mach-O file.
#include "inspect/Readers.h"

#include <filesystem>
#include <fstream>

namespace inspect {
namespace {

// The caps are 1 MiB for the plist and 1 GiB for the executable.
const uint64_t kMaxPlist = 1 << 20, kMaxExecutable = uint64_t(1) << 30;

// Reads 64 KiB chunks until end of file or until more than `max` bytes are held. A file of exactly
// `max` bytes passes and one more byte fails, so a failed read can leave up to one chunk past
// `max` in `bytes`.
bool readFile(const std::string& path, uint64_t max, std::vector<uint8_t>* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes->clear();
    char chunk[65536];
    while (in && bytes->size() <= max) {
        in.read(chunk, sizeof chunk);
        bytes->insert(bytes->end(), chunk, chunk + in.gcount());
    }
    return bytes->size() <= max;
}

// Only the five named XML entities are replaced; any other '&' sequence, numeric references
// included, is copied unchanged. "a &amp; b" becomes "a & b".
std::string unescape(const std::string& s) {
    static const std::pair<const char*, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    for (size_t i = 0; i < s.size();) {
        bool done = false;
        if (s[i] == '&')
            for (const auto& [entity, c] : kEntities)
                if (s.compare(i, std::strlen(entity), entity) == 0) {
                    out += c;
                    i += std::strlen(entity);
                    done = true;
                    break;
                }
        if (!done) out += s[i++];
    }
    return out;
}

} // namespace

// A text scan of the first <plist> and the <dict> after it, reading the top level's key/value
// pairs into `strings` as text. A binary list is flagged and left unread. Reaching the top level's
// </dict> is the only way to return with no error.
Plist ParsePlist(Bytes file) {
    Plist p;
    const std::string text(reinterpret_cast<const char*>(file.data()), file.size());
    if (text.rfind("bplist", 0) == 0) {
        p.binary = true;
        p.error = "a binary property list";
        return p;
    }
    size_t at = text.find("<plist");
    at = at == std::string::npos ? at : text.find("<dict>", at);
    if (at == std::string::npos) {
        p.error = "no <plist><dict> in it";
        return p;
    }
    // Step past the six characters of "<dict>".
    at += 6;
    // The next tag from `at`: its name (with a leading '/' when it closes) and whether it
    // closes itself; `at` moves past it.
    auto tag = [&](std::string* name, bool* empty) {
        while (true) {
            at = text.find('<', at);
            if (at == std::string::npos) return false;
            // The comment is skipped: `at` is left on its "-->", and the next search for '<'
            // starts there.
            if (text.compare(at, 4, "<!--") == 0) {
                at = text.find("-->", at);
                if (at == std::string::npos) return false;
                continue;
            }
            const size_t close = text.find('>', at);
            if (close == std::string::npos) return false;
            std::string inner = text.substr(at + 1, close - at - 1);
            *empty = !inner.empty() && inner.back() == '/';
            if (*empty) inner.pop_back();
            *name = inner.substr(0, inner.find_first_of(" \t\r\n"));
            at = close + 1;
            return true;
        }
    };
    // Takes the text up to the closing tag and unescapes it; the "+ 3" steps over the "</" and ">"
    // around the name.
    auto body = [&](const std::string& name, std::string* value) {
        const size_t end = text.find("</" + name + ">", at);
        if (end == std::string::npos) return false;
        *value = unescape(text.substr(at, end - at));
        at = end + name.size() + 3;
        return true;
    };
    std::string name, key, value;
    bool empty = false;
    while (tag(&name, &empty)) {
        if (name == "/dict") return p;
        // Anything other than a <key> with a body, followed by a value tag, stops the scan and
        // reports malformed XML.
        if (name != "key" || empty || !body("key", &key) || !tag(&name, &empty)) break;
        value.clear();
        if (empty) {
            // <true/> and <false/> are stored by their names; any other empty value tag is stored
            // as "".
            value = name == "true" || name == "false" ? name : "";
        } else if (name == "dict" || name == "array") {
            int depth = 1;
            std::string inner;
            bool e = false;
            while (depth > 0 && tag(&inner, &e)) {
                // A self-closed inner tag of the same name opens nothing, so it does not raise the
                // depth.
                if (inner == name && !e) ++depth;
                if (inner == "/" + name) --depth;
            }
            if (depth > 0) break;
        } else if (!body(name, &value)) {
            break;
        }
        // A repeated key keeps its last value.
        p.strings[key] = value;
    }
    p.error = "its XML ends early or is malformed";
    return p;
}

// Checks run in the order a host meets them: the plist, then the executable it names, then that
// file as Mach-O. Each Fail returns at once; Warn and Info let the checks go on.
void ReadBundle(const std::string& dir, const Expectations& want, Sink& out) {
    namespace fs = std::filesystem;
    Report& r = out.report();
    r.kind = "folder";
    const fs::path contents = fs::path(dir) / "Contents";
    std::vector<uint8_t> bytes;
    std::error_code ec;
    // Without this file the report keeps the kind "folder".
    if (!fs::is_regular_file(contents / "Info.plist", ec)) {
        out.Fail("bundle.plist", "a folder without Contents/Info.plist: not a bundle, hosts "
                                 "skip it");
        return;
    }
    r.kind = "macOS bundle";
    if (!readFile((contents / "Info.plist").string(), kMaxPlist, &bytes)) {
        out.Fail("bundle.plist", "Contents/Info.plist cannot be read, or is over 1 MB");
        return;
    }
    const Plist plist = ParsePlist(Bytes(bytes.data(), bytes.size()));
    // A binary plist is no failure: the checks go on with no keys read.
    if (!plist.error.empty() && !plist.binary) {
        out.Fail("bundle.plist", "Contents/Info.plist is " + plist.error +
                                     ": macOS cannot read the bundle and the host skips it");
        return;
    }
    auto get = [&](const char* key) {
        const auto it = plist.strings.find(key);
        return it == plist.strings.end() ? std::string() : it->second;
    };
    std::string executable = get("CFBundleExecutable");
    const std::string identifier = get("CFBundleIdentifier"), type = get("CFBundlePackageType"),
                      minimum = get("LSMinimumSystemVersion");
    if (plist.binary) {
        out.Warn("bundle.plist", "Contents/Info.plist is a binary property list: hosts read it, "
                                 "this reader does not (plutil -convert xml1 makes it text), so "
                                 "its keys are not checked");
        // The one file in Contents/MacOS stands in for the executable the plist names.
        std::vector<std::string> files;
        std::error_code listed;
        // The error-code form of the iterator leaves the list empty when Contents/MacOS is
        // missing; only a single file counts as the executable.
        for (const auto& e : fs::directory_iterator(contents / "MacOS", listed))
            files.push_back(e.path().filename().string());
        if (files.size() == 1) executable = files[0];
    } else {
        std::vector<std::string> keys;
        for (const char* k :
             {"CFBundleExecutable", "CFBundleIdentifier", "CFBundlePackageType", "CFBundleVersion",
              "CFBundleShortVersionString", "LSMinimumSystemVersion"})
            if (plist.strings.count(k)) keys.push_back(std::string(k) + " " + get(k));
        out.Info("bundle.plist",
                 "Info.plist: " + (keys.empty() ? "none of the usual keys" : Join(keys)));
        // The package type must be exactly "BNDL"; case counts.
        if (type != "BNDL")
            out.Warn("bundle.plist",
                     "CFBundlePackageType is " +
                         (type.empty() ? std::string("missing") : "\"" + type + "\"") +
                         ", not BNDL: hosts that list plugin bundles by type skip it");
        size_t dots = 0;
        for (char c : identifier) dots += c == '.';
        // A reverse-DNS name needs at least two dots here: "a.b.c" passes and "a.b" warns.
        if (identifier.empty() || dots < 2)
            out.Warn("bundle.plist",
                     "CFBundleIdentifier " +
                         (identifier.empty() ? std::string("missing") : "\"" + identifier + "\"") +
                         " is no reverse-DNS name: macOS keys bundles by it, and two "
                         "plugins sharing one can load each other's code");
        for (const char* k : {"CFBundleVersion", "CFBundleShortVersionString"})
            if (get(k).empty())
                out.Warn("bundle.plist", std::string(k) + " missing: hosts and the Finder show no "
                                                          "version");
        // The minimum version is compared as text with the one asked for, so "11" and "11.0"
        // differ.
        if (minimum.empty())
            out.Warn("bundle.plist", "LSMinimumSystemVersion missing: the plist does not say which "
                                     "macOS it needs");
        else if (!want.macos.empty() && minimum != want.macos)
            out.Warn("bundle.plist", "LSMinimumSystemVersion is " + minimum + ", not the " +
                                         want.macos + " asked for");
    }

    // The executable.
    const fs::path macos = contents / "MacOS";
    std::vector<std::string> others;
    // `others` holds every entry of Contents/MacOS except the named executable; with no executable
    // named, it holds all of them.
    if (fs::is_directory(macos, ec))
        for (const auto& e : fs::directory_iterator(macos, ec))
            if (e.path().filename().string() != executable)
                others.push_back(e.path().filename().string());
    if (executable.empty()) {
        out.Fail("bundle.executable", "the Info.plist names no CFBundleExecutable: the host "
                                      "finds no code and the plugin does not show up");
        return;
    }
    // The name must be a bare file name: one with a '/' in it, or exactly "..", could point
    // outside Contents/MacOS.
    if (executable.find('/') != std::string::npos || executable == "..") {
        out.Fail("bundle.executable", "CFBundleExecutable \"" + executable +
                                          "\" is no file name: the host finds no code");
        return;
    }
    if (!others.empty())
        out.Warn("bundle.executable", "Contents/MacOS also holds " + Join(others) +
                                          " (what the plist does not name is never loaded)");
    const fs::path exe = macos / executable;
    if (!fs::is_regular_file(exe, ec)) {
        out.Fail("bundle.executable",
                 "the Info.plist names Contents/MacOS/" + executable + ", which is not there" +
                     (others.empty() ? "" : " (renamed to " + others[0] + "?)") +
                     ": the host finds no code and the plugin does not show up");
        return;
    }
    if (!readFile(exe.string(), kMaxExecutable, &bytes)) {
        out.Fail("bundle.executable", "Contents/MacOS/" + executable + " cannot be read");
        return;
    }
    const Bytes file(bytes.data(), bytes.size());
    uint32_t magic = 0;
    // The first four bytes are read big-endian; anything but the four accepted values ends the
    // read with a failure.
    file.Be(0, &magic);
    if (magic != 0xcffaedfe && magic != 0xcefaedfe && magic != 0xcafebabe && magic != 0xcafebabf) {
        out.Fail("bundle.executable", "Contents/MacOS/" + executable +
                                          " is not a Mach-O file: "
                                          "the host cannot load it");
        return;
    }
    // ReadMachO is told the file sits in a bundle, the plist's minimum version and the folder the
    // executable is in.
    BundleContext context;
    context.inBundle = true;
    context.plistMinimum = minimum;
    context.executableDir = macos.string();
    // The Mach-O findings go into a report of their own, then follow the bundle's findings in this
    // one, and the kind names both.
    Report inner;
    Sink innerOut(inner);
    ReadMachO(file, want, context, innerOut);
    r.kind = "macOS bundle, " + inner.kind;
    for (auto& f : inner.findings) r.findings.push_back(std::move(f));
    // Each forbidden text is searched for in the executable's raw bytes, and each one found is a
    // failure of its own.
    for (const auto& text : want.forbid)
        if (file.Contains(text))
            out.Fail("file.text", "Contents/MacOS/" + executable + " holds \"" + text + "\"");
}

} // namespace inspect
