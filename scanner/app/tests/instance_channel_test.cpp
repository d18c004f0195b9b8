// The socket between a second start and the running instance, served on this thread's main loop.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <glib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <tuple>
#include <unistd.h>

#include "platform/env.h"
#include "scanner/app/instance_channel.h"

namespace app {
namespace {

// Runs the main loop here until work() (on a thread of its own) has finished.
template <typename Work>
void WhileServing(Work work) {
    std::atomic<bool> done{false};
    std::thread t([&] {
        work();
        done = true;
    });
    while (!done) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        g_usleep(1000);
    }
    t.join();
}

int RawClient() {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", InstanceSocketPath().c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

TEST(InstanceChannel, ARequestRunsOnTheLoopAndItsResultGoesBack) {
    // A socket file left by an instance that died is replaced.
    plat::EnsureRuntimeDir();
    std::ofstream(InstanceSocketPath()) << "stale";

    std::vector<std::tuple<int, int32_t, bool>> got;
    CommandListener listener;
    std::string error;
    ASSERT_TRUE(listener.Start(
        [&](int command, int32_t value, bool front) {
            got.emplace_back(command, value, front);
            return command == 849 ? kCommandDone : kCommandIgnored;
        },
        &error))
        << error;

    int32_t first = 0, second = 0;
    WhileServing([&] {
        first = ForwardToRunningInstance(849, 5003, kBringToFront, 2000, 5000, nullptr);
        second = ForwardToRunningInstance(40001, 0, 0, 2000, 5000, nullptr);
    });
    EXPECT_EQ(first, kCommandDone);
    EXPECT_EQ(second, kCommandIgnored);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], std::make_tuple(849, 5003, true));
    EXPECT_EQ(got[1], std::make_tuple(40001, 0, false));

    // Junk and a client that leaves without a word reach no handler; the loop carries on.
    int32_t junkAnswer = -7;
    WhileServing([&] {
        int quiet = RawClient();
        close(quiet);
        int fd = RawClient();
        char junk[20];
        std::memset(junk, 'x', sizeof junk);
        send(fd, junk, sizeof junk, MSG_NOSIGNAL);
        char reply[8] = {};
        if (recv(fd, reply, sizeof reply, MSG_WAITALL) == 8) std::memcpy(&junkAnswer, reply + 4, 4);
        close(fd);
    });
    EXPECT_EQ(junkAnswer, kCommandIgnored);
    EXPECT_EQ(got.size(), 2u);

    listener.Stop();
    EXPECT_FALSE(std::filesystem::exists(InstanceSocketPath()));
    EXPECT_EQ(ForwardToRunningInstance(0, 0, 0, 100, 100, &error), kNotReached);
    EXPECT_FALSE(error.empty());
}

TEST(InstanceChannel, OnlyOneHolderOfTheInstanceLock) {
    InstanceLock first;
    InstanceLock second;
    ASSERT_EQ(first.Acquire(), InstanceLock::Result::kTaken);
    EXPECT_EQ(second.Acquire(), InstanceLock::Result::kHeld);
    first.Release();
    EXPECT_EQ(second.Acquire(), InstanceLock::Result::kTaken);
}

}  // namespace
}  // namespace app
