/*
 * Builds a throwaway copy of the run directory for a test to spoil. The constructor makes a
 * uniquely named folder and copies into it, the other methods work on paths below root_, and the
 * destructor deletes the whole tree. An empty root_ means no folder was made, which ready()
 * reports.
 */
#include "program_sandbox.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

bool isProgramFile(const fs::path& path) {
    return path.extension() == ".vsh" || path.extension() == ".psh";
}

}  // namespace

RunDirectory::RunDirectory() {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velmora-run-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkdtemp writes the unique name over the X's in place, so it needs a writable,
    // null-terminated array.
    if (mkdtemp(name.data()) == nullptr) return;
    root_ = name.data();

    const fs::path bin(VELMORA_BIN_DIR);
    std::error_code error;
    fs::copy_file(bin / "velmora", fs::path(root_) / "velmora", error);
    for (const fs::directory_entry& entry : fs::directory_iterator(bin, error))
        if (entry.is_regular_file() && isProgramFile(entry.path()))
            fs::copy_file(entry.path(), fs::path(root_) / entry.path().filename(), error);
    // Copy errors are dropped, so ready() stays true even when a file could not be copied.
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
    // A missing file reads as an empty string, just like an empty one.
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void RunDirectory::write(const std::string& name, const std::string& bytes) {
    std::ofstream file(fs::path(root_) / name, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
