#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "headless.h"
#include "win32/src/display.h"
#include "win32/src/window_system.h"

namespace {

// Records which messages reach the procedure, then lets the default one act.
std::vector<UINT> received;

LRESULT CALLBACK recordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    received.push_back(message);
    return DefWindowProcA(window, message, wParam, lParam);
}

void registerClass(const char* name, WNDPROC procedure) {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleA(NULL);
    windowClass.lpszClassName = name;
    RegisterClassA(&windowClass);
}

HWND createWindow(const char* className, DWORD style, int width, int height) {
    return CreateWindowExA(0, className, "test", style, 0, 0, width, height, NULL, NULL,
                           GetModuleHandleA(NULL), NULL);
}

TEST(Windows, RunsWithoutADisplay) { EXPECT_TRUE(win32::isHeadless()); }

struct ClientCase {
    DWORD style;
    int width, height;
    int clientWidth, clientHeight;
};

// The client area is what frame and caption leave of the outer size.
TEST(Windows, ClientAreaFollowsTheStyles) {
    registerClass("client", DefWindowProcA);
    const ClientCase cases[] = {
        {WS_OVERLAPPEDWINDOW, 640, 480, 624, 441},
        {WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_OVERLAPPEDWINDOW, 640, 480, 624, 441},
        {WS_POPUP, 640, 480, 640, 480},
        {WS_POPUP | WS_CAPTION, 100, 100, 94, 71},
        {WS_POPUP | WS_BORDER, 10, 10, 8, 8},
        {WS_OVERLAPPEDWINDOW, 10, 10, 0, 0},
    };
    for (const ClientCase& c : cases) {
        HWND window = createWindow("client", c.style, c.width, c.height);
        RECT rect = {-1, -1, -1, -1};
        ASSERT_TRUE(GetClientRect(window, &rect));
        EXPECT_EQ(rect.left, 0);
        EXPECT_EQ(rect.top, 0);
        EXPECT_EQ(rect.right, c.clientWidth) << "style " << std::hex << c.style;
        EXPECT_EQ(rect.bottom, c.clientHeight) << "style " << std::hex << c.style;
        int width = 0, height = 0;
        EXPECT_TRUE(win32::clientSize(window, &width, &height));
        EXPECT_EQ(width, c.clientWidth);
        EXPECT_EQ(height, c.clientHeight);
    }
}

TEST(Windows, ClassesAreRegisteredOnceAndNeeded) {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = "Once";
    EXPECT_NE(RegisterClassA(&windowClass), 0);
    EXPECT_EQ(RegisterClassA(&windowClass), 0);
    // Class names compare without regard to case.
    windowClass.lpszClassName = "ONCE";
    EXPECT_EQ(RegisterClassA(&windowClass), 0);
    windowClass.lpfnWndProc = NULL;
    windowClass.lpszClassName = "noprocedure";
    EXPECT_EQ(RegisterClassA(&windowClass), 0);
    EXPECT_EQ(RegisterClassA(NULL), 0);

    EXPECT_EQ(createWindow("never registered", WS_OVERLAPPEDWINDOW, 640, 480), nullptr);
    EXPECT_EQ(createWindow(NULL, WS_OVERLAPPEDWINDOW, 640, 480), nullptr);
    EXPECT_NE(createWindow("once", WS_OVERLAPPEDWINDOW, 640, 480), nullptr);
}

// Closing destroys the window through the default procedure, and nothing
// tells the program to end: no quit message waits afterwards.
TEST(Windows, CloseDestroysTheWindowWithoutQuitting) {
    registerClass("recorded", recordingProcedure);
    HWND window = createWindow("recorded", WS_OVERLAPPEDWINDOW, 640, 480);
    ASSERT_TRUE(IsWindow(window));
    ShowWindow(window, SW_SHOW);
    EXPECT_TRUE(UpdateWindow(window));
    EXPECT_EQ(SetFocus(window), nullptr);
    received.clear();

    EXPECT_EQ(DefWindowProcA(window, WM_CLOSE, 0, 0), 0);
    EXPECT_EQ(received, std::vector<UINT>({WM_DESTROY}));
    EXPECT_FALSE(IsWindow(window));
    int width = 0, height = 0;
    EXPECT_FALSE(win32::clientSize(window, &width, &height));
    RECT rect;
    EXPECT_FALSE(GetClientRect(window, &rect));
    EXPECT_FALSE(DestroyWindow(window));
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE));

    // A destroyed window ignores frames, and the focus went with it.
    uint32_t pixel = 0xFF00FF00u;
    win32::presentFrame(window, &pixel, 1, 1, 4);
    EXPECT_EQ(SetFocus(NULL), nullptr);
}

TEST(Windows, HandlesThatNameNoWindowAreRefused) {
    const HWND handles[] = {NULL, reinterpret_cast<HWND>(12345),
                            reinterpret_cast<HWND>(static_cast<intptr_t>(-1))};
    for (HWND handle : handles) {
        RECT rect;
        EXPECT_FALSE(IsWindow(handle));
        EXPECT_FALSE(GetClientRect(handle, &rect));
        EXPECT_FALSE(ShowWindow(handle, SW_SHOW));
        EXPECT_FALSE(DestroyWindow(handle));
        EXPECT_EQ(SetFocus(handle), nullptr);
        EXPECT_FALSE(win32::clientSize(handle, NULL, NULL));
        uint32_t pixel = 0;
        win32::presentFrame(handle, &pixel, 1, 1, 4);
    }
}

TEST(Windows, FocusMovesBetweenWindowsWithMessages) {
    registerClass("focused", recordingProcedure);
    HWND first = createWindow("focused", WS_OVERLAPPEDWINDOW, 100, 100);
    HWND second = createWindow("focused", WS_OVERLAPPEDWINDOW, 100, 100);
    SetFocus(NULL);
    received.clear();
    EXPECT_EQ(SetFocus(first), nullptr);
    EXPECT_EQ(SetFocus(second), first);
    EXPECT_EQ(received, std::vector<UINT>({WM_SETFOCUS, WM_KILLFOCUS, WM_SETFOCUS}));
}

// Without a display, the last frame presented is kept, rows packed.
TEST(Windows, HeadlessPresentKeepsTheLastFrame) {
    registerClass("kept", DefWindowProcA);
    HWND window = createWindow("kept", WS_OVERLAPPEDWINDOW, 640, 480);
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    EXPECT_FALSE(win32::keptFrame(window, &pixels, &width, &height));

    // Three pixels a row, rows five pixels apart.
    const uint32_t image[] = {1, 2, 3, 90, 91, 4, 5, 6, 92, 93};
    win32::presentFrame(window, image, 3, 2, 20);
    ASSERT_TRUE(win32::keptFrame(window, &pixels, &width, &height));
    EXPECT_EQ(width, 3);
    EXPECT_EQ(height, 2);
    EXPECT_EQ(pixels, std::vector<uint32_t>({1, 2, 3, 4, 5, 6}));

    // Frames that cannot be read are ignored and the kept one stays.
    win32::presentFrame(window, NULL, 3, 2, 20);
    win32::presentFrame(window, image, 3, 2, 8);
    win32::presentFrame(window, image, 0, 2, 20);
    win32::presentFrame(window, image, 3, -1, 20);
    ASSERT_TRUE(win32::keptFrame(window, &pixels, &width, &height));
    EXPECT_EQ(pixels, std::vector<uint32_t>({1, 2, 3, 4, 5, 6}));
}

TEST(Windows, CursorAndModuleHandles) {
    EXPECT_NE(GetModuleHandleA(NULL), nullptr);
    EXPECT_EQ(GetModuleHandleA("user32.dll"), nullptr);
    EXPECT_NE(LoadCursorA(NULL, IDC_ARROW), nullptr);
    EXPECT_EQ(LoadCursorA(NULL, MAKEINTRESOURCEA(1)), nullptr);
}

TEST(Time, TickCountFollowsTheClock) {
    DWORD before = GetTickCount();
    Sleep(30);
    DWORD elapsed = GetTickCount() - before;
    EXPECT_GE(elapsed, 30u);
    EXPECT_LT(elapsed, 5000u);
}

}  // namespace
