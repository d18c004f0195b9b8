#include "tools/fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/message_box.h"
#include "platform/testsupport/lock_folder_cleanup.h"

namespace fs = std::filesystem;

namespace {

// After every static object's destructor: the named objects closed there need the folder.
__attribute__((destructor)) void RemoveLockFolderAtExit() { vltest::RemovePrefixLockFolder(); }

}  // namespace

namespace vlfuzz {

const std::string& PrivateBase() {
    static const std::string base = [] {
        // On a memory file system when there is one: the ini writer's fsync is then no wait.
        std::error_code ec;
        fs::path parent = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string templ = (parent / "vl-fuzz-XXXXXX").string();
        std::string made = mkdtemp(templ.data()) ? templ : std::string("/tmp");
        setenv("VANTORELISK_BASE", made.c_str(), 1);
        setenv("VANTORELISK_STATE", (made + "/state").c_str(), 1);
        setenv("VANTORELISK_RUNTIME", (made + "/run").c_str(), 1);
        setenv("VANTORELISK_PREFIX", ("vlfuzz" + std::to_string(getpid()) + "_").c_str(), 1);
        plat::SetMessageBoxHandler([](const plat::MessageBoxRequest& r) { return r.defaultAnswer; });
        // The folder goes when the run ends, however many inputs it saw.
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(std::getenv("VANTORELISK_BASE"), ec);
        });
        return made;
    }();
    return base;
}

std::string ProjectFolder() { return PrivateBase() + "/NandFlash/Drovanique/Project"; }

void WriteInputFile(const std::string& path, const uint8_t* data, size_t size) {
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                 static_cast<std::streamsize>(size));
}

void RemoveInputFile(const std::string& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

}  // namespace vlfuzz
