/*
 * Brings up an off-screen OpenGL context through EGL and gives it something to draw into.
 * createGlContext goes step by step from display to API, configuration, context and current
 * context, and then fills the global table gl, through which the rest of the bench calls OpenGL.
 * createFramebuffer already calls through that table, so it may run only after createGlContext has
 * succeeded. Both report a failure by returning false with a readable reason in error.
 */
#include "bench/llvmpipe/GlContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>

GlFunctions gl;

namespace {

// True when the space-separated list names extension.
bool hasExtension(const char* list, const char* extension) {
    if (list == nullptr) return false;
    size_t length = strlen(extension);
    // A plain substring hit is not enough, since one name can begin another. Looking for
    // "EGL_EXT_platform" in "EGL_EXT_platform_base EGL_EXT_platform", the first hit is followed by
    // '_' and is passed over, the second ends at the terminator and counts.
    for (const char* at = list; (at = strstr(at, extension)) != nullptr; at += length) {
        bool starts = at == list || at[-1] == ' ';
        bool ends = at[length] == ' ' || at[length] == '\0';
        if (starts && ends) return true;
    }
    return false;
}

// eglGetError hands out the thread's last error and resets it, so this must be called straight
// after the step that failed, before another EGL call.
std::string eglFault(const char* step) {
    char text[96];
    snprintf(text, sizeof(text), "%s failed (EGL error 0x%04x)", step, static_cast<unsigned>(eglGetError()));
    return text;
}

EGLDisplay openDisplay() {
    // Without a client extension list there is no platform to name; the
    // default display then follows EGL_PLATFORM.
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (hasExtension(clientExtensions, "EGL_MESA_platform_surfaceless")) {
        auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
            eglGetProcAddress("eglGetPlatformDisplayEXT"));
        // The extension function is reached by name. If the lookup gives null, control falls
        // through to the default display below.
        if (getPlatformDisplay != nullptr)
            return getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    }
    return eglGetDisplay(EGL_DEFAULT_DISPLAY);
}

}  // namespace

bool createGlContext(GlIdentity* identity, std::string* error, bool* noDisplay) {
    // Set before the first EGL call, because Mesa reads these variables while it chooses its
    // platform and driver. The last argument overwrites a value already in the environment.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);
    setenv("EGL_PLATFORM", "surfaceless", 1);
    *noDisplay = false;

    EGLDisplay display = openDisplay();
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
        *noDisplay = true;
        *error = "no EGL display: " + eglFault("eglInitialize");
        return false;
    }
    if (!hasExtension(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context")) {
        *error = "the EGL display cannot make a context current without a surface";
        return false;
    }
    // EGL creates contexts for the API bound to the thread, which starts out as OpenGL ES. Without
    // this call eglCreateContext would not make a desktop OpenGL context.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        *error = eglFault("eglBindAPI(EGL_OPENGL_API)");
        return false;
    }
    // The context draws only into its own framebuffer object, so any
    // configuration that renders OpenGL serves (the surface type defaults to
    // windows, which the surfaceless platform has none of); with
    // EGL_KHR_no_config_context none is needed at all.
    const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE,
                                       EGL_PBUFFER_BIT, EGL_NONE};
    EGLConfig config = EGL_NO_CONFIG_KHR;
    EGLint configs = 0;
    // eglChooseConfig also succeeds when nothing matches and then reports 0 configurations, so the
    // count is tested as well as the result.
    if (!eglChooseConfig(display, configAttributes, &config, 1, &configs) || configs < 1) {
        config = EGL_NO_CONFIG_KHR;
        if (!hasExtension(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_no_config_context")) {
            *error = "the EGL display has no configuration for OpenGL";
            return false;
        }
    }
    // 4.5 is the first version with glClipControl in core, which startGlScene relies on.
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4,
                                        EGL_CONTEXT_MINOR_VERSION, 5,
                                        EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                        EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT) {
        *error = eglFault("eglCreateContext (OpenGL 4.5 core)");
        return false;
    }
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        *error = eglFault("eglMakeCurrent without a surface");
        return false;
    }

// For the pair (PFNGLENABLEPROC, Enable) this sets gl.Enable from eglGetProcAddress("glEnable").
// The first name not found ends createGlContext, leaving the later pointers null.
#define VELMORA_GL_LOAD(type, name)                                                   \
    gl.name = reinterpret_cast<type>(eglGetProcAddress("gl" #name));                  \
    if (gl.name == nullptr) {                                                         \
        *error = "the context has no gl" #name;                                       \
        return false;                                                                 \
    }
    VELMORA_GL_FUNCTIONS(VELMORA_GL_LOAD)
#undef VELMORA_GL_LOAD

    auto text = [](GLenum name) {
        // Usable only after the loading above. The null test matters because a std::string must
        // not be built from a null pointer.
        const GLubyte* value = gl.GetString(name);
        return value ? std::string(reinterpret_cast<const char*>(value)) : std::string("unknown");
    };
    identity->vendor = text(GL_VENDOR);
    identity->renderer = text(GL_RENDERER);
    identity->version = text(GL_VERSION);
    return true;
}

bool createFramebuffer(int width, int height, std::string* error) {
    GLuint buffers[2] = {0, 0};
    gl.GenRenderbuffers(2, buffers);
    gl.BindRenderbuffer(GL_RENDERBUFFER, buffers[0]);
    gl.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    gl.BindRenderbuffer(GL_RENDERBUFFER, buffers[1]);
    gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    GLuint framebuffer = 0;
    gl.GenFramebuffers(1, &framebuffer);
    // GL_FRAMEBUFFER binds for drawing and reading at once. The object's name is not handed out,
    // so the passes and readGlPicture depend on this binding staying in place.
    gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, buffers[0]);
    // Depth and stencil share one packed renderbuffer, hence the combined attachment point.
    gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, buffers[1]);
    GLenum status = gl.CheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        char text[64];
        snprintf(text, sizeof(text), "framebuffer incomplete (0x%04x)", static_cast<unsigned>(status));
        *error = text;
        return false;
    }
    // A context first made current without a surface starts with an empty viewport, so nothing
    // would be drawn without this.
    gl.Viewport(0, 0, width, height);
    return true;
}
