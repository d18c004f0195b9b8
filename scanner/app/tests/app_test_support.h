#pragma once
// The real program started on a temporary project: its own copy beside an empty protocol folder
// (so no test shares a protocol list with another), its project under a storage root of a
// temporary base folder, the test process's name prefix and folders, and its log in a file.
#include <csignal>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/testsupport/scoped_env.h"

namespace apptest {

class ProgramUnderTest {
public:
    ProgramUnderTest();
    ~ProgramUnderTest();  // kills a program still running

    // Scan file text of a port ("SCAN.%03d" in the project's SCAN folder).
    void WriteScanFile(int port, const std::string& text) const;
    std::string protocolFolder() const { return dir_.path() + "/bin/protocol"; }
    std::string projectFolder() const { return dir_.path() + "/base/NandFlash/Drovanique/Project"; }

    // Starts the copy with the arguments (as separate words); false when it cannot.
    bool Start(const std::vector<std::string>& args = {});
    // Runs another start of the same program to its end and answers its exit code (-1: killed
    // after timeoutMs or not started).
    int RunSecondStart(const std::vector<std::string>& args, int timeoutMs = 30000) const;
    // Waits until the running instance answers on its socket.
    bool WaitUntilListening(int timeoutMs = 30000) const;
    bool Running();
    void Signal(int sig) const;
    // Waits for the end of the started program: its exit code, or -1 after timeoutMs (then it
    // is killed) or when a signal ended it.
    int WaitExit(int timeoutMs = 60000);
    // Everything the program wrote to standard error so far.
    std::string Log() const;

private:
    static pid_t Spawn(const std::string& program, const std::vector<std::string>& args, const std::string& log);
    static int Reap(pid_t pid, int timeoutMs);

    vltest::TempDir dir_;
    std::string program_;
    std::string log_;
    pid_t pid_ = -1;
};

// The answer of one request sent to the running instance from this process.
int32_t Send(int command, int32_t value);

}  // namespace apptest
