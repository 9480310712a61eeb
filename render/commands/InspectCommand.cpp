// fxrender inspect: why a host would or would not load a plugin file, from its bytes.
#include "render/commands/CommandLine.h"

#include "inspect/Inspect.h"

#include <algorithm>
#include <cstdio>

namespace render::cli {
namespace {

std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> items;
    size_t from = 0;
    // from can equal the size after a trailing comma; find then returns npos, which min clamps to
    // the size, and the next step ends the loop.
    while (from <= text.size()) {
        const size_t comma = std::min(text.find(',', from), text.size());
        // Empty items are dropped: "x86_64,,arm64" gives two items and "" gives none.
        if (comma > from) items.push_back(text.substr(from, comma - from));
        from = comma + 1;
    }
    return items;
}

std::string json(const std::string& s) {
    std::string out = "\"";
    for (const char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (uint8_t(c) < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", unsigned(c));
            out += esc;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

int run(const std::vector<std::string>& all, CliIo& io) {
    inspect::Expectations want;
    std::vector<std::string> files;
    bool strict = false, asJson = false;
    Args args(all, 1);
    Failure f;
    while (!args.Done() && f.message.empty()) {
        const std::string a = args.Next();
        if (a == "--strict") {
            strict = true;
        } else if (a == "--json") {
            asJson = true;
        } else if (a == "--arch" || a == "--macos" || a == "--glibc" || a == "--exports" ||
                   a == "--deps" || a == "--forbid") {
            const auto v = args.Value(a, &f);
            if (!v) break;
            // An empty value sets the error, and the assignments below still run, but the loop
            // then ends on f before any file is inspected.
            if (v->empty()) f = {a + " needs a value", 2};
            // --arch, --exports and --deps replace their list on each use, while each --forbid
            // adds one more text.
            if (a == "--arch") want.archs = splitList(*v);
            if (a == "--macos") want.macos = *v;
            if (a == "--glibc") want.glibc = *v;
            if (a == "--exports") want.exports = splitList(*v);
            if (a == "--deps") want.deps = splitList(*v);
            if (a == "--forbid") want.forbid.push_back(*v);
        } else if (!a.empty() && a[0] == '-') {
            f = {"unknown option " + a + " for inspect", 2};
        } else {
            files.push_back(a);
        }
    }
    // Inspecting nothing is a usage error with code 2, like a bad option.
    if (f.message.empty() && files.empty()) f = {"inspect needs a file or bundle", 2};
    if (!f.message.empty()) {
        io.err << "fxrender: " << f.message << "\n";
        return f.code;
    }
    // The exit code is 1 when any file failed, even if later files pass.
    int code = 0;
    std::ostream& out = io.out;
    if (asJson) out << "[\n";
    for (size_t i = 0; i < files.size(); ++i) {
        const inspect::Report r = inspect::InspectPath(files[i], want);
        size_t warns = 0, fails = 0;
        for (const auto& finding : r.findings) {
            // Each comparison adds as 0 or 1, counting findings by severity.
            warns += finding.severity == inspect::Severity::Warn;
            fails += finding.severity == inspect::Severity::Fail;
        }
        // Whether a host would load the file depends on FAIL findings alone; passing also counts
        // WARN findings under --strict.
        const bool failed = fails > 0 || (strict && warns > 0);
        if (failed) code = 1;
        if (asJson) {
            out << "  {\"file\": " << json(r.path) << ", \"kind\": " << json(r.kind)
                << ", \"loads\": " << (fails ? "false" : "true")
                << ", \"passed\": " << (failed ? "false" : "true") << ", \"findings\": [\n";
            for (size_t n = 0; n < r.findings.size(); ++n) {
                const auto& finding = r.findings[n];
                out << "    {\"severity\": " << json(inspect::SeverityName(finding.severity))
                    << ", \"topic\": " << json(finding.topic)
                    << ", \"text\": " << json(finding.text) << "}"
                    << (n + 1 < r.findings.size() ? "," : "") << "\n";
            }
            // Commas go only between file objects, so the output stays a valid JSON array.
            out << "  ]}" << (i + 1 < files.size() ? "," : "") << "\n";
            continue;
        }
        out << "fxrender inspect: " << r.path << "\n  " << r.kind << "\n";
        size_t width = 0;
        // Topics are padded to the longest one of this file, so the finding texts line up.
        for (const auto& finding : r.findings) width = std::max(width, finding.topic.size());
        for (const auto& finding : r.findings) {
            std::string topic = finding.topic;
            topic.resize(width, ' ');
            out << "  " << inspect::SeverityName(finding.severity) << "  " << topic << "  "
                << finding.text << "\n";
        }
        // Warnings are counted in the verdict line; the --strict note appears only when warnings
        // alone caused the failure, and a blank line separates files.
        out << "  " << (fails ? "FAIL: a host would not load it" : "loads")
            << (warns ? " (" + std::to_string(warns) + " WARN" +
                            (strict && !fails ? ", failed by --strict" : "") + ")"
                      : std::string())
            << "\n"
            << (i + 1 < files.size() ? "\n" : "");
    }
    if (asJson) out << "]\n";
    return code;
}

} // namespace

extern const Command kInspectCommand = {
    "inspect",
    "  fxrender inspect FILE... [--strict] [--json] [--arch LIST] [--macos V] [--glibc V]\n"
    "                   [--exports LIST] [--deps LIST] [--forbid TEXT]\n"
    "      why a host would or would not load a plugin, read from its bytes on any OS: a\n"
    "      Windows DLL, a Linux shared object, a Mach-O file or a macOS .bundle folder.\n"
    "      Architecture, entry points, the libraries it needs (and which a clean machine\n"
    "      lacks), glibc or macOS version, code signature, Info.plist; each finding INFO,\n"
    "      WARN or FAIL with what a host does about it. Exit code 1 when a file FAILs;\n"
    "      --strict fails every WARN too. What it must be for you: --arch x86_64,arm64\n"
    "      (each there), --macos / --glibc (oldest version to load on), --exports (exactly\n"
    "      these), --deps (only these libraries), --forbid (text it must not hold)\n",
    nullptr, run};

} // namespace render::cli
