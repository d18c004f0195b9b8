// The watchdog is kicked only between its start and its end; kicks reach the service manager's
// notify socket.
#include <gtest/gtest.h>

#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/testsupport/scoped_env.h"
#include "scanner/app/watchdog_service.h"

namespace {

TEST(WatchdogService, KicksOnlyWhileStarted) {
    vltest::TempDir dir;
    const std::string path = dir.path() + "/notify";
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    vltest::ScopedEnv env("NOTIFY_SOCKET", path.c_str());
    auto kicks = [&] {
        int n = 0;
        char buf[64];
        ssize_t got;
        while ((got = recv(fd, buf, sizeof buf, 0)) > 0) {
            EXPECT_EQ(std::string(buf, static_cast<size_t>(got)), "WATCHDOG=1");
            ++n;
        }
        return n;
    };

    WatchDogInfoTimerReset(1);
    EXPECT_EQ(kicks(), 0) << "not started yet";
    WatchDogInfoInit();
    WatchDogInfoTimerReset(1);
    WatchDogInfoTimerReset(0);
    EXPECT_EQ(kicks(), 1);
    WatchDogInfoUnInit();
    WatchDogInfoTimerReset(1);
    EXPECT_EQ(kicks(), 0) << "ended";
    close(fd);
}

}  // namespace
