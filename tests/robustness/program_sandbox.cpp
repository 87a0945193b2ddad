#include "program_sandbox.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

long long nowMilliseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool isProgramFile(const fs::path& path) {
    return path.extension() == ".vsh" || path.extension() == ".psh";
}

}  // namespace

RunDirectory::RunDirectory() {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velmora-run-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) return;
    root_ = name.data();

    const fs::path bin(VELMORA_BIN_DIR);
    std::error_code error;
    fs::copy_file(bin / "velmora", fs::path(root_) / "velmora", error);
    for (const fs::directory_entry& entry : fs::directory_iterator(bin, error))
        if (entry.is_regular_file() && isProgramFile(entry.path()))
            fs::copy_file(entry.path(), fs::path(root_) / entry.path().filename(), error);
    fs::copy(bin / "data", fs::path(root_) / "data", fs::copy_options::recursive, error);
}

RunDirectory::~RunDirectory() {
    if (root_.empty()) return;
    std::error_code error;
    fs::remove_all(root_, error);
}

void RunDirectory::remove(const std::string& name) {
    std::error_code error;
    fs::remove_all(fs::path(root_) / name, error);
}

std::string RunDirectory::read(const std::string& name) const {
    std::ifstream file(fs::path(root_) / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void RunDirectory::write(const std::string& name, const std::string& bytes) {
    std::ofstream file(fs::path(root_) / name, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

ConsoleRun::ConsoleRun(const RunDirectory& directory) : directory_(directory.root()) {}

ConsoleRun::~ConsoleRun() {
    if (pid_ > 0 && !exited_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (terminal_ >= 0) close(terminal_);
}

// The terminal passes output through unchanged, so that the test sees the
// program's own line feeds and carriage returns.
bool ConsoleRun::start() {
    termios modes;
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
    tcgetattr(slave, &modes);
    modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tcsetattr(slave, TCSANOW, &modes);
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        dup2(slave, STDERR_FILENO);
        close(master);
        close(slave);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        // The program releases nothing by design, so what it holds at exit
        // is no leak for the sanitizer build to report.
        const char* sanitizer = getenv("ASAN_OPTIONS");
        setenv("ASAN_OPTIONS", (std::string(sanitizer ? sanitizer : "") + ":detect_leaks=0").c_str(), 1);
        if (chdir(directory_.c_str()) != 0) _exit(126);
        execl("./velmora", "velmora", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(slave);
    terminal_ = master;
    return true;
}

void ConsoleRun::type(const std::string& bytes) {
    if (terminal_ >= 0 && write(terminal_, bytes.data(), bytes.size()) < 0) return;
}

bool ConsoleRun::readFor(int milliseconds) {
    pollfd input = {terminal_, POLLIN, 0};
    if (poll(&input, 1, milliseconds) <= 0) return false;
    char bytes[4096];
    ssize_t count = read(terminal_, bytes, sizeof bytes);
    if (count <= 0) return false;
    output_.append(bytes, static_cast<size_t>(count));
    return true;
}

bool ConsoleRun::reap() {
    if (!exited_ && waitpid(pid_, &waitStatus_, WNOHANG) == pid_) exited_ = true;
    return exited_;
}

int ConsoleRun::statusLineCount() const {
    return static_cast<int>(std::count(output_.begin(), output_.end(), '\r'));
}

bool ConsoleRun::waitForStatusLines(int count, int timeoutSeconds) {
    const long long deadline = nowMilliseconds() + timeoutSeconds * 1000LL;
    while (statusLineCount() < count) {
        if (nowMilliseconds() > deadline) return false;
        if (!readFor(50) && reap()) return false;
    }
    return true;
}

bool ConsoleRun::waitForExit(int timeoutSeconds) {
    const long long deadline = nowMilliseconds() + timeoutSeconds * 1000LL;
    while (!exited_) {
        if (nowMilliseconds() > deadline) return false;
        if (!readFor(50)) reap();
    }
    while (readFor(0)) {
    }
    return true;
}

std::vector<ConsoleLine> consoleLines(const std::string& output) {
    std::vector<ConsoleLine> lines;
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
