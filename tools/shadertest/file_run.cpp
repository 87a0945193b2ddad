/*
 * Loads a test file into a plan and runs it, either in this process or in a forked child whose
 * crash or hang cannot stop the runner. The child writes each section's result to a pipe as one
 * line of text as soon as it is known. finish() reads those lines until the pipe closes, collects
 * the exit status and fills in the sections that were not reported. That filling matches results
 * to the plan by position, so results must arrive in plan order.
 */
#include "file_run.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "script.h"

namespace shadertest {

namespace {

// Files far larger than any test are refused rather than read whole.
constexpr std::streamoff kMaxFileBytes = 16 << 20;

// Without a device each planned section still gets a failed result, so callers see the same
// sections either way. The backend is destroyed on return, which in a child is before it exits.
void runWithBackend(const Plan& plan, const BackendFactory& makeBackend, const SectionSink& sink) {
    std::string error;
    std::unique_ptr<Backend> backend = makeBackend(&error);
    if (!backend) {
        for (const SectionResult& section : failPlan(plan, "no device: " + error).sections)
            sink(section);
        return;
    }
    runPlan(plan, *backend, sink);
}

// One result per line: line, kind, passed, probes, probes passed, reason.
std::string encode(const SectionResult& section) {
    std::string reason = section.reason;
    for (char& c : reason)
        if (c == '\n' || c == '\r') c = ' ';
    return std::to_string(section.line) + " " + std::to_string(section.kind) + " " +
           (section.passed ? "1" : "0") + " " + std::to_string(section.probes) + " " +
           std::to_string(section.probesPassed) + " " + reason + "\n";
}

bool decode(const std::string& line, SectionResult* section) {
    std::istringstream in(line);
    int kind = 0, passed = 0;
    if (!(in >> section->line >> kind >> passed >> section->probes >> section->probesPassed))
        return false;
    section->kind = static_cast<SectionResult::Kind>(kind);
    section->passed = passed != 0;
    // The reason comes last because it may contain spaces. It may also be empty; the read then
    // finds nothing, which is no error.
    std::getline(in >> std::ws, section->reason);
    return true;
}

// A write may take only part of the text, so the loop goes on from `done`. Errors other than an
// interruption end it quietly, and finish() then treats the section as unreported.
void writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t written = write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        done += static_cast<size_t>(written);
    }
}

std::string describeEnd(int status, int timeoutSeconds) {
    if (WIFSIGNALED(status)) {
        int signal = WTERMSIG(status);
        // The child's own alarm raises this signal, so it stands for the time limit and not for a
        // crash.
        if (signal == SIGALRM)
            return "timed out after " + std::to_string(timeoutSeconds) + " seconds";
        return std::string("crashed (") + strsignal(signal) + ")";
    }
    return "ended early with status " + std::to_string(WEXITSTATUS(status));
}

}  // namespace

bool loadFile(const std::string& path, Plan* plan, SectionResult* problem) {
    *problem = SectionResult{0, SectionResult::File, false, ""};
    // Opening at the end makes tellg() give the file size; the position must go back to 0 before
    // reading.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        problem->reason = "cannot open the file";
        return false;
    }
    if (in.tellg() > kMaxFileBytes) {
        problem->reason = "the file is too large to be a test";
        return false;
    }
    in.seekg(0);
    std::ostringstream text;
    text << in.rdbuf();
    Script script;
    ParseError error;
    if (!parseScript(text.str(), &script, &error)) {
        problem->line = error.line;
        problem->reason = "malformed file: " + error.message;
        return false;
    }
    *plan = makePlan(script, RunnerProfile{});
    return true;
}

FileResult runInProcess(const Plan& plan, const BackendFactory& makeBackend) {
    FileResult result;
    runWithBackend(plan, makeBackend,
                   [&](const SectionResult& section) { result.sections.push_back(section); });
    return result;
}

// Starts the child and returns without waiting for it. If the pipe or the fork fails, `result_` is
// set at once, so finish() and the destructor have nothing to wait for.
IsolatedRun::IsolatedRun(const Plan& plan, BackendFactory makeBackend, int timeoutSeconds)
    : plan_(plan), timeoutSeconds_(timeoutSeconds) {
    int fds[2];
    if (pipe(fds) != 0) {
        result_ = failPlan(plan, "could not start a process for the file");
        return;
    }
    // Text still buffered at the fork would be copied into the child and printed a second time by
    // its own flush.
    std::fflush(stdout);
    std::fflush(stderr);
    child_ = fork();
    if (child_ < 0) {
        close(fds[0]);
        close(fds[1]);
        result_ = failPlan(plan, "could not start a process for the file");
        return;
    }
    if (child_ == 0) {
        // The child: whatever the compiler or device prints goes to the
        // error stream, so that the runner's own report stays readable.
        close(fds[0]);
        dup2(STDERR_FILENO, STDOUT_FILENO);
        // The alarm counts elapsed time and by default kills the process. Zero or less means no
        // limit.
        if (timeoutSeconds > 0) alarm(static_cast<unsigned>(timeoutSeconds));
        runWithBackend(plan, makeBackend,
                       [&](const SectionResult& section) { writeAll(fds[1], encode(section)); });
        close(fds[1]);
        std::fflush(nullptr);
        // Skips the exit handlers and static destructors inherited from the parent; this also
        // skips stdio's flush, hence the explicit one above.
        _exit(0);
    }
    // While the parent held this end open, read() in finish() would never see the end of the data.
    close(fds[1]);
    pipe_ = fds[0];
}

// Blocks until the child ends, so that no zombie process or open pipe is left behind.
IsolatedRun::~IsolatedRun() {
    if (!result_) finish();
}

FileResult IsolatedRun::finish() {
    if (result_) return *result_;
    std::string received;
    char buffer[4096];
    // The pipe is drained before waiting. A child with more output than the pipe can hold would
    // block in write, and waiting first would then never end.
    for (;;) {
        ssize_t got = read(pipe_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        received.append(buffer, static_cast<size_t>(got));
    }
    close(pipe_);
    int status = 0;
    while (waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }

    FileResult result;
    std::istringstream lines(received);
    std::string line;
    while (std::getline(lines, line)) {
        SectionResult section;
        if (decode(line, &section)) result.sections.push_back(std::move(section));
    }
    // Whatever the child did not report did not run.
    FileResult planned = failPlan(plan_, "");
    // With five sections planned and two reported, index 2 is blamed for the end of the run, and
    // indexes 3 and 4 are marked as not run, with the line of index 2.
    const size_t reported = result.sections.size();
    if (reported < planned.sections.size()) {
        std::string end = describeEnd(status, timeoutSeconds_);
        int stopLine = planned.sections[reported].line;
        for (size_t i = reported; i < planned.sections.size(); ++i) {
            SectionResult section = planned.sections[i];
            section.reason =
                i == reported ? "the run " + end + " here"
                              : "not run: the run " + end + " at line " + std::to_string(stopLine);
            result.sections.push_back(std::move(section));
        }
    }
    result_ = std::move(result);
    return *result_;
}

}  // namespace shadertest
