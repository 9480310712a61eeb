// fxrender render: frames through the plugin, from files, raw frames or a built-in clip.
#include "render/commands/CommandLine.h"

#include "render/ContactSheet.h"
#include "render/Files.h"
#include "render/FramePattern.h"
#include "render/Png.h"
#include "render/Progress.h"
#include "render/Sources.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace render::cli {
namespace {

// --input names of the clips drawn in fxrender itself start with this.
constexpr const char* kBuiltinPrefix = "builtin:";

// width and height of 0 mean no size yet, and frames of -1 means the count comes from the input.
struct RenderOptions {
    std::string plugin;
    std::vector<std::string> inputs;
    std::vector<std::string> secondInputs; // a mixer's second input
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

// Reads options from all[from] onward, returning nullopt with f filled and code 2 on the first bad
// one, then checks the inputs and outputs against each other.
std::optional<RenderOptions> parseRender(const std::vector<std::string>& all, size_t from,
                                         const std::string& exeDir, Failure* f) {
    RenderOptions o;
    o.plugin = DefaultPluginPath(exeDir);
    Args args(all, from);
    while (!args.Done()) {
        const std::string a = args.Next();
        // value reads this option's argument, from after '=' or from the next argument; number
        // also requires it to lie in [lo, hi].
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
        } else if (a == "--input2") {
            auto v = value();
            if (!v) return std::nullopt;
            o.secondInputs.push_back(*v);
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
            // Only the range is checked, so int() truncates a fraction: --sheet-frames 2.7 gives
            // 2.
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
            // Held to 1..1000000, so the later int casts of the frame count cannot overflow.
            if (!parseInt(*v, &o.frames) || o.frames < 1 || o.frames > 1000000) {
                *f = {"--frames " + *v + ": expected a whole number from 1 to 1000000", 2};
                return std::nullopt;
            }
        } else if (a == "--fps") {
            // The lower bound keeps fps above zero, since frame times divide by it.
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
        // Options that read a value have already taken the inline part, so a value still pending
        // here means a flag such as --quiet=1 was given one.
        if (args.HadInlineValue()) {
            *f = {a + " takes no value", 2};
            return std::nullopt;
        }
    }
    // "-" reads raw frames from standard input and must be the only input.
    const bool rawIn = std::find(o.inputs.begin(), o.inputs.end(), "-") != o.inputs.end();
    if (rawIn && o.inputs.size() > 1) {
        *f = {"--input - (raw frames on stdin) cannot be combined with other inputs", 2};
        return std::nullopt;
    }
    // Only the first builtin: input is checked, which suffices because a built-in clip must stand
    // alone.
    const auto builtin = std::find_if(o.inputs.begin(), o.inputs.end(), [](const std::string& in) {
        return in.rfind(kBuiltinPrefix, 0) == 0;
    });
    if (builtin != o.inputs.end()) {
        const auto& names = BuiltinInputNames();
        if (std::find(names.begin(), names.end(), *builtin) == names.end()) {
            std::string known;
            for (const auto& n : names) known += (known.empty() ? "" : ", ") + n;
            *f = {"--input " + *builtin + ": no such built-in input (" + known + ")", 2};
            return std::nullopt;
        }
        if (o.inputs.size() > 1) {
            *f = {"--input " + *builtin + " (a built-in clip) cannot be combined with other inputs",
                  2};
            return std::nullopt;
        }
    }
    // Raw frames carry no size, so width stays 0 unless --size set it.
    if (rawIn && o.width == 0) {
        *f = {"--input - needs --size WxH: raw frames carry no size", 2};
        return std::nullopt;
    }
    // Only this pair is refused here; a "-" sheet alone fails the .png name check in run.
    if (o.output == "-" && o.contactSheet == "-") {
        *f = {"--contact-sheet cannot go to standard output", 2};
        return std::nullopt;
    }
    // With neither output named, frames go to the folder out and a contact sheet to
    // out/contact.png.
    if (!o.outputGiven && o.contactSheet.empty()) {
        o.output = "out";
        o.contactSheet = (std::filesystem::path("out") / "contact.png").string();
    }
    return o;
}

// Sends each rendered frame to its output: None writes nothing, which leaves only a contact sheet,
// Png writes a pattern-named file or the single named file, and Raw writes straight RGBA bytes to
// a stream.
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
            // Frames go out as straight RGBA, the layout the usage text gives for raw frames.
            const host::Image straight = host::ToStraight(img);
            raw->write(reinterpret_cast<const char*>(straight.rgba.data()),
                       std::streamsize(straight.rgba.size()));
            // Each frame is flushed and the stream state checked at once, so a closed pipe stops
            // the run at that frame.
            raw->flush();
            if (!*raw) return Status::Error("cannot write to standard output");
        }
        return {};
    }
};

bool endsWithPng(const std::string& s) {
    // Case-insensitive; a name that is only ".png" does not count.
    return s.size() > 4 && lower(s.substr(s.size() - 4)) == ".png";
}

std::string parentOf(const std::string& file) {
    const std::string p = std::filesystem::path(file).parent_path().string();
    // A bare file name has an empty parent, taken as the current folder.
    return p.empty() ? "." : p;
}

int run(const std::vector<std::string>& all, CliIo& io) {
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
    // No input, or a builtin: name, means the clip is drawn at the requested size, 640x360 unless
    // --size was given.
    if (o.inputs.empty() || o.inputs.front().rfind(kBuiltinPrefix, 0) == 0) {
        subject = true;
        if (o.width == 0) {
            o.width = 640;
            o.height = 360;
        }
        source = o.inputs.empty() ? SubjectSource(o.width, o.height)
                                  : BuiltinSource(o.inputs.front(), o.width, o.height);
    } else if (o.inputs.front() == "-") {
        source = RawSource(io.in, o.width, o.height);
    } else {
        auto files = ExpandPngInputs(o.inputs);
        if (!files) return fail(files.error());
        auto png = PngSource(std::move(*files));
        if (!png) return fail(png.error());
        source = std::move(*png);
        // PNG inputs set the output size only when --size was not given.
        if (o.width == 0) source->Size(&o.width, &o.height);
    }
    long frames = o.frames;
    // A count the source knows wins; otherwise 60 for a built-in clip, -1 (run until the stream
    // ends) for raw stdin, and 1 for anything else.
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
            // Anything else is a folder, filled as frame_0000.png, frame_0001.png and onward.
            dir = o.output;
            writer.pattern =
                *FramePattern::Parse((std::filesystem::path(o.output) / "frame_%04d.png").string());
        }
        // For a pattern or a single file this is the parent folder; it must be writable before the
        // plugin opens.
        if (Status s = EnsureWritableDirectory(dir); !s) return fail(s.error());
    }
    if (!o.contactSheet.empty()) {
        if (!endsWithPng(o.contactSheet))
            return fail("--contact-sheet " + o.contactSheet + ": expected a .png name");
        if (Status s = EnsureWritableDirectory(parentOf(o.contactSheet)); !s)
            return fail(s.error());
    }

    // Set before Open so the plugin sees it; --wall-clock leaves the environment untouched.
    if (!o.wallClock) setDemoClock();
    auto opened = host::PluginHost::Open(o.plugin, hostOptions(io, o.checks, o.potInputs));
    if (!opened) return fail(opened.error());
    host::PluginHost& host = **opened;
    std::vector<Setting> settings;
    // Settings are checked against the opened plugin's table before instantiation, and a bad one
    // exits with 2 like other usage errors.
    for (const auto& s : o.sets) {
        auto parsedSetting = parseSetting(host, s);
        if (!parsedSetting) {
            io.err << "fxrender: " << parsedSetting.error() << "\n";
            return 2;
        }
        settings.push_back(*parsedSetting);
    }
    const uint32_t type = host.Info().type;
    // A source that draws without an input refuses --input, even though the input would have set
    // the size.
    if (type == FF_SOURCE && !o.inputs.empty()) {
        io.err << "fxrender: " << host.Info().name
               << " is a source: it draws without an input, so --input would only set the size "
                  "and frame count; use --size and --frames instead\n";
        return 2;
    }
    if (type != FF_MIXER && !o.secondInputs.empty()) {
        io.err << "fxrender: --input2 feeds a mixer's second input, and " << host.Info().name
               << " is " << (type == FF_SOURCE ? "a source" : "an effect") << "\n";
        return 2;
    }
    // A mixer's second input: its own files, else the first input for both.
    std::unique_ptr<FrameSource> second;
    // The second input accepts PNG inputs only; raw and built-in inputs feed the first.
    if (type == FF_MIXER && !o.secondInputs.empty()) {
        auto files = ExpandPngInputs(o.secondInputs);
        if (!files) return fail(files.error());
        auto png = PngSource(std::move(*files));
        if (!png) return fail(png.error());
        second = std::move(*png);
    } else if (type == FF_MIXER && !o.quiet) {
        io.err << "fxrender: a mixer without --input2: the first input feeds both of its inputs\n";
    }
    // Instantiated at the output size; settings follow in the order given, so a later --set of the
    // same parameter wins.
    if (Status s = host.Instantiate(o.width, o.height); !s) return fail(s.error());
    for (const auto& s : settings) {
        const Status st =
            s.isText ? host.SetParameterText(s.index, s.text) : host.SetParameter(s.index, s.value);
        if (!st) return fail(st.error());
    }

    // Sheet thumbnails are at most 320 wide; an unknown count reaches the sheet and the progress
    // bar as -1.
    ContactSheet sheet(o.sheetFrames, std::min(320, o.width), int(frames));
    Progress progress(io.err, io.errIsTerminal, int(frames), !o.quiet);
    int done = 0;
    // With frames below zero, the loop runs until the source reports no more frames.
    for (long i = 0; frames < 0 || i < frames; ++i) {
        // Host time advances 1/fps per frame from --time: at 30 fps, frame 45 is 1.5 s after the
        // start.
        const double t = o.time + double(i) / o.fps;
        host::Image input;
        auto more = source->Next(int(i), t, &input);
        if (!more) return fail(more.error());
        if (!*more) {
            // A short input is reported only when --frames asked for more; with the count taken
            // from the source, running out is the normal end.
            if (o.frames > 0 && i < o.frames)
                io.err << "fxrender: the input ended after " << i << " frame(s)\n";
            break;
        }
        host::Frame frame;
        frame.time = t;
        frame.bpm = float(o.bpm);
        // barPhase is the position within a four-beat bar: at 120 bpm and t = 1.25 s, beats is 2.5
        // and the phase 0.625.
        const double beats = t * o.bpm / 60.0;
        frame.barPhase = float(beats / 4.0 - std::floor(beats / 4.0));
        // A source gets no input images.
        if (type == FF_EFFECT) frame.inputs = {&input};
        host::Image other;
        if (type == FF_MIXER) {
            // Both mixer slots start at the first input; slot 1 moves to other only when --input2
            // was given, and other lives outside the if so its pointer stays valid through Render.
            frame.inputs = {&input, &input};
            if (second) {
                auto got = second->Next(int(i), t, &other);
                if (!got) return fail("--input2: " + got.error());
                if (!*got) {
                    io.err << "fxrender: --input2 ended after " << i << " frame(s)\n";
                    // When the second input runs out first, rendering stops there and the frames
                    // so far are kept.
                    break;
                }
                frame.inputs[1] = &other;
            }
        }
        auto rendered = host.Render(frame);
        if (!rendered) return fail("frame " + std::to_string(i) + ": " + rendered.error());
        if (Status s = writer.Write(int(i), *rendered); !s) return fail(s.error());
        // The sheet is offered every frame and picks its own frames to keep.
        if (!o.contactSheet.empty()) sheet.Offer(int(i), *rendered);
        ++done;
        progress.Step(done);
    }
    progress.Finish(done);
    // Checked after the loop, so an input with no frames fails even when its count was unknown.
    if (done == 0) return fail("no frames rendered: the input is empty");
    if (!o.contactSheet.empty())
        if (Status s = WritePng(o.contactSheet, sheet.Compose()); !s) return fail(s.error());
    // Deinstantiate runs only on this path, after the contact sheet has been written.
    if (Status s = host.Deinstantiate(); !s) return fail(s.error());
    return 0;
}

} // namespace

extern const Command kRenderCommand = {
    "render",
    "  fxrender render  [options]\n"
    "      render frames through the plugin; with no input, the built-in subject\n",
    "render options:\n"
    "  --plugin PATH          plugin library (default: OrvPixelUnravel beside fxrender)\n"
    "  --input PATH           a PNG still, a folder of PNGs, a sequence like shot_%04d.png,\n"
    "                         or - for raw RGBA frames on stdin (needs --size); repeatable;\n"
    "                         refused for a source, which draws without one\n"
    "  --input builtin:NAME   a built-in clip drawn at any --size: builtin:subject (the\n"
    "                         default: a sprinting figure keyed by alpha over transparency)\n"
    "                         or builtin:walkers (opaque: three people walking along a brick\n"
    "                         wall, for effects on footage without transparency)\n"
    "  --input2 PATH          a mixer's second input (PNGs as --input; default: the first)\n"
    "  --output PATH          a folder (frames named frame_0000.png ...), a pattern like\n"
    "                         out/f_%04d.png, one .png for a single frame, or - for raw RGBA\n"
    "                         on stdout; default out/ (with out/contact.png) when neither this\n"
    "                         nor --contact-sheet is given\n"
    "  --contact-sheet FILE   a PNG with a few frames side by side\n"
    "  --sheet-frames N       frames on the contact sheet (default 6)\n"
    "  --size WxH             output size (default: the input's, or 640x360)\n"
    "  --frames N             frames to render (default: all input frames; 60 of the subject)\n"
    "  --fps F                frame rate for the host time (default 30)\n"
    "  --time T               host time of the first frame in seconds (default 0)\n"
    "  --bpm B                tempo sent with every frame (default 120)\n"
    "  --set NAME=VALUE       set a parameter by name (all of a long one) or display name;\n"
    "                         options also by label (--set Material=Digital); repeatable\n"
    "  --strict               fail on the first GL error or GL state left changed by the plugin\n"
    "  --no-checks            skip the GL checks (default: warn once per problem)\n"
    "  --pot-inputs           upload inputs in power-of-two textures, larger than the picture\n"
    "  --wall-clock           let the plugin follow the wall clock instead of the host time\n"
    "  --quiet                no progress bar\n"
    "\n"
    "PNG files and raw frames hold straight (not premultiplied) RGBA, rows top to bottom,\n"
    "as ffmpeg's -pix_fmt rgba does.\n",
    run};

} // namespace render::cli
