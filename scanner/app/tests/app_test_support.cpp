#include "scanner/app/tests/app_test_support.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "scanner/app/instance_channel.h"

extern char** environ;

namespace apptest {
namespace fs = std::filesystem;

ProgramUnderTest::ProgramUnderTest() {
    const char* bin = std::getenv("VL_TEST_BIN_DIR");
    const std::string built = std::string(bin ? bin : ".") + "/Vantorelisk";
    fs::create_directories(dir_.path() + "/bin/protocol");
    program_ = dir_.path() + "/bin/Vantorelisk";
    std::error_code ec;
    fs::copy_file(built, program_, ec);
    fs::create_directories(projectFolder() + "/SCAN");
    log_ = dir_.path() + "/program.log";
}

ProgramUnderTest::~ProgramUnderTest() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        Reap(pid_, 10000);
    }
}

void ProgramUnderTest::WriteScanFile(int port, const std::string& text) const {
    char name[32];
    std::snprintf(name, sizeof name, "/SCAN/SCAN.%03d", port);
    std::ofstream(projectFolder() + name, std::ios::binary) << text;
}

pid_t ProgramUnderTest::Spawn(const std::string& program, const std::vector<std::string>& args,
                              const std::string& log) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The child gets the environment as it stands now (the caller set the base folder).
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

int ProgramUnderTest::Reap(pid_t pid, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0 && errno != EINTR) return -1;
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool ProgramUnderTest::Start(const std::vector<std::string>& args) {
    vltest::ScopedEnv base("VANTORELISK_BASE", (dir_.path() + "/base").c_str());
    pid_ = Spawn(program_, args, log_);
    return pid_ > 0;
}

int ProgramUnderTest::RunSecondStart(const std::vector<std::string>& args, int timeoutMs) const {
    vltest::ScopedEnv base("VANTORELISK_BASE", (dir_.path() + "/base").c_str());
    const pid_t pid = Spawn(program_, args, dir_.path() + "/second.log");
    return pid > 0 ? Reap(pid, timeoutMs) : -1;
}

bool ProgramUnderTest::WaitUntilListening(int timeoutMs) const {
    std::string error;
    return app::ForwardToRunningInstance(0, 0, 0, timeoutMs, timeoutMs, &error) == app::kCommandDone;
}

bool ProgramUnderTest::Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

void ProgramUnderTest::Signal(int sig) const {
    if (pid_ > 0) kill(pid_, sig);
}

int ProgramUnderTest::WaitExit(int timeoutMs) {
    if (pid_ <= 0) return -1;
    const int code = Reap(pid_, timeoutMs);
    pid_ = -1;
    return code;
}

std::string ProgramUnderTest::Log() const {
    std::ifstream in(log_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int32_t Send(int command, int32_t value) {
    std::string error;
    return app::ForwardToRunningInstance(command, value, 0, 2000, 60000, &error);
}

}  // namespace apptest
