// The watchdog is fed only when every watched port thread looped since the last check; what it
// feeds is the service manager's notify socket.
#include <gtest/gtest.h>

#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/testsupport/scoped_env.h"
#include "scanner/app/watchdog_table.h"

namespace {

class WatchdogTableTest : public testing::Test {
protected:
    void SetUp() override {
        path_ = dir_.path() + "/notify";
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path_.c_str());
        ASSERT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        env_ = std::make_unique<vltest::ScopedEnv>("NOTIFY_SOCKET", path_.c_str());
        ResetWatchdogTable();
        WatchDogInfoInit();
    }
    void TearDown() override {
        WatchDogInfoUnInit();
        ResetWatchdogTable();
        env_.reset();
        close(fd_);
    }
    // Kicks that reached the service manager since the last call.
    int Kicks() {
        int n = 0;
        char buf[64];
        while (recv(fd_, buf, sizeof buf, 0) > 0) ++n;
        return n;
    }

    vltest::TempDir dir_;
    std::string path_;
    int fd_ = -1;
    std::unique_ptr<vltest::ScopedEnv> env_;
};

TEST_F(WatchdogTableTest, OnlyPortsWithTheirOwnThreadAreWatched) {
    SetWatchdogEntry(4, 1, 0);   // stepped from the main timer: never watched
    SetWatchdogEntry(6, 0, 1);   // inactive
    EXPECT_TRUE(CheckWatchdogLiveness());
    EXPECT_EQ(Kicks(), 1);

    SetWatchdogEntry(2, 1, 1);
    EXPECT_FALSE(CheckWatchdogLiveness());
    EXPECT_EQ(Kicks(), 0);
    MarkPortAlive(2);
    EXPECT_TRUE(CheckWatchdogLiveness());
    EXPECT_FALSE(CheckWatchdogLiveness()) << "each pass clears the marks";
    EXPECT_EQ(Kicks(), 1);
}

TEST_F(WatchdogTableTest, AStalledPortStopsTheCheckAndLaterPortsKeepTheirMarks) {
    SetWatchdogEntry(2, 1, 1);
    SetWatchdogEntry(9, 1, 1);
    MarkPortAlive(9);
    EXPECT_FALSE(CheckWatchdogLiveness());  // port 2 has not looped
    MarkPortAlive(2);
    EXPECT_TRUE(CheckWatchdogLiveness()) << "port 9's mark survived the failed pass";
    EXPECT_EQ(Kicks(), 1);

    MarkPortAlive(-1);  // out of range: ignored
    MarkPortAlive(256);
    SetWatchdogEntry(300, 1, 1);

    WatchDogInfoUnInit();
    MarkPortAlive(2);
    MarkPortAlive(9);
    EXPECT_TRUE(CheckWatchdogLiveness());
    EXPECT_EQ(Kicks(), 0) << "no kicks once the watchdog is ended";
}

}  // namespace
