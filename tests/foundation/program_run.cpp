#include "program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <regex>

namespace {

long long nowMilliseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

// The terminal starts in the usual cooked mode (canonical, echo, signals),
// except that output is passed through unchanged, so that the test sees the
// program's own line feeds and carriage returns.
ProgramRun::ProgramRun(const std::string& display, const std::string& directory)
    : display_(display), directory_(directory) {
    if (openpty(&master_, &slave_, NULL, NULL, NULL) != 0) return;
    termios modes;
    tcgetattr(slave_, &modes);
    modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tcsetattr(slave_, TCSANOW, &modes);
    tcgetattr(slave_, &modesBefore_);
}

ProgramRun::~ProgramRun() {
    if (pid_ > 0 && !exited_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, NULL, 0);
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
}

void ProgramRun::type(const std::string& bytes) {
    if (master_ < 0) return;
    ssize_t written = write(master_, bytes.data(), bytes.size());
    (void)written;
}

bool ProgramRun::start() {
    if (master_ < 0) return false;
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
        // A new session whose controlling terminal is the pseudo-terminal.
        setsid();
        ioctl(slave_, TIOCSCTTY, 0);
        dup2(slave_, STDIN_FILENO);
        dup2(slave_, STDOUT_FILENO);
        dup2(slave_, STDERR_FILENO);
        close(master_);
        close(slave_);
        if (display_.empty()) {
            unsetenv("DISPLAY");
        } else {
            setenv("DISPLAY", display_.c_str(), 1);
        }
        unsetenv("WAYLAND_DISPLAY");
        // The program releases nothing by design, so what it holds at exit
        // is no leak for the sanitizer build to report.
        const char* sanitizer = getenv("ASAN_OPTIONS");
        setenv("ASAN_OPTIONS", (std::string(sanitizer ? sanitizer : "") + ":detect_leaks=0").c_str(), 1);
        if (chdir(directory_.c_str()) != 0) _exit(126);
        execl("./velmora", "velmora", static_cast<char*>(NULL));
        _exit(127);
    }
    return true;
}

bool ProgramRun::readFor(int milliseconds) {
    pollfd input = {master_, POLLIN, 0};
    if (poll(&input, 1, milliseconds) <= 0) return false;
    char bytes[4096];
    ssize_t count = read(master_, bytes, sizeof bytes);
    if (count <= 0) return false;
    output_.append(bytes, static_cast<size_t>(count));
    return true;
}

int ProgramRun::statusLineCount() const {
    return static_cast<int>(std::count(output_.begin(), output_.end(), '\r'));
}

bool ProgramRun::waitForStatusLines(int count, int timeoutSeconds) {
    long long deadline = nowMilliseconds() + timeoutSeconds * 1000LL;
    while (statusLineCount() < count) {
        if (nowMilliseconds() > deadline) return false;
        if (!readFor(50) && waitpid(pid_, &waitStatus_, WNOHANG) == pid_) {
            exited_ = true;
            return false;
        }
    }
    return true;
}

bool ProgramRun::waitForExit(int timeoutSeconds) {
    long long deadline = nowMilliseconds() + timeoutSeconds * 1000LL;
    while (!exited_) {
        if (nowMilliseconds() > deadline) return false;
        if (!readFor(50) && waitpid(pid_, &waitStatus_, WNOHANG) == pid_) exited_ = true;
    }
    // Whatever is still in the terminal was printed before the exit.
    while (readFor(0)) {
    }
    return true;
}

termios ProgramRun::modesNow() const {
    termios modes = {};
    tcgetattr(slave_, &modes);
    return modes;
}

std::vector<OutputLine> splitOutput(const std::string& output) {
    std::vector<OutputLine> lines;
    std::string text;
    for (char byte : output) {
        if (byte == '\n' || byte == '\r') {
            lines.push_back({text, byte == '\r'});
            text.clear();
        } else {
            text += byte;
        }
    }
    if (!text.empty()) lines.push_back({text, false});
    return lines;
}

// A %6.3f field is a blank and one digit, or two digits or more, before
// three decimals; %5.2f likewise before two.
bool wellFormedStatusLine(const std::string& line) {
    static const std::string cycles = "( [0-9]|[0-9]{2,})\\.[0-9]{3}";
    static const std::string rate = "( [0-9]|[0-9]{2,})\\.[0-9]{2}";
    static const std::regex status("cpu:" + cycles + "  gpu:" + cycles + "  volumes:" + cycles +
                                   "  fps:" + rate + "    ");
    return std::regex_match(line, status);
}

bool sameModes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}
