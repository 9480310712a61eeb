// fxrender info: the registration, capabilities and parameter table of a plugin.
#include "render/commands/CommandLine.h"

#include <cmath>

namespace render::cli {
namespace {

std::string defaultText(const host::ParamInfo& p) {
    if (p.IsText()) return "\"" + p.defaultText + "\"";
    if (p.IsOption()) {
        for (const auto& o : p.options)
            if (std::fabs(o.value - p.defaultValue) < 1e-4f) return o.label;
    }
    if (p.IsSwitch()) return p.defaultValue >= 0.5f ? "on" : "off";
    return trimFloat(p.defaultValue);
}

std::string rangeText(const host::ParamInfo& p) {
    if (p.IsOption()) return optionLabels(p);
    if (p.IsSwitch()) return "off, on";
    if (p.IsText()) return "text";
    return trimFloat(p.min) + " .. " + trimFloat(p.max);
}

int run(const std::vector<std::string>& all, CliIo& io) {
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
            f = {"unknown option " + a + " for info", 2};
            break;
        }
    }
    if (!f.message.empty()) {
        io.err << "fxrender: " << f.message << "\n";
        return f.code;
    }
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
    const host::ThumbnailOffer thumb = (*opened)->AskThumbnail();
    out << "  thumbnail:    ";
    if (!thumb.offered)
        out << "none";
    else if (thumb.width == 0 || thumb.height == 0)
        out << "offered, with no size (" << thumb.width << "x" << thumb.height << ")";
    else
        out << thumb.width << "x" << thumb.height;
    out << "\n";
    out << "  parameters:   " << in.params.size() << "\n\n";

    bool groups = false;
    for (const auto& p : in.params) groups = groups || !p.group.empty();
    struct Row {
        std::string cells[7];
    };
    std::vector<Row> rows;
    // Options can be long, so they come last (after the group, when there are groups).
    rows.push_back({{"#", "Name", "Display name", "Kind", "Default", groups ? "Group" : "",
                     "Range / options"}});
    for (const auto& p : in.params)
        rows.push_back({{std::to_string(p.index), p.fullName, p.displayName,
                         std::string(host::ParamKindName(p.type)) + (p.visible ? "" : " (hidden)"),
                         defaultText(p), p.group, rangeText(p)}});
    size_t width[7] = {};
    for (const auto& r : rows)
        for (int c = 0; c < 7; ++c) width[c] = std::max(width[c], r.cells[c].size());
    for (const auto& r : rows) {
        std::string line = "  ";
        for (int c = 0; c < 7; ++c) {
            std::string cell = r.cells[c];
            if (c == 5 && !groups) continue;
            if (c == 0)
                cell.insert(0, width[0] - cell.size(), ' ');
            else if (c < 6)
                cell.resize(width[c], ' ');
            line += cell + (c < 6 ? "  " : "");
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
    "      registration, capabilities, the thumbnail offered and the parameter table\n",
    nullptr, run};

} // namespace render::cli
