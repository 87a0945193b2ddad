// The program with a display: a virtual X server (Xvfb) of the test's own,
// the window found and examined through Xlib, the program ended from the
// console or the window. Skipped where Xvfb is not installed.
// GoogleTest comes before Xlib, whose macros (None, Bool) would break it.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
// clang-format on
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "program_run.h"

namespace {

const int startSeconds = 120;
const int exitSeconds = 30;

bool installed(const char* program) {
    const char* path = getenv("PATH");
    std::string directories = path != NULL ? path : "/usr/bin:/bin";
    size_t begin = 0;
    while (begin <= directories.size()) {
        size_t end = directories.find(':', begin);
        if (end == std::string::npos) end = directories.size();
        std::string candidate = directories.substr(begin, end - begin) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        begin = end + 1;
    }
    return false;
}

// An X server without a screen of its own. It picks a free display number
// itself and reports it once it accepts connections (-displayfd), so two
// tests never race for one number.
class VirtualDisplay {
public:
    bool start() {
        int report[2];
        if (pipe(report) != 0) return false;
        pid_ = fork();
        if (pid_ == 0) {
            close(report[0]);
            int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
            std::string fd = std::to_string(report[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                   "-nolisten", "tcp", static_cast<char*>(NULL));
            _exit(127);
        }
        close(report[1]);
        if (pid_ < 0) {
            close(report[0]);
            return false;
        }
        std::string number;
        pollfd input = {report[0], POLLIN, 0};
        char byte;
        while (poll(&input, 1, 20000) > 0 && read(report[0], &byte, 1) == 1 && byte != '\n') {
            number += byte;
        }
        close(report[0]);
        if (number.empty()) return false;
        name_ = ":" + number;
        // A window can go between listing the root's children and asking
        // for one's name; the server's error then means "no such window",
        // and Xlib's default handler would end the test for it.
        XSetErrorHandler(ignoreErrors);
        display_ = XOpenDisplay(name_.c_str());
        return display_ != NULL;
    }

    ~VirtualDisplay() {
        if (display_ != NULL) XCloseDisplay(display_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, NULL, 0);
        }
    }

    const std::string& name() const { return name_; }
    Display* display() const { return display_; }

    // The top-level window titled "velmora", or 0 when there is none.
    Window findWindow() const {
        Window root = DefaultRootWindow(display_), parent, *children = NULL;
        unsigned count = 0;
        Window found = 0;
        if (XQueryTree(display_, root, &root, &parent, &children, &count) == 0) return 0;
        for (unsigned i = 0; i < count && found == 0; ++i) {
            char* title = NULL;
            if (XFetchName(display_, children[i], &title) && title != NULL) {
                if (std::string(title) == "velmora") found = children[i];
                XFree(title);
            }
        }
        if (children != NULL) XFree(children);
        return found;
    }

private:
    static int ignoreErrors(Display*, XErrorEvent*) { return 0; }

    pid_t pid_ = -1;
    std::string name_;
    Display* display_ = NULL;
};

// Starts the program on its own display; skips the test without Xvfb.
#define START_WITH_DISPLAY(server, run)                                               \
    if (!installed("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";                  \
    VirtualDisplay server;                                                            \
    ASSERT_TRUE(server.start()) << "Xvfb did not start";                              \
    ProgramRun run(server.name());                                                    \
    ASSERT_TRUE(run.start());                                                         \
    ASSERT_TRUE(run.waitForStatusLines(3, startSeconds)) << run.output();

void expectNormalExit(ProgramRun& run) {
    ASSERT_TRUE(run.waitForExit(exitSeconds)) << "still running";
    ASSERT_TRUE(WIFEXITED(run.waitStatus()));
    EXPECT_EQ(WEXITSTATUS(run.waitStatus()), 0);
    EXPECT_TRUE(sameModes(run.modesNow(), run.modesBefore()));
}

// The window has the client size of a 640 x 480 framed window, sits where
// that window's client area would, and shows; Escape on the console ends it.
TEST(Window, ShowsTheClientAreaAndEndsOnConsoleEscape) {
    START_WITH_DISPLAY(server, run);
    Window window = server.findWindow();
    ASSERT_NE(window, 0u) << "no window titled velmora";
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(server.display(), window, &attributes));
    EXPECT_EQ(attributes.width, 624);
    EXPECT_EQ(attributes.height, 441);
    EXPECT_EQ(attributes.map_state, IsViewable);
    // The frames reach the window: within a few seconds most of it shows
    // the lit room rather than black.
    int lit = 0;
    for (int attempt = 0; attempt < 50 && lit < 624 * 441 / 2; ++attempt) {
        if (attempt > 0) usleep(100 * 1000);
        XImage* image = XGetImage(server.display(), window, 0, 0, 624, 441, AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        lit = 0;
        for (int y = 0; y < 441; ++y)
            for (int x = 0; x < 624; ++x) lit += (XGetPixel(image, x, y) & 0xFFFFFF) != 0;
        XDestroyImage(image);
    }
    EXPECT_GE(lit, 624 * 441 / 2);
    run.type("\x1b");
    expectNormalExit(run);
}

// Closing the window destroys it, but the program goes on until Escape.
TEST(Window, ClosingTheWindowLeavesTheProgramRunning) {
    START_WITH_DISPLAY(server, run);
    Display* display = server.display();
    Window window = server.findWindow();
    ASSERT_NE(window, 0u);
    XEvent close = {};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &close);
    XFlush(display);

    for (int i = 0; i < 200 && server.findWindow() != 0; ++i) usleep(50000);
    EXPECT_EQ(server.findWindow(), 0u) << "the window is still there";
    ASSERT_TRUE(run.waitForStatusLines(run.statusLineCount() + 20, startSeconds))
        << "the program ended with its window";
    run.type("\x1b");
    expectNormalExit(run);
}

// Escape held down in the window ends the program.
TEST(Window, EscapeHeldInTheWindowEnds) {
    START_WITH_DISPLAY(server, run);
    Display* display = server.display();
    Window window = server.findWindow();
    ASSERT_NE(window, 0u);
    XEvent press = {};
    press.xkey.type = KeyPress;
    press.xkey.display = display;
    press.xkey.window = window;
    press.xkey.root = DefaultRootWindow(display);
    press.xkey.time = CurrentTime;
    press.xkey.same_screen = True;
    press.xkey.keycode = XKeysymToKeycode(display, XK_Escape);
    XSendEvent(display, window, True, KeyPressMask, &press);
    XFlush(display);
    expectNormalExit(run);
}

}  // namespace
