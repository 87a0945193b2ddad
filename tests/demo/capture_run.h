// Runs velmora-capture as a separate program and reads what it wrote.
#ifndef VELMORA_TESTS_DEMO_CAPTURE_RUN_H
#define VELMORA_TESTS_DEMO_CAPTURE_RUN_H

#include <stdio.h>
#include <sys/wait.h>

#include <string>

struct CaptureRun {
    int exitCode = -1;
    std::string output;  // standard output
};

// Runs the tool with arguments (already quoted for the shell) and an
// environment prefix such as "VELMORA_THREADS=1"; standard error goes to
// errorFile when one is given.
inline CaptureRun runCapture(const std::string& arguments, const std::string& environment = "",
                             const std::string& errorFile = "") {
    std::string command = environment + " '" VELMORA_CAPTURE "' " + arguments;
    if (!errorFile.empty()) command += " 2>'" + errorFile + "'";
    CaptureRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    size_t count;
    while ((count = fread(buffer, 1, sizeof(buffer), pipe)) > 0) run.output.append(buffer, count);
    int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

inline std::string readFile(const std::string& fileName) {
    std::string text;
    FILE* file = fopen(fileName.c_str(), "rb");
    if (!file) return text;
    char buffer[4096];
    size_t count;
    while ((count = fread(buffer, 1, sizeof(buffer), file)) > 0) text.append(buffer, count);
    fclose(file);
    return text;
}

// A scratch file name under the test's temporary directory.
inline std::string scratch(const std::string& name) {
    const char* directory = getenv("TMPDIR");
    return std::string(directory ? directory : "/tmp") + "/velmora-demo-test-" +
           std::to_string(getpid()) + "-" + name;
}

#endif  // VELMORA_TESTS_DEMO_CAPTURE_RUN_H
