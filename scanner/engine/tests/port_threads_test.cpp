// Port threads and the main timer: thread cycles, an ordered stop of many threads, a stop that
// waits for a blocked step, the main timer's choice of ports, and the watchdog table.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/message_box.h"
#include "scanner/engine/tests/scan_fixture.h"
#include "scanner/host/last_message.h"
#include "scanner/host/scan_memory.h"
#include "scanner/host/watchdog_table.h"

namespace {

using enginetest::Fake;

class PortThreadsTest : public enginetest::RealClockScanFixture {};

TEST_F(PortThreadsTest, SixtyFourThreadedPortsStopInOrderAndEachUnbindsOnce) {
    for (int n = 0; n < 64; ++n) WritePort(n, "ActiveThread, 1\nREAD, 1, A, 0, 0, 2\nREAD, 1, B, 0, 2, 2\n");
    InitAllPorts(nullptr);
    ASSERT_TRUE(WaitFor([] {
        for (int n = 0; n < 64; ++n) {
            if (Fake(n).reads.load() < 3) return false;
        }
        return true;
    }));
    CloseAllPorts();
    int reads[64];
    for (int n = 0; n < 64; ++n) {
        EXPECT_EQ(Fake(n).unInits.load(), 1) << n;
        reads[n] = Fake(n).reads.load();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    for (int n = 0; n < 64; ++n) EXPECT_EQ(Fake(n).reads.load(), reads[n]) << n;  // nothing runs on
}

// A step held up in the driver is waited for: the port's record, memory and queue are freed only
// after its thread has left them (ASan would see a use after free otherwise).
TEST_F(PortThreadsTest, ClosingAPortWaitsForAStepThatIsStillInTheDriver) {
    WritePort(0, "ActiveThread, 1\nBUF_LENGTH, 10\nREAD, 1, A, 0, 0, 2\n");
    InitAllPorts(nullptr);
    std::atomic<bool> entered{false}, left{false};
    Fake(0).onRead = [&](LOCAL_PORT_STRUCT* lp) {
        if (entered.exchange(true)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        PokeWORD(lp, 1, 99);  // the scan memory is still there
        left = true;
    };
    ASSERT_TRUE(WaitFor([&] { return entered.load(); }));
    ClosePort(0);
    EXPECT_TRUE(left.load());
    EXPECT_EQ(Fake(0).unInits.load(), 1);
}

// A box the port's thread asks for while the window's thread waits for it to end could only be
// answered by that waiting thread: the stop answers it with its default instead.
TEST_F(PortThreadsTest, AMessageBoxAskedForByAPortBeingStoppedIsAnsweredWithItsDefault) {
    WritePort(0, "ActiveThread, 1\nBUF_LENGTH, 10\nREAD, 1, A, 0, 0, 2\n");
    InitAllPorts(nullptr);
    // Shown by the window's thread, which is busy stopping the port: no answer ever comes.
    std::atomic<int> shown{0};
    plat::SetMessageBoxHandler([&](const plat::MessageBoxRequest& r) {
        ++shown;
        for (int i = 0; i < 20000 && !plat::ThreadAskedToStop(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return r.defaultAnswer;
    });
    std::atomic<int> step{0}, answers[2] = {-1, -1};
    Fake(0).onRead = [&](LOCAL_PORT_STRUCT*) {
        const int s = step++;
        if (s == 0) {
            // Asked before the stop: waits in the box until the stop begins.
            answers[0] = plat::ShowMessageBox(nullptr, "binding failed", "Loader", plat::kMbYesNo | plat::kMbDefButton2);
            // Asked after it: answered at once, without the box.
            answers[1] = plat::ShowMessageBox(nullptr, "again", "Loader", plat::kMbOkCancel);
        }
    };
    ASSERT_TRUE(WaitFor([&] { return shown.load() == 1; }));
    const auto start = std::chrono::steady_clock::now();
    ClosePort(0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(answers[0].load(), plat::kIdNo);
    EXPECT_EQ(answers[1].load(), plat::kIdOk);
    EXPECT_EQ(shown.load(), 1);
    EXPECT_EQ(Fake(0).unInits.load(), 1);
    plat::SetMessageBoxHandler(nullptr);
}

// A thread that outlives the stop limit is set aside with its record: the port starts again on a
// fresh record at once, and the old one is freed by its thread when it finally leaves the driver
// (the sanitizer build sees a use after free otherwise).
TEST_F(PortThreadsTest, AThreadThatOutlivesTheStopLimitIsSetAsideWithItsRecord) {
    SetPortStopLimitForTest(150);
    WritePort(0, "ActiveThread, 1\nBUF_LENGTH, 10\nREAD, 1, A, 0, 0, 2\n");
    InitAllPorts(nullptr);
    std::atomic<bool> entered{false}, release{false}, left{false};
    Fake(0).onRead = [&](LOCAL_PORT_STRUCT* lp) {
        if (entered.exchange(true)) return;
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        PokeWORD(lp, 1, 99);  // its record and scan memory are still there
        left = true;
    };
    ASSERT_TRUE(WaitFor([&] { return entered.load(); }));
    ScanPort* old = GetScanPort(0);
    const auto start = std::chrono::steady_clock::now();
    RestartPort(0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_NE(GetScanPort(0), old);
    EXPECT_EQ(PortThreadsSetAside(), 1);
    EXPECT_NE(enginetest::LastMessage().find("Port 0: its thread did not end"), std::string::npos)
        << enginetest::LastMessage();
    ASSERT_TRUE(WaitFor([] { return Fake(0).reads.load() >= 2; })) << "the restarted port runs";

    release = true;
    ASSERT_TRUE(WaitFor([] { return PortThreadsSetAside() == 0; }));
    EXPECT_TRUE(left.load());
    CloseAllPorts();  // the restarted port's reads use this test's flags
    SetPortStopLimitForTest(0);
}

// The fields a port's thread reads are all set before it starts.
TEST_F(PortThreadsTest, APortThreadStartsWithItsRecordComplete) {
    static std::atomic<int> resume{0}, accepting{-1};
    SetPortThreadStartHookForTest([](ScanPort* port) {
        resume = port->vipResumeIndex;
        accepting = port->acceptWrites.load();
    });
    WritePort(0, "ActiveThread, 1\nREAD, 1, A, 0, 0, 2\n");
    InitAllPorts(nullptr);
    ASSERT_TRUE(WaitFor([] { return accepting.load() != -1; }));
    SetPortThreadStartHookForTest(nullptr);
    EXPECT_EQ(resume.load(), -1);
    EXPECT_EQ(accepting.load(), 1);
}

TEST_F(PortThreadsTest, TheMainTimerAlternatesBetweenPortsWithoutThreads) {
    for (int n = 0; n < 6; ++n) {
        WritePort(n, std::string(n == 2 || n == 5 ? "" : "ActiveThread, 1\n") + "READ, 1, A, 0, 0, 2\n");
    }
    InitAllPorts(nullptr);
    std::string order;
    for (int i = 0; i < 4; ++i) {
        const int before2 = Fake(2).reads.load(), before5 = Fake(5).reads.load();
        EXPECT_EQ(ScanNextMainThreadPort(), 1);
        order += Fake(2).reads.load() > before2 ? '2' : Fake(5).reads.load() > before5 ? '5' : '-';
    }
    EXPECT_EQ(order, "2525");
    // A completed read lets the timer make a second step in the same tick; a failed one does not.
    EXPECT_EQ(ScanFromMainTimer(), 1);
    EXPECT_EQ(Fake(2).reads.load() + Fake(5).reads.load(), 6);
    Fake(2).defaultRead = PROTOCOL_TIMEOUT;
    EXPECT_EQ(ScanFromMainTimer(), 0);
    EXPECT_EQ(Fake(2).reads.load() + Fake(5).reads.load(), 7);
}

TEST_F(PortThreadsTest, WithoutMultitaskingAPendingReadKeepsTheTimerOnItsPort) {
    ScanOptions.bMultiPortMultiTasking = 0;
    for (int n = 0; n < 6; ++n) {
        WritePort(n, std::string(n == 2 || n == 5 ? "" : "ActiveThread, 1\n") + "READ, 1, A, 0, 0, 2\n");
    }
    InitAllPorts(nullptr);
    Fake(2).readResults = {PROTOCOL_PENDING, PROTOCOL_PENDING, PROTOCOL_PENDING, PROTOCOL_OK};
    std::string order;
    for (int i = 0; i < 9; ++i) {
        const int before2 = Fake(2).reads.load(), before5 = Fake(5).reads.load();
        ScanNextMainThreadPort();
        order += Fake(2).reads.load() > before2 ? '2' : Fake(5).reads.load() > before5 ? '5' : '-';
    }
    // From position 0 one position per step, then port 2 until its read ends, then on by one.
    EXPECT_EQ(order, "-2222--5-");
}

TEST_F(PortThreadsTest, WithOnePortInUseTheTimerStepsPortZero) {
    WritePort(0, "READ, 1, A, 0, 0, 2\n");
    InitAllPorts(nullptr);
    for (int i = 0; i < 3; ++i) ScanNextMainThreadPort();
    EXPECT_EQ(Fake(0).reads.load(), 3);
}

TEST(WatchdogTable, OnlyActivePortsWithTheirOwnThreadAreWatched) {
    SetWatchdogEntry(200, 1, 0);  // stepped from the timer: not watched
    EXPECT_EQ(CheckWatchdogLiveness(), 1);
    SetWatchdogEntry(201, 1, 1);
    EXPECT_EQ(CheckWatchdogLiveness(), 0);
    MarkPortAlive(201);
    EXPECT_EQ(CheckWatchdogLiveness(), 1);
    EXPECT_EQ(CheckWatchdogLiveness(), 0);  // it has not looped since
    SetWatchdogEntry(200, 0, 0);
    SetWatchdogEntry(201, 0, 0);
}

// The thread sleeps its cycle (at least 20 ms) between steps. On the fake clock each sleep moves
// the tick by exactly the cycle, so the ticks of successive reads show it.
class ThreadCycleTest : public enginetest::ScanFixture {};

TEST_F(ThreadCycleTest, TheCycleIsAtLeastTwentyMilliseconds) {
    struct Case {
        const char* setting;
        uint32_t cycle;
    } cases[] = {{"", 20}, {"ThreadCycle, 0\n", 20}, {"ThreadCycle, 65531\n", 20},  // -5
                 {"ThreadCycle, 5\n", 20}, {"ThreadCycle, 250\n", 250}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        enginetest::ResetFakeProtocol();
        WritePort(0, std::string("ActiveThread, 1\n") + c.setting + "READ, 1, A, 0, 0, 2\n");
        InitAllPorts(nullptr);
        ASSERT_TRUE(WaitFor([] { return Fake(0).reads.load() >= 4; }));
        CloseAllPorts();
        std::vector<uint32_t> ticks;
        {
            std::lock_guard<std::mutex> hold(Fake(0).mutex);
            ticks = Fake(0).readTicks;
        }
        for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(ticks[i] - ticks[i - 1], c.cycle) << i;
    }
}

}  // namespace
