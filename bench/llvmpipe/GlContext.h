// An OpenGL 4.5 core context on Mesa's llvmpipe without a display: EGL's
// surfaceless platform, no window surface, drawing into a framebuffer object
// of its own. The functions beyond OpenGL 1.0 are reached through
// eglGetProcAddress, one pointer each, named as the function without "gl".
#ifndef VELMORA_BENCH_LLVMPIPE_GLCONTEXT_H
#define VELMORA_BENCH_LLVMPIPE_GLCONTEXT_H

#include <GL/glcorearb.h>

#include <string>

// Every entry point the bench calls.
#define VELMORA_GL_FUNCTIONS(X)                                                   \
    X(PFNGLGETSTRINGPROC, GetString)                                              \
    X(PFNGLGETINTEGERVPROC, GetIntegerv)                                          \
    X(PFNGLGETERRORPROC, GetError)                                                \
    X(PFNGLENABLEPROC, Enable)                                                    \
    X(PFNGLDISABLEPROC, Disable)                                                  \
    X(PFNGLVIEWPORTPROC, Viewport)                                                \
    X(PFNGLCLEARPROC, Clear)                                                      \
    X(PFNGLCLEARCOLORPROC, ClearColor)                                            \
    X(PFNGLCLEARDEPTHPROC, ClearDepth)                                            \
    X(PFNGLCLEARSTENCILPROC, ClearStencil)                                        \
    X(PFNGLCOLORMASKPROC, ColorMask)                                              \
    X(PFNGLDEPTHMASKPROC, DepthMask)                                              \
    X(PFNGLDEPTHFUNCPROC, DepthFunc)                                              \
    X(PFNGLSTENCILMASKPROC, StencilMask)                                          \
    X(PFNGLSTENCILFUNCPROC, StencilFunc)                                          \
    X(PFNGLSTENCILOPPROC, StencilOp)                                              \
    X(PFNGLSTENCILOPSEPARATEPROC, StencilOpSeparate)                              \
    X(PFNGLCULLFACEPROC, CullFace)                                                \
    X(PFNGLFRONTFACEPROC, FrontFace)                                              \
    X(PFNGLBLENDFUNCPROC, BlendFunc)                                              \
    X(PFNGLCLIPCONTROLPROC, ClipControl)                                          \
    X(PFNGLFINISHPROC, Finish)                                                    \
    X(PFNGLREADPIXELSPROC, ReadPixels)                                            \
    X(PFNGLPIXELSTOREIPROC, PixelStorei)                                          \
    X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                                  \
    X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                                  \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, FramebufferRenderbuffer)                  \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)                    \
    X(PFNGLGENRENDERBUFFERSPROC, GenRenderbuffers)                                \
    X(PFNGLBINDRENDERBUFFERPROC, BindRenderbuffer)                                \
    X(PFNGLRENDERBUFFERSTORAGEPROC, RenderbufferStorage)                          \
    X(PFNGLGENBUFFERSPROC, GenBuffers)                                            \
    X(PFNGLBINDBUFFERPROC, BindBuffer)                                            \
    X(PFNGLBUFFERDATAPROC, BufferData)                                            \
    X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                                  \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                                  \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)                  \
    X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)                          \
    X(PFNGLDRAWARRAYSPROC, DrawArrays)                                            \
    X(PFNGLDRAWELEMENTSPROC, DrawElements)                                        \
    X(PFNGLGENTEXTURESPROC, GenTextures)                                          \
    X(PFNGLBINDTEXTUREPROC, BindTexture)                                          \
    X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                                      \
    X(PFNGLTEXIMAGE2DPROC, TexImage2D)                                            \
    X(PFNGLTEXPARAMETERIPROC, TexParameteri)                                      \
    X(PFNGLCREATESHADERPROC, CreateShader)                                        \
    X(PFNGLSHADERSOURCEPROC, ShaderSource)                                        \
    X(PFNGLCOMPILESHADERPROC, CompileShader)                                      \
    X(PFNGLGETSHADERIVPROC, GetShaderiv)                                          \
    X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                                \
    X(PFNGLCREATEPROGRAMPROC, CreateProgram)                                      \
    X(PFNGLATTACHSHADERPROC, AttachShader)                                        \
    X(PFNGLLINKPROGRAMPROC, LinkProgram)                                          \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                                        \
    X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                              \
    X(PFNGLDELETESHADERPROC, DeleteShader)                                        \
    X(PFNGLUSEPROGRAMPROC, UseProgram)                                            \
    X(PFNGLUNIFORM2FVPROC, Uniform2fv)                                            \
    X(PFNGLUNIFORM4FVPROC, Uniform4fv)

struct GlFunctions {
#define VELMORA_GL_MEMBER(type, name) type name = nullptr;
    VELMORA_GL_FUNCTIONS(VELMORA_GL_MEMBER)
#undef VELMORA_GL_MEMBER
};

// The one context of the process; its functions are valid once
// createGlContext succeeded.
extern GlFunctions gl;

// What the context is: GL_VENDOR, GL_RENDERER and GL_VERSION.
struct GlIdentity {
    std::string vendor;
    std::string renderer;
    std::string version;
};

// Forces Mesa's llvmpipe (LIBGL_ALWAYS_SOFTWARE=1, GALLIUM_DRIVER=llvmpipe
// and EGL_PLATFORM=surfaceless, whatever they were), opens the
// surfaceless display, creates an OpenGL 4.5 core context, makes it current
// without a surface and loads the functions. False with the reason in error
// when any of it fails; noDisplay is then true when it was the display that
// could not be opened or initialised (no EGL at all here).
bool createGlContext(GlIdentity* identity, std::string* error, bool* noDisplay);

// A framebuffer object of width x height with an RGBA8 colour buffer and a
// depth24/stencil8 buffer, bound for drawing and reading. False when the
// framebuffer is incomplete.
bool createFramebuffer(int width, int height, std::string* error);

#endif  // VELMORA_BENCH_LLVMPIPE_GLCONTEXT_H
