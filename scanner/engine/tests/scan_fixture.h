#pragma once
// A project whose ports use the NONE device and the fake driver, for the scan step, the dispatch,
// the write queue and the port threads. Ports are stepped by hand unless a test gives them a thread.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "scanner/engine/port_threads.h"
#include "scanner/engine/protocol_dispatch.h"
#include "scanner/engine/scan_cycle.h"
#include "scanner/engine/tests/engine_test_support.h"
#include "scanner/engine/tests/fake_protocol.h"
#include "scanner/host/port_table.h"
#include "scanner/host/scan_options.h"
#include "scanner/host/system_status_memory.h"

namespace enginetest {

class ScanFixture : public ::testing::Test {
protected:
    // withFakeClock: port threads and the ring's thread sleep on the clock, so tests that run them
    // keep the real one.
    explicit ScanFixture(bool withFakeClock = true) {
        if (withFakeClock) clock_ = std::make_unique<plat::ScopedFakeClock>();
    }
    void SetUp() override {
        ResetEngineState();
        ResetFakeProtocol();
        ResetMainTimerScheduling();
        SetProtocolBinderForTest(FakeBinder);
        OpenSystemStatusMemory();
    }
    void TearDown() override {
        ResetEngineState();
        SetProtocolBinderForTest(nullptr);
    }

    plat::FakeClock& clock() { return clock_->get(); }

    // Port n's scan file: NONE device, the fake driver, no thread of its own unless body says so.
    void WritePort(int n, const std::string& body) {
        project.WriteScanFile(n, "DEVICE, NONE\nPROTOCOL, DLL-Fake\nActiveThread, 0\nBUF_LENGTH, 100\n" + body);
    }
    ScanPort* Load(int n, const std::string& body) {
        CloseAllPorts();
        WritePort(n, body);
        InitAllPorts(nullptr);
        return GetScanPort(n);
    }
    static int Step(ScanPort* port, int times = 1) {
        int last = 0;
        for (int i = 0; i < times; ++i) last = RunScanCycle(port);
        return last;
    }
    static uint16_t Word(ScanPort* port, int word) { return port->systemMemory[word]; }
    static bool Bit(ScanPort* port, int bit) { return (port->systemMemory[bit / 16] >> (bit % 16)) & 1; }

    // Polls cond every millisecond (real time) for at most timeoutMs.
    static bool WaitFor(const std::function<bool()>& cond, int timeoutMs = 10000) {
        for (int waited = 0; waited < timeoutMs; ++waited) {
            if (cond()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return cond();
    }

    TestProject project;
    MessageBoxRecorder boxes;

private:
    std::unique_ptr<plat::ScopedFakeClock> clock_;
};

// The same on the real clock.
class RealClockScanFixture : public ScanFixture {
protected:
    RealClockScanFixture() : ScanFixture(false) {}
};

}  // namespace enginetest
