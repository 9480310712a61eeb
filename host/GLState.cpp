// Reads back every piece of state the contract names and compares it with the default.
#include "host/GLState.h"

#include <algorithm>
#include <cstdio>

namespace host {
namespace {

// Pairs a target's bind point with the query that reads what is bound there, and the name printed
// in reports.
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

// Check reads binding; Restore binds 0 to target. The element array buffer is left out here
// because it belongs to the bound vertex array and is handled on its own.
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
    {GL_COPY_READ_BUFFER, GL_COPY_READ_BUFFER_BINDING, "GL_COPY_READ_BUFFER_BINDING"},
    {GL_COPY_WRITE_BUFFER, GL_COPY_WRITE_BUFFER_BINDING, "GL_COPY_WRITE_BUFFER_BINDING"},
    // The generic texture-buffer binding is read under the target's own name.
    {GL_TEXTURE_BUFFER, GL_TEXTURE_BUFFER, "GL_TEXTURE_BUFFER (buffer binding)"},
};

// A switch tested with glIsEnabled and set with glEnable or glDisable.
struct Capability {
    GLenum cap;
    const char* name;
};

// Switches that must be off: every one changes what a later host draw writes, or whether
// it writes at all (rasterizer discard drops even the host's own clear).
const Capability kMustBeOff[] = {
    {GL_CULL_FACE, "GL_CULL_FACE"},
    {GL_BLEND, "GL_BLEND"},
    {GL_DEPTH_TEST, "GL_DEPTH_TEST"},
    {GL_SCISSOR_TEST, "GL_SCISSOR_TEST"},
    {GL_RASTERIZER_DISCARD, "GL_RASTERIZER_DISCARD"},
    {GL_STENCIL_TEST, "GL_STENCIL_TEST"},
    {GL_POLYGON_OFFSET_FILL, "GL_POLYGON_OFFSET_FILL"},
    {GL_POLYGON_OFFSET_LINE, "GL_POLYGON_OFFSET_LINE"},
    {GL_POLYGON_OFFSET_POINT, "GL_POLYGON_OFFSET_POINT"},
    {GL_PRIMITIVE_RESTART, "GL_PRIMITIVE_RESTART"},
    {GL_SAMPLE_COVERAGE, "GL_SAMPLE_COVERAGE"},
    {GL_SAMPLE_ALPHA_TO_COVERAGE, "GL_SAMPLE_ALPHA_TO_COVERAGE"},
    {GL_SAMPLE_ALPHA_TO_ONE, "GL_SAMPLE_ALPHA_TO_ONE"},
    {GL_SAMPLE_SHADING, "GL_SAMPLE_SHADING"},
    {GL_SAMPLE_MASK, "GL_SAMPLE_MASK"},
    {GL_PROGRAM_POINT_SIZE, "GL_PROGRAM_POINT_SIZE"},
    {GL_FRAMEBUFFER_SRGB, "GL_FRAMEBUFFER_SRGB"},
    {GL_DEPTH_CLAMP, "GL_DEPTH_CLAMP"},
    {GL_COLOR_LOGIC_OP, "GL_COLOR_LOGIC_OP"},
    {GL_LINE_SMOOTH, "GL_LINE_SMOOTH"},
    {GL_POLYGON_SMOOTH, "GL_POLYGON_SMOOTH"},
    {GL_TEXTURE_CUBE_MAP_SEAMLESS, "GL_TEXTURE_CUBE_MAP_SEAMLESS"},
    {GL_CLIP_DISTANCE0, "GL_CLIP_DISTANCE0"},
    {GL_CLIP_DISTANCE1, "GL_CLIP_DISTANCE1"},
    {GL_CLIP_DISTANCE2, "GL_CLIP_DISTANCE2"},
    {GL_CLIP_DISTANCE3, "GL_CLIP_DISTANCE3"},
    {GL_CLIP_DISTANCE4, "GL_CLIP_DISTANCE4"},
    {GL_CLIP_DISTANCE5, "GL_CLIP_DISTANCE5"},
    {GL_CLIP_DISTANCE6, "GL_CLIP_DISTANCE6"},
    {GL_CLIP_DISTANCE7, "GL_CLIP_DISTANCE7"},
};

// Switches a fresh context has on.
const Capability kMustBeOn[] = {
    {GL_MULTISAMPLE, "GL_MULTISAMPLE"},
    {GL_DITHER, "GL_DITHER"},
};

// Integer state with its default: pixel store, stencil, and the draw modes with a value.
struct Value {
    // want is compared exactly with what glGetIntegerv returns.
    GLenum pname;
    const char* name;
    GLint want;
    // When set, reports print both values through enumName, so GL_ALWAYS shows by name rather than
    // as a decimal number.
    bool isEnum = false; // shown by its GL name
};
// Restore sets each of these back with its own call, for instance glStencilFuncSeparate for the
// stencil function, reference and value mask together.
const Value kValues[] = {
    {GL_PACK_ALIGNMENT, "GL_PACK_ALIGNMENT", 4},
    {GL_UNPACK_ALIGNMENT, "GL_UNPACK_ALIGNMENT", 4},
    {GL_PACK_ROW_LENGTH, "GL_PACK_ROW_LENGTH", 0},
    {GL_UNPACK_ROW_LENGTH, "GL_UNPACK_ROW_LENGTH", 0},
    {GL_PACK_SKIP_ROWS, "GL_PACK_SKIP_ROWS", 0},
    {GL_UNPACK_SKIP_ROWS, "GL_UNPACK_SKIP_ROWS", 0},
    {GL_PACK_SKIP_PIXELS, "GL_PACK_SKIP_PIXELS", 0},
    {GL_UNPACK_SKIP_PIXELS, "GL_UNPACK_SKIP_PIXELS", 0},
    {GL_PACK_IMAGE_HEIGHT, "GL_PACK_IMAGE_HEIGHT", 0},
    {GL_UNPACK_IMAGE_HEIGHT, "GL_UNPACK_IMAGE_HEIGHT", 0},
    {GL_PACK_SKIP_IMAGES, "GL_PACK_SKIP_IMAGES", 0},
    {GL_UNPACK_SKIP_IMAGES, "GL_UNPACK_SKIP_IMAGES", 0},
    {GL_PACK_SWAP_BYTES, "GL_PACK_SWAP_BYTES", 0},
    {GL_UNPACK_SWAP_BYTES, "GL_UNPACK_SWAP_BYTES", 0},
    {GL_PACK_LSB_FIRST, "GL_PACK_LSB_FIRST", 0},
    {GL_UNPACK_LSB_FIRST, "GL_UNPACK_LSB_FIRST", 0},
    {GL_STENCIL_FUNC, "GL_STENCIL_FUNC", GL_ALWAYS, true},
    {GL_STENCIL_BACK_FUNC, "GL_STENCIL_BACK_FUNC", GL_ALWAYS, true},
    {GL_STENCIL_REF, "GL_STENCIL_REF", 0},
    {GL_STENCIL_BACK_REF, "GL_STENCIL_BACK_REF", 0},
    {GL_STENCIL_FAIL, "GL_STENCIL_FAIL", GL_KEEP, true},
    {GL_STENCIL_BACK_FAIL, "GL_STENCIL_BACK_FAIL", GL_KEEP, true},
    {GL_STENCIL_PASS_DEPTH_FAIL, "GL_STENCIL_PASS_DEPTH_FAIL", GL_KEEP, true},
    {GL_STENCIL_BACK_PASS_DEPTH_FAIL, "GL_STENCIL_BACK_PASS_DEPTH_FAIL", GL_KEEP, true},
    {GL_STENCIL_PASS_DEPTH_PASS, "GL_STENCIL_PASS_DEPTH_PASS", GL_KEEP, true},
    {GL_STENCIL_BACK_PASS_DEPTH_PASS, "GL_STENCIL_BACK_PASS_DEPTH_PASS", GL_KEEP, true},
    {GL_CULL_FACE_MODE, "GL_CULL_FACE_MODE", GL_BACK, true},
    {GL_PROVOKING_VERTEX, "GL_PROVOKING_VERTEX", GL_LAST_VERTEX_CONVENTION, true},
    {GL_LOGIC_OP_MODE, "GL_LOGIC_OP_MODE", GL_COPY, true},
    {GL_PRIMITIVE_RESTART_INDEX, "GL_PRIMITIVE_RESTART_INDEX", 0},
    {GL_CLAMP_READ_COLOR, "GL_CLAMP_READ_COLOR", GL_FIXED_ONLY, true},
    {GL_TRANSFORM_FEEDBACK_BINDING, "GL_TRANSFORM_FEEDBACK_BINDING", 0},
};

// Masks whose default is every bit set; drivers read them back as -1, clamped to INT_MAX or
// cut to the 8 stencil bits a framebuffer can have, so only those 8 are compared.
const Value kFullMasks[] = {
    {GL_STENCIL_VALUE_MASK, "GL_STENCIL_VALUE_MASK", -1},
    {GL_STENCIL_BACK_VALUE_MASK, "GL_STENCIL_BACK_VALUE_MASK", -1},
    {GL_STENCIL_WRITEMASK, "GL_STENCIL_WRITEMASK", -1},
    {GL_STENCIL_BACK_WRITEMASK, "GL_STENCIL_BACK_WRITEMASK", -1},
};

// Only the first count entries of want are compared; the rest are unused.
struct FloatValue {
    GLenum pname;
    const char* name;
    int count;
    float want[4];
};
// For example GL_DEPTH_RANGE compares two floats with {0, 1}, and GL_BLEND_COLOR compares four
// with zeros.
const FloatValue kFloats[] = {
    {GL_POLYGON_OFFSET_FACTOR, "GL_POLYGON_OFFSET_FACTOR", 1, {0}},
    {GL_POLYGON_OFFSET_UNITS, "GL_POLYGON_OFFSET_UNITS", 1, {0}},
    {GL_SAMPLE_COVERAGE_VALUE, "GL_SAMPLE_COVERAGE_VALUE", 1, {1}},
    {GL_LINE_WIDTH, "GL_LINE_WIDTH", 1, {1}},
    {GL_POINT_SIZE, "GL_POINT_SIZE", 1, {1}},
    {GL_BLEND_COLOR, "GL_BLEND_COLOR", 4, {0, 0, 0, 0}},
    {GL_DEPTH_RANGE, "GL_DEPTH_RANGE", 2, {0, 1}},
};

// v starts at 0, and a query GL rejects leaves its output untouched, so such a query reads as 0.
GLint getInt(GLenum pname) {
    GLint v = 0;
    glGetIntegerv(pname, &v);
    return v;
}

// %g keeps reports short: 1.0 prints as "1" and 0.5 as "0.5".
std::string number(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", double(v));
    return buf;
}

// Covers the enums these checks expect or commonly find. Anything else falls through to a texture
// unit name or to plain decimal.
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
    case GL_KEEP:
        return "GL_KEEP";
    case GL_ALWAYS:
        return "GL_ALWAYS";
    case GL_NEVER:
        return "GL_NEVER";
    case GL_EQUAL:
        return "GL_EQUAL";
    case GL_NOTEQUAL:
        return "GL_NOTEQUAL";
    case GL_REPLACE:
        return "GL_REPLACE";
    case GL_INCR:
        return "GL_INCR";
    case GL_BACK:
        return "GL_BACK";
    case GL_FRONT:
        return "GL_FRONT";
    case GL_FIXED_ONLY:
        return "GL_FIXED_ONLY";
    case GL_COPY:
        return "GL_COPY";
    case GL_COLOR_ATTACHMENT0:
        return "GL_COLOR_ATTACHMENT0";
    default:
        break;
    }
    // Texture units above 0 get their own name: GL_TEXTURE0 + 5 prints as "GL_TEXTURE5". The bound
    // of 192 matches the cap in textureUnits.
    if (v > GL_TEXTURE0 && v < GL_TEXTURE0 + 192)
        return "GL_TEXTURE" + std::to_string(v - GL_TEXTURE0);
    return std::to_string(v);
}

// Collects one line per departure. number and named differ only in how they print the two values.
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

// Every unit up to the cap is visited by both Check and Restore, so this cap bounds how far each
// of them reaches.
GLint textureUnits() {
    // Units beyond what a 4.1 host would ever hand out only slow the check down.
    return std::min(getInt(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS), 192);
}

} // namespace

// Returns one line per item that differs from the host's contract, and an empty list when all
// match. It switches the active texture unit while scanning and puts it back before returning.
std::vector<std::string> CheckStateContract(const HostTarget& target) {
    Report r;
    r.number("GL_CURRENT_PROGRAM", getInt(GL_CURRENT_PROGRAM), 0);
    // Read before the loop below, which changes the active unit, so the value reported is the
    // plugin's.
    const GLint active = getInt(GL_ACTIVE_TEXTURE);
    r.named("GL_ACTIVE_TEXTURE", active, GL_TEXTURE0);

    const GLint units = textureUnits();
    for (GLint unit = 0; unit < units; ++unit) {
        // Bindings are per unit, so each unit is made active in turn to read them.
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        const std::string on = " on unit " + std::to_string(unit);
        for (const auto& t : kTextureTargets)
            r.number(std::string(t.name) + on, getInt(t.binding), 0);
        // A sampler object overrides the host texture's own filtering (mip-less host
        // textures sample black under a mipmapping sampler).
        r.number("GL_SAMPLER_BINDING" + on, getInt(GL_SAMPLER_BINDING), 0);
    }
    glActiveTexture(GLenum(active));

    r.number("GL_VERTEX_ARRAY_BINDING", getInt(GL_VERTEX_ARRAY_BINDING), 0);
    // With vertex array 0 bound this reads the default object's element buffer.
    r.number("GL_ELEMENT_ARRAY_BUFFER_BINDING", getInt(GL_ELEMENT_ARRAY_BUFFER_BINDING), 0);
    for (const auto& b : kBufferBindings) r.number(b.name, getInt(b.binding), 0);

    // Starts at GL_FILL, so a query that returns nothing does not report a departure. Only the
    // first value is compared.
    GLint polygonMode[2] = {GL_FILL, GL_FILL};
    glGetIntegerv(GL_POLYGON_MODE, polygonMode);
    r.named("GL_POLYGON_MODE", polygonMode[0], GL_FILL);
    r.named("GL_FRONT_FACE", getInt(GL_FRONT_FACE), GL_CCW);
    for (const auto& c : kMustBeOff)
        if (glIsEnabled(c.cap))
            r.lines.push_back(std::string(c.name) + " is enabled (expected disabled)");
    for (const auto& c : kMustBeOn)
        if (!glIsEnabled(c.cap))
            r.lines.push_back(std::string(c.name) + " is disabled (expected enabled)");
    for (const auto& v : kValues) {
        if (v.isEnum)
            r.named(v.name, getInt(v.pname), v.want);
        else
            r.number(v.name, getInt(v.pname), v.want);
    }
    // Only the low 8 bits count. Readings of -1, INT_MAX and 255 all pass, while 0xF0 (240) is
    // reported.
    for (const auto& v : kFullMasks) {
        const GLint got = getInt(v.pname);
        if ((got & 0xFF) != 0xFF)
            r.lines.push_back(std::string(v.name) + " is " + std::to_string(got) +
                              " (expected all bits set)");
    }
    // Word 0 holds the first 32 samples' bits; again only its low 8 bits are compared.
    GLint sampleMask = -1;
    glGetIntegeri_v(GL_SAMPLE_MASK_VALUE, 0, &sampleMask);
    if ((sampleMask & 0xFF) != 0xFF)
        r.lines.push_back("GL_SAMPLE_MASK_VALUE is " + std::to_string(sampleMask) +
                          " (expected all bits set)");
    GLboolean invert = GL_FALSE;
    glGetBooleanv(GL_SAMPLE_COVERAGE_INVERT, &invert);
    if (invert) r.lines.push_back("GL_SAMPLE_COVERAGE_INVERT is true (expected false)");
    for (const auto& f : kFloats) {
        float got[4] = {};
        glGetFloatv(f.pname, got);
        // Exact comparison: a line width of 1.0001 is reported.
        if (!std::equal(got, got + f.count, f.want)) {
            auto text = [&](const float* v) {
                std::string t;
                for (int i = 0; i < f.count; ++i) t += (i ? ", " : "") + number(v[i]);
                return t;
            };
            r.lines.push_back(std::string(f.name) + " is " + text(got) + " (expected " +
                              text(f.want) + ")");
        }
    }

    float clear[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    // The expected clear colour is the host target's rather than a fixed default, and process sets
    // it back after its own clear.
    if (!std::equal(clear, clear + 4, target.clearColour))
        r.lines.push_back("GL_COLOR_CLEAR_VALUE is " + number(clear[0]) + ", " + number(clear[1]) +
                          ", " + number(clear[2]) + ", " + number(clear[3]) + " (expected " +
                          number(target.clearColour[0]) + ", " + number(target.clearColour[1]) +
                          ", " + number(target.clearColour[2]) + ", " +
                          number(target.clearColour[3]) + ")");

    // Blending's defaults: add, with source factor one and destination factor zero, which leaves
    // what is drawn unchanged.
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

    // Both bindings must be the host's framebuffer; with a host target of 0 the default
    // framebuffer is expected.
    r.number("GL_DRAW_FRAMEBUFFER_BINDING", getInt(GL_DRAW_FRAMEBUFFER_BINDING), GLint(target.fbo));
    r.number("GL_READ_FRAMEBUFFER_BINDING", getInt(GL_READ_FRAMEBUFFER_BINDING), GLint(target.fbo));
    // Read only while the host framebuffer is bound, since the query reports the draw buffer of
    // whatever framebuffer is bound.
    if (target.fbo && GLuint(getInt(GL_DRAW_FRAMEBUFFER_BINDING)) == target.fbo)
        r.named("GL_DRAW_BUFFER0 of the host framebuffer", getInt(GL_DRAW_BUFFER0),
                GL_COLOR_ATTACHMENT0);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    // Reported as, for example, "GL_VIEWPORT is 0,0 320x240 (expected 0,0 640x480)".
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

// Sets back every item CheckStateContract reads, whether it departed or not, and then discards any
// GL errors these calls raised.
void RestoreStateContract(const HostTarget& target) {
    glUseProgram(0);
    const GLint units = textureUnits();
    // Units are walked from the top down, so the loop ends with GL_TEXTURE0 active, which is the
    // contract's value.
    for (GLint unit = units - 1; unit >= 0; --unit) {
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        for (const auto& t : kTextureTargets) glBindTexture(t.target, 0);
        // glBindSampler takes the unit's index, not a GL_TEXTUREn enum.
        glBindSampler(GLuint(unit), 0);
    }
    // Vertex array 0 goes first, so the element buffer binding below clears the default object's,
    // the one Check reads.
    glBindVertexArray(0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    for (const auto& b : kBufferBindings) glBindBuffer(b.target, 0);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glFrontFace(GL_CCW);
    for (const auto& c : kMustBeOff) glDisable(c.cap);
    for (const auto& c : kMustBeOn) glEnable(c.cap);
    glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, 0);
    for (GLenum p :
         {GL_PACK_ROW_LENGTH, GL_UNPACK_ROW_LENGTH, GL_PACK_SKIP_ROWS, GL_UNPACK_SKIP_ROWS,
          GL_PACK_SKIP_PIXELS, GL_UNPACK_SKIP_PIXELS, GL_PACK_IMAGE_HEIGHT, GL_UNPACK_IMAGE_HEIGHT,
          GL_PACK_SKIP_IMAGES, GL_UNPACK_SKIP_IMAGES, GL_PACK_SWAP_BYTES, GL_UNPACK_SWAP_BYTES,
          GL_PACK_LSB_FIRST, GL_UNPACK_LSB_FIRST})
        glPixelStorei(p, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // ~0u sets every mask bit, which satisfies the 8-bit check in CheckStateContract.
    glStencilFuncSeparate(GL_FRONT_AND_BACK, GL_ALWAYS, 0, ~0u);
    glStencilOpSeparate(GL_FRONT_AND_BACK, GL_KEEP, GL_KEEP, GL_KEEP);
    glStencilMaskSeparate(GL_FRONT_AND_BACK, ~0u);
    glCullFace(GL_BACK);
    glProvokingVertex(GL_LAST_VERTEX_CONVENTION);
    glLogicOp(GL_COPY);
    glPrimitiveRestartIndex(0);
    glClampColor(GL_CLAMP_READ_COLOR, GL_FIXED_ONLY);
    glSampleMaski(0, ~0u);
    glSampleCoverage(1, GL_FALSE);
    glPolygonOffset(0, 0);
    glLineWidth(1);
    glPointSize(1);
    glBlendColor(0, 0, 0, 0);
    glClearColor(target.clearColour[0], target.clearColour[1], target.clearColour[2],
                 target.clearColour[3]);
    glDepthRange(0, 1);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_ONE, GL_ZERO);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Binds both draw and read framebuffers to the host's, which is what Check expects of each.
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    // Only for a framebuffer object: GL rejects GL_COLOR_ATTACHMENT0 as a draw buffer of the
    // default framebuffer.
    if (target.fbo) {
        const GLenum attachment = GL_COLOR_ATTACHMENT0;
        glDrawBuffers(1, &attachment);
    }
    glViewport(target.viewport[0], target.viewport[1], target.viewport[2], target.viewport[3]);
    // Errors from the restore are drained here, so they are not charged to the plugin's next call.
    while (glGetError() != GL_NO_ERROR) {
    }
}

// Builds objects a host might have bound when it calls the plugin: a linked program, a vertex
// array owning an element buffer, an array buffer, and 1×1 grey textures. None of them is a
// default, so a plugin that resets to defaults shows up.
EntryState MakeEntryState() {
    EntryState e;
    const char* vs = "#version 410 core\nvoid main() { gl_Position = vec4(0.0); }\n";
    const char* fs = "#version 410 core\nout vec4 c;\nvoid main() { c = vec4(0.0); }\n";
    GLuint shaders[2] = {glCreateShader(GL_VERTEX_SHADER), glCreateShader(GL_FRAGMENT_SHADER)};
    e.program = glCreateProgram();
    for (int i = 0; i < 2; ++i) {
        glShaderSource(shaders[i], 1, i ? &fs : &vs, nullptr);
        glCompileShader(shaders[i]);
        glAttachShader(e.program, shaders[i]);
    }
    glLinkProgram(e.program);
    for (GLuint sh : shaders) glDeleteShader(sh);
    glGenVertexArrays(1, &e.vertexArray);
    glGenBuffers(1, &e.arrayBuffer);
    glGenBuffers(1, &e.elementBuffer);
    glBindVertexArray(e.vertexArray);
    // Bound while the vertex array is bound, so the element buffer becomes part of that vertex
    // array; unbinding the array afterwards keeps it there.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, e.elementBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, 6 * sizeof(GLushort), nullptr, GL_STATIC_DRAW);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, e.arrayBuffer);
    glBufferData(GL_ARRAY_BUFFER, 64, nullptr, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Only units 0, 1 and 3 get a texture here, leaving unit 2 without one.
    for (int unit : {0, 1, 3}) {
        glGenTextures(1, &e.textures[unit]);
        glBindTexture(GL_TEXTURE_2D, e.textures[unit]);
        const unsigned char grey[4] = {128, 128, 128, 255};
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, grey);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    // Errors raised while building are cleared, so the first check after a call does not report
    // them.
    while (glGetError() != GL_NO_ERROR) {
    }
    return e;
}

// Deletes every object MakeEntryState made, then resets e to a freshly made EntryState.
void ReleaseEntryState(EntryState& e) {
    glDeleteProgram(e.program);
    glDeleteVertexArrays(1, &e.vertexArray);
    glDeleteBuffers(1, &e.arrayBuffer);
    glDeleteBuffers(1, &e.elementBuffer);
    glDeleteTextures(EntryState::kUnits, e.textures);
    e = EntryState{};
}

// Makes the entry state current before a plugin call. CheckEntryState then tells whether the
// plugin put each item back.
void ApplyEntryState(const EntryState& e, const HostTarget& target) {
    glUseProgram(e.program);
    glBindVertexArray(e.vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, e.arrayBuffer);
    // Textures are bound from the highest unit down to 0; the active unit the host chose is then
    // selected explicitly.
    for (int unit = EntryState::kUnits - 1; unit >= 0; --unit) {
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_2D, e.textures[unit]);
    }
    glActiveTexture(e.activeUnit);
    // On, with factors and a box that change nothing the host draws.
    glEnable(GL_BLEND);
    glEnable(GL_SCISSOR_TEST);
    glScissor(target.viewport[0], target.viewport[1], target.viewport[2], target.viewport[3]);
    // Alignment 1 differs from the contract's 4, so a plugin that resets to 4 rather than
    // restoring is caught at the alignment check below.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    glViewport(target.viewport[0], target.viewport[1], target.viewport[2], target.viewport[3]);
}

// Reports each entry-state item the plugin did not put back. A value of 0, GL_TEXTURE0 or an
// alignment of 4 reads as a reset to the default rather than a stray value.
std::vector<std::string> CheckEntryState(const EntryState& e, const HostTarget& target) {
    std::vector<std::string> lines;
    // With program 7 expected and 0 found, the line reads "GL_CURRENT_PROGRAM is 0 (reset instead
    // of restoring the host's 7)".
    auto binding = [&](const std::string& what, GLint got, GLuint want) {
        if (got == GLint(want)) return;
        lines.push_back(
            what + " is " + std::to_string(got) +
            (got == 0 ? " (reset instead of restoring the host's " + std::to_string(want) + ")"
                      : " (expected the host's " + std::to_string(want) + ")"));
    };
    binding("GL_CURRENT_PROGRAM", getInt(GL_CURRENT_PROGRAM), e.program);
    binding("GL_VERTEX_ARRAY_BINDING", getInt(GL_VERTEX_ARRAY_BINDING), e.vertexArray);
    // Vertex-array state: read with the host's vertex array bound, as the host will use it.
    if (GLuint(getInt(GL_VERTEX_ARRAY_BINDING)) == e.vertexArray)
        binding("GL_ELEMENT_ARRAY_BUFFER_BINDING of the host's vertex array",
                getInt(GL_ELEMENT_ARRAY_BUFFER_BINDING), e.elementBuffer);
    binding("GL_ARRAY_BUFFER_BINDING", getInt(GL_ARRAY_BUFFER_BINDING), e.arrayBuffer);
    const GLint active = getInt(GL_ACTIVE_TEXTURE);
    if (active != GLint(e.activeUnit))
        lines.push_back("GL_ACTIVE_TEXTURE is " + enumName(active) +
                        (active == GL_TEXTURE0 ? " (reset instead of restoring the host's "
                                               : " (expected the host's ") +
                        enumName(GLint(e.activeUnit)) + ")");
    // Four units past the host's are also read and must still hold 0, which catches textures a
    // plugin left bound beyond them.
    for (int unit = 0; unit < EntryState::kUnits + 4; ++unit) {
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        binding("GL_TEXTURE_BINDING_2D on unit " + std::to_string(unit),
                getInt(GL_TEXTURE_BINDING_2D), unit < EntryState::kUnits ? e.textures[unit] : 0);
    }
    // The plugin's active unit is restored after the scan, so the check itself does not alter what
    // the next call sees.
    glActiveTexture(GLenum(active));
    if (!glIsEnabled(GL_BLEND))
        lines.push_back("GL_BLEND is disabled (reset instead of restoring the host's enabled)");
    if (!glIsEnabled(GL_SCISSOR_TEST))
        lines.push_back(
            "GL_SCISSOR_TEST is disabled (reset instead of restoring the host's enabled)");
    // ApplyEntryState set both alignments to 1, so 1 is expected here rather than the contract's
    // 4.
    for (const auto& v : {Value{GL_PACK_ALIGNMENT, "GL_PACK_ALIGNMENT", 1},
                          Value{GL_UNPACK_ALIGNMENT, "GL_UNPACK_ALIGNMENT", 1}}) {
        const GLint got = getInt(v.pname);
        if (got != v.want)
            lines.push_back(std::string(v.name) + " is " + std::to_string(got) +
                            (got == 4 ? " (reset instead of restoring the host's 1)"
                                      : " (expected the host's 1)"));
    }
    // The host's framebuffer was bound by ApplyEntryState, and both bindings must still name it.
    binding("GL_DRAW_FRAMEBUFFER_BINDING", getInt(GL_DRAW_FRAMEBUFFER_BINDING), target.fbo);
    binding("GL_READ_FRAMEBUFFER_BINDING", getInt(GL_READ_FRAMEBUFFER_BINDING), target.fbo);
    return lines;
}

// Names the five error codes a core context raises through glGetError; any other value prints with
// its number.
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
