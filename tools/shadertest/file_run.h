// Running one file: reading and planning it in this process, and running
// the plan in a child process so that a crash or hang of the compiler or
// device costs only the rest of that file.
#ifndef VELMORA_TOOLS_SHADERTEST_FILE_RUN_H
#define VELMORA_TOOLS_SHADERTEST_FILE_RUN_H

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "backend.h"
#include "plan.h"
#include "runner.h"

namespace shadertest {

// Reads and plans a file for the shader model 2.0 runner. A file that
// cannot be read or parsed gives, instead, the failed section that says so.
bool loadFile(const std::string& path, Plan* plan, SectionResult* problem);

using BackendFactory = std::function<std::unique_ptr<Backend>(std::string* error)>;

// Runs a plan with a fresh back end in this process.
FileResult runInProcess(const Plan& plan, const BackendFactory& makeBackend);

// A plan running in a child process, which streams each section's result
// back as it is known.
class IsolatedRun {
public:
    IsolatedRun(const Plan& plan, BackendFactory makeBackend, int timeoutSeconds);
    IsolatedRun(const IsolatedRun&) = delete;
    IsolatedRun& operator=(const IsolatedRun&) = delete;
    ~IsolatedRun();

    // Waits for the child. Sections it never reported fail: the first with
    // the way the child ended (a signal, a timeout), the rest as not run.
    FileResult finish();

private:
    const Plan& plan_;
    pid_t child_ = -1;
    int pipe_ = -1;
    int timeoutSeconds_ = 0;
    std::optional<FileResult> result_;
};

}  // namespace shadertest

#endif  // VELMORA_TOOLS_SHADERTEST_FILE_RUN_H
