// Another program fills the shared write ring with entries of a kind that does nothing, then
// places real writes: the junk is dropped as it arrives (counted, and named once in the last
// message), so it takes no queue slot and every real write reaches the device.
#include <gtest/gtest.h>

#include <string>

#include "scanner/e2e/e2e_support.h"

namespace {

// The write address of a register: its decimal digits read as hexadecimal, as the operator types it.
int32_t TypedAddress(int reg) { return static_cast<int32_t>(std::stol(std::to_string(reg), nullptr, 16)); }

TEST(E2eWriteRing, EntriesOfAnUnknownKindDoNotCrowdOutRealWrites) {
    e2e::ModbusSimProcess sim;
    ASSERT_TRUE(sim.Start({"--registers", "200", "--period", "100"}));
    e2e::ProgramInstance a{"J", {"pdrv003"}};
    a.WriteScanFile(0, "DEVICE, TCP/IP, 127.0.0.1, " + std::to_string(sim.port()) + "\n"
                       "PROTOCOL, DLL-MODBUS2, 0, 65280, 1\n"
                       "ThreadCycle, 20\n"
                       "BUF_LENGTH, 20\n"
                       "READ, 1, 3, 0, 0, 10\n");
    ASSERT_TRUE(a.Start());
    e2e::WriteRingProducer ring(a);
    ASSERT_TRUE(ring.Attach());

    constexpr int kJunk = 1100, kReal = 90;
    for (int i = 0; i < kJunk; ++i) {
        ring.Place(7, 0, 1, 0x100, "", i);
        if (i % 500 == 499) {
            ASSERT_TRUE(ring.WaitTaken()) << a.Log();
        }
    }
    ASSERT_TRUE(ring.WaitTaken()) << a.Log();
    for (int i = 0; i < kReal; ++i) ring.Place(kWriteWord, 0, 1, TypedAddress(100 + i), "", 1000 + i);

    int applied = 0;
    EXPECT_TRUE(e2e::WaitUntil(
        [&] {
            applied = 0;
            for (int i = 0; i < kReal; ++i) {
                uint16_t value = 0;
                if (e2e::ReadHoldingRegister(sim.port(), 100 + i, value) && value == 1000 + i) ++applied;
            }
            return applied == kReal;
        },
        60000))
        << applied << " of " << kReal << "\n" << a.Log();
    EXPECT_EQ(a.Log().find("Write items are too many"), std::string::npos) << a.Log();
    // The port's thread names the junk; standard error shows it at the main timer's next tick.
    EXPECT_TRUE(e2e::WaitUntil([&] {
        return a.Log().find("Write requests of an unknown kind are dropped. (Port No = 0, Kind = 7)") != std::string::npos;
    })) << a.Log();
    EXPECT_EQ(a.Stop(), 0) << a.Log();
    EXPECT_EQ(e2e::CleanEndProblems(a.Log()), "");
}

}  // namespace
