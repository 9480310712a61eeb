// Reads back every piece of state the contract names and compares it with the default.
#include "host/GLState.h"

#include <algorithm>

namespace host {
namespace {

struct TextureTarget {
    GLenum target, binding;
    const char* name;
};

// Every texture target of a 4.1 core context.
const TextureTarget kTextureTargets[] = {
    {GL_TEXTURE_1D, GL_TEXTURE_BINDING_1D, "GL_TEXTURE_BINDING_1D"},
    {GL_TEXTURE_2D, GL_TEXTURE_BINDING_2D, "GL_TEXTURE_BINDING_2D"},
    {GL_TEXTURE_3D, GL_TEXTURE_BINDING_3D, "GL_TEXTURE_BINDING_3D"},
    {GL_TEXTURE_1D_ARRAY, GL_TEXTURE_BINDING_1D_ARRAY, "GL_TEXTURE_BINDING_1D_ARRAY"},
    {GL_TEXTURE_2D_ARRAY, GL_TEXTURE_BINDING_2D_ARRAY, "GL_TEXTURE_BINDING_2D_ARRAY"},
    {GL_TEXTURE_RECTANGLE, GL_TEXTURE_BINDING_RECTANGLE, "GL_TEXTURE_BINDING_RECTANGLE"},
    {GL_TEXTURE_CUBE_MAP, GL_TEXTURE_BINDING_CUBE_MAP, "GL_TEXTURE_BINDING_CUBE_MAP"},
    {GL_TEXTURE_CUBE_MAP_ARRAY, GL_TEXTURE_BINDING_CUBE_MAP_ARRAY,
     "GL_TEXTURE_BINDING_CUBE_MAP_ARRAY"},
    {GL_TEXTURE_BUFFER, GL_TEXTURE_BINDING_BUFFER, "GL_TEXTURE_BINDING_BUFFER"},
    {GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_BINDING_2D_MULTISAMPLE,
     "GL_TEXTURE_BINDING_2D_MULTISAMPLE"},
    {GL_TEXTURE_2D_MULTISAMPLE_ARRAY, GL_TEXTURE_BINDING_2D_MULTISAMPLE_ARRAY,
     "GL_TEXTURE_BINDING_2D_MULTISAMPLE_ARRAY"},
};

struct Binding {
    GLenum target, binding;
    const char* name;
};

const Binding kBufferBindings[] = {
    {GL_ARRAY_BUFFER, GL_ARRAY_BUFFER_BINDING, "GL_ARRAY_BUFFER_BINDING"},
    {GL_UNIFORM_BUFFER, GL_UNIFORM_BUFFER_BINDING, "GL_UNIFORM_BUFFER_BINDING"},
    {GL_PIXEL_PACK_BUFFER, GL_PIXEL_PACK_BUFFER_BINDING, "GL_PIXEL_PACK_BUFFER_BINDING"},
    {GL_PIXEL_UNPACK_BUFFER, GL_PIXEL_UNPACK_BUFFER_BINDING, "GL_PIXEL_UNPACK_BUFFER_BINDING"},
    {GL_DRAW_INDIRECT_BUFFER, GL_DRAW_INDIRECT_BUFFER_BINDING, "GL_DRAW_INDIRECT_BUFFER_BINDING"},
    {GL_TRANSFORM_FEEDBACK_BUFFER, GL_TRANSFORM_FEEDBACK_BUFFER_BINDING,
     "GL_TRANSFORM_FEEDBACK_BUFFER_BINDING"},
};

struct Capability {
    GLenum cap;
    const char* name;
};

// Switches that must be off. Scissor is not named by the contract, but a plugin that
// leaves it on clips every later host draw, so it is held to its default too.
const Capability kMustBeOff[] = {
    {GL_CULL_FACE, "GL_CULL_FACE"},
    {GL_BLEND, "GL_BLEND"},
    {GL_DEPTH_TEST, "GL_DEPTH_TEST"},
    {GL_SCISSOR_TEST, "GL_SCISSOR_TEST"},
};

GLint getInt(GLenum pname) {
    GLint v = 0;
    glGetIntegerv(pname, &v);
    return v;
}

std::string enumName(GLint v) {
    switch (v) {
    case GL_ZERO:
        return "GL_ZERO";
    case GL_ONE:
        return "GL_ONE";
    case GL_FILL:
        return "GL_FILL";
    case GL_LINE:
        return "GL_LINE";
    case GL_POINT:
        return "GL_POINT";
    case GL_CCW:
        return "GL_CCW";
    case GL_CW:
        return "GL_CW";
    case GL_LESS:
        return "GL_LESS";
    case GL_FUNC_ADD:
        return "GL_FUNC_ADD";
    case GL_TEXTURE0:
        return "GL_TEXTURE0";
    case GL_SRC_ALPHA:
        return "GL_SRC_ALPHA";
    case GL_ONE_MINUS_SRC_ALPHA:
        return "GL_ONE_MINUS_SRC_ALPHA";
    default:
        break;
    }
    if (v > GL_TEXTURE0 && v < GL_TEXTURE0 + 192)
        return "GL_TEXTURE" + std::to_string(v - GL_TEXTURE0);
    return std::to_string(v);
}

class Report {
public:
    std::vector<std::string> lines;
    void number(const std::string& what, GLint got, GLint want) {
        if (got != want)
            lines.push_back(what + " is " + std::to_string(got) + " (expected " +
                            std::to_string(want) + ")");
    }
    void named(const std::string& what, GLint got, GLint want) {
        if (got != want)
            lines.push_back(what + " is " + enumName(got) + " (expected " + enumName(want) + ")");
    }
};

GLint textureUnits() {
    // Units beyond what a 4.1 host would ever hand out only slow the check down.
    return std::min(getInt(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS), 192);
}

} // namespace

std::vector<std::string> CheckStateContract(const HostTarget& target) {
    Report r;
    r.number("GL_CURRENT_PROGRAM", getInt(GL_CURRENT_PROGRAM), 0);
    const GLint active = getInt(GL_ACTIVE_TEXTURE);
    r.named("GL_ACTIVE_TEXTURE", active, GL_TEXTURE0);

    const GLint units = textureUnits();
    for (GLint unit = 0; unit < units; ++unit) {
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        for (const auto& t : kTextureTargets)
            r.number(std::string(t.name) + " on unit " + std::to_string(unit), getInt(t.binding),
                     0);
    }
    glActiveTexture(GLenum(active));

    r.number("GL_VERTEX_ARRAY_BINDING", getInt(GL_VERTEX_ARRAY_BINDING), 0);
    // With vertex array 0 bound this reads the default object's element buffer.
    r.number("GL_ELEMENT_ARRAY_BUFFER_BINDING", getInt(GL_ELEMENT_ARRAY_BUFFER_BINDING), 0);
    for (const auto& b : kBufferBindings) r.number(b.name, getInt(b.binding), 0);

    GLint polygonMode[2] = {GL_FILL, GL_FILL};
    glGetIntegerv(GL_POLYGON_MODE, polygonMode);
    r.named("GL_POLYGON_MODE", polygonMode[0], GL_FILL);
    r.named("GL_FRONT_FACE", getInt(GL_FRONT_FACE), GL_CCW);
    for (const auto& c : kMustBeOff)
        if (glIsEnabled(c.cap))
            r.lines.push_back(std::string(c.name) + " is enabled (expected disabled)");

    r.named("GL_BLEND_EQUATION_RGB", getInt(GL_BLEND_EQUATION_RGB), GL_FUNC_ADD);
    r.named("GL_BLEND_EQUATION_ALPHA", getInt(GL_BLEND_EQUATION_ALPHA), GL_FUNC_ADD);
    r.named("GL_BLEND_SRC_RGB", getInt(GL_BLEND_SRC_RGB), GL_ONE);
    r.named("GL_BLEND_SRC_ALPHA", getInt(GL_BLEND_SRC_ALPHA), GL_ONE);
    r.named("GL_BLEND_DST_RGB", getInt(GL_BLEND_DST_RGB), GL_ZERO);
    r.named("GL_BLEND_DST_ALPHA", getInt(GL_BLEND_DST_ALPHA), GL_ZERO);

    r.named("GL_DEPTH_FUNC", getInt(GL_DEPTH_FUNC), GL_LESS);
    GLboolean depthMask = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    if (!depthMask) r.lines.push_back("GL_DEPTH_WRITEMASK is false (expected true)");
    GLboolean colorMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    glGetBooleanv(GL_COLOR_WRITEMASK, colorMask);
    if (!colorMask[0] || !colorMask[1] || !colorMask[2] || !colorMask[3])
        r.lines.push_back("GL_COLOR_WRITEMASK is not all true");

    r.number("GL_DRAW_FRAMEBUFFER_BINDING", getInt(GL_DRAW_FRAMEBUFFER_BINDING), GLint(target.fbo));
    r.number("GL_READ_FRAMEBUFFER_BINDING", getInt(GL_READ_FRAMEBUFFER_BINDING), GLint(target.fbo));
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    if (!std::equal(viewport, viewport + 4, target.viewport)) {
        auto text = [](const GLint* v) {
            return std::to_string(v[0]) + "," + std::to_string(v[1]) + " " + std::to_string(v[2]) +
                   "x" + std::to_string(v[3]);
        };
        r.lines.push_back("GL_VIEWPORT is " + text(viewport) + " (expected " +
                          text(target.viewport) + ")");
    }
    return r.lines;
}

void RestoreStateContract(const HostTarget& target) {
    glUseProgram(0);
    const GLint units = textureUnits();
    for (GLint unit = units - 1; unit >= 0; --unit) {
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        for (const auto& t : kTextureTargets) glBindTexture(t.target, 0);
    }
    glBindVertexArray(0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    for (const auto& b : kBufferBindings) glBindBuffer(b.target, 0);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glFrontFace(GL_CCW);
    for (const auto& c : kMustBeOff) glDisable(c.cap);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_ONE, GL_ZERO);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    glViewport(target.viewport[0], target.viewport[1], target.viewport[2], target.viewport[3]);
    while (glGetError() != GL_NO_ERROR) {
    }
}

std::string GLErrorName(GLenum error) {
    switch (error) {
    case GL_INVALID_ENUM:
        return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE:
        return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION:
        return "GL_INVALID_OPERATION";
    case GL_INVALID_FRAMEBUFFER_OPERATION:
        return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_OUT_OF_MEMORY:
        return "GL_OUT_OF_MEMORY";
    default:
        return "GL error " + std::to_string(error);
    }
}

} // namespace host
