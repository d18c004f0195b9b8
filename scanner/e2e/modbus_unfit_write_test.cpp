// The real program with the MODBUS2 plug-in on a Modbus TCP port against the simulator: a ring
// word write whose layout its function cannot carry (a float with no function digits would go out
// as 06h with four value bytes) is refused with its reason and sends nothing, and the reads and
// writes after it go on in step with the device.
#include <gtest/gtest.h>

#include "scanner/e2e/e2e_support.h"

namespace {

const char* kRefusal =
    "Write Function Error. Function 06h carries one register; Extra1 \"f\" needs 2 registers. Use the function "
    "digits 16 (\"16f\").";

std::string ModbusPortScan(int tcpPort) {
    return "TITLE, simulator\n"
           "DEVICE, TCP/IP, 127.0.0.1, " + std::to_string(tcpPort) + "\n"
           "PROTOCOL, DLL-MODBUS2, 0, 65280, 1\n"
           "ActiveThread, 1\n"
           "ThreadCycle, 20\n"
           "BUF_LENGTH, 20\n"
           "READ, 1, 3, 0, 0, 10\n";
}

class E2eModbusUnfitWrite : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.Start({"--static"}));
        program.WriteScanFile(0, ModbusPortScan(sim.port()));
        ASSERT_TRUE(program.Start());
        ASSERT_TRUE(e2e::WaitUntil([&] { return port.Ready(); })) << program.Log();
    }
    void TearDown() override {
        EXPECT_EQ(program.Stop(), 0) << program.Log();
        EXPECT_EQ(e2e::CleanEndProblems(program.Log()), "");
        port.Close();
        EXPECT_EQ(e2e::LeftoverNamedObjects(program), std::vector<std::string>{});
    }

    e2e::ModbusSimProcess sim;
    e2e::ProgramInstance program{"modbusfit", {"pdrv003"}};
    e2e::PortMemory port{program, 0};
};

TEST_F(E2eModbusUnfitWrite, AFloatWithoutFunctionDigitsIsRefusedAndTheNextReadsAndWritesGoOn) {
    ASSERT_TRUE(e2e::WaitUntil([&] { return port.SystemCounter(kSysReadTries) > 2; })) << program.Log();
    e2e::WriteRingProducer ring(program);
    ASSERT_TRUE(ring.Attach());

    // Register 77 (the tag's digits 0077) as a float, Extra1 "f": refused with its reason.
    ring.Place(kWriteWord, 0, 1, 0x77, "f", 4077);
    ASSERT_TRUE(ring.WaitTaken());
    EXPECT_TRUE(e2e::WaitUntil([&] { return program.Log().find(kRefusal) != std::string::npos; })) << program.Log();

    // The writes behind it reach the device: one register with 06h, a float with 10h.
    ring.Place(kWriteWord, 0, 1, 0x7, "", 4321);
    ring.Place(kWriteWord, 0, 1, 0x8, "16f", 1.5);
    uint16_t reg = 0;
    EXPECT_TRUE(e2e::WaitUntil([&] { return e2e::ReadHoldingRegister(sim.port(), 7, reg) && reg == 4321; }))
        << reg << "\n" << program.Log();
    EXPECT_TRUE(e2e::WaitUntil([&] { return e2e::ReadHoldingRegister(sim.port(), 8, reg) && reg == 0x3FC0; }))
        << reg << "\n" << program.Log();
    ASSERT_TRUE(e2e::ReadHoldingRegister(sim.port(), 77, reg));
    EXPECT_EQ(reg, 0) << "nothing of the refused write reached the device";

    // The reads go on: a register the device changes shows up in scan memory.
    ASSERT_TRUE(e2e::WriteHoldingRegister(sim.port(), 5, 777));
    EXPECT_TRUE(e2e::WaitUntil([&] { return port.WordOr(5, 0) == 777; })) << program.Log();
    EXPECT_EQ(port.SystemCounter(kSysReadTimeOuts), 0u) << program.Log();
    EXPECT_EQ(port.SystemCounter(kSysReadCodeBads), 0u) << program.Log();
    EXPECT_EQ(program.Log().find("Received Tns Error"), std::string::npos) << program.Log();
}

}  // namespace
