// A progress bar on standard error for runs that last longer than a second: redrawn in
// place on a terminal, a line every tenth of the way otherwise (logs, CI).
#pragma once

#include <chrono>
#include <ostream>

namespace render {

class Progress {
public:
    // total < 0: unknown (a pipe).
    Progress(std::ostream& err, bool terminal, int total, bool enabled);
    void Step(int done);
    void Finish(int done);

private:
    void draw(int done, bool last);
    std::ostream& err_;
    bool terminal_, enabled_, shown_ = false;
    int total_, lastTenth_ = -1;
    std::chrono::steady_clock::time_point start_, lastDraw_;
};

} // namespace render
