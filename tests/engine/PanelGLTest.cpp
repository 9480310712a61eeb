// The panel tells the truth: under each setting of the panel table, a hidden control leaves
// the picture alone across its whole range and a visible one moves it somewhere in its
// range, over a few frames of the built-in running figure at repeatable host times.
#include "effects/EchoTrail.h"
#include "effects/PixelUnravel.h"
#include "tests/engine/PanelTable.h"
#include "engine/Pipeline.h"
#include "render/Subject.h"
#include "tests/support/EffectHarness.h"
#include "tests/support/GLTest.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// A wide picture keeps the fields small (480 x 200) for the software rasteriser.
constexpr int W = 96, H = 40;
constexpr double kStep = 1.0 / 15.0;

// The built-in subject from t = 1 s, as the harness takes it (rows bottom to top, floats).
const fxtest::Image& subject(int frame) {
    static std::vector<fxtest::Image> frames;
    while (int(frames.size()) <= frame) {
        const host::Image in = render::RenderSubject(W, H, 1.0 + kStep * double(frames.size()));
        fxtest::Image img{W, H, std::vector<float>(in.rgba.size())};
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                for (int c = 0; c < 4; ++c) img.At(x, H - 1 - y)[c] = in.Pixel(x, y)[c] / 255.0f;
        frames.push_back(std::move(img));
    }
    return frames[size_t(frame)];
}

using Make = std::function<std::unique_ptr<FXBase>()>;
using Frames = std::vector<fxtest::Image>;

class PanelGL : public fxtest::GLTest {
protected:
    static void SetUpTestSuite() { fxtest::FollowHostTime(); }

    // The frames of a fresh instance under `s`, with `control` (if any) at `value`.
    static Frames run(const Make& make, const paneltest::PanelSetting& s,
                      const std::string& control = "", float value = 0.0f) {
        fxtest::EffectHarness h(make());
        EXPECT_TRUE(h.Init(W, H));
        for (const auto& [name, v] : s.values) EXPECT_TRUE(h.SetParam(name, v)) << name;
        if (!control.empty()) {
            EXPECT_TRUE(h.SetParam(control, value)) << control;
        }
        Frames out;
        for (int f = 0; f < s.frames; ++f) {
            h.SetInput(subject(f));
            h.SetTime(f * kStep);
            EXPECT_EQ(h.Frame(), FF_SUCCESS);
            out.push_back(h.Read());
        }
        return out;
    }
    static bool differ(const Frames& a, const Frames& b) {
        for (size_t f = 0; f < a.size(); ++f)
            if (fxtest::DifferingBytes(a[f], b[f]) > 0) return true;
        return false;
    }

    static void checkPanel(const Make& make, const std::vector<paneltest::PanelSetting>& panel) {
        // An instance that lives through the test starts every program a look can need, and
        // the context keeps them for the fresh instances of every run.
        fxtest::EffectHarness keep(make());
        ASSERT_TRUE(keep.Init(W, H));
        keep.SetInput(subject(0));
        ASSERT_EQ(keep.Frame(), FF_SUCCESS);
        const std::unique_ptr<FXBase> info = make();
        for (const auto& s : panel) {
            SCOPED_TRACE(s.name);
            const Frames base = run(make, s);
            for (const auto& p : info->GetParams()) {
                const std::string& name = p->GetName();
                if (s.inertGates.count(name)) continue;
                const bool hidden = s.hidden.count(name) > 0;
                // The end farther from the setting's value first.
                float now = p->GetDefault();
                for (const auto& [n, v] : s.values)
                    if (n == name) now = v;
                float ends[2] = {p->GetMax(), p->GetMin()};
                if (now - p->GetMin() > p->GetMax() - now) std::swap(ends[0], ends[1]);
                // A hidden control is held off by a threshold on another: its far end is as
                // good as any value. A visible one may act at one end only.
                bool moved = false;
                for (float end : ends) {
                    if (end == now) continue;
                    moved = differ(base, run(make, s, name, end));
                    if (moved || hidden) break;
                }
                EXPECT_EQ(moved, !hidden) << name
                                          << (hidden ? " is hidden but changes the picture"
                                                     : " is shown but changes nothing");
            }
        }
    }
};

TEST_F(PanelGL, PixelUnravelShowsExactlyTheControlsThatChangeThePicture) {
    checkPanel([] { return std::make_unique<VELA_PixelUnravel>(); }, paneltest::kPixelUnravelPanel);
}

TEST_F(PanelGL, EchoTrailShowsExactlyTheControlsThatChangeThePicture) {
    checkPanel([] { return std::make_unique<EchoTrail>(); }, paneltest::kEchoTrailPanel);
}

} // namespace
