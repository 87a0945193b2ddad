// Runs velmora as a user would from a console: on a pseudo-terminal of its
// own, as the session's foreground process, in a working directory that
// holds the program, its program files and data/ (build/bin unless told
// otherwise). The test types on the terminal and reads what the program
// prints there.
#ifndef VELMORA_TESTS_FOUNDATION_PROGRAM_RUN_H
#define VELMORA_TESTS_FOUNDATION_PROGRAM_RUN_H

#include <sys/types.h>
#include <termios.h>

#include <string>
#include <vector>

class ProgramRun {
public:
    // The display variable the program sees, empty for none, and the
    // directory the program is started from.
    explicit ProgramRun(const std::string& display = "",
                        const std::string& directory = VELMORA_BIN_DIR);
    ~ProgramRun();

    // Writes bytes to the terminal as if typed. Bytes typed before start()
    // wait in the terminal for the program.
    void type(const std::string& bytes);
    bool start();

    // Reads output until it holds at least `count` status lines (each ends
    // in a carriage return) or the time runs out; false on timeout or exit.
    bool waitForStatusLines(int count, int timeoutSeconds);
    // Reads output until the program exits; false when the time runs out
    // (the program is then killed).
    bool waitForExit(int timeoutSeconds);

    // Everything the program printed so far, byte for byte.
    const std::string& output() const { return output_; }
    int statusLineCount() const;
    // The wait status of the exited program.
    int waitStatus() const { return waitStatus_; }
    // The terminal's modes as set up before the program started, and now.
    const termios& modesBefore() const { return modesBefore_; }
    termios modesNow() const;
    pid_t pid() const { return pid_; }

private:
    bool readFor(int milliseconds);

    std::string display_;
    std::string directory_;
    int master_ = -1;
    int slave_ = -1;
    pid_t pid_ = -1;
    bool exited_ = false;
    int waitStatus_ = 0;
    std::string output_;
    termios modesBefore_ = {};
};

// The parts of the output: start-up lines (ending in a line feed) and
// status lines (ending in a carriage return), in order.
struct OutputLine {
    std::string text;
    bool status;
};
std::vector<OutputLine> splitOutput(const std::string& output);

// True when the line is "cpu:%6.3f  gpu:%6.3f  volumes:%6.3f  fps:%5.2f    ".
bool wellFormedStatusLine(const std::string& line);

// True when two sets of terminal modes are the same in every field a
// program may change.
bool sameModes(const termios& a, const termios& b);

#endif  // VELMORA_TESTS_FOUNDATION_PROGRAM_RUN_H
