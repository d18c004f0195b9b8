// The NetClient device writes into the shared mailbox; the reading program is played by a forked
// child that opens the mailbox by its name.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/env.h"
#include "platform/shared_memory.h"
#include "scanner/devices/device_layer.h"
#include "scanner/devices/net_client_device.h"
#include "scanner/devices/tests/device_test_support.h"
#include "scanner/host/last_message.h"

namespace {

// The reading program: takes `messages` messages from the mailbox and writes each, with its length,
// to the pipe. Uses only system calls, as a child of a threaded process must.
[[noreturn]] void ReaderProcess(const char* shmName, int pipeOut, int messages) {
    int fd = ::shm_open(shmName, O_RDWR, 0);
    if (fd < 0) ::_exit(2);
    void* view = ::mmap(nullptr, sizeof(NetClientMailboxBlock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) ::_exit(3);
    auto* block = static_cast<NetClientMailboxBlock*>(view);
    std::atomic_ref<uint8_t> busy(block->busy);
    for (int taken = 0; taken < messages;) {
        if (busy.load(std::memory_order_acquire) == 0) {
            ::usleep(500);
            continue;
        }
        uint16_t length = 0;
        std::memcpy(&length, &block->length, sizeof length);
        if (::write(pipeOut, &length, sizeof length) != sizeof length) ::_exit(4);
        if (length > 0 && ::write(pipeOut, block->data, length) != length) ::_exit(4);
        busy.store(0, std::memory_order_release);
        ++taken;
    }
    ::_exit(0);
}

std::string ReadMessage(int pipeIn) {
    uint16_t length = 0;
    if (::read(pipeIn, &length, sizeof length) != sizeof length) return "<none>";
    std::string data(length, '\0');
    size_t got = 0;
    while (got < length) {
        ssize_t n = ::read(pipeIn, data.data() + got, length - got);
        if (n <= 0) return "<short>";
        got += static_cast<size_t>(n);
    }
    return data;
}

TEST(NetClientDevice, MessagesReachAReaderInAnotherProcess) {
    DEVICE_STRUCT device{};
    ASSERT_EQ(OpenPortDeviceFor(&device, "NetClient", 30, nullptr), 1);
    const std::string shmName = "/" + plat::PrefixedName(kNetClientMailboxName);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ReaderProcess(shmName.c_str(), fds[1], 2);
    ::close(fds[1]);

    codeview::Open(30);
    const std::string big(kNetClientMailboxData, 'M');
    EXPECT_EQ(PlcDeviceWriteContinue(&device, "first", 5), 1);
    EXPECT_EQ(PlcDeviceWriteContinue(&device, big.data(), static_cast<int>(big.size())), 1);
    EXPECT_EQ(ReadMessage(fds[0]), "first");
    EXPECT_EQ(ReadMessage(fds[0]), big);
    EXPECT_EQ(devtest::ShownBytes(codeview::Take(), codeview::kSent), "first" + big);
    codeview::Close();

    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ::close(fds[0]);

    // One byte more than the mailbox holds is refused, and nothing is stored.
    auto* block = static_cast<NetClientMailboxBlock*>(nullptr);
    plat::SharedMemory look;
    ASSERT_TRUE(look.Open(kNetClientMailboxName));
    block = static_cast<NetClientMailboxBlock*>(look.data());
    const std::string tooBig(kNetClientMailboxData + 1, 'X');
    EXPECT_EQ(PlcDeviceWriteContinue(&device, tooBig.data(), static_cast<int>(tooBig.size())), 0);
    EXPECT_EQ(block->busy, 0);
    EXPECT_EQ(block->data[0], 'M');
    look.Close();
    ClosePortDevice(&device);
}

TEST(NetClientDevice, PortsShareOneMailboxUntilTheLastCloses) {
    DEVICE_STRUCT a{}, b{};
    ASSERT_EQ(OpenPortDeviceFor(&a, "NetClient", 1, nullptr), 1);
    ASSERT_EQ(OpenPortDeviceFor(&b, "NetClient", 2, nullptr), 1);
    EXPECT_EQ(NetClientMailboxUsers(), 2);
    ClosePortDevice(&a);
    EXPECT_EQ(NetClientMailboxUsers(), 1);
    EXPECT_TRUE(plat::SharedMemory::Exists(kNetClientMailboxName));
    ClosePortDevice(&b);
    EXPECT_EQ(NetClientMailboxUsers(), 0);
    EXPECT_FALSE(plat::SharedMemory::Exists(kNetClientMailboxName));
}

TEST(NetClientDevice, NoReaderTimesOutButStillAnswersSuccess) {
    plat::ScopedFakeClock clock;
    DEVICE_STRUCT device{};
    ASSERT_EQ(OpenPortDeviceFor(&device, "NetClient", 1, nullptr), 1);
    int32_t before = LastMessageCounter();
    EXPECT_EQ(PlcDeviceWriteContinue(&device, "one", 3), 1);
    EXPECT_EQ(devtest::LastMessage(), "PlcDeviceWriteContinueNetClient() - SetEvent Is TimeOuted");
    EXPECT_EQ(LastMessageCounter(), before + 1);

    // The next write finds the first message still waiting, overwrites it and waits again.
    EXPECT_EQ(PlcDeviceWriteContinue(&device, "two", 3), 1);
    EXPECT_EQ(LastMessageCounter(), before + 3);
    plat::SharedMemory look;
    ASSERT_TRUE(look.Open(kNetClientMailboxName));
    auto* block = static_cast<NetClientMailboxBlock*>(look.data());
    EXPECT_EQ(block->busy, 1);
    EXPECT_EQ(block->length, 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block->data), 3), "two");
    look.Close();
    ClosePortDevice(&device);
}

}  // namespace
