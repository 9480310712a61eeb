// OpenGL 4.1 core entry points, loaded at run time.
//
// Include this instead of any system GL header. Every GL function the project calls is a
// pointer in the table below, filled once per process by fxgl::Load() with the current
// context's loader: wglGetProcAddress plus opengl32 on Windows, eglGetProcAddress or
// glXGetProcAddress on Linux (whichever owns the current context), the OpenGL framework's
// own exports on macOS. Nothing here links against GL at build time on Linux or macOS.
#pragma once

#ifdef _WIN32
#include "ffgl/Windows.h"
#endif
#include <GL/glcorearb.h>

// X(PFN type, name) for every function the project calls.
#define FXGL_FUNCTIONS(X)                                                                          \
    X(PFNGLGETERRORPROC, glGetError)                                                               \
    X(PFNGLGETINTEGERVPROC, glGetIntegerv)                                                         \
    X(PFNGLGETINTEGERI_VPROC, glGetIntegeri_v)                                                     \
    X(PFNGLGETFLOATVPROC, glGetFloatv)                                                             \
    X(PFNGLGETBOOLEANVPROC, glGetBooleanv)                                                         \
    X(PFNGLGETBOOLEANI_VPROC, glGetBooleani_v)                                                     \
    X(PFNGLGETSTRINGPROC, glGetString)                                                             \
    X(PFNGLGETSTRINGIPROC, glGetStringi)                                                           \
    X(PFNGLISENABLEDPROC, glIsEnabled)                                                             \
    X(PFNGLENABLEPROC, glEnable)                                                                   \
    X(PFNGLDISABLEPROC, glDisable)                                                                 \
    X(PFNGLVIEWPORTPROC, glViewport)                                                               \
    X(PFNGLSCISSORPROC, glScissor)                                                                 \
    X(PFNGLCLEARPROC, glClear)                                                                     \
    X(PFNGLCLEARCOLORPROC, glClearColor)                                                           \
    X(PFNGLCLEARBUFFERFVPROC, glClearBufferfv)                                                     \
    X(PFNGLCLEARBUFFERUIVPROC, glClearBufferuiv)                                                   \
    X(PFNGLFINISHPROC, glFinish)                                                                   \
    X(PFNGLFLUSHPROC, glFlush)                                                                     \
    X(PFNGLPIXELSTOREIPROC, glPixelStorei)                                                         \
    X(PFNGLREADPIXELSPROC, glReadPixels)                                                           \
    X(PFNGLPOLYGONMODEPROC, glPolygonMode)                                                         \
    X(PFNGLCULLFACEPROC, glCullFace)                                                               \
    X(PFNGLFRONTFACEPROC, glFrontFace)                                                             \
    X(PFNGLBLENDFUNCPROC, glBlendFunc)                                                             \
    X(PFNGLBLENDFUNCSEPARATEPROC, glBlendFuncSeparate)                                             \
    X(PFNGLBLENDEQUATIONPROC, glBlendEquation)                                                     \
    X(PFNGLBLENDEQUATIONSEPARATEPROC, glBlendEquationSeparate)                                     \
    X(PFNGLDEPTHFUNCPROC, glDepthFunc)                                                             \
    X(PFNGLDEPTHMASKPROC, glDepthMask)                                                             \
    X(PFNGLCOLORMASKPROC, glColorMask)                                                             \
    X(PFNGLGENTEXTURESPROC, glGenTextures)                                                         \
    X(PFNGLDELETETEXTURESPROC, glDeleteTextures)                                                   \
    X(PFNGLISTEXTUREPROC, glIsTexture)                                                             \
    X(PFNGLBINDTEXTUREPROC, glBindTexture)                                                         \
    X(PFNGLACTIVETEXTUREPROC, glActiveTexture)                                                     \
    X(PFNGLTEXIMAGE2DPROC, glTexImage2D)                                                           \
    X(PFNGLTEXSUBIMAGE2DPROC, glTexSubImage2D)                                                     \
    X(PFNGLTEXPARAMETERIPROC, glTexParameteri)                                                     \
    X(PFNGLGETTEXIMAGEPROC, glGetTexImage)                                                         \
    X(PFNGLGETTEXLEVELPARAMETERIVPROC, glGetTexLevelParameteriv)                                   \
    X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)                                                 \
    X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)                                           \
    X(PFNGLISFRAMEBUFFERPROC, glIsFramebuffer)                                                     \
    X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                                                 \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)                                       \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus)                                   \
    X(PFNGLDRAWBUFFERSPROC, glDrawBuffers)                                                         \
    X(PFNGLBLITFRAMEBUFFERPROC, glBlitFramebuffer)                                                 \
    X(PFNGLGENRENDERBUFFERSPROC, glGenRenderbuffers)                                               \
    X(PFNGLISRENDERBUFFERPROC, glIsRenderbuffer)                                                   \
    X(PFNGLISSAMPLERPROC, glIsSampler)                                                             \
    X(PFNGLBINDSAMPLERPROC, glBindSampler)                                                         \
    X(PFNGLGENSAMPLERSPROC, glGenSamplers)                                                         \
    X(PFNGLDELETESAMPLERSPROC, glDeleteSamplers)                                                   \
    X(PFNGLSTENCILFUNCSEPARATEPROC, glStencilFuncSeparate)                                         \
    X(PFNGLSTENCILOPSEPARATEPROC, glStencilOpSeparate)                                             \
    X(PFNGLSTENCILMASKSEPARATEPROC, glStencilMaskSeparate)                                         \
    X(PFNGLSAMPLECOVERAGEPROC, glSampleCoverage)                                                   \
    X(PFNGLSAMPLEMASKIPROC, glSampleMaski)                                                         \
    X(PFNGLPOLYGONOFFSETPROC, glPolygonOffset)                                                     \
    X(PFNGLPRIMITIVERESTARTINDEXPROC, glPrimitiveRestartIndex)                                     \
    X(PFNGLLINEWIDTHPROC, glLineWidth)                                                             \
    X(PFNGLPOINTSIZEPROC, glPointSize)                                                             \
    X(PFNGLBLENDCOLORPROC, glBlendColor)                                                           \
    X(PFNGLDEPTHRANGEPROC, glDepthRange)                                                           \
    X(PFNGLBINDTRANSFORMFEEDBACKPROC, glBindTransformFeedback)                                     \
    X(PFNGLBINDBUFFERBASEPROC, glBindBufferBase)                                                   \
    X(PFNGLPROVOKINGVERTEXPROC, glProvokingVertex)                                                 \
    X(PFNGLLOGICOPPROC, glLogicOp)                                                                 \
    X(PFNGLCLAMPCOLORPROC, glClampColor)                                                           \
    X(PFNGLDELETERENDERBUFFERSPROC, glDeleteRenderbuffers)                                         \
    X(PFNGLBINDRENDERBUFFERPROC, glBindRenderbuffer)                                               \
    X(PFNGLRENDERBUFFERSTORAGEPROC, glRenderbufferStorage)                                         \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, glFramebufferRenderbuffer)                                 \
    X(PFNGLCREATESHADERPROC, glCreateShader)                                                       \
    X(PFNGLSHADERSOURCEPROC, glShaderSource)                                                       \
    X(PFNGLCOMPILESHADERPROC, glCompileShader)                                                     \
    X(PFNGLGETSHADERIVPROC, glGetShaderiv)                                                         \
    X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                                               \
    X(PFNGLDELETESHADERPROC, glDeleteShader)                                                       \
    X(PFNGLISSHADERPROC, glIsShader)                                                               \
    X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                                                     \
    X(PFNGLATTACHSHADERPROC, glAttachShader)                                                       \
    X(PFNGLDETACHSHADERPROC, glDetachShader)                                                       \
    X(PFNGLGETATTACHEDSHADERSPROC, glGetAttachedShaders)                                           \
    X(PFNGLBINDATTRIBLOCATIONPROC, glBindAttribLocation)                                           \
    X(PFNGLLINKPROGRAMPROC, glLinkProgram)                                                         \
    X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                                                       \
    X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)                                             \
    X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)                                                     \
    X(PFNGLISPROGRAMPROC, glIsProgram)                                                             \
    X(PFNGLUSEPROGRAMPROC, glUseProgram)                                                           \
    X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)                                           \
    X(PFNGLUNIFORM1IPROC, glUniform1i)                                                             \
    X(PFNGLUNIFORM1FPROC, glUniform1f)                                                             \
    X(PFNGLUNIFORM2FPROC, glUniform2f)                                                             \
    X(PFNGLUNIFORM2IPROC, glUniform2i)                                                             \
    X(PFNGLUNIFORM3FPROC, glUniform3f)                                                             \
    X(PFNGLUNIFORM4FPROC, glUniform4f)                                                             \
    X(PFNGLUNIFORM4FVPROC, glUniform4fv)                                                           \
    X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)                                                 \
    X(PFNGLDELETEVERTEXARRAYSPROC, glDeleteVertexArrays)                                           \
    X(PFNGLISVERTEXARRAYPROC, glIsVertexArray)                                                     \
    X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                                                 \
    X(PFNGLGENBUFFERSPROC, glGenBuffers)                                                           \
    X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers)                                                     \
    X(PFNGLISBUFFERPROC, glIsBuffer)                                                               \
    X(PFNGLBINDBUFFERPROC, glBindBuffer)                                                           \
    X(PFNGLBUFFERDATAPROC, glBufferData)                                                           \
    X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)                                         \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)                                 \
    X(PFNGLDRAWARRAYSPROC, glDrawArrays)                                                           \
    X(PFNGLDRAWARRAYSINSTANCEDPROC, glDrawArraysInstanced)                                         \
    X(PFNGLGENQUERIESPROC, glGenQueries)                                                           \
    X(PFNGLDELETEQUERIESPROC, glDeleteQueries)                                                     \
    X(PFNGLISQUERYPROC, glIsQuery)                                                                 \
    X(PFNGLGETQUERYIVPROC, glGetQueryiv)                                                           \
    X(PFNGLBEGINQUERYPROC, glBeginQuery)                                                           \
    X(PFNGLENDQUERYPROC, glEndQuery)                                                               \
    X(PFNGLQUERYCOUNTERPROC, glQueryCounter)                                                       \
    X(PFNGLGETQUERYOBJECTIVPROC, glGetQueryObjectiv)                                               \
    X(PFNGLGETQUERYOBJECTUI64VPROC, glGetQueryObjectui64v)

// The X-macro expands each FXGL_FUNCTIONS entry into an extern pointer declaration matching the
// definition in GL.cpp. One entry added to FXGL_FUNCTIONS gets its declaration here, its
// definition, and its lookup in Load. Call sites can use the familiar name only after a matching
// #define is added to the alias list below.
#define FXGL_DECLARE(type, name) extern type fxgl_##name;
// The pointers are global and shared by all threads and all contexts in the process, filled once
// by whichever context was current at the first Load.
FXGL_FUNCTIONS(FXGL_DECLARE)
#undef FXGL_DECLARE

// Call sites keep the familiar names.
#define glGetError fxgl_glGetError
#define glGetIntegerv fxgl_glGetIntegerv
#define glGetIntegeri_v fxgl_glGetIntegeri_v
#define glGetFloatv fxgl_glGetFloatv
#define glGetBooleanv fxgl_glGetBooleanv
#define glGetBooleani_v fxgl_glGetBooleani_v
#define glGetString fxgl_glGetString
#define glGetStringi fxgl_glGetStringi
#define glIsEnabled fxgl_glIsEnabled
#define glEnable fxgl_glEnable
#define glDisable fxgl_glDisable
#define glViewport fxgl_glViewport
#define glScissor fxgl_glScissor
#define glClear fxgl_glClear
#define glClearColor fxgl_glClearColor
#define glClearBufferfv fxgl_glClearBufferfv
#define glClearBufferuiv fxgl_glClearBufferuiv
#define glFinish fxgl_glFinish
#define glFlush fxgl_glFlush
#define glPixelStorei fxgl_glPixelStorei
#define glReadPixels fxgl_glReadPixels
#define glPolygonMode fxgl_glPolygonMode
#define glCullFace fxgl_glCullFace
#define glFrontFace fxgl_glFrontFace
#define glBlendFunc fxgl_glBlendFunc
#define glBlendFuncSeparate fxgl_glBlendFuncSeparate
#define glBlendEquation fxgl_glBlendEquation
#define glBlendEquationSeparate fxgl_glBlendEquationSeparate
#define glDepthFunc fxgl_glDepthFunc
#define glDepthMask fxgl_glDepthMask
#define glColorMask fxgl_glColorMask
#define glGenTextures fxgl_glGenTextures
#define glDeleteTextures fxgl_glDeleteTextures
#define glIsTexture fxgl_glIsTexture
#define glBindTexture fxgl_glBindTexture
#define glActiveTexture fxgl_glActiveTexture
#define glTexImage2D fxgl_glTexImage2D
#define glTexSubImage2D fxgl_glTexSubImage2D
#define glTexParameteri fxgl_glTexParameteri
#define glGetTexImage fxgl_glGetTexImage
#define glGetTexLevelParameteriv fxgl_glGetTexLevelParameteriv
#define glGenFramebuffers fxgl_glGenFramebuffers
#define glDeleteFramebuffers fxgl_glDeleteFramebuffers
#define glIsFramebuffer fxgl_glIsFramebuffer
#define glBindFramebuffer fxgl_glBindFramebuffer
#define glFramebufferTexture2D fxgl_glFramebufferTexture2D
#define glDrawBuffers fxgl_glDrawBuffers
#define glCheckFramebufferStatus fxgl_glCheckFramebufferStatus
#define glBlitFramebuffer fxgl_glBlitFramebuffer
#define glGenRenderbuffers fxgl_glGenRenderbuffers
#define glIsRenderbuffer fxgl_glIsRenderbuffer
#define glIsSampler fxgl_glIsSampler
#define glBindSampler fxgl_glBindSampler
#define glGenSamplers fxgl_glGenSamplers
#define glDeleteSamplers fxgl_glDeleteSamplers
#define glStencilFuncSeparate fxgl_glStencilFuncSeparate
#define glStencilOpSeparate fxgl_glStencilOpSeparate
#define glStencilMaskSeparate fxgl_glStencilMaskSeparate
#define glSampleCoverage fxgl_glSampleCoverage
#define glSampleMaski fxgl_glSampleMaski
#define glPolygonOffset fxgl_glPolygonOffset
#define glPrimitiveRestartIndex fxgl_glPrimitiveRestartIndex
#define glLineWidth fxgl_glLineWidth
#define glPointSize fxgl_glPointSize
#define glBlendColor fxgl_glBlendColor
#define glDepthRange fxgl_glDepthRange
#define glBindTransformFeedback fxgl_glBindTransformFeedback
#define glBindBufferBase fxgl_glBindBufferBase
#define glProvokingVertex fxgl_glProvokingVertex
#define glLogicOp fxgl_glLogicOp
#define glClampColor fxgl_glClampColor
#define glDeleteRenderbuffers fxgl_glDeleteRenderbuffers
#define glBindRenderbuffer fxgl_glBindRenderbuffer
#define glRenderbufferStorage fxgl_glRenderbufferStorage
#define glFramebufferRenderbuffer fxgl_glFramebufferRenderbuffer
#define glCreateShader fxgl_glCreateShader
#define glShaderSource fxgl_glShaderSource
#define glCompileShader fxgl_glCompileShader
#define glGetShaderiv fxgl_glGetShaderiv
#define glGetShaderInfoLog fxgl_glGetShaderInfoLog
#define glDeleteShader fxgl_glDeleteShader
#define glIsShader fxgl_glIsShader
#define glCreateProgram fxgl_glCreateProgram
#define glAttachShader fxgl_glAttachShader
#define glDetachShader fxgl_glDetachShader
#define glGetAttachedShaders fxgl_glGetAttachedShaders
#define glBindAttribLocation fxgl_glBindAttribLocation
#define glLinkProgram fxgl_glLinkProgram
#define glGetProgramiv fxgl_glGetProgramiv
#define glGetProgramInfoLog fxgl_glGetProgramInfoLog
#define glDeleteProgram fxgl_glDeleteProgram
#define glIsProgram fxgl_glIsProgram
#define glUseProgram fxgl_glUseProgram
#define glGetUniformLocation fxgl_glGetUniformLocation
#define glUniform1i fxgl_glUniform1i
#define glUniform1f fxgl_glUniform1f
#define glUniform2f fxgl_glUniform2f
#define glUniform2i fxgl_glUniform2i
#define glUniform3f fxgl_glUniform3f
#define glUniform4f fxgl_glUniform4f
#define glUniform4fv fxgl_glUniform4fv
#define glGenVertexArrays fxgl_glGenVertexArrays
#define glDeleteVertexArrays fxgl_glDeleteVertexArrays
#define glIsVertexArray fxgl_glIsVertexArray
#define glBindVertexArray fxgl_glBindVertexArray
#define glGenBuffers fxgl_glGenBuffers
#define glDeleteBuffers fxgl_glDeleteBuffers
#define glIsBuffer fxgl_glIsBuffer
#define glBindBuffer fxgl_glBindBuffer
#define glBufferData fxgl_glBufferData
#define glVertexAttribPointer fxgl_glVertexAttribPointer
#define glEnableVertexAttribArray fxgl_glEnableVertexAttribArray
#define glDrawArrays fxgl_glDrawArrays
#define glDrawArraysInstanced fxgl_glDrawArraysInstanced
#define glGenQueries fxgl_glGenQueries
#define glDeleteQueries fxgl_glDeleteQueries
#define glIsQuery fxgl_glIsQuery
#define glGetQueryiv fxgl_glGetQueryiv
#define glBeginQuery fxgl_glBeginQuery
#define glEndQuery fxgl_glEndQuery
#define glQueryCounter fxgl_glQueryCounter
#define glGetQueryObjectiv fxgl_glGetQueryObjectiv
#define glGetQueryObjectui64v fxgl_glGetQueryObjectui64v

namespace fxgl {

// Fills the table from the current context, once per process. The first result sticks:
// after a failed load every later call fails too.
bool Load();

// The current GL context as an opaque key (WGL, EGL or GLX), nullptr when none is current.
void* CurrentContext();

// The context something was made in: its key and the key's generation. A host may destroy
// a context before releasing what was made in it; whoever finds it gone retires the record,
// and a new context handed the same key then starts a new generation, which records of the
// old one never match.
struct ContextRecord {
    // The opaque key of the context, or the test key when one is set on the thread. Null means the
    // record was taken with no context current: IsCurrent is then false and RetireContext returns
    // false. The quickstart plugin takes a record at GL initialisation. At clean-up it compares
    // the record with IsCurrent; if it differs, the plugin opens a ContextGoneScope and calls
    // RetireContext, and only the first caller to retire that generation drops the shared caches'
    // entries.
    void* key = nullptr;
    // How often the key had been retired when the record was taken; 0 for a key never retired.
    // Records of an older generation never match again, even when the same key is current.
    unsigned long generation = 0;
};
// The current context's record (key null when none is current).
ContextRecord CurrentContextRecord();
// True when the recorded context is the current one.
bool IsCurrent(const ContextRecord& record);
// The recorded context is gone. True for the first to say so of this generation: the one
// that drops what shared caches recorded of it.
bool RetireContext(const ContextRecord& record);

// Clean-up of objects whose context is gone: while one is alive on this thread, owners of GL
// names forget them instead of deleting them (the driver freed them with their context, and
// the same names in the current context may be the host's).
class ContextGoneScope {
public:
    // Increments a per-thread counter, so nested scopes are allowed and each covers only its own
    // thread.
    ContextGoneScope();
    // Decrements the counter; ContextGone turns false again only once every scope on the thread
    // has ended.
    ~ContextGoneScope();
    // Copying is deleted because a copy would decrement the counter on destruction without ever
    // incrementing it, leaving the count unbalanced.
    ContextGoneScope(const ContextGoneScope&) = delete;
    // Assignment is deleted for the same reason: each live object must stand for exactly one
    // increment.
    ContextGoneScope& operator=(const ContextGoneScope&) = delete;
};
// True inside a ContextGoneScope on this thread: release nothing through GL.
bool ContextGone();

// Tests: while set (non-null) on a thread, CurrentContext() there answers this key whenever
// a context is current, so a new context can be handed the key of one destroyed before.
void SetContextKeyForTesting(void* key);

} // namespace fxgl
