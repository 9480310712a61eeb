// fxrender info: the registration, capabilities and parameter table of a plugin.
#include "render/commands/CommandLine.h"

#include <algorithm>
#include <cmath>

namespace render::cli {
namespace {

std::string defaultText(const host::ParamInfo& p) {
    // Text defaults are quoted so an empty or space-padded default stays visible in the table.
    if (p.IsText()) return "\"" + p.defaultText + "\"";
    if (p.IsOption()) {
        // An option default shows as the label whose value is within 1e-4 of it; with no such
        // option it falls through to the number.
        for (const auto& o : p.options)
            if (std::fabs(o.value - p.defaultValue) < 1e-4f) return o.label;
    }
    // A switch default reads as on from 0.5 upward.
    if (p.IsSwitch()) return p.defaultValue >= 0.5f ? "on" : "off";
    return trimFloat(p.defaultValue);
}

std::string rangeText(const host::ParamInfo& p) {
    if (p.IsOption()) return optionLabels(p);
    if (p.IsSwitch()) return "off, on";
    if (p.IsText()) return "text";
    return trimFloat(p.min) + " .. " + trimFloat(p.max);
}

// The regions a host draws: one per run of consecutive parameters of one group, with the
// indexes it spans ("Look 0-7, Motion 8-11, ..."). A group that comes back opens a region
// again, so it shows twice here as on the host's panel.
std::string regionsText(const std::vector<host::ParamInfo>& params) {
    std::string text;
    size_t count = 0;
    // i jumps to just past each run, so each parameter belongs to one run; groups A, A, B, A at
    // indexes 0 to 3 give "3 (A 0-1, B 2, A 3)".
    for (size_t i = 0; i < params.size();) {
        size_t j = i;
        while (j + 1 < params.size() && params[j + 1].group == params[i].group) ++j;
        const std::string name = params[i].group.empty() ? "(no group)" : params[i].group;
        text += (count++ ? ", " : "") + name + " " + std::to_string(params[i].index) +
                (j > i ? "-" + std::to_string(params[j].index) : "");
        i = j + 1;
    }
    return std::to_string(count) + " (" + text + ")";
}

int run(const std::vector<std::string>& all, CliIo& io) {
    // The plugin path defaults to one found from the executable's folder; a bare argument or
    // --plugin replaces it, and the last one given wins.
    std::string plugin = DefaultPluginPath(io.exeDir);
    Args args(all, 1);
    Failure f;
    while (!args.Done()) {
        const std::string a = args.Next();
        if (a == "--plugin") {
            auto v = args.Value(a, &f);
            if (!v) break;
            plugin = *v;
        } else if (!a.empty() && a[0] != '-') {
            plugin = a;
        } else {
            // Any argument starting with '-' other than --plugin stops the loop as a usage error
            // with code 2.
            f = {"unknown option " + a + " for info", 2};
            break;
        }
    }
    if (!f.message.empty()) {
        io.err << "fxrender: " << f.message << "\n";
        return f.code;
    }
    // Checks are at Warn level and inputs are allocated exactly; this command reads the plugin's
    // registration and renders nothing.
    auto opened = host::PluginHost::Open(plugin, hostOptions(io, host::Checks::Warn, false));
    if (!opened) {
        io.err << "fxrender: " << opened.error() << "\n";
        return 1;
    }
    const host::PluginInfo& in = (*opened)->Info();
    std::ostream& out = io.out;
    out << in.name << "  (" << host::PluginTypeName(in.type) << ", ID " << in.id << ", FFGL "
        << in.apiMajor << "." << in.apiMinor;
    if (in.hasExtendedInfo) out << ", version " << in.versionMajor << "." << in.versionMinor;
    out << ")\n";
    out << "  file:         " << in.path << "\n";
    if (!in.description.empty()) out << "  description:  " << in.description << "\n";
    if (!in.about.empty()) out << "  about:        " << in.about << "\n";
    out << "  inputs:       " << in.minInputs << " to " << in.maxInputs << "\n";
    out << "  capabilities: host time " << (in.supportsSetTime ? "yes" : "no")
        << ", top-left textures " << (in.topLeftTextures ? "yes" : "no") << "\n";
    // An offer with a zero side is printed as offered with no size, with its numbers, instead of
    // as a picture size.
    const host::ThumbnailOffer thumb = (*opened)->AskThumbnail();
    out << "  thumbnail:    ";
    if (!thumb.offered)
        out << "none";
    else if (thumb.width == 0 || thumb.height == 0)
        out << "offered, with no size (" << thumb.width << "x" << thumb.height << ")";
    else
        out << thumb.width << "x" << thumb.height;
    out << "\n";
    // Counts parameters that report themselves hidden while every value is at its default.
    out << "  parameters:   " << in.params.size() << ", "
        << std::count_if(in.params.begin(), in.params.end(),
                         [](const host::ParamInfo& p) { return !p.visible; })
        << " hidden at the defaults\n";

    bool groups = false;
    // The regions line and the Group column appear only when at least one parameter names a group.
    for (const auto& p : in.params) groups = groups || !p.group.empty();
    if (groups) out << "  regions:      " << regionsText(in.params) << "\n";
    out << "\n";
    // kGroup is the Group cell's position in each Row, the column skipped when no parameter has a
    // group.
    constexpr int kColumns = 8, kGroup = 6;
    struct Row {
        std::string cells[kColumns];
    };
    std::vector<Row> rows;
    // Options can be long, so they come last (after the group, when there are groups).
    rows.push_back({{"#", "Name", "Display name", "Kind", "Default", "Shown", groups ? "Group" : "",
                     "Range / options"}});
    for (const auto& p : in.params)
        rows.push_back(
            {{std::to_string(p.index), p.fullName, p.displayName, host::ParamKindName(p.type),
              defaultText(p), p.visible ? "yes" : "hidden", p.group, rangeText(p)}});
    // Each width is the longest cell in its column, the header included, so every row lines up.
    size_t width[kColumns] = {};
    for (const auto& r : rows)
        for (int c = 0; c < kColumns; ++c) width[c] = std::max(width[c], r.cells[c].size());
    for (const auto& r : rows) {
        std::string line = "  ";
        for (int c = 0; c < kColumns; ++c) {
            std::string cell = r.cells[c];
            if (c == kGroup && !groups) continue;
            // The index column is right-aligned, the middle columns are padded to their width, and
            // the last column is left unpadded since nothing follows it.
            if (c == 0)
                cell.insert(0, width[0] - cell.size(), ' ');
            else if (c < kColumns - 1)
                cell.resize(width[c], ' ');
            line += cell + (c < kColumns - 1 ? "  " : "");
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out << line << "\n";
    }
    return 0;
}

} // namespace

extern const Command kInfoCommand = {
    "info",
    "  fxrender info    [--plugin PATH]\n"
    "      registration, capabilities, the thumbnail offered, the panel's regions and the\n"
    "      parameter table (with what the panel shows at the defaults)\n",
    nullptr, run};

} // namespace render::cli
