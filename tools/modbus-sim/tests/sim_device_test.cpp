/*
 * Exercises SimDevice over real loopback TCP connections, with the device serving on its own
 * thread while the test thread acts as its master. Ordinary requests go through a libmodbus
 * client, and exact byte sequences go through a plain socket, so that framing can be checked byte
 * by byte. Each device test starts the device first, asks it for its port and only then connects.
 * Some results are also read straight from the device through its locked accessors, bypassing the
 * protocol. The last test needs no device and checks only the command line parser.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <modbus.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "tools/modbus-sim/sim_device.h"

namespace {

// Owns a device and the thread that runs it. Listening is done before the thread starts, so Port()
// is settled once the constructor returns. An ASSERT cannot be used in a constructor, hence each
// test checks listening itself.
class RunningSim {
public:
    explicit RunningSim(vlsim::SimOptions options) : device(options) {
        std::string error;
        listening = device.Listen(error);
        EXPECT_TRUE(listening) << error;
        if (listening) thread = std::thread([this] { device.Run(stop); });
    }
    ~RunningSim() {
        // The flag must be set before the join, because Run returns only once it sees it;
        // otherwise the join would never end. After a failed Listen there is no thread, and
        // joining would throw.
        stop = true;
        if (thread.joinable()) thread.join();
    }
    vlsim::SimDevice device;
    bool listening = false;
    std::atomic<bool> stop{false};
    std::thread thread;
};

struct Client {
    explicit Client(int port) : ctx(modbus_new_tcp("127.0.0.1", port)) {
        connected = ctx && modbus_connect(ctx) == 0;
    }
    ~Client() {
        if (ctx) {
            modbus_close(ctx);
            modbus_free(ctx);
        }
    }
    modbus_t* ctx;
    bool connected = false;
};

vlsim::SimOptions FastSim() {
    vlsim::SimOptions o;
    o.port = 0;
    o.periodMs = 20;
    return o;
}

TEST(ModbusSim, ValuesMoveAndClientWritesStay) {
    RunningSim sim(FastSim());
    ASSERT_TRUE(sim.listening);
    ASSERT_NE(sim.device.Port(), 0);
    Client client(sim.device.Port());
    ASSERT_TRUE(client.connected);

    uint16_t first[6] = {};
    ASSERT_EQ(modbus_read_registers(client.ctx, 0, 6, first), 6);
    // At a period of 20 ms this leaves room for about six updates.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    uint16_t later[6] = {};
    ASSERT_EQ(modbus_read_registers(client.ctx, 0, 6, later), 6);
    EXPECT_GT(later[0], first[0]) << "the seconds counter moves";
    EXPECT_EQ(later[5], later[0]) << "the 32-bit counter carries the same count";
    // High word first is the ABCD order: 20.0 is 0x41A00000, so register 2 would hold 0x41A0 and
    // register 3 would hold 0.
    float temperature = modbus_get_float_abcd(later + 2);
    EXPECT_GE(temperature, 15.0f);
    EXPECT_LE(temperature, 25.0f);

    // Register 10 and coil 3 lie in the part left to clients. The wait below spans several
    // updates, any of which would expose an overwrite.
    ASSERT_EQ(modbus_write_register(client.ctx, 10, 4321), 1);
    ASSERT_EQ(modbus_write_bit(client.ctx, 3, 1), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(sim.device.HoldingRegister(10), 4321);
    EXPECT_EQ(sim.device.Coil(3), 1);

    uint16_t input[10] = {};
    EXPECT_EQ(modbus_read_input_registers(client.ctx, 0, 10, input), 10);
    for (uint16_t v : input) EXPECT_LE(v, 1000);
}

TEST(ModbusSim, RefusesReadsBeyondTheMap) {
    vlsim::SimOptions o = FastSim();
    o.registers = 20;
    RunningSim sim(o);
    ASSERT_TRUE(sim.listening);
    Client client(sim.device.Port());
    ASSERT_TRUE(client.connected);
    uint16_t regs[10];
    // Registers 15 to 24 are asked for but the map ends at 19, so the whole read is refused,
    // although its first half exists. libmodbus reports exception 02h as this errno.
    EXPECT_EQ(modbus_read_registers(client.ctx, 15, 10, regs), -1);
    EXPECT_EQ(errno, EMBXILADD);
}

// A client of raw bytes: what a faulty master sends, and what comes back.
class RawClient {
public:
    explicit RawClient(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~RawClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Send(const std::vector<uint8_t>& bytes) {
        // MSG_NOSIGNAL turns a connection closed by the device into a failed send instead of a
        // SIGPIPE that would end the test process. A partial send counts as failure too.
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // One answer: its MBAP header, then as many bytes as its length field names (empty when
    // nothing complete came within two seconds).
    std::vector<uint8_t> Answer() {
        std::vector<uint8_t> a;
        if (!Take(a, 6)) return {};
        // The length counts everything after the first six bytes, unit id included: 00 05 means
        // five more bytes, eleven in all.
        return Take(a, a[4] << 8 | a[5]) ? a : std::vector<uint8_t>{};
    }
    bool connected = false;

private:
    bool Take(std::vector<uint8_t>& out, size_t n) {
        // Reading single bytes up to n leaves a following answer untouched in the socket. The poll
        // timeout starts anew for each byte.
        for (size_t got = 0; got < n;) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 2000) <= 0) return false;
            uint8_t byte = 0;
            if (::recv(fd_, &byte, 1, 0) != 1) return false;
            out.push_back(byte);
            ++got;
        }
        return true;
    }
    int fd_;
};

// A request framed by its MBAP length that its function cannot carry (06h with two registers) is
// refused as a whole; the next request is read from its own header and answered.
TEST(ModbusSim, ARequestOfTheWrongLengthLeavesTheNextInStep) {
    vlsim::SimOptions o = FastSim();
    o.moving = false;
    RunningSim sim(o);
    ASSERT_TRUE(sim.listening);
    RawClient client(sim.device.Port());
    ASSERT_TRUE(client.connected);
    // The length says 8, while 06h takes 6: unit, function, address and one value. The refusal
    // carries 86h, which is 06h with the top bit set, then code 03h.
    ASSERT_TRUE(client.Send({0x00, 0x15, 0x00, 0x00, 0x00, 0x08, 0x01, 0x06, 0x00, 0x4D, 0x45, 0x7E, 0xD0, 0x00}));
    EXPECT_EQ(client.Answer(), (std::vector<uint8_t>{0x00, 0x15, 0x00, 0x00, 0x00, 0x03, 0x01, 0x86, 0x03}));
    EXPECT_EQ(sim.device.HoldingRegister(77), 0) << "nothing of the refused request is written";
    // Had only the usual 06h size been consumed, the leftover D0 00 would be read as the start of
    // this header.
    ASSERT_TRUE(client.Send({0x00, 0x16, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x00, 0x4D, 0x00, 0x01}));
    EXPECT_EQ(client.Answer(), (std::vector<uint8_t>{0x00, 0x16, 0x00, 0x00, 0x00, 0x05, 0x01, 0x03, 0x02, 0x00, 0x00}));
    // Two requests in one segment are two requests.
    ASSERT_TRUE(client.Send({0x00, 0x17, 0x00, 0x00, 0x00, 0x06, 0x01, 0x06, 0x00, 0x4D, 0x12, 0x34,
                             0x00, 0x18, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x00, 0x4D, 0x00, 0x01}));
    EXPECT_EQ(client.Answer(), (std::vector<uint8_t>{0x00, 0x17, 0x00, 0x00, 0x00, 0x06, 0x01, 0x06, 0x00, 0x4D, 0x12,
                                                      0x34}));
    // The value 1234h shows that the write ahead of it was carried out first.
    EXPECT_EQ(client.Answer(), (std::vector<uint8_t>{0x00, 0x18, 0x00, 0x00, 0x00, 0x05, 0x01, 0x03, 0x02, 0x12, 0x34}));
}

TEST(ModbusSim, ArgumentsAreCheckedBeforeAnythingStarts) {
    struct Case {
        std::vector<const char*> args;
        bool ok;
    } cases[] = {
        {{"sim", "--port", "0", "--period", "250", "--listen", "0.0.0.0"}, true},
        {{"sim", "--static"}, true},
        {{"sim", "--trace", "requests.txt"}, true},
        {{"sim", "--trace"}, false},
        {{"sim", "--port", "70000"}, false},
        {{"sim", "--port"}, false},
        {{"sim", "--registers", "2"}, false},
        {{"sim", "--bogus"}, false},
        {{"sim", "--help"}, false},
    };
    for (auto& c : cases) {
        vlsim::SimOptions o;
        std::string message;
        bool ok = vlsim::ParseSimArguments(static_cast<int>(c.args.size()), const_cast<char**>(c.args.data()), o,
                                           message);
        EXPECT_EQ(ok, c.ok) << c.args[1];
        if (!ok) {
            EXPECT_NE(message.find("usage:"), std::string::npos);
        }
    }
    vlsim::SimOptions o;
    std::string message;
    const char* args[] = {"sim", "--port", "0", "--period", "250", "--static"};
    ASSERT_TRUE(vlsim::ParseSimArguments(6, const_cast<char**>(args), o, message));
    // All three values differ from the defaults (1502, 1000 and true), so they can only come from
    // the arguments.
    EXPECT_EQ(o.port, 0);
    EXPECT_EQ(o.periodMs, 250);
    EXPECT_FALSE(o.moving);
}

}  // namespace
