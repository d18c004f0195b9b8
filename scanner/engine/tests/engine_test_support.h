#pragma once
// Shared pieces of the engine tests: a temporary project under its own storage root, a recorder
// of message boxes, and the engine's global state put back between tests.
#include <mutex>
#include <string>
#include <vector>

#include "platform/message_box.h"
#include "platform/testsupport/scoped_env.h"

namespace enginetest {

// A project folder "<base>/NandFlash/Drovanique/Project" with its SCAN folder; VANTORELISK_BASE
// points at the base for the life of the object.
class TestProject {
public:
    TestProject();
    const std::string& base() const { return dir_.path(); }
    std::string projectDir() const { return dir_.path() + "/NandFlash/Drovanique/Project"; }
    std::string scanDir() const { return projectDir() + "/SCAN"; }
    void WriteScanFile(int port, const std::string& text) const;
    void RemoveScanFile(int port) const;
    void WriteConfigFile(int port, const std::string& text) const;
    // The catalogue folder the daily log goes under by default.
    std::string catDataDir() const { return dir_.path() + "/NandFlash/CATDATA"; }

private:
    vltest::TempDir dir_;
    vltest::ScopedEnv env_;
};

// Records every message box instead of showing it; answers the default button.
class MessageBoxRecorder {
public:
    MessageBoxRecorder();
    ~MessageBoxRecorder();
    std::vector<plat::MessageBoxRequest> boxes() const;
    std::vector<std::string> texts() const;

private:
    mutable std::mutex mutex_;
    std::vector<plat::MessageBoxRequest> boxes_;
};

// Closes the port table and puts options, last message and day check back to their start state.
void ResetEngineState();

// Full path of the second-process reader beside the test program.
std::string ReaderProgram();

}  // namespace enginetest
