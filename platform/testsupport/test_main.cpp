// Shared main of every test executable. Each test process gets its own name prefix for shared
// memory, locks and sockets, its own registry state folder and runtime folder, so test
// executables (and ctest's parallel runs of single tests) never see each other's objects.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "platform/testsupport/lock_folder_cleanup.h"

namespace {

std::string MakeTempDir(const char* tag) {
    std::string templ = std::filesystem::temp_directory_path().string() + "/vl-" + tag + "-XXXXXX";
    char* made = mkdtemp(templ.data());
    return made ? std::string(made) : std::string();
}

__attribute__((destructor)) void RemoveLockFolderAtExit() { vltest::RemovePrefixLockFolder(); }

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    std::string prefix = "t" + std::to_string(getpid()) + "_";
    setenv("VANTORELISK_PREFIX", prefix.c_str(), 1);
    std::string state = MakeTempDir("state");
    std::string runtime = MakeTempDir("run");
    if (!state.empty()) setenv("VANTORELISK_STATE", state.c_str(), 1);
    if (!runtime.empty()) setenv("VANTORELISK_RUNTIME", runtime.c_str(), 1);
    int rc = RUN_ALL_TESTS();
    std::error_code ec;
    if (!state.empty()) std::filesystem::remove_all(state, ec);
    if (!runtime.empty()) std::filesystem::remove_all(runtime, ec);
    return rc;
}
