// The whole program run as a user runs it, but from a copy of its run
// directory that a test may spoil: files removed, emptied or replaced.
#ifndef VELMORA_TESTS_ROBUSTNESS_PROGRAM_SANDBOX_H
#define VELMORA_TESTS_ROBUSTNESS_PROGRAM_SANDBOX_H

#include <string>
#include <vector>

#include "program_run.h"

// A fresh temporary directory holding the program, its eight program files
// and data/ with its images, copied from the build's run directory; removed
// again with everything in it.
class RunDirectory {
public:
    RunDirectory();
    ~RunDirectory();
    RunDirectory(const RunDirectory&) = delete;
    RunDirectory& operator=(const RunDirectory&) = delete;

    bool ready() const { return !root_.empty(); }
    const std::string& root() const { return root_; }

    // Files named relative to the directory, with '/' between folders.
    void remove(const std::string& name);
    std::string read(const std::string& name) const;
    void write(const std::string& name, const std::string& bytes);

private:
    std::string root_;
};

// velmora started in a run directory, headless, on a pseudo-terminal of its
// own as the session's foreground process, so that Escape typed on the
// terminal reaches it as it would from a console.
class ConsoleRun : public ProgramRun {
public:
    explicit ConsoleRun(const RunDirectory& directory) : ProgramRun("", directory.root()) {}
};

// The output split at line feeds and carriage returns; status lines are
// the pieces that ended in a carriage return.
using ConsoleLine = OutputLine;
inline std::vector<ConsoleLine> consoleLines(const std::string& output) {
    return splitOutput(output);
}

#endif  // VELMORA_TESTS_ROBUSTNESS_PROGRAM_SANDBOX_H
