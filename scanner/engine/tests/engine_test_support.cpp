#include "scanner/engine/tests/engine_test_support.h"

#include <filesystem>
#include <fstream>

#include "platform/paths.h"
#include "scanner/host/daily_log.h"
#include "scanner/host/last_message.h"
#include "scanner/host/port_table.h"
#include "scanner/host/scan_options.h"

namespace enginetest {

TestProject::TestProject() : env_("VANTORELISK_BASE", dir_.path().c_str()) {
    std::filesystem::create_directories(scanDir());
}

void TestProject::WriteScanFile(int port, const std::string& text) const {
    char name[32];
    std::snprintf(name, sizeof name, "/SCAN.%03d", port);
    std::ofstream(scanDir() + name, std::ios::binary) << text;
}

void TestProject::RemoveScanFile(int port) const {
    char name[32];
    std::snprintf(name, sizeof name, "/SCAN.%03d", port);
    std::filesystem::remove(scanDir() + name);
}

void TestProject::WriteConfigFile(int port, const std::string& text) const {
    char name[32];
    std::snprintf(name, sizeof name, "/Config_%03d.cfg", port);
    std::ofstream(scanDir() + name, std::ios::binary) << text;
}

MessageBoxRecorder::MessageBoxRecorder() {
    plat::SetMessageBoxHandler([this](const plat::MessageBoxRequest& request) {
        std::lock_guard<std::mutex> lock(mutex_);
        boxes_.push_back(request);
        return request.defaultAnswer;
    });
}

MessageBoxRecorder::~MessageBoxRecorder() { plat::SetMessageBoxHandler(nullptr); }

std::vector<plat::MessageBoxRequest> MessageBoxRecorder::boxes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return boxes_;
}

std::vector<std::string> MessageBoxRecorder::texts() const {
    std::vector<std::string> out;
    for (const auto& b : boxes()) out.push_back(b.text);
    return out;
}

void ResetEngineState() {
    CloseAllPorts();
    ResetScanOptions();
    ClearLastMessage();
    ResetDayChangeState();
}

std::string ReaderProgram() { return plat::ProgramFolder() + "/engine_scan_memory_reader"; }

}  // namespace enginetest
