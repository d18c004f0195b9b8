// The duplex link between two real programs, one on 127.0.0.1 and one on 127.0.0.2, both with the
// same Modbus port: the first takes the port, the second stays standby with the first's memory
// mirrored to it and hands its writes over; when the first stops, the second takes the port and
// reads the device itself.
#include <gtest/gtest.h>

#include "scanner/e2e/e2e_support.h"

namespace {

// SYSTEM bits of the duplex link (word 4).
constexpr int kPeerAliveBit = 64;
constexpr int kActiveBit = 65;
constexpr int kPeerActiveBit = 66;

std::string DuplexPort(int tcpPort, const char* peer, int udpPort) {
    return "TITLE, duplex\n"
           "DEVICE, TCP/IP, 127.0.0.1, " + std::to_string(tcpPort) + "\n"
           "PROTOCOL, DLL-MODBUS2, 0, 65280, 1\n"
           "ThreadCycle, 20\n"
           "BUF_LENGTH, 20\n"
           "READ, 1, 3, 0, 0, 10\n"
           "ComputerDual, 1, 1, " + std::string(peer) + ", " + std::to_string(udpPort) + ", 0\n";
}

class E2eDuplex : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.Start({"--period", "100"}));
        const uint16_t udp = e2e::FreeUdpPort();
        ASSERT_NE(udp, 0);
        a.SetEnv("VANTORELISK_DUAL_BIND", "127.0.0.1");
        b.SetEnv("VANTORELISK_DUAL_BIND", "127.0.0.2");
        a.WriteScanFile(0, DuplexPort(sim.port(), "127.0.0.2", udp));
        b.WriteScanFile(0, DuplexPort(sim.port(), "127.0.0.1", udp));
    }
    void TearDown() override {
        for (e2e::ProgramInstance* p : {&b, &a}) {
            if (p->pid() <= 0) continue;
            EXPECT_EQ(p->Stop(), 0) << p->prefix() << "\n" << p->Log();
            EXPECT_EQ(e2e::CleanEndProblems(p->Log()), "") << p->prefix();
        }
    }

    e2e::ModbusSimProcess sim;
    e2e::ProgramInstance a{"A", {"pdrv003"}};
    e2e::ProgramInstance b{"B", {"pdrv003"}};
};

TEST_F(E2eDuplex, TheStandbyMirrorsAndForwardsAndTakesOverWhenTheActivePanelStops) {
    ASSERT_TRUE(a.Start());
    e2e::PortMemory portA(a, 0);
    // Alone, A takes the port after its takeover delay and reads the device.
    ASSERT_TRUE(e2e::WaitUntil([&] { return portA.SystemBit(kActiveBit); })) << a.Log();
    ASSERT_TRUE(e2e::WaitUntil([&] { return portA.WordOr(0, 0) != 0; })) << a.Log();

    ASSERT_TRUE(b.Start());
    e2e::PortMemory portB(b, 0);
    ASSERT_TRUE(e2e::WaitUntil([&] {
        return portB.SystemBit(kPeerAliveBit) && portB.SystemBit(kPeerActiveBit) && !portB.SystemBit(kActiveBit) &&
               portA.SystemBit(kPeerAliveBit) && portA.SystemBit(kActiveBit);
    })) << "A word 4: " << portA.SystemWord(kSysDuplex) << ", B word 4: " << portB.SystemWord(kSysDuplex) << "\n"
        << a.Log() << b.Log();

    // The standby does not read; what A reads is mirrored to it.
    const uint32_t standbyReads = portB.SystemCounter(kSysReadTries);
    uint16_t mirrored = 0;
    ASSERT_TRUE(e2e::WaitUntil([&] { return portB.Word(0, mirrored) && mirrored != 0; })) << b.Log();
    ASSERT_TRUE(e2e::WaitUntil([&] { return portB.WordOr(0, 0) >= mirrored + 5; })) << b.Log();
    EXPECT_EQ(portB.SystemCounter(kSysReadTries), standbyReads);

    // A write queued on the standby is carried out by the active panel.
    e2e::WriteRingProducer ring(b);
    ASSERT_TRUE(ring.Attach());
    ring.Place(kWriteWord, 0, 1, 0x7, "", 1717);
    uint16_t reg = 0;
    EXPECT_TRUE(e2e::WaitUntil([&] { return e2e::ReadHoldingRegister(sim.port(), 7, reg) && reg == 1717; }))
        << reg << "\n" << a.Log() << b.Log();
    EXPECT_TRUE(e2e::WaitUntil([&] { return portA.SystemCounter(kSysWriteWordTries) == 1; }));

    // A stops in order; B takes the port over and reads the device itself.
    ASSERT_EQ(a.Stop(), 0) << a.Log();
    EXPECT_EQ(e2e::CleanEndProblems(a.Log()), "");
    ASSERT_TRUE(e2e::WaitUntil([&] { return portB.SystemBit(kActiveBit); }))
        << "B word 4: " << portB.SystemWord(kSysDuplex) << "\n" << b.Log();
    EXPECT_FALSE(portB.SystemBit(kPeerActiveBit));
    const uint32_t reads = portB.SystemCounter(kSysReadTries);
    EXPECT_TRUE(e2e::WaitUntil([&] { return portB.SystemCounter(kSysReadTries) >= reads + 10; })) << b.Log();
    EXPECT_EQ(portB.SystemCounter(kSysReadTimeOuts), 0u);
    ASSERT_TRUE(e2e::WriteHoldingRegister(sim.port(), 8, 818));
    EXPECT_TRUE(e2e::WaitUntil([&] { return portB.WordOr(8, 0) == 818; })) << b.Log();
}

}  // namespace
