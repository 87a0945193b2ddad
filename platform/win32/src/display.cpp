// SDL video behind the windows. Frames go through the window surface (a
// shared-memory image on X11), which costs a fraction of a millisecond for a
// window of this size; no OpenGL is needed.
#include "win32/src/display.h"

#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "win32/src/keys.h"

namespace win32 {

namespace {

bool hasDisplayVariable() {
    const char* x11 = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    return (x11 != NULL && x11[0] != '\0') || (wayland != NULL && wayland[0] != '\0');
}

// SDL is told not to turn a closed window or Ctrl-C into a quit: closing the
// window must not end the program, and the console's own signal handling
// restores the terminal before the default action ends it.
bool startVideo() {
    if (!hasDisplayVariable()) return false;
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "no video (%s): running without a window\n", SDL_GetError());
        return false;
    }
    return true;
}

LPARAM packSize(int width, int height) {
    return static_cast<LPARAM>((static_cast<uint32_t>(height & 0xFFFF) << 16) |
                               static_cast<uint32_t>(width & 0xFFFF));
}

// Key messages carry a repeat count of 1, bit 30 for "was down before" and
// bit 31 for a release.
LPARAM keyFlags(bool release, bool repeat) {
    uint32_t flags = 1;
    if (repeat || release) flags |= 1u << 30;
    if (release) flags |= 1u << 31;
    return static_cast<LPARAM>(static_cast<int32_t>(flags));
}

void translateWindowEvent(const SDL_WindowEvent& event) {
    HWND handle = NULL;
    Window* window = windowForSdlId(event.windowID, &handle);
    if (window == NULL) return;
    switch (event.event) {
        case SDL_WINDOWEVENT_CLOSE:
            postToWindow(*window, handle, WM_CLOSE, 0, 0);
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            window->width += event.data1 - window->clientWidth;
            window->height += event.data2 - window->clientHeight;
            window->clientWidth = event.data1;
            window->clientHeight = event.data2;
            postToWindow(*window, handle, WM_SIZE, 0, packSize(event.data1, event.data2));
            break;
        default:
            break;
    }
}

void translateKeyEvent(const SDL_KeyboardEvent& event) {
    HWND handle = NULL;
    Window* window = windowForSdlId(event.windowID, &handle);
    int virtualKey = virtualKeyFromScancode(event.keysym.scancode);
    if (window == NULL || virtualKey == 0) return;
    bool release = event.type == SDL_KEYUP;
    postToWindow(*window, handle, release ? WM_KEYUP : WM_KEYDOWN,
                 static_cast<WPARAM>(virtualKey), keyFlags(release, event.repeat != 0));
}

// Whether the window surface takes the frame's pixels as they are.
bool takesPixelsAsTheyAre(const SDL_Surface* surface) {
    Uint32 format = surface->format->format;
    return format == SDL_PIXELFORMAT_ARGB8888 || format == SDL_PIXELFORMAT_RGB888;
}

// Converts the frame into a window surface of another pixel format, cropped
// to whichever is smaller; false when the surface cannot be written.
bool convertIntoSurface(SDL_Surface* surface, const void* pixels, int width, int height, int pitch) {
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
    SDL_ConvertPixels(std::min(width, surface->w), std::min(height, surface->h), SDL_PIXELFORMAT_ARGB8888,
                      pixels, pitch, surface->format->format, surface->pixels, surface->pitch);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    return true;
}

// Blacks out the part of a window surface larger than the frame that the
// frame does not cover, and shows the surface.
void showSurface(SDL_Window* window, SDL_Surface* surface, int columns, int rows) {
    if (columns < surface->w) {
        SDL_Rect right = {columns, 0, surface->w - columns, rows};
        SDL_FillRect(surface, &right, 0);
    }
    if (rows < surface->h) {
        SDL_Rect bottom = {0, rows, surface->w, surface->h - rows};
        SDL_FillRect(surface, &bottom, 0);
    }
    SDL_UpdateWindowSurface(window);
}

// The frame's place in a window that takes its pixels as they are: the kept
// frame without a display, sized to the frame, or else the window surface,
// locked; false for a surface of another format. The caller holds the lock.
bool targetIn(Window& window, int width, int height, PresentTarget* target) {
    if (window.sdlWindow == NULL) {
        if (window.keptWidth != width || window.keptHeight != height) {
            window.keptFrame.assign(static_cast<size_t>(width) * height, 0);
            window.keptWidth = width;
            window.keptHeight = height;
        }
        target->pixels = reinterpret_cast<uint8_t*>(window.keptFrame.data());
        target->pitch = width * 4;
        target->columns = width;
        target->rows = height;
        return true;
    }
    SDL_Surface* surface = SDL_GetWindowSurface(window.sdlWindow);
    if (surface == NULL || !takesPixelsAsTheyAre(surface)) return false;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
    target->pixels = static_cast<uint8_t*>(surface->pixels);
    target->pitch = surface->pitch;
    target->columns = std::min(width, surface->w);
    target->rows = std::min(height, surface->h);
    return true;
}

}  // namespace

bool isHeadless() {
    static const bool headless = !startVideo();
    return headless;
}

void openDisplayWindow(Window& window) {
    if (isHeadless()) return;
    Uint32 flags = window.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    if (window.style & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
    if ((window.style & WS_CAPTION) != WS_CAPTION) flags |= SDL_WINDOW_BORDERLESS;
    // The display draws its own frame, so SDL gets the client rectangle.
    window.sdlWindow = SDL_CreateWindow(window.title.c_str(), window.clientX, window.clientY,
                                        std::max(1, window.clientWidth),
                                        std::max(1, window.clientHeight), flags);
    if (window.sdlWindow == NULL) {
        fprintf(stderr, "no window on the display (%s): keeping frames in memory\n",
                SDL_GetError());
        return;
    }
    window.sdlId = SDL_GetWindowID(window.sdlWindow);
}

void closeDisplayWindow(Window& window) {
    if (window.sdlWindow == NULL) return;
    SDL_DestroyWindow(window.sdlWindow);
    window.sdlWindow = NULL;
    window.sdlId = 0;
}

void showDisplayWindow(Window& window, bool show) {
    if (window.sdlWindow == NULL) return;
    if (show) {
        SDL_ShowWindow(window.sdlWindow);
    } else {
        SDL_HideWindow(window.sdlWindow);
    }
}

void focusDisplayWindow(Window& window) {
    if (window.sdlWindow == NULL || !window.visible) return;
    SDL_RaiseWindow(window.sdlWindow);
    SDL_SetWindowInputFocus(window.sdlWindow);
}

void pumpDisplayEvents() {
    if (isHeadless()) return;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        std::lock_guard<std::mutex> hold(tableLock());
        if (event.type == SDL_WINDOWEVENT) {
            translateWindowEvent(event.window);
        } else if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
            translateKeyEvent(event.key);
        }
    }
}

void waitForDisplayEvent(int milliseconds) {
    if (isHeadless()) {
        Sleep(static_cast<DWORD>(milliseconds));
    } else {
        SDL_WaitEventTimeout(NULL, milliseconds);
    }
}

bool clientSize(HWND handle, int* width, int* height) {
    std::lock_guard<std::mutex> hold(tableLock());
    Window* window = liveWindow(handle);
    if (window == NULL) return false;
    if (width != NULL) *width = window->clientWidth;
    if (height != NULL) *height = window->clientHeight;
    return true;
}

bool beginPresent(HWND handle, int width, int height, PresentTarget* target) {
    if (width <= 0 || height <= 0) return false;
    tableLock().lock();
    Window* window = liveWindow(handle);
    if (window != NULL && targetIn(*window, width, height, target)) return true;
    tableLock().unlock();
    return false;
}

void endPresent(HWND handle, const PresentTarget& target) {
    // The lock has been held since beginPresent, so the window still lives.
    Window* window = liveWindow(handle);
    if (window != NULL && window->sdlWindow != NULL) {
        SDL_Surface* surface = SDL_GetWindowSurface(window->sdlWindow);
        if (surface != NULL) {
            if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
            showSurface(window->sdlWindow, surface, target.columns, target.rows);
        }
    }
    tableLock().unlock();
}

void presentFrame(HWND handle, const void* pixels, int width, int height, int pitch) {
    if (pixels == NULL || width <= 0 || height <= 0 || pitch < static_cast<int64_t>(width) * 4) {
        return;
    }
    const uint8_t* source = static_cast<const uint8_t*>(pixels);
    PresentTarget target;
    if (beginPresent(handle, width, height, &target)) {
        for (int row = 0; row < target.rows; ++row) {
            memcpy(target.pixels + static_cast<ptrdiff_t>(row) * target.pitch,
                   source + static_cast<ptrdiff_t>(row) * pitch, static_cast<size_t>(target.columns) * 4);
        }
        endPresent(handle, target);
        return;
    }
    std::lock_guard<std::mutex> hold(tableLock());
    Window* window = liveWindow(handle);
    if (window == NULL || window->sdlWindow == NULL) return;
    SDL_Surface* surface = SDL_GetWindowSurface(window->sdlWindow);
    if (surface == NULL || !convertIntoSurface(surface, pixels, width, height, pitch)) return;
    showSurface(window->sdlWindow, surface, std::min(width, surface->w), std::min(height, surface->h));
}

bool keptFrame(HWND handle, std::vector<uint32_t>* pixels, int* width, int* height) {
    std::lock_guard<std::mutex> hold(tableLock());
    Window* window = liveWindow(handle);
    if (window == NULL || window->keptFrame.empty()) return false;
    *pixels = window->keptFrame;
    *width = window->keptWidth;
    *height = window->keptHeight;
    return true;
}

}  // namespace win32
