// fxrender compare: two renders side by side, premultiplied, within stated tolerances.
#include "render/commands/CommandLine.h"

#include "render/Png.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace render::cli {
namespace {

int run(const std::vector<std::string>& all, CliIo& io) {
    std::vector<std::string> files;
    // A channel off by more than 2 counts its pixel as differing, and 0.1 percent of pixels may
    // differ. A mean limit of 255 can never be exceeded, which is why meanLimit records whether
    // --max-mean was given, for the message.
    double tolerance = 2, maxShare = 0.1, maxMean = 255;
    bool meanLimit = false; // --max-mean given
    Args args(all, 1);
    Failure f;
    // The loop stops at the first error, leaving f set for the report below.
    while (!args.Done() && f.message.empty()) {
        const std::string a = args.Next();
        if (a == "--tolerance" || a == "--max-share" || a == "--max-mean") {
            auto v = args.Value(a, &f);
            double d = 0;
            if (!v) break;
            // --max-share is a percentage, so it allows up to 100; the other two are channel
            // differences, up to 255.
            const double limit = a == "--max-share" ? 100 : 255;
            if (!parseDouble(*v, &d) || d < 0 || d > limit) {
                f = {a + " " + *v + ": expected a number from 0 to " + trimFloat(limit), 2};
                break;
            }
            (a == "--tolerance" ? tolerance : a == "--max-share" ? maxShare : maxMean) = d;
            meanLimit = meanLimit || a == "--max-mean";
        } else if (!a.empty() && a[0] == '-') {
            f = {"unknown option " + a + " for compare", 2};
        } else {
            files.push_back(a);
        }
    }
    // Any other count of files, zero, one or three, is a usage error with code 2.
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
            // worst, the largest channel difference of the pixel, decides whether it counts as
            // over; sum adds all four channels for the mean.
            const int d = std::abs(int(pa.rgba[i * 4 + c]) - int(pb.rgba[i * 4 + c]));
            worst = std::max(worst, d);
            sum += d;
        }
        maxDiff = std::max(maxDiff, worst);
        // Strictly greater: with the default tolerance 2, a difference of exactly 2 still matches.
        if (worst > tolerance) ++over;
    }
    // For example, 5 of 10000 pixels over gives 0.05 percent, within the default 0.1.
    const double share = 100.0 * double(over) / double(pixels);
    char line[256];
    std::snprintf(line, sizeof line,
                  "max difference %d, mean %.4f, %zu of %zu pixels (%.3f%%) differ by more than %g",
                  maxDiff, sum / double(pixels * 4), over, pixels, share, tolerance);
    io.out << line << "\n";
    const double mean = sum / double(pixels * 4);
    // The summary always goes to standard output; only a failure repeats it on the error stream
    // with the limits and returns 1.
    if (share > maxShare || mean > maxMean) {
        io.err << "fxrender: " << files[0] << " and " << files[1] << " differ: " << line
               << " (allowed " << trimFloat(maxShare) << "% and "
               << (meanLimit ? "a mean of " + trimFloat(maxMean)
                             : std::string("no limit on the mean"))
               << ")\n";
        return 1;
    }
    return 0;
}

} // namespace

extern const Command kCompareCommand = {
    "compare",
    "  fxrender compare A.png B.png [--tolerance N] [--max-share PERCENT] [--max-mean M]\n"
    "      compare two renders, premultiplied, 0..255 per channel: they match when at most\n"
    "      PERCENT of the pixels (default 0.1) differ by more than N (default 2) in some channel,\n"
    "      and the mean difference over all channels is at most M (default: no limit)\n",
    nullptr, run};

} // namespace render::cli
