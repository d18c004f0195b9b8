// The modem device against a scripted modem: a thread on the master side of a pseudo-terminal
// answers AT commands line by line, as a dial-up modem does, and records every byte it heard.
// A clock that runs in real time but can be moved forward reaches the dialogue's time-outs at once.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/registry.h"
#include "platform/serial_port.h"
#include "platform/testsupport/scoped_env.h"
#include "scanner/devices/device_layer.h"
#include "scanner/devices/modem_device.h"
#include "scanner/devices/serial_line.h"
#include "scanner/devices/tests/device_test_support.h"
#include "scanner/host/last_message.h"
#include "scanner/host/port_table.h"
#include "scanner/host/scan_port.h"

namespace {

using devtest::PtyPair;
using SteadyClock = std::chrono::steady_clock;

constexpr int kSerial = 7;  // "MODEM7": line index 6, modem file "modem006.ini"

// Real time from a chosen local time, plus whatever the test jumps forward. Sleeps are real, so
// the scripted modem gets its time to answer while the code under test waits.
class JumpClock : public plat::ClockSource {
public:
    JumpClock() : start_(SteadyClock::now()) {
        SetLocalTime(10, 0, 0);
        plat::SetClockSource(this);
    }
    ~JumpClock() override { plat::SetClockSource(nullptr); }
    uint32_t Tick() override { return static_cast<uint32_t>(1000 + Millis()); }
    plat::LocalTime Now() override {
        const int64_t ms = baseMs_ + Millis();
        const time_t seconds = static_cast<time_t>(ms / 1000);
        tm parts{};
        gmtime_r(&seconds, &parts);
        plat::LocalTime t;
        t.year = parts.tm_year + 1900;
        t.month = parts.tm_mon + 1;
        t.day = parts.tm_mday;
        t.hour = parts.tm_hour;
        t.minute = parts.tm_min;
        t.second = parts.tm_sec;
        t.millisecond = static_cast<int>(ms % 1000);
        t.dayOfWeek = parts.tm_wday;
        return t;
    }
    void Sleep(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    void Jump(int64_t ms) { offsetMs_ += ms; }
    // 2024-03-05 at the given time of day, from now on.
    void SetLocalTime(int hour, int minute, int second) {
        tm parts{};
        parts.tm_year = 124;
        parts.tm_mon = 2;
        parts.tm_mday = 5;
        parts.tm_hour = hour;
        parts.tm_min = minute;
        parts.tm_sec = second;
        baseMs_ = static_cast<int64_t>(timegm(&parts)) * 1000 - Millis();
    }

private:
    int64_t Millis() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start_).count() + offsetMs_;
    }
    SteadyClock::time_point start_;
    std::atomic<int64_t> offsetMs_{0};
    std::atomic<int64_t> baseMs_{0};
};

// The modem at the far end of the serial line. A command is the text before a CR, or "+++" as
// soon as its third '+' arrives (the escape has no CR). The first rule whose prefix the command
// starts with gives the answer, sent as CR LF, text, CR LF; an empty answer is silence.
class ScriptedModem {
public:
    explicit ScriptedModem(const PtyPair& pty) : fd_(pty.master()) {
        rules_ = {{"AT &C1 B0", "OK"}, {"ATDT", "CONNECT 9600"}, {"+++", "OK"}, {"ATH", "OK"}, {"ATZ", "OK"}};
        thread_ = std::thread([this] { Run(); });
    }
    ~ScriptedModem() {
        stop_ = true;
        thread_.join();
    }
    // Puts a rule in front of the others.
    void Answer(const std::string& prefix, const std::string& reply) {
        std::lock_guard guard(mutex_);
        rules_.insert(rules_.begin(), {prefix, reply});
    }
    std::string Heard() const {
        std::lock_guard guard(mutex_);
        return heard_;
    }
    size_t Count(const std::string& what) const {
        const std::string all = Heard();
        size_t n = 0;
        for (size_t at = all.find(what); at != std::string::npos; at = all.find(what, at + what.size())) ++n;
        return n;
    }
    bool WaitHeard(const std::string& what, size_t times = 1, int waitMs = 5000) const {
        const auto end = SteadyClock::now() + std::chrono::milliseconds(waitMs);
        while (Count(what) < times) {
            if (SteadyClock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    void Send(const std::string& bytes) const { (void)!::write(fd_, bytes.data(), bytes.size()); }

private:
    void Run() {
        std::string command;
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0) continue;
            char buf[256];
            ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) continue;
            for (ssize_t i = 0; i < n; ++i) {
                const char c = buf[i];
                {
                    std::lock_guard guard(mutex_);
                    heard_.push_back(c);
                }
                if (c == '\r') {
                    Reply(command);
                    command.clear();
                    continue;
                }
                command.push_back(c);
                if (command.size() >= 3 && command.compare(command.size() - 3, 3, "+++") == 0) {
                    Reply("+++");
                    command.clear();
                }
            }
        }
    }
    void Reply(const std::string& command) {
        std::string reply;
        {
            std::lock_guard guard(mutex_);
            for (const auto& [prefix, answer] : rules_) {
                if (command.compare(0, prefix.size(), prefix) == 0) {
                    reply = answer;
                    break;
                }
            }
        }
        if (!reply.empty()) Send("\r\n" + reply + "\r\n");
    }

    int fd_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> rules_;
    std::string heard_;
    std::thread thread_;
};

TelNumberRecord Tel(const char* number, uint32_t cicle = 60, uint32_t connecting = 60, uint8_t autoConnection = 0) {
    TelNumberRecord tel{};
    std::strncpy(tel.telNumber, number, sizeof tel.telNumber);
    tel.telConnectCicle = cicle;
    tel.telConnectingTime = connecting;
    tel.telAutoConnection = autoConnection;
    return tel;
}

std::string Status(DEVICE_STRUCT* device) {
    std::u16string text;
    PortDeviceStatusText(device, text);
    return std::string(text.begin(), text.end());  // the English texts are ASCII
}

class ModemTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(pty.slavePath().empty());
        pty.MapAs(kSerial);
    }
    void TearDown() override {
        for (DEVICE_STRUCT* d : opened) ClosePortDevice(d);
    }
    // Opens a modem device on kSerial for the given port; the device stays open until TearDown.
    DEVICE_STRUCT* Open(int port, const ScanPort* record = nullptr) {
        devices.push_back(std::make_unique<DEVICE_STRUCT>());
        DEVICE_STRUCT* d = devices.back().get();
        const std::string text = "MODEM" + std::to_string(kSerial) + ",9600,0,8,1";
        const int result = record ? OpenPortDevice(nullptr, d, text.c_str(), const_cast<ScanPort*>(record))
                                  : OpenPortDeviceFor(d, text.c_str(), port, nullptr);
        EXPECT_EQ(result, 1);
        opened.push_back(d);
        return d;
    }
    // Steps the dialogue until `done` holds for its answer; the last answer.
    int StepUntil(DEVICE_STRUCT* d, TelNumberRecord& tel, const std::function<bool(int)>& done, int waitMs = 5000) {
        const auto end = SteadyClock::now() + std::chrono::milliseconds(waitMs);
        int result = 0;
        do {
            result = PortDeviceDialStep(d, &tel);
            if (done(result)) return result;
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        } while (SteadyClock::now() < end);
        return result;
    }
    int StepUntilConnected(DEVICE_STRUCT* d, TelNumberRecord& tel) {
        return StepUntil(d, tel, [](int r) { return r == 1; });
    }
    int StepUntilErrors(DEVICE_STRUCT* d, TelNumberRecord& tel, int count) {
        StepUntil(d, tel, [d, count](int) { return PortDeviceModemErrorCount(d) >= count; });
        return PortDeviceModemErrorCount(d);
    }
    // A few steps that must not dial: the modem hears nothing new.
    void StepQuietly(DEVICE_STRUCT* d, TelNumberRecord& tel, int steps = 20) {
        const std::string before = modem.Heard();
        for (int i = 0; i < steps; ++i) {
            EXPECT_EQ(PortDeviceDialStep(d, &tel), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(modem.Heard(), before);
    }

    JumpClock clock;
    PtyPair pty;
    ScriptedModem modem{pty};
    std::vector<std::unique_ptr<DEVICE_STRUCT>> devices;
    std::vector<DEVICE_STRUCT*> opened;
};

TEST_F(ModemTest, RequestedCallDialsCarriesDataAndHangsUp) {
    TelNumberRecord tel = Tel("1.23", 60, 90);
    DEVICE_STRUCT* d = Open(3);
    EXPECT_TRUE(PortDeviceIsModem(d));
    std::string described;
    DescribePortDevice(d, described);
    EXPECT_EQ(described, "Modem7, 9600, 0, 8, 1");
    EXPECT_EQ(Status(d), "") << "a new modem has no status yet";
    SYSTEMTIME opened{};
    PortDeviceModemCallTime(d, opened);
    EXPECT_EQ(opened.hour, 10);

    StepQuietly(d, tel, 3);  // neither automatic nor requested
    PortDeviceModemConnect(d);
    ASSERT_EQ(StepUntilConnected(d, tel), 1);
    EXPECT_EQ(modem.Heard(), "AT &C1 B0\rATDT 1,23\r") << "the dot dials as a pause";
    EXPECT_EQ(ModemLineOwner(kSerial - 1), 3);

    clock.Jump(5 * 60 * 1000);
    EXPECT_EQ(PortDeviceDialStep(d, &tel), 1);
    SYSTEMTIME countdown{};
    PortDeviceModemTimeLeft(d, countdown);
    // A jump of whole minutes is not seen by the call's second counter: 90 s minus what really passed.
    EXPECT_EQ(countdown.hour, 0);
    EXPECT_EQ(countdown.minute, 1);
    EXPECT_GE(countdown.second, 25);
    EXPECT_LE(countdown.second, 30);
    EXPECT_EQ(countdown.year, 0) << "the call's countdown carries no date";

    // The LF after "CONNECT 9600" is still on the line; a protocol clears it before its request.
    EXPECT_EQ(PlcDeviceClear(d), 1);
    EXPECT_EQ(PlcDeviceWriteContinue(d, "ping", 4), 1);
    ASSERT_TRUE(modem.WaitHeard("ping"));
    modem.Send("pong");
    EXPECT_EQ(devtest::ReadDevice(d, 4), "pong");

    PortDeviceModemHangUp(d);
    EXPECT_EQ(modem.Heard(), "AT &C1 B0\rATDT 1,23\rping+++ATH\r");
    EXPECT_EQ(Status(d), "Normal");
    EXPECT_EQ(PortDeviceModemErrorCount(d), 0);
    EXPECT_EQ(ModemLineOwner(kSerial - 1), -1);
    SYSTEMTIME ended{};
    PortDeviceModemCallTime(d, ended);
    EXPECT_EQ(ended.minute, 5) << "the call time moves to the end of the call";
    StepQuietly(d, tel) ;  // the request went with the call
}

// The port status view reads a modem's status, call time, countdown and error count from the
// user-interface thread while the port's own thread dials, talks and hangs up: every one of
// these reads goes through the device's locks (a build of this test under ThreadSanitizer
// reports a read that does not).
TEST_F(ModemTest, TheStatusViewReadsTheModemWhileItsPortDialsWithoutARace) {
    TelNumberRecord tel = Tel("1.23", 60, 90);
    DEVICE_STRUCT* d = Open(3);
    std::atomic<bool> stop{false};
    std::thread view([&] {
        while (!stop.load()) {
            std::u16string status;
            SYSTEMTIME t{};
            PortDeviceIsModem(d);
            PortDeviceStatusText(d, status);
            PortDeviceModemCallTime(d, t);
            PortDeviceModemTimeLeft(d, t);
            PortDeviceModemErrorCount(d);
            std::string described;
            DescribePortDevice(d, described);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    for (int call = 0; call < 3; ++call) {
        PortDeviceModemConnect(d);
        ASSERT_EQ(StepUntilConnected(d, tel), 1);
        PortDeviceModemHangUp(d);
        PortDeviceModemClearError(d);
    }
    stop = true;
    view.join();
}

struct FailureCase {
    const char* name;
    const char* reply;
    const char* status;
    bool resets;  // the modem is sent "ATZ"
};

class ModemDialFailures : public ModemTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(ModemDialFailures, SetTheStatusFreeTheLineAndTryAgain) {
    const FailureCase& c = GetParam();
    modem.Answer("ATDT", c.reply);
    TelNumberRecord tel = Tel("5");
    DEVICE_STRUCT* d = Open(3);
    PortDeviceModemConnect(d);
    ASSERT_EQ(StepUntilErrors(d, tel, 1), 1);
    EXPECT_EQ(Status(d), c.status);
    EXPECT_EQ(ModemLineOwner(kSerial - 1), -1);
    if (c.resets) {
        ASSERT_TRUE(modem.WaitHeard("ATZ\r"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(modem.Heard(), std::string("AT &C1 B0\rATDT 5\r") + (c.resets ? "ATZ\r" : ""));
    // The request stays until a call is made or the failures lock the modem out.
    StepUntilErrors(d, tel, 2);
    EXPECT_EQ(modem.Count("ATDT 5\r"), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ModemDialFailures,
    testing::Values(FailureCase{"Busy", "BUSY", "Line Busy", false},
                    FailureCase{"NoDialTone", "NO DIALTONE", "No DialTone", true},
                    FailureCase{"NoDialToneLowerCase", "no dialtone", "No DialTone", true},
                    FailureCase{"ErrorLowerCase", "error", "Modem ERROR Response", true}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(ModemTest, InitCommandWithoutOkTimesOut) {
    modem.Answer("AT &C1 B0", "");
    TelNumberRecord tel = Tel("5");
    DEVICE_STRUCT* d = Open(3);
    PortDeviceModemConnect(d);
    EXPECT_EQ(PortDeviceDialStep(d, &tel), 0);
    ASSERT_TRUE(modem.WaitHeard("AT &C1 B0\r"));
    EXPECT_EQ(PortDeviceDialStep(d, &tel), 0);
    EXPECT_EQ(PortDeviceModemErrorCount(d), 0) << "under three seconds the modem is still waited for";
    clock.Jump(3000);
    EXPECT_EQ(PortDeviceDialStep(d, &tel), 0);
    EXPECT_EQ(Status(d), "Modem initial command time out.");
    EXPECT_EQ(PortDeviceModemErrorCount(d), 1);
    EXPECT_EQ(ModemLineOwner(kSerial - 1), -1);
}

TEST_F(ModemTest, OnlyAnUpperCaseConnectCountsAndTheDialGivesUpAfterFortySeconds) {
    modem.Answer("ATDT", "connect 9600");
    TelNumberRecord tel = Tel("5");
    DEVICE_STRUCT* d = Open(3);
    PortDeviceModemConnect(d);
    StepUntil(d, tel, [&](int) { return modem.Count("ATDT 5\r") == 1; });
    StepQuietly(d, tel, 10);  // reads and ignores the lower-case reply
    SYSTEMTIME countdown{};
    PortDeviceModemTimeLeft(d, countdown);
    EXPECT_EQ(countdown.minute, 0);
    EXPECT_GE(countdown.second, 35);
    EXPECT_LE(countdown.second, 40);

    clock.Jump(40000);
    EXPECT_EQ(PortDeviceDialStep(d, &tel), 0);
    EXPECT_EQ(Status(d), "Call Time out");
    EXPECT_EQ(ModemLineOwner(kSerial - 1), -1);
    ASSERT_TRUE(modem.WaitHeard("\x1b"));
    EXPECT_EQ(modem.Heard(), "AT &C1 B0\rATDT 5\r\x1b");
}

TEST_F(ModemTest, TenFailuresLockTheModemOutUntilTheErrorIsCleared) {
    modem.Answer("ATDT", "BUSY");
    TelNumberRecord tel = Tel("5");
    DEVICE_STRUCT* d = Open(3);
    PortDeviceModemConnect(d);
    ASSERT_EQ(StepUntilErrors(d, tel, kModemFailureLimit), kModemFailureLimit);
    EXPECT_EQ(modem.Count("ATDT 5\r"), 10u);

    PortDeviceModemConnect(d);
    StepQuietly(d, tel);  // locked out even with a request; the step drops the request
    PortDeviceModemClearError(d);
    EXPECT_EQ(PortDeviceModemErrorCount(d), 0);
    EXPECT_EQ(Status(d), "Normal");
    StepQuietly(d, tel);  // the dropped request does not come back with the clear

    modem.Answer("ATDT", "CONNECT 2400");
    PortDeviceModemConnect(d);
    EXPECT_EQ(StepUntilConnected(d, tel), 1);
}

TEST_F(ModemTest, ATelephoneNumberIsNeeded) {
    TelNumberRecord tel = Tel("");
    DEVICE_STRUCT* d = Open(3);
    PortDeviceModemConnect(d);
    EXPECT_EQ(PortDeviceDialStep(d, &tel), 0);
    EXPECT_EQ(Status(d), "Telephone number not defined.");
    EXPECT_EQ(PortDeviceModemErrorCount(d), 1);
    // A number that fills the whole field has no terminator: it is dialled as far as it goes.
    std::memset(tel.telNumber, '9', sizeof tel.telNumber);
    PortDeviceModemClearError(d);
    ASSERT_EQ(StepUntilConnected(d, tel), 1);
    EXPECT_EQ(modem.Heard(), "AT &C1 B0\rATDT " + std::string(sizeof tel.telNumber, '9') + "\r");
}

struct CallLimitCase {
    const char* name;
    bool requested;
    int32_t manualLimit;
    bool endsAtTheLimit;
};

class ModemCallLimit : public ModemTest, public testing::WithParamInterface<CallLimitCase> {};

TEST_P(ModemCallLimit, CallEndsAfterTheConnectingTimeUnlessRequestedWithoutALimit) {
    const CallLimitCase& c = GetParam();
    auto record = std::make_unique<ScanPort>();
    record->localPort.portNumber = 3;
    record->telConnectingTimeOnManual = c.manualLimit;
    record->telRecord = Tel("5", 1, 30, c.requested ? 0 : 1);
    DEVICE_STRUCT* d = Open(3, record.get());
    if (c.requested) {
        PortDeviceModemConnect(d);
    } else {
        clock.Jump(60 * 1000);  // the one-minute cycle has run out
    }
    ASSERT_EQ(StepUntilConnected(d, record->telRecord), 1);
    clock.Jump(28500);  // 28 or 29 s counted, by where the real second stands
    EXPECT_EQ(PortDeviceDialStep(d, &record->telRecord), 1);
    clock.Jump(2000);
    const int answer = PortDeviceDialStep(d, &record->telRecord);
    EXPECT_EQ(answer, c.endsAtTheLimit ? 0 : 1);
    EXPECT_EQ(modem.Count("+++"), c.endsAtTheLimit ? 1u : 0u);
    EXPECT_EQ(modem.Count("ATH\r"), c.endsAtTheLimit ? 1u : 0u);
    EXPECT_EQ(ModemLineOwner(kSerial - 1), c.endsAtTheLimit ? -1 : 3);
    if (c.endsAtTheLimit) {
        EXPECT_EQ(Status(d), "Normal");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Calls, ModemCallLimit,
    testing::Values(CallLimitCase{"RequestedWithoutLimit", true, 0, false},
                    CallLimitCase{"RequestedWithLimit", true, 60, true},
                    CallLimitCase{"AutomaticIgnoresTheManualSetting", false, 0, true}),
    [](const testing::TestParamInfo<CallLimitCase>& info) { return std::string(info.param.name); });

TEST_F(ModemTest, CountdownRunsToZeroAndOnlyAutomaticConnectionDialsThen) {
    TelNumberRecord tel = Tel("5", 60, 60, 0);
    DEVICE_STRUCT* d = Open(3);
    SYSTEMTIME left{};
    EXPECT_EQ(PortDeviceDialStep(d, &tel), 0);
    PortDeviceModemTimeLeft(d, left);
    EXPECT_EQ(left.hour, 0);
    EXPECT_EQ(left.minute, 59);
    EXPECT_EQ(left.year, 2024) << "the countdown to the next call carries the date";

    clock.Jump(30 * 60 * 1000 + 1500);
    EXPECT_EQ(PortDeviceDialStep(d, &tel), 0);
    PortDeviceModemTimeLeft(d, left);
    EXPECT_EQ(left.minute, 29);

    clock.Jump(90 * 60 * 1000 + 1500);
    StepQuietly(d, tel, 3);
    PortDeviceModemTimeLeft(d, left);
    EXPECT_EQ(left.hour + left.minute + left.second, 0) << "stays at zero past the cycle";

    PortDeviceModemSetAutoConnect(d, &tel, 1);
    EXPECT_EQ(tel.telAutoConnection, 1);
    EXPECT_EQ(StepUntilConnected(d, tel), 1);
}

TEST_F(ModemTest, PortsNamingOneSerialPortShareItsLine) {
    TelNumberRecord telA = Tel("1"), telB = Tel("2");
    DEVICE_STRUCT* a = Open(1);
    DEVICE_STRUCT* b = Open(2);
    PortDeviceModemConnect(a);
    PortDeviceModemConnect(b);
    EXPECT_EQ(PortDeviceDialStep(a, &telA), 0);
    ASSERT_EQ(ModemLineOwner(kSerial - 1), 1);
    // B steps beside A all through A's dialling and call.
    ASSERT_EQ(StepUntil(a, telA, [&](int r) { return PortDeviceDialStep(b, &telB) != 0 || r == 1; }), 1);
    EXPECT_EQ(PortDeviceModemErrorCount(b), 0);
    StepQuietly(b, telB, 5);
    EXPECT_EQ(modem.Count("AT &C1 B0\r"), 1u) << "the waiting port never talks to the modem";

    // A port opened while the line is held: its open does not take the line from the caller.
    DEVICE_STRUCT* c = Open(9);
    EXPECT_EQ(c->prepared, 1);
    EXPECT_EQ(ModemLineOwner(kSerial - 1), 1);
    EXPECT_EQ(PortDeviceDialStep(a, &telA), 1);

    PortDeviceModemHangUp(b);  // not B's call: nothing happens
    EXPECT_EQ(PortDeviceDialStep(a, &telA), 1);
    PortDeviceModemHangUp(a);
    EXPECT_EQ(StepUntilConnected(b, telB), 1);
    EXPECT_EQ(modem.Count("ATDT 2\r"), 1u);
    EXPECT_EQ(PortDeviceDialStep(a, &telA), 0);

    // Closing the port that holds the call ends it and frees the line.
    ClosePortDevice(b);
    EXPECT_EQ(modem.Count("+++"), 2u);
    EXPECT_EQ(modem.Count("ATH\r"), 2u);
    EXPECT_EQ(ModemLineOwner(kSerial - 1), -1);
}

TEST_F(ModemTest, ClosingWhileDiallingSendsEscape) {
    modem.Answer("ATDT", "");
    TelNumberRecord tel = Tel("5");
    DEVICE_STRUCT* d = Open(3);
    PortDeviceModemConnect(d);
    StepUntil(d, tel, [&](int) { return modem.Count("ATDT 5\r") == 1; });
    EXPECT_EQ(ClosePortDevice(d), 1);
    ASSERT_TRUE(modem.WaitHeard("\x1b"));
    EXPECT_EQ(ModemLineOwner(kSerial - 1), -1);
}

TEST_F(ModemTest, ConcurrentHangUpNeverClosesTheLineUnderAStep) {
    // The status view hangs up from its own thread while the port steps and reads: every step
    // and read finishes on an open line or finds it closed, never one closed under it.
    TelNumberRecord tel = Tel("5");
    DEVICE_STRUCT* d = Open(3);
    std::atomic<bool> stop{false};
    std::thread view([&] {
        while (!stop) {
            PortDeviceModemConnect(d);
            std::this_thread::sleep_for(std::chrono::milliseconds(7));
            PortDeviceModemHangUp(d);
        }
    });
    const auto end = SteadyClock::now() + std::chrono::milliseconds(600);
    char buf[16];
    while (SteadyClock::now() < end) {
        if (PortDeviceDialStep(d, &tel) == 1) PlcDeviceReadContinue(d, buf, sizeof buf);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stop = true;
    view.join();
    PortDeviceModemHangUp(d);
    EXPECT_EQ(ModemLineOwner(kSerial - 1), -1);
}

struct OpenFailureCase {
    const char* text;
    const char* message;
};

class ModemOpenFailures : public testing::TestWithParam<OpenFailureCase> {};

TEST_P(ModemOpenFailures, LeaveTheDeviceUnprepared) {
    const OpenFailureCase& c = GetParam();
    plat::Registry().SetString(plat::kSerialPortsKey, "COM200", "/nonexistent/tty-modem");
    ClearLastMessage();
    DEVICE_STRUCT d{};
    EXPECT_EQ(OpenPortDeviceFor(&d, c.text, 4, nullptr), 0);
    EXPECT_EQ(d.prepared, 0);
    EXPECT_EQ(d.deviceType, DEVICE_TYPE_NOT_PREPARED);
    EXPECT_NE(devtest::LastMessage().find(c.message), std::string::npos) << devtest::LastMessage();
}

INSTANTIATE_TEST_SUITE_P(Texts, ModemOpenFailures,
                         testing::Values(OpenFailureCase{"MODEM0,9600,0,8,1", "COM0: Modem port can use 1~256."},
                                         OpenFailureCase{"modem257", "COM257: Modem port can use 1~256."},
                                         OpenFailureCase{"MODEM200,9600", "Port=4, Modem OpenComm, Device:COM200\n"}));

TEST_F(ModemTest, InitCommandComesFromTheModemFileOfTheSerialPort) {
    vltest::TempDir base;
    vltest::ScopedEnv env("VANTORELISK_BASE", base.path().c_str());
    const std::string scan = base.path() + "/Drovanique/Project/SCAN";
    std::filesystem::create_directories(scan);
    // Names in any letter case; the command is cut to 30 characters.
    std::ofstream(scan + "/MODEM006.INI", std::ios::binary) << "[init]\r\ncommand=ATE0 V1 X4 &D2 S0=0 S7=60 &K3 +MS=V34\r\n";
    for (const char* other : {"/modem000.ini", "/modem007.ini"}) {
        std::ofstream(scan + other, std::ios::binary) << "[Init]\r\nCommand=ATWRONG\r\n";
    }
    modem.Answer("ATE0", "OK");
    TelNumberRecord tel = Tel("5");
    DEVICE_STRUCT* d = Open(3);
    PortDeviceModemConnect(d);
    ASSERT_EQ(StepUntilConnected(d, tel), 1);
    EXPECT_EQ(modem.Heard(), "ATE0 V1 X4 &D2 S0=0 S7=60 &K3 \rATDT 5\r");
}

TEST_F(ModemTest, LongRepliesAreCutAndDoNotConnect) {
    // A reply longer than the response line keeps its first 79 characters; nothing runs over.
    modem.Answer("ATDT", std::string(300, 'x') + "CONNECT");
    TelNumberRecord tel = Tel("5");
    DEVICE_STRUCT* d = Open(3);
    PortDeviceModemConnect(d);
    StepUntil(d, tel, [&](int) { return modem.Count("ATDT 5\r") == 1; });
    StepQuietly(d, tel, 60);
    modem.Send("\r\nCONNECT\r\n");
    EXPECT_EQ(StepUntilConnected(d, tel), 1);
}

TEST_F(ModemTest, StatusBitsShowTheCallAndTheAutomaticConnection) {
    vltest::TempDir base;
    vltest::ScopedEnv env("VANTORELISK_BASE", base.path().c_str());
    const std::string scan = base.path() + "/Drovanique/Project/SCAN";
    std::filesystem::create_directories(scan);
    std::ofstream(scan + "/SCAN.004", std::ios::binary)
        << "DEVICE, NONE\nActiveThread, 0\nBUF_LENGTH, 10\nTELNUMBER, 5\nTelAutoConnection, 1\n";
    InitAllPorts(nullptr);
    ScanPort* port = GetScanPort(4);
    ASSERT_NE(port, nullptr);
    ASSERT_NE(port->systemMemory, nullptr);
    auto statusWord = [port] { return std::atomic_ref<uint16_t>(port->systemMemory[1]).load(); };

    DEVICE_STRUCT* d = Open(4, port);
    EXPECT_EQ(statusWord() & 0x3, 0x2) << "bit 17 mirrors TelAutoConnection";
    PortDeviceModemSetAutoConnect(d, &port->telRecord, 0);
    EXPECT_EQ(statusWord() & 0x2, 0);
    EXPECT_EQ(port->telRecord.telAutoConnection, 0);

    PortDeviceModemConnect(d);
    ASSERT_EQ(StepUntilConnected(d, port->telRecord), 1);
    EXPECT_EQ(statusWord() & 0x1, 0x1) << "bit 16 while the call is up";
    PortDeviceModemHangUp(d);
    EXPECT_EQ(statusWord() & 0x1, 0);

    ClosePortDevice(d);
    opened.clear();
    CloseAllPorts();
}

}  // namespace
