// Two real programs over loopback: A reads the Modbus simulator and serves its scan memory with
// a network memory server instance; B follows A's port 0 with a Network Client Multi port. A's
// values arrive in B's port 0, a write queued in B for its Network Client Virtual port 0 reaches
// the device through A, and a write for a port B did not select is handed on and carried out
// by A too.
#include <gtest/gtest.h>

#include "scanner/e2e/e2e_support.h"

namespace {

constexpr int kClientPort = 5;

std::string ModbusPort(int tcpPort, int firstRegister) {
    return "DEVICE, TCP/IP, 127.0.0.1, " + std::to_string(tcpPort) + "\n"
           "PROTOCOL, DLL-MODBUS2, 0, 65280, 1\n"
           "ThreadCycle, 20\n"
           "BUF_LENGTH, 20\n"
           "READ, 1, 3, " + std::to_string(firstRegister) + ", 0, 10\n";
}

// A port of B that stands for A's port of the same number: it has cells for what is pushed and
// hands its writes to the client port.
const char* kVirtualPort =
    "DEVICE, NONE\n"
    "PROTOCOL, Network Client Virtual, 5\n"
    "BUF_LENGTH, 20\n";

class E2eMemoryServer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.Start({"--period", "100"}));
        serverPort = e2e::FreeTcpPort();
        ASSERT_NE(serverPort, 0);
        a.WriteScanFile(0, "TITLE, served\n" + ModbusPort(sim.port(), 0));
        a.WriteScanFile(1, "TITLE, not selected\n" + ModbusPort(sim.port(), 10));
        a.WriteProjectFile("SCAN/SERVER/serv0000.ini",
                           "[config]\nConnect Method=TCP/IP\n[tcp/ip]\nport=" + std::to_string(serverPort) +
                               "\nBind Address=127.0.0.1\n");
        b.WriteScanFile(0, kVirtualPort);
        b.WriteScanFile(1, kVirtualPort);
        b.WriteScanFile(kClientPort, "TITLE, follows A\n"
                                     "DEVICE, TCP/IP, 127.0.0.1, " + std::to_string(serverPort) + "\n"
                                     "PROTOCOL, Network Client Multi, 0\n"
                                     "BUF_LENGTH, 1\n"
                                     // Only a port with a read method is read at all.
                                     "READ, 0, 0, 0, 0, 1\n");
    }
    void TearDown() override {
        for (e2e::ProgramInstance* p : {&b, &a}) {
            if (p->pid() <= 0) continue;
            EXPECT_EQ(p->Stop(), 0) << p->prefix() << "\n" << p->Log();
            EXPECT_EQ(e2e::CleanEndProblems(p->Log()), "") << p->prefix();
        }
    }

    e2e::ModbusSimProcess sim;
    uint16_t serverPort = 0;
    e2e::ProgramInstance a{"A", {"pdrv003"}};
    e2e::ProgramInstance b{"B", {}};
};

TEST_F(E2eMemoryServer, ClientFollowsTheServedPortAndItsWritesAreCarriedOutAsSent) {
    ASSERT_TRUE(a.Start());
    e2e::PortMemory served(a, 0), notSelected(a, 1);
    ASSERT_TRUE(e2e::WaitUntil([&] { return served.WordOr(0, 0) != 0; })) << a.Log();

    ASSERT_TRUE(b.Start());
    e2e::PortMemory mirror(b, 0), other(b, 1), client(b, kClientPort);
    // The simulator's counter reaches B through A, and keeps moving there.
    uint16_t first = 0;
    ASSERT_TRUE(e2e::WaitUntil([&] { return mirror.Word(0, first) && first != 0; })) << a.Log() << b.Log();
    ASSERT_TRUE(e2e::WaitUntil([&] { return mirror.WordOr(0, 0) >= first + 5; })) << a.Log() << b.Log();
    bool written = true;
    uint16_t value = 0;
    ASSERT_TRUE(other.Word(0, value, &written));
    EXPECT_FALSE(written) << "B did not ask for A's port 1";

    e2e::WriteRingProducer ring(b);
    ASSERT_TRUE(ring.Attach());
    // First a write for a port B did not select: the server hands it on as it came. It has left
    // the client port once that counts a try.
    ring.Place(kWriteWord, 1, 1, 0x11, "", 999);
    ASSERT_TRUE(e2e::WaitUntil([&] { return client.SystemCounter(kSysWriteWordTries) >= 1; })) << b.Log();
    ring.Place(kWriteWord, 0, 1, 0x7, "", 4321);

    uint16_t reg = 0;
    EXPECT_TRUE(e2e::WaitUntil([&] { return e2e::ReadHoldingRegister(sim.port(), 7, reg) && reg == 4321; }))
        << reg << "\n" << a.Log() << b.Log();
    // The device's new value comes back to B the way every value does.
    EXPECT_TRUE(e2e::WaitUntil([&] { return mirror.WordOr(7, 0) == 4321; }));
    EXPECT_EQ(served.SystemCounter(kSysWriteWordTries), 1u);

    // A's port 1 carried out the write for it too.
    EXPECT_TRUE(e2e::WaitUntil([&] { return notSelected.SystemCounter(kSysWriteWordTries) == 1u; })) << a.Log();
    EXPECT_TRUE(e2e::WaitUntil([&] { return e2e::ReadHoldingRegister(sim.port(), 11, reg) && reg == 999; })) << reg;
}

}  // namespace
