/*
 * Throttles progress output on an error stream for a run of frames. Step is called as frames
 * finish; it draws nothing during the first second, then at most every 100 ms on a terminal, or
 * only when the run crosses into a new tenth otherwise. Finish draws a closing line only if
 * something was already shown, so short runs stay silent. Each draw rebuilds the whole line, and
 * the bar and ETA appear only when the total is known.
 */
#include "render/Progress.h"

#include <cstdio>
#include <string>

namespace render {

using Clock = std::chrono::steady_clock;

Progress::Progress(std::ostream& err, bool terminal, int total, bool enabled)
    : err_(err), terminal_(terminal), enabled_(enabled), total_(total), start_(Clock::now()),
      lastDraw_(start_) {}

void Progress::Step(int done) {
    if (!enabled_) return;
    const auto now = Clock::now();
    if (now - start_ < std::chrono::seconds(1)) return;
    if (terminal_ && shown_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    if (!terminal_) {
        // With no known total the bucket becomes 50 frames, so logs get a line every 50 frames;
        // with a total, 120 done of 400 gives bucket 3.
        const int tenth = total_ > 0 ? done * 10 / total_ : done / 50;
        if (tenth == lastTenth_) return;
        lastTenth_ = tenth;
    }
    // lastDraw_ is only updated when a line is really drawn, so the 100 ms throttle counts from
    // the last visible redraw.
    lastDraw_ = now;
    draw(done, false);
}

void Progress::Finish(int done) {
    if (!enabled_ || !shown_) return;
    draw(done, true);
}

void Progress::draw(int done, bool last) {
    shown_ = true;
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    const double fps = seconds > 0 ? done / seconds : 0;
    char stats[128];
    std::string bar;
    if (total_ > 0) {
        // Integer division decides how much of the bar is filled: 120 of 400 frames fills 9 of the
        // 30 cells.
        const int width = 30, filled = done * width / total_;
        bar = "[" + std::string(size_t(filled), '#') + std::string(size_t(width - filled), '.') +
              "] ";
        const double eta = fps > 0 ? (total_ - done) / fps : 0;
        std::snprintf(stats, sizeof stats, "%d/%d frames  %.1f fps  %s %.0fs", done, total_, fps,
                      last ? "took" : "eta", last ? seconds : eta);
    } else {
        std::snprintf(stats, sizeof stats, "%d frames  %.1f fps  %.0fs", done, fps, seconds);
    }
    // On a terminal the carriage return overwrites the previous line, and the newline comes only
    // with the last draw so the shell prompt starts on a fresh line.
    if (terminal_)
        err_ << "\r" << bar << stats << "   " << (last ? "\n" : "") << std::flush;
    else
        err_ << bar << stats << "\n" << std::flush;
}

} // namespace render
