// The real program, headless, on a temporary project: second starts, the exit guard, the ordered
// stop under the sanitizers, and the watchdog it feeds.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "drivers/framework/abi/port_records.h"
#include "platform/named_sync.h"
#include "platform/shared_memory.h"
#include "platform/testsupport/scoped_env.h"
#include "scanner/app/command_ids.h"
#include "scanner/app/instance_channel.h"
#include "scanner/app/tests/app_test_support.h"
#include "scanner/host/scan_memory_layout.h"

namespace {

using apptest::ProgramUnderTest;
using apptest::Send;

// A port with no device behind it: it loads, makes its memory and reads nothing.
const char* kIdlePort =
    "TITLE, idle\n"
    "DEVICE, NONE\n"
    "PROTOCOL, GANTNER\n"
    "BUF_LENGTH, 10\n"
    "READ, 1, A, 0, 0, 2\n";

// What a clean end leaves in the log: no sanitizer report and no thread left behind.
void ExpectCleanEnd(const std::string& log) {
    EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
    EXPECT_EQ(log.find("runtime error"), std::string::npos) << log;
    EXPECT_EQ(log.find("still running after the stop"), std::string::npos) << log;
}

// A service manager's notify socket, bound in a folder of its own, that reads what the program
// says on it (datagrams of at most 63 bytes), waiting up to 10 s for each.
class NotifySocket {
public:
    NotifySocket() : path_(folder_.path() + "/notify"), fd_(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path_.c_str());
        bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        timeval wait{10, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    ~NotifySocket() { close(fd_); }
    bool Bound() const { return bound_; }
    const std::string& Path() const { return path_; }
    // The next datagram, or "" after 10 s without one.
    std::string Next() {
        char text[64] = {};
        return recv(fd_, text, sizeof text - 1, 0) > 0 ? std::string(text) : std::string();
    }

private:
    vltest::TempDir folder_;
    std::string path_;
    int fd_;
    bool bound_ = false;
};

class ProgramTest : public testing::Test {
protected:
    void SetUp() override {
        program.WriteScanFile(0, kIdlePort);
        program.WriteScanFile(3, kIdlePort);
    }
    ProgramUnderTest program;
};

TEST_F(ProgramTest, SecondStartsForwardTheirCommandsAndAForcedExitEndsCleanly) {
    // A file in the protocol folder that is no driver: the reload lists it again.
    std::ofstream(program.protocolFolder() + "/pdrv999.so") << "not a library";
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(program.WaitUntilListening());

    // Port 3's first WORD cell, as another program on the panel sees it.
    plat::SharedMemory words;
    ASSERT_TRUE(words.Open(ScanAreaName(3, kAreaWord)));
    auto* cell = static_cast<WordCell*>(words.data());
    auto markCell = [&] {
        cell->written = 1;
        cell->value = 77;
    };

    struct Case {
        std::vector<std::string> args;
        bool restartsPort3;
    } cases[] = {
        {{"PortReset=3"}, false},        // 5000 must be added by the caller: only brings to front
        {{"portreset=5003"}, false},     // the keyword counts letter case
        {{"PortReset=5003"}, true},
        {{"PortReset= +5003junk"}, true}, // blanks and a sign before the number, junk after it
        {{"Hide=true"}, false},          // ends without touching the running instance
        {{}, false},
    };
    for (const Case& c : cases) {
        markCell();
        EXPECT_EQ(program.RunSecondStart(c.args), 0) << (c.args.empty() ? "" : c.args[0]);
        EXPECT_EQ(cell->written, c.restartsPort3 ? 0 : 1) << (c.args.empty() ? "" : c.args[0]);
    }

    EXPECT_EQ(program.RunSecondStart({"ScanServerReset=5000"}), 0);
    const std::string list = program.protocolFolder() + "/protocol.lst";
    ASSERT_TRUE(std::filesystem::exists(list));
    std::filesystem::remove(list);
    EXPECT_EQ(program.RunSecondStart({"ProtocolListReLoad"}), 0);
    EXPECT_TRUE(std::filesystem::exists(list)) << "the forced rescan writes the list again";

    // Values outside their range, a wrong guard and menu commands from outside are refused.
    const int32_t guard = static_cast<int32_t>(app::CommandGuardValue());
    EXPECT_EQ(Send(app::kCmdPortReset, 5256), app::kCommandIgnored);
    EXPECT_EQ(Send(app::kCmdScanServerReset, 4999), app::kCommandIgnored);
    EXPECT_EQ(Send(app::kCmdProtocolListReload, guard + 1), app::kCommandIgnored);
    EXPECT_EQ(Send(app::kCmdForcedExit, guard + 1), app::kCommandIgnored);
    EXPECT_EQ(Send(app::kCmdExit, 0), app::kCommandIgnored);
    EXPECT_EQ(Send(app::kCmdScanServerReset, 5255), app::kCommandDone);
    EXPECT_TRUE(program.Running());

    EXPECT_EQ(Send(app::kCmdForcedExit, guard), app::kCommandDone);
    EXPECT_EQ(program.WaitExit(), 0);
    ExpectCleanEnd(program.Log());
    EXPECT_FALSE(std::filesystem::exists(app::InstanceSocketPath()));
    EXPECT_EQ(Send(0, 0), app::kNotReached);
}

// Named objects are machine-wide: a start with the same prefix but another runtime folder (a
// service beside a login shell) is a second start, hands its command to the running instance
// and leaves every block of it in place.
TEST_F(ProgramTest, AStartWithAnotherRuntimeFolderIsASecondStartAndLeavesTheBlocksAlone) {
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(program.WaitUntilListening());
    plat::SharedMemory words;
    ASSERT_TRUE(words.Open(ScanAreaName(3, kAreaWord)));
    auto* cell = static_cast<WordCell*>(words.data());
    cell->written = 1;

    vltest::TempDir otherRuntime;
    {
        vltest::ScopedEnv env("VANTORELISK_RUNTIME", otherRuntime.path().c_str());
        EXPECT_EQ(program.RunSecondStart({"PortReset=5003"}, 20000), 0);
        EXPECT_EQ(program.RunSecondStart({}, 20000), 0);
    }
    EXPECT_EQ(cell->written, 0) << "the running instance restarted port 3";
    for (const std::string& name : {ScanAreaName(0, kAreaSystem), ScanAreaName(3, kAreaWord),
                                    std::string("HalvorenSystemStatusMemory"), std::string("SHARE_MAIN_TARVISK")}) {
        EXPECT_TRUE(plat::SharedMemory::Exists(name)) << name;
    }
    EXPECT_EQ(Send(0, 0), app::kCommandDone) << "still running";
    EXPECT_EQ(Send(app::kCmdForcedExit, static_cast<int32_t>(app::CommandGuardValue())), app::kCommandDone);
    EXPECT_EQ(program.WaitExit(), 0);
    ExpectCleanEnd(program.Log());
}

TEST_F(ProgramTest, ACloseWithoutTheMonitoringProgramStopsInOrderAndFeedsTheWatchdogMeanwhile) {
    // A service manager's notify socket, to see the watchdog kicks (the ready word may come first).
    NotifySocket notify;
    ASSERT_TRUE(notify.Bound());
    {
        vltest::ScopedEnv env("NOTIFY_SOCKET", notify.Path().c_str());
        ASSERT_TRUE(program.Start());
    }
    ASSERT_TRUE(program.WaitUntilListening());
    std::string text = notify.Next();
    if (text == "READY=1") text = notify.Next();
    EXPECT_EQ(text, "WATCHDOG=1");

    program.Signal(SIGTERM);
    EXPECT_EQ(program.WaitExit(), 0);
    ExpectCleanEnd(program.Log());
    EXPECT_FALSE(plat::NamedMutexExists(app::kMonitorMutexName)) << "the close test holds no lock after it";
}

// A service manager that starts the program as Type=notify ends it as hung unless it says it is
// ready: "READY=1" comes once, after the start, among the watchdog's kicks.
TEST_F(ProgramTest, UnderAServiceManagerTheProgramSaysOnceThatItIsReady) {
    NotifySocket notify;
    ASSERT_TRUE(notify.Bound());
    {
        vltest::ScopedEnv env("NOTIFY_SOCKET", notify.Path().c_str());
        ASSERT_TRUE(program.Start());
    }
    ASSERT_TRUE(program.WaitUntilListening());
    // The ready word, then a little more of the watchdog's traffic to see it is not repeated. The
    // kicks come every few tens of milliseconds: a few hundred of them without the word is enough.
    int ready = 0;
    int kicksAfterReady = 0;
    for (int datagrams = 0; kicksAfterReady < 3 && datagrams < 300; ++datagrams) {
        const std::string text = notify.Next();
        if (text.empty()) break;
        if (text == "READY=1") {
            ++ready;
        } else if (ready > 0 && text == "WATCHDOG=1") {
            ++kicksAfterReady;
        }
    }
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(kicksAfterReady, 3);

    program.Signal(SIGTERM);
    EXPECT_EQ(program.WaitExit(), 0);
    ExpectCleanEnd(program.Log());
}

}  // namespace
