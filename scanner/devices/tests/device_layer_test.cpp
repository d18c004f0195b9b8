// The device layer's own rules: which DEVICE texts open which kind, and how a device that is not
// prepared, closed, NONE or one of the in-panel kinds answers.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>

#include "platform/clock.h"
#include "scanner/devices/device_layer.h"
#include "scanner/devices/tcp_server_device.h"
#include "scanner/devices/tests/device_test_support.h"
#include "scanner/host/last_message.h"
#include "scanner/host/tests/code_view_recorder.h"

namespace {

struct KindCase {
    const char* name;
    const char* text;
    int opened;
    int16_t type;
};

class DeviceLayerKinds : public testing::TestWithParam<KindCase> {};

TEST_P(DeviceLayerKinds, FirstFieldChoosesTheKind) {
    const KindCase& c = GetParam();
    plat::ScopedFakeClock clock;  // the TeleDevice's close pauses a second
    DEVICE_STRUCT device{};
    device.deviceType = 77;  // an open starts from all zero
    int32_t before = LastMessageCounter();
    EXPECT_EQ(OpenPortDeviceFor(&device, c.text, 4, nullptr), c.opened) << c.text;
    EXPECT_EQ(device.deviceType, c.type) << c.text;
    EXPECT_EQ(device.prepared, c.opened) << c.text;
    if (!c.opened) {
        EXPECT_EQ(LastMessageCounter(), before) << "an unknown kind reports nothing: " << c.text;
    }
    ClosePortDevice(&device);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DeviceLayerKinds,
    testing::Values(KindCase{"Empty", "", 0, DEVICE_TYPE_NOT_PREPARED}, KindCase{"None", "NONE", 1, DEVICE_TYPE_NONE},
                    KindCase{"NoneLowerCase", "none,1,2", 1, DEVICE_TYPE_NONE}, KindCase{"LeadingBlanks", "  \tNONE", 1, DEVICE_TYPE_NONE},
                    KindCase{"TrailingBlankKept", "TCP/IP ,127.0.0.1,1", 0, DEVICE_TYPE_NOT_PREPARED},
                    KindCase{"Unknown", "Serial1", 0, DEVICE_TYPE_NOT_PREPARED},
                    KindCase{"NetClient", "netclient", 1, DEVICE_TYPE_NET_CLIENT},
                    KindCase{"SharedMemory", "SharedMemory,anything", 1, DEVICE_TYPE_SHARED_MEMORY},
                    KindCase{"TeleDevice", "teledevice3", 1, DEVICE_TYPE_TELE_DEVICE}),
    [](const testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

TEST(DeviceLayer, NoneAndClosedDevicesAnswerAsNothingIsThere) {
    DEVICE_STRUCT none{};
    ASSERT_EQ(OpenPortDeviceFor(&none, "NONE", 1, nullptr), 1);
    DEVICE_STRUCT closed{};
    ASSERT_EQ(OpenPortDeviceFor(&closed, "SharedMemory", 1, nullptr), 1);
    EXPECT_EQ(ClosePortDevice(&closed), 1);
    EXPECT_EQ(closed.prepared, 1) << "a close keeps the prepared flag";
    EXPECT_EQ(closed.deviceType, DEVICE_TYPE_NOT_PREPARED);
    EXPECT_EQ(closed.state, nullptr);

    for (DEVICE_STRUCT* d : {&none, &closed}) {
        char buf[8];
        EXPECT_EQ(PlcDeviceReadContinue(d, buf, sizeof buf), 0);
        EXPECT_EQ(PlcDeviceWriteContinue(d, "ab", 2), 0);
        EXPECT_EQ(PlcDeviceWriteByte(d, 'x'), 0);
        EXPECT_EQ(PlcDeviceClear(d), 1);
        EXPECT_EQ(PlcDeviceEnable(d, 1), 1);
        EXPECT_EQ(PlcDeviceSetCommBreak(d), 0);
        EXPECT_EQ(PlcDeviceClearCommBreak(d), 0);
        EXPECT_EQ(PlcDeviceSetCommState(d, 9600, 0, 8, 1), 1);
        EXPECT_EQ(PlcDeviceGetInfo(d, 1, buf, 0), 0);
        EXPECT_EQ(PlcDeviceSetInfo(d, 1, 2, 3), 0);
        EXPECT_EQ(PortDeviceClearCommError(d, nullptr), 1);
        EXPECT_EQ(PortDeviceDialStep(d, nullptr), 1);
        EXPECT_FALSE(PortDeviceIsModem(d));
    }
    std::string text;
    DescribePortDevice(&none, text);
    EXPECT_EQ(text, "Device Not Used");
    DescribePortDevice(&closed, text);
    EXPECT_EQ(text, "Device not prepared");
    EXPECT_EQ(ClosePortDevice(&none), 0);
    EXPECT_EQ(ClosePortDevice(&closed), 0);
}

TEST(DeviceLayer, ClearMarksANewExchangeForEveryKind) {
    DEVICE_STRUCT none{};
    OpenPortDeviceFor(&none, "NONE", 0, nullptr);
    DEVICE_STRUCT unprepared{};
    for (DEVICE_STRUCT* d : {&none, &unprepared}) {
        CodeExchangeMark.store(0);
        PlcDeviceClear(d);
        EXPECT_EQ(CodeExchangeMark.load(), 1);
    }
}

TEST(DeviceLayer, InPanelKinds) {
    plat::ScopedFakeClock clock;  // the TeleDevice's close pauses a second
    DEVICE_STRUCT shared{};
    ASSERT_EQ(OpenPortDeviceFor(&shared, "SharedMemory", 2, nullptr), 1);
    char buf[4];
    EXPECT_EQ(PlcDeviceReadContinue(&shared, buf, sizeof buf), 0);
    EXPECT_EQ(PlcDeviceWriteContinue(&shared, "abc", 3), 1);
    std::string text;
    DescribePortDevice(&shared, text);
    EXPECT_EQ(text, "SharedMemory Device");
    ClosePortDevice(&shared);

    // The TeleDevice's serial line is never opened: nothing arrives and nothing can be sent.
    DEVICE_STRUCT tele{};
    ASSERT_EQ(OpenPortDeviceFor(&tele, "TeleDevice3,9600,0,8,1", 2, nullptr), 1);
    EXPECT_EQ(PlcDeviceReadContinue(&tele, buf, sizeof buf), 0);
    codeview::Open(2);
    EXPECT_EQ(PlcDeviceWriteContinue(&tele, "AT", 2), 0);
    EXPECT_TRUE(codeview::Take().empty()) << "bytes that never left are not shown as sent";
    EXPECT_EQ(PlcDeviceClear(&tele), 1);
    DescribePortDevice(&tele, text);
    EXPECT_EQ(text, "TeleDevice3, 0, 0, 0, 0");
    codeview::Close();
    ClosePortDevice(&tele);
}

// The port's thread switches between its lines (close one device, open the other) while the
// window's thread asks for the device's status and description, as the all-port status view
// does: no call may see a state that is being freed (the sanitizer build would report it).
TEST(DeviceLayer, StatusCallsFromAnotherThreadNeverSeeAStateBeingFreed) {
    const uint16_t udpPort = devtest::FreeUdpPort();
    const std::string lines[2] = {"UDP/IP,127.0.0.1," + std::to_string(udpPort), "SharedMemory"};
    DEVICE_STRUCT device{};
    std::atomic<bool> done{false};
    std::thread port([&] {
        for (int i = 0; i < 400; ++i) {
            ClosePortDevice(&device);
            OpenPortDeviceFor(&device, lines[i % 2].c_str(), 6, nullptr);
        }
        done = true;
    });
    int described = 0;
    // At least one pass: on a loaded machine the port's thread may be through before this starts.
    do {
        std::string text;
        DescribePortDevice(&device, text);
        std::u16string status;
        PortDeviceStatusText(&device, status);
        SYSTEMTIME left{};
        PortDeviceModemTimeLeft(&device, left);
        PortDeviceModemHangUp(&device);
        EXPECT_TRUE(text.rfind("UDP/IP, HostIP:127.0.0.1", 0) == 0 || text == "SharedMemory Device" ||
                    text == "Device not prepared")
            << text;
        ++described;
    } while (!done);
    port.join();
    ClosePortDevice(&device);
    EXPECT_GT(described, 0);
}

TEST(DeviceLayer, WritePhaseFlagIsProcessWide) {
    EXPECT_EQ(SetWritePhaseFlag(1), 1);
    EXPECT_EQ(WritePhaseFlag(), 1);
    EXPECT_EQ(SetWritePhaseFlag(0), 0);
    EXPECT_EQ(WritePhaseFlag(), 0);
}

TEST(DeviceLayer, TcpServerIdleLimitDefaultsToSixtySeconds) {
    for (const char* limit : {"", ",0", ",-5"}) {
        uint16_t port = devtest::FreeTcpPort();
        std::string text = "TCP-Server," + std::to_string(port) + limit;
        DEVICE_STRUCT device{};
        ASSERT_EQ(OpenPortDeviceFor(&device, text.c_str(), 0, nullptr), 1) << text;
        EXPECT_EQ(static_cast<TcpServerDevice*>(device.state)->idleLimit, 60) << text;
        std::string shown;
        DescribePortDevice(&device, shown);
        EXPECT_EQ(shown, "TCP-Server, Port:" + std::to_string(port));
        ClosePortDevice(&device);
    }
}

// A port number a 16-bit field cannot carry is refused at open, never cut to its low bits: each
// case's number lands, cut, on a live port of 127.0.0.1 (%T), which must stay untouched. %W is
// that wide number in the text and in the expected message.
enum class Target { kTcpListener, kFreeTcpPort, kFreeUdpPort };

struct WidePortCase {
    const char* name;
    Target target;
    const char* text;
    int64_t offset;  // %W = %T + offset
    int opened;      // the UDP kind reports its open failures but still opens, with no socket
    const char* message;
};

void PrintTo(const WidePortCase& c, std::ostream* out) { *out << c.name; }

class WidePortNumbers : public testing::TestWithParam<WidePortCase> {};

std::string Fill(std::string text, uint16_t target, int64_t wide) {
    for (auto [key, value] : {std::pair{"%T", std::to_string(target)}, std::pair{"%W", std::to_string(wide)}}) {
        for (auto at = text.find(key); at != std::string::npos; at = text.find(key)) text.replace(at, 2, value);
    }
    return text;
}

bool UdpPortFree(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(port);
    bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return bound;
}

TEST_P(WidePortNumbers, AreRefusedNotCutOntoAnotherPort) {
    const WidePortCase& c = GetParam();
    std::optional<devtest::LoopbackListener> listener;
    uint16_t target = 0;
    switch (c.target) {
    case Target::kTcpListener: target = listener.emplace().port(); break;
    case Target::kFreeTcpPort: target = devtest::FreeTcpPort(); break;
    case Target::kFreeUdpPort: target = devtest::FreeUdpPort(); break;
    }
    const int64_t wide = target + c.offset;
    const std::string text = Fill(c.text, target, wide);
    ClearLastMessage();
    DEVICE_STRUCT device{};
    EXPECT_EQ(OpenPortDeviceFor(&device, text.c_str(), 9, nullptr), c.opened) << text;
    EXPECT_EQ(devtest::LastMessage(), Fill(c.message, target, wide)) << text;
    switch (c.target) {
    case Target::kTcpListener: {
        int peer = listener->Accept(300);
        EXPECT_EQ(peer, -1) << "connected: " << text;
        if (peer >= 0) ::close(peer);
        break;
    }
    case Target::kFreeTcpPort: {
        int client = devtest::ConnectLoopback(target);
        EXPECT_EQ(client, -1) << "listening on the cut port: " << text;
        if (client >= 0) ::close(client);
        break;
    }
    case Target::kFreeUdpPort:
        EXPECT_EQ(PlcDeviceWriteContinue(&device, "REQ", 3), 0) << text;
        EXPECT_TRUE(UdpPortFree(target)) << "bound to the cut port: " << text;
        break;
    }
    ClosePortDevice(&device);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, WidePortNumbers,
    testing::Values(
        WidePortCase{"TcpClientFirstSlotPast65535", Target::kTcpListener, "TCP/IP,127.0.0.1,%W", 65536, 0,
                     "TCP/IP port number error - Port(%W) is not 0 ~ 65535"},
        WidePortCase{"TcpClientNegativeSlot", Target::kTcpListener, "TCP/IP,127.0.0.1,%W", -65536, 0,
                     "TCP/IP port number error - Port(%W) is not 0 ~ 65535"},
        // A good first slot does not carry a bad later one: the slot would be dialled after a loss.
        WidePortCase{"TcpClientLaterSlotPast65535", Target::kTcpListener, "TCP/IP,127.0.0.1,%T,0,%W", 3 * 65536, 0,
                     "TCP/IP port number error - Port(%W) is not 0 ~ 65535"},
        WidePortCase{"TcpServerPortPast65535", Target::kFreeTcpPort, "TCP-Server,%W,30", 65536, 0,
                     "TCP-Server port number error - Port(%W) is not 0 ~ 65535"},
        WidePortCase{"TcpServerNegativePort", Target::kFreeTcpPort, "TCP-Server,%W", -65536, 0,
                     "TCP-Server port number error - Port(%W) is not 0 ~ 65535"},
        WidePortCase{"UdpPortPast65535", Target::kFreeUdpPort, "UDP/IP,127.0.0.1,%W", 65536, 1,
                     "UDP/IP port number error - Port(%W) is not 0 ~ 65535"},
        WidePortCase{"UdpNegativePort", Target::kFreeUdpPort, "UDP/IP,127.0.0.1,%W", -65536, 1,
                     "UDP/IP port number error - Port(%W) is not 0 ~ 65535"}),
    [](const testing::TestParamInfo<WidePortCase>& info) { return std::string(info.param.name); });

// The ends of the range still open as before: 65535 is dialled, 0 listens on a port the system picks.
TEST(DeviceLayer, PortNumbersAtTheEndsOfTheRangeStillOpen) {
    for (const char* text : {"TCP/IP,127.0.0.1,65535", "TCP-Server,0", "UDP/IP,127.0.0.1,65535"}) {
        ClearLastMessage();
        DEVICE_STRUCT device{};
        EXPECT_EQ(OpenPortDeviceFor(&device, text, 9, nullptr), 1) << text;
        EXPECT_EQ(devtest::LastMessage().find("port number error"), std::string::npos) << text;
        ClosePortDevice(&device);
    }
}

}  // namespace
