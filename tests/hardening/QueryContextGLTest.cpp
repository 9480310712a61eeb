// Pass timing (FX_PASS_TIMES, set by ctest before the library loads) across the things a
// host does to GL: instances in two contexts, GL clean-up and a context gone, and a
// time-elapsed query of the host's own left open around the plugin's frame. No frame may
// raise a GL error or disturb the host's query, and after clean-up no query is left.
#include "effects/PixelUnravel.h"
#include "ffgl/ffglex/FFGLShader.h"
#include "host/GLContext.h"
#include "host/GLState.h"
#include "tests/support/EffectHarness.h"
#include "tests/support/GLTest.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int W = 64, H = 8;

// One instance driven by hand in whatever context is current (the shared harness keeps
// to the process's own context).
class Driver {
public:
    Driver() : plugin_(std::make_unique<VELA_PixelUnravel>()) {
        for (uint32_t i = 0; i < plugin_->GetNumParams(); ++i)
            plugin_->SetFloatParameter(i, plugin_->GetParamInfo(i)->GetDefault());
        glGenTextures(1, &output_);
        glBindTexture(GL_TEXTURE_2D, output_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, W, H, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        const std::vector<unsigned char> px(W * H * 4, 200);
        glGenTextures(1, &input_);
        glBindTexture(GL_TEXTURE_2D, input_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, W, H, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &fbo_);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, output_, 0);
        glViewport(0, 0, W, H);
        ok_ = plugin_->InitGL({0, 0, W, H}) == FF_SUCCESS;
    }
    ~Driver() {
        bindHost();
        if (ok_) plugin_->DeInitGL();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo_);
        glDeleteTextures(1, &output_);
        glDeleteTextures(1, &input_);
    }
    bool Ok() const { return ok_; }

    // A frame; what went wrong with GL, or "".
    std::string Frame() {
        bindHost();
        FFGLTextureStruct tex{W, H, W, H, input_};
        FFGLTextureStruct* list[] = {&tex};
        ProcessOpenGLStruct frame{1, list, fbo_};
        std::string problems = plugin_->ProcessOpenGL(frame) == FF_SUCCESS ? "" : "frame failed; ";
        return problems + fxtest::StateContractViolations(fbo_, W, H);
    }

private:
    void bindHost() {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glViewport(0, 0, W, H);
    }
    std::unique_ptr<CFFGLPlugin> plugin_;
    GLuint fbo_ = 0, output_ = 0, input_ = 0;
    bool ok_ = false;
};

class QueryContext : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("FX_PASS_TIMES"))
            GTEST_SKIP() << "needs FX_PASS_TIMES in the environment at start (ctest sets it)";
    }
    static std::unique_ptr<host::GLContext> makeContext() {
        auto c = host::GLContext::Create(4, 1);
        EXPECT_TRUE(c && fxgl::Load());
        return c;
    }
};

TEST_F(QueryContext, InstancesInTwoContextsAndAContextGoneAfterCleanUpRaiseNoGLError) {
    auto first = makeContext();
    ASSERT_TRUE(first);
    const std::vector<int> objects = fxtest::LiveGLObjectCounts();
    auto a = std::make_unique<Driver>();
    ASSERT_TRUE(a->Ok());
    for (int f = 0; f < 2; ++f) EXPECT_EQ(a->Frame(), "") << "first context, frame " << f;

    {
        // A second context: its own instance, frames interleaved with the first.
        auto second = makeContext();
        ASSERT_TRUE(second);
        const std::vector<int> secondObjects = fxtest::LiveGLObjectCounts();
        {
            Driver b;
            ASSERT_TRUE(b.Ok());
            for (int f = 0; f < 2; ++f) {
                EXPECT_EQ(b.Frame(), "") << "second context, frame " << f;
                first->MakeCurrent();
                EXPECT_EQ(a->Frame(), "") << "back in the first context, frame " << f;
                second->MakeCurrent();
            }
        }
        // The context keeps its programs for its life: aside from them nothing is left.
        ffglex::ReleaseKeptPrograms();
        EXPECT_EQ(fxtest::LiveGLObjectCounts(), secondObjects) << "second context after clean-up";
        // The host throws that context away; the next frames run in the first one.
    }
    first->MakeCurrent();
    for (int f = 0; f < 2; ++f)
        EXPECT_EQ(a->Frame(), "") << "after the second context, frame " << f;
    a.reset();
    ffglex::ReleaseKeptPrograms();
    EXPECT_EQ(fxtest::LiveGLObjectCounts(), objects) << "first context after clean-up";

    // GL clean-up, the context gone, a new context and instance.
    first.reset();
    auto third = makeContext();
    ASSERT_TRUE(third);
    const std::vector<int> thirdObjects = fxtest::LiveGLObjectCounts();
    {
        Driver c;
        ASSERT_TRUE(c.Ok());
        for (int f = 0; f < 2; ++f) EXPECT_EQ(c.Frame(), "") << "new context, frame " << f;
    }
    ffglex::ReleaseKeptPrograms();
    EXPECT_EQ(fxtest::LiveGLObjectCounts(), thirdObjects) << "new context after clean-up";
}

TEST_F(QueryContext, AHostsOwnTimeElapsedQueryStaysOpenAndUndisturbed) {
    auto context = makeContext();
    ASSERT_TRUE(context);
    Driver d;
    ASSERT_TRUE(d.Ok());
    GLuint hostQuery = 0;
    glGenQueries(1, &hostQuery);
    for (int f = 0; f < 3; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        glBeginQuery(GL_TIME_ELAPSED, hostQuery);
        EXPECT_EQ(d.Frame(), "");
        GLint open = 0;
        glGetQueryiv(GL_TIME_ELAPSED, GL_CURRENT_QUERY, &open);
        EXPECT_EQ(GLuint(open), hostQuery) << "the host's query was ended or replaced";
        glEndQuery(GL_TIME_ELAPSED);
        GLuint64 ns = 0;
        glGetQueryObjectui64v(hostQuery, GL_QUERY_RESULT, &ns);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    glDeleteQueries(1, &hostQuery);
    // Without the host's query, timing goes on.
    EXPECT_EQ(d.Frame(), "");
}

} // namespace
