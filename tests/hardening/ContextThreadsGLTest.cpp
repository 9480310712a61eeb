// Instances in GL contexts of their own, on threads of their own, as a host with several
// outputs drives them: two contexts drawing at once, shared GL records released from
// another context, and a new context handed the key of one gone. FX_PASS_TIMES is set (by
// ctest) so the timing queries take part beside the program cache and the target pool.
#include "effects/EchoTrail.h"
#include "effects/PixelUnravel.h"
#include "engine/diagnostics/PassTiming.h"
#include "ffgl/ffglex/FFGLShader.h"
#include "gpu/TargetPool.h"
#include "tests/support/EffectHarness.h"
#include "tests/support/GLTest.h"
#include "tests/support/ThreadContext.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace {

using fxtest::EffectHarness;
using fxtest::Image;

constexpr int W = 160, H = 90;
constexpr int kFrames = 4;

// One host output: PixelUnravel with debris and EchoTrail in one context, drawn in turn on
// a subject moving right.
struct Lane {
    const char* name;
    float shift;    // where the subject starts, so the lanes draw different pictures
    float material; // PixelUnravel's debris material
    float scale;    // PixelUnravel's render scale option (3: 50%, through a pooled target)
};
const Lane kLanes[] = {{"digital debris at full size", 0.0f, 11.0f, 0.0f},
                       {"sparks at half size", 14.0f, 9.0f, 3.0f}};

struct LaneRun {
    std::vector<Image> pictures;       // per frame, PixelUnravel then EchoTrail
    std::vector<std::string> problems; // every call that failed or broke the host's state
};

std::string stateAfter(EffectHarness& h) {
    glBindFramebuffer(GL_FRAMEBUFFER, h.HostFBO());
    glViewport(0, 0, W, H);
    return h.StateViolations();
}

// Draws the lane in whatever context is current; GL released before it returns.
// `initialised` runs between GL initialisation and the first frame.
LaneRun drawLane(const Lane& lane, const std::function<void()>& initialised = nullptr) {
    LaneRun run;
    auto check = [&](const std::string& call, bool ok, const std::string& state) {
        if (!ok || !state.empty())
            run.problems.push_back(call + ": " + (ok ? "" : "failed; ") + state);
    };
    const char* names[] = {"PixelUnravel", "EchoTrail"};
    EffectHarness unravel(std::make_unique<VELA_PixelUnravel>());
    EffectHarness echo(std::make_unique<EchoTrail>());
    EffectHarness* plugins[] = {&unravel, &echo};
    for (int p = 0; p < 2; ++p) {
        const bool ok = plugins[p]->InitInCurrentContext(W, H);
        check(std::string(names[p]) + " init", ok, stateAfter(*plugins[p]));
        if (!ok) break;
    }
    if (initialised) initialised();
    if (!run.problems.empty()) return run;
    unravel.SetParam("Scope", 1.0f);
    unravel.SetParam("Debris", 1.0f);
    unravel.SetParam("Material", lane.material);
    unravel.SetParam("Render_Scale", lane.scale);
    for (int f = 0; f < kFrames; ++f) {
        for (int p = 0; p < 2; ++p) {
            EffectHarness& h = *plugins[p];
            h.SetInput(fxtest::MakeSubject(W, H, lane.shift + 5.0f * f));
            h.SetTime(1.0 + f / 30.0);
            const bool ok = h.Frame() == FF_SUCCESS;
            check(std::string(names[p]) + " frame " + std::to_string(f), ok, h.StateViolations());
            run.pictures.push_back(h.Read());
        }
    }
    for (int p = 0; p < 2; ++p) {
        plugins[p]->Plugin().DeInitGL();
        check(std::string(names[p]) + " GL clean-up", true, stateAfter(*plugins[p]));
    }
    return run;
}

// Index of the first picture that differs, -1 when all are equal.
int firstDifference(const LaneRun& a, const LaneRun& b) {
    if (a.pictures.size() != b.pictures.size()) return 0;
    for (size_t i = 0; i < a.pictures.size(); ++i)
        if (a.pictures[i].rgba != b.pictures[i].rgba) return int(i);
    return -1;
}

struct SharedRecords {
    int programs, targets, timing;
    static SharedRecords Now() {
        return {ffglex::ProgramCacheSize(), fx::TargetPoolSize(),
                fx::diagnostics::PassTimingContextsForTesting()};
    }
    bool operator==(const SharedRecords& o) const {
        return programs == o.programs && targets == o.targets && timing == o.timing;
    }
};
std::ostream& operator<<(std::ostream& out, const SharedRecords& r) {
    return out << r.programs << " programs, " << r.targets << " pooled targets, " << r.timing
               << " timing contexts";
}

class ContextThreads : public fxtest::GLTest {
protected:
    static void SetUpTestSuite() { fxtest::FollowHostTime(); }
};

// Each lane first in the test's own context, then alone in a fresh context on a thread of
// its own (a first frame there included), then both lanes at once on two threads.
TEST_F(ContextThreads, TwoContextsDrawingAtOnceEachDrawAsTheirLaneAlone) {
    std::vector<LaneRun> reference, alone(2), together(2);
    for (const Lane& lane : kLanes) reference.push_back(drawLane(lane));
    // The test's context keeps its programs for its life; each thread's context gives its
    // kept programs back before it ends.
    const SharedRecords before = SharedRecords::Now();
    for (int l = 0; l < 2; ++l) {
        const auto errors = fxtest::RunInFreshContexts({[&, l] {
            alone[l] = drawLane(kLanes[l]);
            ffglex::ReleaseKeptPrograms();
        }});
        ASSERT_EQ(errors[0], "");
    }
    // Both lanes' frames overlap: each waits for the other's GL initialisation.
    std::mutex mutex;
    std::condition_variable bothReady;
    int ready = 0;
    auto meet = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (++ready == 2) bothReady.notify_all();
        bothReady.wait(lock, [&] { return ready == 2; });
    };
    const auto errors = fxtest::RunInFreshContexts({[&] {
                                                        together[0] = drawLane(kLanes[0], meet);
                                                        ffglex::ReleaseKeptPrograms();
                                                    },
                                                    [&] {
                                                        together[1] = drawLane(kLanes[1], meet);
                                                        ffglex::ReleaseKeptPrograms();
                                                    }});
    ASSERT_EQ(errors, std::vector<std::string>(2));

    for (int l = 0; l < 2; ++l) {
        SCOPED_TRACE(kLanes[l].name);
        ASSERT_EQ(reference[l].problems, std::vector<std::string>());
        ASSERT_EQ(reference[l].pictures.size(), size_t(2 * kFrames));
        EXPECT_EQ(alone[l].problems, std::vector<std::string>()) << "alone on a thread";
        EXPECT_EQ(together[l].problems, std::vector<std::string>()) << "beside the other lane";
        EXPECT_EQ(firstDifference(alone[l], reference[l]), -1) << "alone on a thread";
        EXPECT_EQ(firstDifference(together[l], reference[l]), -1) << "beside the other lane";
    }
    EXPECT_NE(reference[0].pictures[0].rgba, reference[1].pictures[0].rgba);
    EXPECT_EQ(SharedRecords::Now(), before) << "records left after every instance's clean-up";
}

// GL objects a host made, one of each kind per name up to `count`, so that any name the
// plugin kept from another context would be one of them here.
struct HostObjects {
    std::vector<GLuint> programs, textures, framebuffers, queries;
    explicit HostObjects(int count) {
        for (int i = 0; i < count; ++i) programs.push_back(glCreateProgram());
        textures.resize(size_t(count));
        framebuffers.resize(size_t(count));
        queries.resize(size_t(count));
        glGenTextures(count, textures.data());
        glGenFramebuffers(count, framebuffers.data());
        glGenQueries(count, queries.data());
        for (int i = 0; i < count; ++i) {
            glBindTexture(GL_TEXTURE_2D, textures[size_t(i)]);
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[size_t(i)]);
            glBeginQuery(GL_ANY_SAMPLES_PASSED, queries[size_t(i)]);
            glEndQuery(GL_ANY_SAMPLES_PASSED);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    // Empty while every object is still alive, else the first one gone.
    std::string Gone() const {
        const struct {
            const char* kind;
            const std::vector<GLuint>& names;
            GLboolean (*alive)(GLuint);
        } kinds[] = {{"program", programs, [](GLuint n) { return glIsProgram(n); }},
                     {"texture", textures, [](GLuint n) { return glIsTexture(n); }},
                     {"framebuffer", framebuffers, [](GLuint n) { return glIsFramebuffer(n); }},
                     {"query", queries, [](GLuint n) { return glIsQuery(n); }}};
        for (const auto& k : kinds)
            for (GLuint n : k.names)
                if (!k.alive(n)) return std::string(k.kind) + " " + std::to_string(n);
        return {};
    }
    void Delete() {
        for (GLuint p : programs) glDeleteProgram(p);
        glDeleteTextures(GLsizei(textures.size()), textures.data());
        glDeleteFramebuffers(GLsizei(framebuffers.size()), framebuffers.data());
        glDeleteQueries(GLsizei(queries.size()), queries.data());
    }
};

// Program, pooled target and timing queries, each held in one context and released with
// another current: the target's and the queries' records go with the last holder, the
// program's stays for its context's life, and nothing of the context that was current is
// deleted (the names there are the host's).
TEST_F(ContextThreads, SharedRecordsReleasedFromAnotherContextGoAndDeleteNothingThere) {
    ASSERT_TRUE(fx::diagnostics::PassTimingEnabled()) << "needs FX_PASS_TIMES (ctest sets it)";
    const SharedRecords before = SharedRecords::Now();
    auto own = fxtest::MakeThreadContext();
    ASSERT_TRUE(own);
    const std::string vs = "#version 410 core\nlayout(location = 0) in vec4 p;\n"
                           "void main() { gl_Position = p; }\n";
    const std::string fs = "#version 410 core\nout vec4 c;\nvoid main() { c = vec4(0.5); }\n";
    ffglex::FFGLShader first, second;
    ASSERT_TRUE(first.Compile(vs, fs));
    ASSERT_TRUE(second.Compile(vs, fs));
    fx::PooledTarget target;
    ASSERT_TRUE(target.Acquire(32, 16));
    fx::diagnostics::PassTimingShare share;
    share.Take();
    const GLuint program = first.GetGLID();
    EXPECT_EQ(SharedRecords::Now(),
              (SharedRecords{before.programs + 1, before.targets + 1, before.timing + 1}));

    auto other = fxtest::MakeThreadContext();
    ASSERT_TRUE(other);
    HostObjects host(64);
    ASSERT_TRUE(glIsProgram(program)) << "the host here has a program of that name";
    first.FreeGLResources(); // one holder left: the program stays shared
    EXPECT_EQ(ffglex::ProgramCacheSize(), before.programs + 1);
    second.FreeGLResources();
    target.Release();
    share.Give();
    EXPECT_EQ(SharedRecords::Now(),
              (SharedRecords{before.programs + 1, before.targets, before.timing}));
    EXPECT_EQ(host.Gone(), "");
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // Another context asks for the same texts: it builds its own.
    ffglex::FFGLShader elsewhere;
    ASSERT_TRUE(elsewhere.Compile(vs, fs));
    EXPECT_EQ(ffglex::ProgramCacheSize(), before.programs + 2);
    elsewhere.FreeGLResources();
    ffglex::ReleaseKeptPrograms();
    EXPECT_EQ(host.Gone(), "");
    host.Delete();

    // Back in the first context the kept program is handed out again, built.
    ASSERT_TRUE(own->MakeCurrent());
    const long builds = ffglex::ProgramBuildCount();
    ffglex::FFGLShader again;
    ASSERT_TRUE(again.Compile(vs, fs));
    EXPECT_EQ(again.GetGLID(), program);
    EXPECT_EQ(ffglex::ProgramBuildCount(), builds);
    again.FreeGLResources();
    ffglex::ReleaseKeptPrograms();
    EXPECT_FALSE(glIsProgram(program));
    EXPECT_EQ(SharedRecords::Now(), before);
    own.reset();
    other.reset();
    ASSERT_TRUE(fxtest::EnsureContext());
}

enum class ReleasedWith { OwnContext, AnotherContext, NoContext };

// A context's instance is released (in its own context, from another one, or with none
// current), the context destroyed, and a new context handed the same key, where the host
// has made objects under every name the old context used. A new instance there starts
// clean: it draws as in a context of its own, keeps the host's state, and deletes none of
// the host's objects.
TEST_F(ContextThreads, ANewContextUnderAReleasedContextsKeyStartsClean) {
    const LaneRun reference = drawLane(kLanes[1]);
    ASSERT_EQ(reference.problems, std::vector<std::string>());
    const SharedRecords before = SharedRecords::Now();
    int key = 0; // its address is the context key both contexts answer
    const struct {
        const char* name;
        ReleasedWith release;
    } cases[] = {{"released in its own context", ReleasedWith::OwnContext},
                 {"released from another context", ReleasedWith::AnotherContext},
                 {"released with no context current", ReleasedWith::NoContext}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            auto old = fxtest::MakeThreadContext();
            ASSERT_TRUE(old);
            fxgl::SetContextKeyForTesting(&key);
            EffectHarness h(std::make_unique<VELA_PixelUnravel>());
            ASSERT_TRUE(h.InitInCurrentContext(W, H));
            h.SetParam("Scope", 1.0f);
            h.SetParam("Debris", 1.0f);
            h.SetParam("Material", kLanes[1].material);
            h.SetParam("Render_Scale", kLanes[1].scale);
            h.SetInput(fxtest::MakeSubject(W, H));
            ASSERT_EQ(h.Frame(), FF_SUCCESS);
            std::unique_ptr<host::GLContext> elsewhere;
            fxgl::SetContextKeyForTesting(nullptr);
            if (c.release == ReleasedWith::AnotherContext) elsewhere = fxtest::MakeThreadContext();
            if (c.release == ReleasedWith::NoContext) old->ReleaseCurrent();
            if (c.release == ReleasedWith::OwnContext) fxgl::SetContextKeyForTesting(&key);
            h.Plugin().DeInitGL();
            // Released in its own context, the context keeps its programs for its life;
            // released elsewhere, its context counts as gone and every record goes.
            const SharedRecords after = SharedRecords::Now();
            EXPECT_EQ(after.targets, before.targets);
            EXPECT_EQ(after.timing, before.timing);
            if (c.release == ReleasedWith::OwnContext)
                EXPECT_GT(after.programs, before.programs);
            else
                EXPECT_EQ(after.programs, before.programs) << "records kept after the release";
            // The harness's own objects go in their context (a second clean-up does nothing).
            old->MakeCurrent();
            fxgl::SetContextKeyForTesting(&key);
        }
        auto fresh = fxtest::MakeThreadContext();
        ASSERT_TRUE(fresh);
        fxgl::SetContextKeyForTesting(&key);
        HostObjects host(256);
        const std::vector<int> objects = fxtest::LiveGLObjectCounts(1024);
        const LaneRun run = drawLane(kLanes[1]);
        EXPECT_EQ(run.problems, std::vector<std::string>());
        EXPECT_EQ(firstDifference(run, reference), -1);
        EXPECT_EQ(host.Gone(), "");
        // The new context keeps what it built; the old one's records were dropped unused.
        ffglex::ReleaseKeptPrograms();
        EXPECT_EQ(host.Gone(), "");
        EXPECT_EQ(fxtest::LiveGLObjectCounts(1024), objects);
        EXPECT_EQ(SharedRecords::Now(), before);
        host.Delete();
        fxgl::SetContextKeyForTesting(nullptr);
    }
    ASSERT_TRUE(fxtest::EnsureContext());
}

} // namespace

namespace {

enum class SecondCleanUp { SameOtherContext, NewContextUnderTheDeadKey };

// The host destroys a context while two instances there (PixelUnravel with debris through a
// pooled target, EchoTrail with its memories) still live, then releases them with another
// context current, where it holds 1024 objects of each kind: nothing of it is deleted, no
// shared record of the dead context is left, and a new instance draws as in a context of
// its own, there and in a new context handed the dead one's key, where the second instance
// may be released too (it finds its context gone by the key's generation).
TEST_F(ContextThreads, AContextDestroyedBeforeItsInstancesTakesNothingOfTheHostWithIt) {
    const LaneRun reference = drawLane(kLanes[1]);
    ASSERT_EQ(reference.problems, std::vector<std::string>());
    const SharedRecords before = SharedRecords::Now();
    int key = 0; // the dead context's key, handed again to a new context
    const struct {
        const char* name;
        SecondCleanUp second;
    } cases[] = {{"both released in another context", SecondCleanUp::SameOtherContext},
                 {"the second released in a new context under the dead one's key",
                  SecondCleanUp::NewContextUnderTheDeadKey}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto dead = fxtest::MakeThreadContext();
        ASSERT_TRUE(dead);
        fxgl::SetContextKeyForTesting(&key);
        auto unravel = std::make_unique<EffectHarness>(std::make_unique<VELA_PixelUnravel>());
        auto echo = std::make_unique<EffectHarness>(std::make_unique<EchoTrail>());
        ASSERT_TRUE(unravel->InitInCurrentContext(W, H) && echo->InitInCurrentContext(W, H));
        unravel->SetParam("Debris", 1.0f);
        unravel->SetParam("Material", kLanes[1].material);
        unravel->SetParam("Render_Scale", kLanes[1].scale);
        for (EffectHarness* h : {unravel.get(), echo.get()}) {
            for (int f = 0; f < 2; ++f) {
                h->SetInput(fxtest::MakeSubject(W, H, 5.0f * f));
                h->SetTime(1.0 + f / 60.0);
                ASSERT_EQ(h->Frame(), FF_SUCCESS);
            }
        }
        fxgl::SetContextKeyForTesting(nullptr);
        dead.reset();

        auto other = fxtest::MakeThreadContext();
        ASSERT_TRUE(other);
        HostObjects host(1024);
        const std::vector<int> objects = fxtest::LiveGLObjectCounts(1024);
        unravel->Plugin().DeInitGL();
        std::unique_ptr<host::GLContext> fresh;
        std::unique_ptr<HostObjects> freshHost;
        if (c.second == SecondCleanUp::NewContextUnderTheDeadKey) {
            fresh = fxtest::MakeThreadContext();
            ASSERT_TRUE(fresh);
            fxgl::SetContextKeyForTesting(&key);
            freshHost = std::make_unique<HostObjects>(1024);
        }
        echo->Plugin().DeInitGL();
        EXPECT_EQ(SharedRecords::Now(), before) << "records of the dead context kept";
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        if (fresh) {
            EXPECT_EQ(freshHost->Gone(), "") << "under the dead key";
            const std::vector<int> freshObjects = fxtest::LiveGLObjectCounts(1024);
            const LaneRun run = drawLane(kLanes[1]);
            EXPECT_EQ(run.problems, std::vector<std::string>()) << "under the dead key";
            EXPECT_EQ(firstDifference(run, reference), -1) << "under the dead key";
            EXPECT_EQ(freshHost->Gone(), "") << "under the dead key";
            ffglex::ReleaseKeptPrograms(); // what the new context kept
            EXPECT_EQ(fxtest::LiveGLObjectCounts(1024), freshObjects);
            freshHost->Delete();
            fxgl::SetContextKeyForTesting(nullptr);
            ASSERT_TRUE(other->MakeCurrent());
        }
        EXPECT_EQ(host.Gone(), "");
        EXPECT_EQ(fxtest::LiveGLObjectCounts(1024), objects);
        const LaneRun run = drawLane(kLanes[1]);
        EXPECT_EQ(run.problems, std::vector<std::string>());
        EXPECT_EQ(firstDifference(run, reference), -1);
        EXPECT_EQ(host.Gone(), "");
        ffglex::ReleaseKeptPrograms(); // what this context kept
        EXPECT_EQ(SharedRecords::Now(), before);
        host.Delete();
        // The harnesses' own host objects went with the dead context: a scratch one takes
        // their deletes.
        auto scratch = fxtest::MakeThreadContext();
        unravel.reset();
        echo.reset();
    }
    ASSERT_TRUE(fxtest::EnsureContext());
}

} // namespace
