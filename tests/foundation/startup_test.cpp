// The program itself, started headless on a pseudo-terminal and ended from
// the console.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <regex>

#include "program_run.h"

namespace {

// Shaders compile at start-up, which may take a while on a busy machine.
const int startSeconds = 120;
const int exitSeconds = 30;

// The start-up log holds the device's and the scene's lines, every status
// line is well formed, and after the last one comes the closing line feed.
void expectWellFormedOutput(const std::string& output, int minimumStatusLines) {
    static const std::regex antialias("antialias levels: -?[0-9]+ ");
    static const std::regex geometry("geometry data: [0-9]+kb ");
    std::vector<OutputLine> lines = splitOutput(output);
    ASSERT_FALSE(lines.empty());
    int antialiasLine = -1, geometryLine = -1, firstStatusLine = -1, statusLines = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const OutputLine& line = lines[i];
        if (line.status) {
            EXPECT_TRUE(wellFormedStatusLine(line.text)) << "status line: [" << line.text << "]";
            if (firstStatusLine < 0) firstStatusLine = static_cast<int>(i);
            ++statusLines;
        } else if (std::regex_match(line.text, antialias)) {
            antialiasLine = static_cast<int>(i);
        } else if (std::regex_match(line.text, geometry)) {
            geometryLine = static_cast<int>(i);
        }
    }
    EXPECT_GE(antialiasLine, 0) << output;
    EXPECT_GT(geometryLine, antialiasLine) << output;
    EXPECT_GE(statusLines, minimumStatusLines);
    if (firstStatusLine >= 0) {
        EXPECT_GT(firstStatusLine, geometryLine);
    }
    EXPECT_EQ(lines.back().text, "");
    EXPECT_FALSE(lines.back().status);
    EXPECT_EQ(output.back(), '\n');
}

// The first 19 frames show no rate yet.
void expectNoEarlyRate(const std::string& output) {
    int frame = 0;
    for (const OutputLine& line : splitOutput(output)) {
        if (!line.status || ++frame >= 20) continue;
        EXPECT_NE(line.text.find("fps: 0.00    "), std::string::npos) << "frame " << frame;
    }
}

// An arrow key is an escape sequence, not Escape: the program runs on until
// a lone Escape arrives, then ends normally with the terminal as it was.
TEST(Startup, HeadlessRunEndsOnConsoleEscape) {
    ProgramRun run;
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForStatusLines(3, startSeconds)) << run.output();
    run.type("\x1b[A");
    int before = run.statusLineCount();
    ASSERT_TRUE(run.waitForStatusLines(before + 30, startSeconds)) << "ended by an arrow key";
    run.type("\x1b");
    ASSERT_TRUE(run.waitForExit(exitSeconds)) << "still running after Escape";
    ASSERT_TRUE(WIFEXITED(run.waitStatus()));
    EXPECT_EQ(WEXITSTATUS(run.waitStatus()), 0);
    expectWellFormedOutput(run.output(), 33);
    expectNoEarlyRate(run.output());
    EXPECT_TRUE(sameModes(run.modesNow(), run.modesBefore()));
}

// Escape already typed when the program starts: the whole start-up log,
// no frame, the closing line feed, exit status 0.
TEST(Startup, EscapeBeforeStartRendersNoFrame) {
    ProgramRun run;
    run.type("\x1b");
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForExit(startSeconds)) << run.output();
    ASSERT_TRUE(WIFEXITED(run.waitStatus()));
    EXPECT_EQ(WEXITSTATUS(run.waitStatus()), 0);
    // The terminal echoed the Escape before the program took it over.
    std::string output = run.output();
    if (output.compare(0, 2, "^[") == 0) output.erase(0, 2);
    expectWellFormedOutput(output, 0);
    EXPECT_EQ(run.statusLineCount(), 0) << output;
    EXPECT_TRUE(sameModes(run.modesNow(), run.modesBefore()));
}

// Ended by Ctrl-C on the console or by a termination signal, the program
// still leaves the terminal as it found it, and dies of that signal.
TEST(Startup, SignalsRestoreTheTerminal) {
    struct SignalCase {
        const char* name;
        const char* typed;
        int signal;
    };
    const SignalCase cases[] = {
        {"ctrl-c", "\x03", SIGINT},
        {"kill", NULL, SIGTERM},
    };
    for (const SignalCase& c : cases) {
        ProgramRun run;
        ASSERT_TRUE(run.start());
        ASSERT_TRUE(run.waitForStatusLines(2, startSeconds)) << c.name << "\n" << run.output();
        if (c.typed != NULL) {
            run.type(c.typed);
        } else {
            kill(run.pid(), c.signal);
        }
        ASSERT_TRUE(run.waitForExit(exitSeconds)) << c.name;
        ASSERT_TRUE(WIFSIGNALED(run.waitStatus())) << c.name;
        EXPECT_EQ(WTERMSIG(run.waitStatus()), c.signal) << c.name;
        EXPECT_TRUE(sameModes(run.modesNow(), run.modesBefore())) << c.name;
    }
}

}  // namespace
