// Command-line parsing and the three commands of fxrender.
#include "render/Cli.h"

#include "host/PluginHost.h"
#include "render/CheckCommand.h"
#include "render/ContactSheet.h"
#include "render/Files.h"
#include "render/FramePattern.h"
#include "render/Png.h"
#include "render/Progress.h"
#include "render/Sources.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>

namespace render {
namespace {

using host::Result;
using host::Status;

const char kUsage[] =
    R"(fxrender: run an FFGL 2 plugin headless, on the built-in animated subject or your own frames.

  fxrender info    [--plugin PATH]
      registration, capabilities and the parameter table
  fxrender render  [options]
      render frames through the plugin; with no input, the built-in subject
  fxrender compare A.png B.png [--tolerance N] [--max-share PERCENT] [--max-mean M]
      compare two renders, premultiplied, 0..255 per channel: they match when at most
      PERCENT of the pixels (default 0.1) differ by more than N (default 2) in some channel,
      and the mean difference over all channels is at most M (default: no limit)
  fxrender check   PLUGIN [--json] [--size WxH] [--frames N] [--seed N] [--timeout S]
                   [--only NAME,...]
      a conformance report for any FFGL 2 effect or source plugin: named checks, each
      PASS, WARN, FAIL or SKIP with one line of evidence; exit code 1 when one FAILs.
      Defaults: --size 320x180, --frames 3, --seed 1, --timeout 30 (seconds per call);
      --only runs the named checks or groups (load, lifecycle, gl, output, host,
      resources, cost)

render options:
  --plugin PATH          plugin library (default: OrvPixelUnravel beside fxrender)
  --input PATH           a PNG still, a folder of PNGs, a sequence like shot_%04d.png,
                         or - for raw RGBA frames on stdin (needs --size); repeatable
  --output PATH          a folder (frames named frame_0000.png ...), a pattern like
                         out/f_%04d.png, one .png for a single frame, or - for raw RGBA
                         on stdout; default out/ (with out/contact.png) when neither this
                         nor --contact-sheet is given
  --contact-sheet FILE   a PNG with a few frames side by side
  --sheet-frames N       frames on the contact sheet (default 6)
  --size WxH             output size (default: the input's, or 640x360)
  --frames N             frames to render (default: all input frames; 60 of the subject)
  --fps F                frame rate for the host time (default 30)
  --time T               host time of the first frame in seconds (default 0)
  --bpm B                tempo sent with every frame (default 120)
  --set NAME=VALUE       set a parameter by name or display name; options also by label
                         (--set Material=Digital); repeatable
  --strict               fail on the first GL error or GL state left changed by the plugin
  --no-checks            skip the GL checks (default: warn once per problem)
  --pot-inputs           upload inputs in power-of-two textures, larger than the picture
  --wall-clock           let the plugin follow the wall clock instead of the host time
  --quiet                no progress bar

PNG files and raw frames hold straight (not premultiplied) RGBA, rows top to bottom,
as ffmpeg's -pix_fmt rgba does.
)";

// Why a command stopped before running, and its exit code (2 for a usage error).
struct Failure {
    std::string message;
    int code = 1;
};

std::string trimFloat(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

bool parseDouble(const std::string& text, double* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

bool parseInt(const std::string& text, long* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (end != text.c_str() + text.size()) return false;
    *out = v;
    return true;
}

bool parseSize(const std::string& text, int* w, int* h) {
    const auto x = text.find_first_of("xX");
    long a = 0, b = 0;
    if (x == std::string::npos || !parseInt(text.substr(0, x), &a) ||
        !parseInt(text.substr(x + 1), &b))
        return false;
    if (a < 1 || b < 1 || a > 16384 || b > 16384) return false;
    *w = int(a);
    *h = int(b);
    return true;
}

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Splits "--name=value" and takes the value of "--name value" from the next argument.
class Args {
public:
    explicit Args(const std::vector<std::string>& a, size_t from) : args_(a), i_(from) {}
    bool Done() const { return i_ >= args_.size(); }
    std::string Next() {
        std::string a = args_[i_++];
        pending_.reset();
        if (a.size() > 2 && a[0] == '-' && a[1] == '-') {
            const auto eq = a.find('=');
            if (eq != std::string::npos) {
                pending_ = a.substr(eq + 1);
                a = a.substr(0, eq);
            }
        }
        return a;
    }
    std::optional<std::string> Value(const std::string& option, Failure* f) {
        if (pending_) {
            auto v = pending_;
            pending_.reset();
            return v;
        }
        if (i_ >= args_.size()) {
            *f = {option + " needs a value", 2};
            return std::nullopt;
        }
        return args_[i_++];
    }
    bool HadInlineValue() const { return pending_.has_value(); }

private:
    const std::vector<std::string>& args_;
    size_t i_;
    std::optional<std::string> pending_;
};

struct RenderOptions {
    std::string plugin;
    std::vector<std::string> inputs;
    std::string output;
    bool outputGiven = false;
    std::string contactSheet;
    int sheetFrames = 6;
    int width = 0, height = 0;
    long frames = -1;
    double fps = 30, time = 0, bpm = 120;
    std::vector<std::string> sets;
    host::Checks checks = host::Checks::Warn;
    bool potInputs = false, wallClock = false, quiet = false;
};

std::optional<RenderOptions> parseRender(const std::vector<std::string>& all, size_t from,
                                         const std::string& exeDir, Failure* f) {
    RenderOptions o;
    o.plugin = DefaultPluginPath(exeDir);
    Args args(all, from);
    while (!args.Done()) {
        const std::string a = args.Next();
        auto value = [&]() { return args.Value(a, f); };
        auto number = [&](double lo, double hi, double* out) {
            auto v = value();
            if (!v) return false;
            if (!parseDouble(*v, out) || *out < lo || *out > hi) {
                *f = {a + " " + *v + ": expected a number from " + trimFloat(lo) + " to " +
                          trimFloat(hi),
                      2};
                return false;
            }
            return true;
        };
        if (a == "--plugin") {
            auto v = value();
            if (!v) return std::nullopt;
            o.plugin = *v;
        } else if (a == "--input" || a == "-i") {
            auto v = value();
            if (!v) return std::nullopt;
            o.inputs.push_back(*v);
        } else if (a == "--output" || a == "-o") {
            auto v = value();
            if (!v) return std::nullopt;
            o.output = *v;
            o.outputGiven = true;
        } else if (a == "--contact-sheet") {
            auto v = value();
            if (!v) return std::nullopt;
            o.contactSheet = *v;
        } else if (a == "--sheet-frames") {
            double n = 0;
            if (!number(1, 64, &n)) return std::nullopt;
            o.sheetFrames = int(n);
        } else if (a == "--size") {
            auto v = value();
            if (!v) return std::nullopt;
            if (!parseSize(*v, &o.width, &o.height)) {
                *f = {"--size " + *v + ": expected WxH, e.g. 640x360 (1 to 16384 each)", 2};
                return std::nullopt;
            }
        } else if (a == "--frames") {
            auto v = value();
            if (!v) return std::nullopt;
            if (!parseInt(*v, &o.frames) || o.frames < 1 || o.frames > 1000000) {
                *f = {"--frames " + *v + ": expected a whole number from 1 to 1000000", 2};
                return std::nullopt;
            }
        } else if (a == "--fps") {
            if (!number(0.001, 10000, &o.fps)) return std::nullopt;
        } else if (a == "--time") {
            if (!number(-1e7, 1e7, &o.time)) return std::nullopt;
        } else if (a == "--bpm") {
            if (!number(1, 1000, &o.bpm)) return std::nullopt;
        } else if (a == "--set") {
            auto v = value();
            if (!v) return std::nullopt;
            o.sets.push_back(*v);
        } else if (a == "--strict") {
            o.checks = host::Checks::Strict;
        } else if (a == "--no-checks") {
            o.checks = host::Checks::Off;
        } else if (a == "--pot-inputs") {
            o.potInputs = true;
        } else if (a == "--wall-clock") {
            o.wallClock = true;
        } else if (a == "--quiet" || a == "-q") {
            o.quiet = true;
        } else {
            *f = {"unknown option " + a + " (fxrender --help lists them)", 2};
            return std::nullopt;
        }
        if (args.HadInlineValue()) {
            *f = {a + " takes no value", 2};
            return std::nullopt;
        }
    }
    const bool rawIn = std::find(o.inputs.begin(), o.inputs.end(), "-") != o.inputs.end();
    if (rawIn && o.inputs.size() > 1) {
        *f = {"--input - (raw frames on stdin) cannot be combined with other inputs", 2};
        return std::nullopt;
    }
    if (rawIn && o.width == 0) {
        *f = {"--input - needs --size WxH: raw frames carry no size", 2};
        return std::nullopt;
    }
    if (o.output == "-" && o.contactSheet == "-") {
        *f = {"--contact-sheet cannot go to standard output", 2};
        return std::nullopt;
    }
    if (!o.outputGiven && o.contactSheet.empty()) {
        o.output = "out";
        o.contactSheet = (std::filesystem::path("out") / "contact.png").string();
    }
    return o;
}

// A parameter value as it crosses the interface: float bits or a string pointer.
struct Setting {
    uint32_t index = 0;
    bool isText = false;
    float value = 0;
    std::string text;
};

std::string optionLabels(const host::ParamInfo& p) {
    std::string s;
    for (size_t i = 0; i < p.options.size(); ++i) s += (i ? ", " : "") + p.options[i].label;
    return s;
}

Result<Setting> parseSetting(const host::PluginHost& host, const std::string& arg) {
    const auto eq = arg.find('=');
    if (eq == std::string::npos || eq == 0)
        return Result<Setting>::Error("--set " + arg + ": expected NAME=VALUE, e.g. --set Mix=0.5");
    const std::string name = arg.substr(0, eq), text = arg.substr(eq + 1);
    const host::ParamInfo* p = host.FindParameter(name);
    if (!p)
        return Result<Setting>::Error("unknown parameter '" + name +
                                      "' (fxrender info lists the parameters of " +
                                      host.Info().name + ")");
    Setting s;
    s.index = p->index;
    const std::string shown = p->name + "=" + text;
    if (p->IsText()) {
        s.isText = true;
        s.text = text;
        return s;
    }
    if (p->type == FF_TYPE_BUFFER)
        return Result<Setting>::Error(shown + ": buffer parameters cannot be set here");
    if (p->IsOption()) {
        for (const auto& o : p->options)
            if (lower(o.label) == lower(text)) {
                s.value = o.value;
                return s;
            }
        double v = 0;
        if (parseDouble(text, &v))
            for (const auto& o : p->options)
                if (std::fabs(double(o.value) - v) < 1e-4) {
                    s.value = o.value;
                    return s;
                }
        return Result<Setting>::Error(shown + ": not an option of " + p->name + " (" +
                                      optionLabels(*p) + ")");
    }
    if (p->IsSwitch()) {
        const std::string t = lower(text);
        if (t == "1" || t == "on" || t == "true" || t == "yes") {
            s.value = 1;
        } else if (t == "0" || t == "off" || t == "false" || t == "no") {
            s.value = 0;
        } else {
            return Result<Setting>::Error(shown + ": expected on or off");
        }
        return s;
    }
    double v = 0;
    if (!parseDouble(text, &v)) return Result<Setting>::Error(shown + ": not a number");
    const double slack = 1e-6 * std::max(1.0, double(p->max) - double(p->min));
    if (v < double(p->min) - slack || v > double(p->max) + slack)
        return Result<Setting>::Error(shown + ": outside " + p->name + "'s range " +
                                      trimFloat(p->min) + " to " + trimFloat(p->max));
    if (p->type == FF_TYPE_INTEGER && std::fabs(v - std::round(v)) > 1e-6)
        return Result<Setting>::Error(shown + ": " + p->name + " takes whole numbers");
    s.value = float(v);
    return s;
}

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

void setDemoClock() {
    // The plugin reads this once per process, so it must be set before the first frame.
    if (std::getenv("FX_DEMO_CLOCK")) return;
#ifdef _WIN32
    _putenv_s("FX_DEMO_CLOCK", "1");
#else
    setenv("FX_DEMO_CLOCK", "1", 0);
#endif
}

host::HostOptions hostOptions(CliIo& io, host::Checks checks, bool pot) {
    host::HostOptions o;
    o.checks = checks;
    o.allocation = pot ? host::InputAllocation::PowerOfTwo : host::InputAllocation::Exact;
    std::ostream* err = &io.err;
    o.log = [err](const std::string& line) { *err << line << "\n" << std::flush; };
    return o;
}

int runInfo(const std::vector<std::string>& all, CliIo& io) {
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
        rows.push_back({{std::to_string(p.index), p.name, p.displayName,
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

// Where rendered frames go.
class FrameWriter {
public:
    enum class Kind { None, Png, Raw };
    Kind kind = Kind::None;
    std::optional<FramePattern> pattern;
    std::string single; // one named .png for a one-frame run
    std::ostream* raw = nullptr;

    Status Write(int frame, const host::Image& img) {
        if (kind == Kind::Png) return WritePng(pattern ? pattern->Name(frame) : single, img);
        if (kind == Kind::Raw) {
            const host::Image straight = host::ToStraight(img);
            raw->write(reinterpret_cast<const char*>(straight.rgba.data()),
                       std::streamsize(straight.rgba.size()));
            raw->flush();
            if (!*raw) return Status::Error("cannot write to standard output");
        }
        return {};
    }
};

bool endsWithPng(const std::string& s) {
    return s.size() > 4 && lower(s.substr(s.size() - 4)) == ".png";
}

std::string parentOf(const std::string& file) {
    const std::string p = std::filesystem::path(file).parent_path().string();
    return p.empty() ? "." : p;
}

int runRender(const std::vector<std::string>& all, CliIo& io) {
    Failure f;
    auto parsed = parseRender(all, 1, io.exeDir, &f);
    if (!parsed) {
        io.err << "fxrender: " << f.message << "\n";
        return f.code;
    }
    RenderOptions& o = *parsed;
    auto fail = [&](const std::string& message) {
        io.err << "fxrender: " << message << "\n";
        return 1;
    };

    // Input first: its size is the default output size.
    std::unique_ptr<FrameSource> source;
    bool subject = false;
    if (o.inputs.empty()) {
        subject = true;
        if (o.width == 0) {
            o.width = 640;
            o.height = 360;
        }
        source = SubjectSource(o.width, o.height);
    } else if (o.inputs.front() == "-") {
        source = RawSource(io.in, o.width, o.height);
    } else {
        auto files = ExpandPngInputs(o.inputs);
        if (!files) return fail(files.error());
        auto png = PngSource(std::move(*files));
        if (!png) return fail(png.error());
        source = std::move(*png);
        if (o.width == 0) source->Size(&o.width, &o.height);
    }
    long frames = o.frames;
    if (frames < 0)
        frames = source->Count() >= 0      ? source->Count()
                 : subject                 ? 60
                 : o.inputs.front() == "-" ? -1
                                           : 1;

    // Outputs are checked before any work, so a bad path fails in a moment.
    FrameWriter writer;
    if (o.output == "-") {
        writer.kind = FrameWriter::Kind::Raw;
        writer.raw = &io.out;
    } else if (!o.output.empty()) {
        writer.kind = FrameWriter::Kind::Png;
        std::string dir;
        if (FramePattern::LooksLikePattern(o.output)) {
            auto p = FramePattern::Parse(o.output);
            if (!p) return fail(p.error());
            writer.pattern = *p;
            dir = parentOf(o.output);
        } else if (endsWithPng(o.output) && !IsDirectory(o.output)) {
            if (frames != 1)
                return fail("--output " + o.output + " names one file, but " +
                            (frames < 0 ? std::string("several") : std::to_string(frames)) +
                            " frames are rendered: give a folder or a pattern like frame_%04d.png");
            writer.single = o.output;
            dir = parentOf(o.output);
        } else {
            dir = o.output;
            writer.pattern =
                *FramePattern::Parse((std::filesystem::path(o.output) / "frame_%04d.png").string());
        }
        if (Status s = EnsureWritableDirectory(dir); !s) return fail(s.error());
    }
    if (!o.contactSheet.empty()) {
        if (!endsWithPng(o.contactSheet))
            return fail("--contact-sheet " + o.contactSheet + ": expected a .png name");
        if (Status s = EnsureWritableDirectory(parentOf(o.contactSheet)); !s)
            return fail(s.error());
    }

    if (!o.wallClock) setDemoClock();
    auto opened = host::PluginHost::Open(o.plugin, hostOptions(io, o.checks, o.potInputs));
    if (!opened) return fail(opened.error());
    host::PluginHost& host = **opened;
    std::vector<Setting> settings;
    for (const auto& s : o.sets) {
        auto parsedSetting = parseSetting(host, s);
        if (!parsedSetting) {
            io.err << "fxrender: " << parsedSetting.error() << "\n";
            return 2;
        }
        settings.push_back(*parsedSetting);
    }
    if (Status s = host.Instantiate(o.width, o.height); !s) return fail(s.error());
    for (const auto& s : settings) {
        const Status st =
            s.isText ? host.SetParameterText(s.index, s.text) : host.SetParameter(s.index, s.value);
        if (!st) return fail(st.error());
    }

    const uint32_t type = host.Info().type;
    ContactSheet sheet(o.sheetFrames, std::min(320, o.width), int(frames));
    Progress progress(io.err, io.errIsTerminal, int(frames), !o.quiet);
    int done = 0;
    for (long i = 0; frames < 0 || i < frames; ++i) {
        const double t = o.time + double(i) / o.fps;
        host::Image input;
        auto more = source->Next(int(i), t, &input);
        if (!more) return fail(more.error());
        if (!*more) {
            if (o.frames > 0 && i < o.frames)
                io.err << "fxrender: the input ended after " << i << " frame(s)\n";
            break;
        }
        host::Frame frame;
        frame.time = t;
        frame.bpm = float(o.bpm);
        const double beats = t * o.bpm / 60.0;
        frame.barPhase = float(beats / 4.0 - std::floor(beats / 4.0));
        if (type == FF_EFFECT) frame.inputs = {&input};
        if (type == FF_MIXER) frame.inputs = {&input, &input};
        auto rendered = host.Render(frame);
        if (!rendered) return fail("frame " + std::to_string(i) + ": " + rendered.error());
        if (Status s = writer.Write(int(i), *rendered); !s) return fail(s.error());
        if (!o.contactSheet.empty()) sheet.Offer(int(i), *rendered);
        ++done;
        progress.Step(done);
    }
    progress.Finish(done);
    if (done == 0) return fail("no frames rendered: the input is empty");
    if (!o.contactSheet.empty())
        if (Status s = WritePng(o.contactSheet, sheet.Compose()); !s) return fail(s.error());
    if (Status s = host.Deinstantiate(); !s) return fail(s.error());
    return 0;
}

int runCompare(const std::vector<std::string>& all, CliIo& io) {
    std::vector<std::string> files;
    double tolerance = 2, maxShare = 0.1, maxMean = 255;
    Args args(all, 1);
    Failure f;
    while (!args.Done() && f.message.empty()) {
        const std::string a = args.Next();
        if (a == "--tolerance" || a == "--max-share" || a == "--max-mean") {
            auto v = args.Value(a, &f);
            double d = 0;
            if (!v) break;
            const double limit = a == "--max-share" ? 100 : 255;
            if (!parseDouble(*v, &d) || d < 0 || d > limit) {
                f = {a + " " + *v + ": expected a number from 0 to " + trimFloat(limit), 2};
                break;
            }
            (a == "--tolerance" ? tolerance : a == "--max-share" ? maxShare : maxMean) = d;
        } else if (!a.empty() && a[0] == '-') {
            f = {"unknown option " + a + " for compare", 2};
        } else {
            files.push_back(a);
        }
    }
    if (f.message.empty() && files.size() != 2) f = {"compare needs two PNG files", 2};
    if (!f.message.empty()) {
        io.err << "fxrender: " << f.message << "\n";
        return f.code;
    }
    auto a = ReadPng(files[0]);
    auto b = ReadPng(files[1]);
    if (!a || !b) {
        io.err << "fxrender: " << (!a ? a.error() : b.error()) << "\n";
        return 1;
    }
    if (a->width != b->width || a->height != b->height) {
        io.err << "fxrender: " << files[0] << " is " << a->width << "x" << a->height << " but "
               << files[1] << " is " << b->width << "x" << b->height << "\n";
        return 1;
    }
    // Compare what the plugin drew: premultiplied, where faint pixels cannot swing wildly.
    const host::Image pa = host::ToPremultiplied(std::move(*a)),
                      pb = host::ToPremultiplied(std::move(*b));
    int maxDiff = 0;
    double sum = 0;
    size_t over = 0;
    const size_t pixels = size_t(pa.width) * size_t(pa.height);
    for (size_t i = 0; i < pixels; ++i) {
        int worst = 0;
        for (int c = 0; c < 4; ++c) {
            const int d = std::abs(int(pa.rgba[i * 4 + c]) - int(pb.rgba[i * 4 + c]));
            worst = std::max(worst, d);
            sum += d;
        }
        maxDiff = std::max(maxDiff, worst);
        if (worst > tolerance) ++over;
    }
    const double share = 100.0 * double(over) / double(pixels);
    char line[256];
    std::snprintf(line, sizeof line,
                  "max difference %d, mean %.4f, %zu of %zu pixels (%.3f%%) differ by more than %g",
                  maxDiff, sum / double(pixels * 4), over, pixels, share, tolerance);
    io.out << line << "\n";
    const double mean = sum / double(pixels * 4);
    if (share > maxShare || mean > maxMean) {
        io.err << "fxrender: " << files[0] << " and " << files[1] << " differ: " << line
               << " (allowed " << trimFloat(maxShare) << "% and a mean of " << trimFloat(maxMean)
               << ")\n";
        return 1;
    }
    return 0;
}

} // namespace

std::string DefaultPluginPath(const std::string& exeDir) {
#ifdef _WIN32
    const char* file = "OrvPixelUnravel.dll";
#else
    const char* file = "OrvPixelUnravel.so";
#endif
    return exeDir.empty() ? std::string(file) : (std::filesystem::path(exeDir) / file).string();
}

int RunCli(const std::vector<std::string>& args, CliIo& io) {
    for (const auto& a : args)
        if (a == "--help" || a == "-h") {
            io.out << kUsage;
            return 0;
        }
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        (args.empty() ? io.err : io.out) << kUsage;
        return args.empty() ? 2 : 0;
    }
    const std::string& command = args[0];
    if (command == "info") return runInfo(args, io);
    if (command == "render") return runRender(args, io);
    if (command == "compare") return runCompare(args, io);
    if (IsCheckCommand(command)) return RunCheckCommand(args, io);
    io.err << "fxrender: unknown command '" << command
           << "' (use info, render, compare or check; --help for more)\n";
    return 2;
}

} // namespace render
