/*
 * Tests the message calls of the window layer: peeking, getting, translating, dispatching and
 * quitting. No real input is involved: keyDown builds a key press, TranslateMessage queues the
 * character it types, and dispatching that reaches recordingProcedure, which appends it to a
 * shared list. The queue outlives a single test, so each test has to take out what it put in.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "headless.h"

namespace {

struct Received {
    HWND window;
    UINT message;
    WPARAM wParam;
};
std::vector<Received> received;

LRESULT CALLBACK recordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    received.push_back({window, message, wParam});
    // The 7 marks a handled character, so a test can tell from DispatchMessageA's result that this
    // procedure ran. Other messages get the default treatment.
    return message == WM_CHAR ? 7 : DefWindowProcA(window, message, wParam, lParam);
}

HWND createRecordedWindow() {
    // The class is registered on the first call only, as a class name can be registered just once
    // in a process; later calls only create another window.
    static const bool registered = [] {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = recordingProcedure;
        windowClass.lpszClassName = "messages";
        return RegisterClassA(&windowClass) != 0;
    }();
    EXPECT_TRUE(registered);
    return CreateWindowExA(0, "messages", "messages", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, NULL,
                           NULL, NULL, NULL);
}

// The renderer's pump: handle everything waiting, never wait for more.
void pumpMessages() {
    MSG msg;
    // Peeking leaves the message queued and GetMessageA then takes it out, so GetMessageA is never
    // called on an empty queue and cannot block. A quit request gives 0 there and is dropped
    // without being dispatched.
    while (PeekMessageA(&msg, NULL, 0, 0, PM_NOREMOVE) == 1) {
        if (GetMessageA(&msg, NULL, 0, 0) != 0) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
}

MSG keyDown(HWND window, WPARAM key) {
    MSG msg = {};
    msg.hwnd = window;
    msg.message = WM_KEYDOWN;
    msg.wParam = key;
    msg.lParam = 1;
    return msg;
}

TEST(Messages, EmptyQueueReturnsAtOnce) {
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, NULL, 0, 0, PM_NOREMOVE));
    EXPECT_FALSE(PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE));
    EXPECT_FALSE(PeekMessageA(NULL, NULL, 0, 0, PM_REMOVE));
    pumpMessages();
}

// The quit request stays until it is removed; GetMessageA reports it as 0,
// and the renderer's pump drops it.
TEST(Messages, QuitIsPeekedUntilRemoved) {
    // The exit code 3 comes back as the message's wParam.
    PostQuitMessage(3);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, NULL, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_TRUE(PeekMessageA(&msg, NULL, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(GetMessageA(&msg, NULL, 0, 0), 0);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_FALSE(PeekMessageA(&msg, NULL, 0, 0, PM_NOREMOVE));

    PostQuitMessage(0);
    pumpMessages();
    EXPECT_FALSE(PeekMessageA(&msg, NULL, 0, 0, PM_NOREMOVE));
}

// A key press that types a character posts WM_CHAR behind it; dispatching
// hands it to the window's procedure and returns what that returned.
TEST(Messages, TranslatedKeysAreDispatchedToTheWindow) {
    HWND window = createRecordedWindow();
    // Creating the window may already have called the procedure, so the list is emptied before
    // counting.
    received.clear();
    MSG escape = keyDown(window, VK_ESCAPE);
    EXPECT_TRUE(TranslateMessage(&escape));
    // The key code is the capital letter, but without Shift the character queued is 'q'.
    MSG letter = keyDown(window, 'Q');
    EXPECT_TRUE(TranslateMessage(&letter));
    // Translating the arrow key returns TRUE as well but queues no character, which is why only
    // two messages are received in the end.
    MSG arrow = keyDown(window, 0x26);
    EXPECT_TRUE(TranslateMessage(&arrow));

    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, window, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, window);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_CHAR));
    EXPECT_EQ(msg.wParam, static_cast<WPARAM>(0x1B));
    EXPECT_EQ(DispatchMessageA(&msg), 7);
    pumpMessages();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1].message, static_cast<UINT>(WM_CHAR));
    EXPECT_EQ(received[1].wParam, static_cast<WPARAM>('q'));

    // A message that is not a key press is not translated, and one without a window is dispatched
    // to nobody, giving 0.
    MSG other = {};
    other.message = WM_PAINT;
    EXPECT_FALSE(TranslateMessage(&other));
    EXPECT_FALSE(TranslateMessage(NULL));
    EXPECT_EQ(DispatchMessageA(NULL), 0);
    EXPECT_EQ(DispatchMessageA(&other), 0);
}

TEST(Messages, FiltersSelectWindowAndRange) {
    HWND first = createRecordedWindow();
    HWND second = createRecordedWindow();
    // The key press itself is never queued; only the WM_CHAR made from it waits, for the second
    // window.
    MSG key = keyDown(second, 'A');
    TranslateMessage(&key);

    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, first, 0, 0, PM_NOREMOVE));
    EXPECT_FALSE(PeekMessageA(&msg, NULL, WM_KEYDOWN, WM_KEYUP, PM_NOREMOVE));
    // The value -1 asks for thread messages only.
    EXPECT_FALSE(PeekMessageA(&msg, reinterpret_cast<HWND>(static_cast<intptr_t>(-1)), 0, 0,
                              PM_NOREMOVE));
    // Peeked without removal, so that GetMessageA below still finds it and leaves the queue empty
    // for the next test.
    EXPECT_TRUE(PeekMessageA(&msg, second, WM_CHAR, WM_CHAR, PM_NOREMOVE));
    // A filter naming no window is an error for GetMessageA.
    EXPECT_EQ(GetMessageA(&msg, reinterpret_cast<HWND>(4242), 0, 0), -1);
    EXPECT_EQ(GetMessageA(&msg, second, 0, 0), 1);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_CHAR));
}

// Messages still waiting for a window go when it is destroyed.
TEST(Messages, DestroyedWindowTakesItsMessages) {
    HWND window = createRecordedWindow();
    MSG key = keyDown(window, 'A');
    TranslateMessage(&key);
    EXPECT_TRUE(DestroyWindow(window));
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, NULL, 0, 0, PM_NOREMOVE));
    // Addressed to the destroyed window, it yields 0 and not the procedure's 7.
    MSG late = key;
    late.message = WM_CHAR;
    EXPECT_EQ(DispatchMessageA(&late), 0);
}

}  // namespace
