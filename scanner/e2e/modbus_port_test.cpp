// The real program with the MODBUS2 plug-in on a Modbus TCP port against the simulator (a server
// on libmodbus): moving registers land in scan memory, ring writes change the device, a device
// that vanishes and comes back costs time-outs, not the port, and a ring word write of a float
// with no function digits goes out as 06h with its four value bytes (as devices with 32-bit
// registers take it); the simulator, a standard device, refuses it with an exception that the
// write reports, and the reads and writes after it go on in step with the device.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "scanner/e2e/e2e_support.h"

namespace {

const char* kIllegalValue = "Modbus return Error Code(03h) - Illegal data value";

// Port 0 of a program named by tag against a simulator started with simArgs.
class ModbusPortRun : public ::testing::Test {
protected:
    ModbusPortRun(std::vector<std::string> simArgs, const char* tag)
        : simArgs_(std::move(simArgs)), program{tag, {"pdrv003"}} {}
    void SetUp() override {
        ASSERT_TRUE(sim.Start(simArgs_));
        program.WriteScanFile(0, e2e::ModbusPortScan(sim.port()));
        ASSERT_TRUE(program.Start());
        ASSERT_TRUE(e2e::WaitUntil([&] { return port.Ready(); })) << program.Log();
    }
    void TearDown() override {
        EXPECT_EQ(program.Stop(), 0) << program.Log();
        EXPECT_EQ(e2e::CleanEndProblems(program.Log()), "");
        // Once no reader holds them any more, the program's named objects are gone with it.
        port.Close();
        EXPECT_EQ(e2e::LeftoverNamedObjects(program), std::vector<std::string>{});
    }

    std::vector<std::string> simArgs_;
    e2e::ModbusSimProcess sim;
    e2e::ProgramInstance program;
    e2e::PortMemory port{program, 0};
};

class E2eModbusPort : public ModbusPortRun {
protected:
    E2eModbusPort() : ModbusPortRun({"--period", "100"}, "modbus") {}
};

// The simulator writes down every request it takes, one line of hexadecimal pairs each.
class E2eModbusSingleWriteForms : public ModbusPortRun {
protected:
    E2eModbusSingleWriteForms() : ModbusPortRun({"--static"}, "modbusfit") {}
    void SetUp() override {
        trace_ = program.projectFolder() + "/sim-requests.txt";
        simArgs_.insert(simArgs_.end(), {"--trace", trace_});
        ModbusPortRun::SetUp();
    }
    // A request the simulator took whose bytes behind the transaction number are `rest`.
    bool Received(const std::string& rest) {
        std::ifstream in(trace_);
        for (std::string line; std::getline(in, line);) {
            if (line.size() > 6 && line.substr(6) == rest) return true;
        }
        return false;
    }
    std::string trace_;
};

TEST_F(E2eModbusPort, MovingRegistersLandInScanMemoryAndRingWritesReachTheDevice) {
    // Register 0 counts the simulator's updates: it must be seen moving, not only once.
    uint16_t first = 0;
    ASSERT_TRUE(e2e::WaitUntil([&] { return port.Word(0, first) && first != 0; })) << program.Log();
    ASSERT_TRUE(e2e::WaitUntil([&] { return port.WordOr(0, 0) >= first + 5; })) << program.Log();
    EXPECT_GT(port.SystemCounter(kSysReadTries), 5u);

    // A reader learns the sizes from the Information block and can check it by its byte sum.
    ScanMemoryInformation info{};
    ASSERT_TRUE(port.Information(info));
    EXPECT_EQ(info.wordCount, 20);
    EXPECT_EQ(info.systemCount, 1000);
    EXPECT_EQ(info.floatCount + info.dwordCount + info.stringCount + info.doubleCount + info.int64Count, 0);
    uint16_t sum = 0;
    for (size_t i = 0; i < 28; ++i) sum = static_cast<uint16_t>(sum + reinterpret_cast<const uint8_t*>(&info)[i]);
    EXPECT_EQ(info.checksum, sum);
    size_t bytes = 0;
    EXPECT_TRUE(port.AreaExists(kAreaWord, &bytes));
    EXPECT_EQ(bytes, 20 * sizeof(WordCell));
    EXPECT_FALSE(port.AreaExists(kAreaFloat)) << "an area of no cells is not made";
    EXPECT_EQ(port.SystemCounter(kSysReadTimeOuts), 0u) << program.Log();
    EXPECT_EQ(port.SystemCounter(kSysReadCodeBads), 0u);

    // Addresses of writes are the decimal register number in hexadecimal digits.
    e2e::WriteRingProducer ring(program);
    ASSERT_TRUE(ring.Attach());
    ring.Place(kWriteWord, 0, 1, 0x7, "", 4321);
    ring.Place(kWriteBit, 0, 1, 0x12, "", 1);
    uint16_t reg = 0;
    EXPECT_TRUE(e2e::WaitUntil([&] { return e2e::ReadHoldingRegister(sim.port(), 7, reg) && reg == 4321; }))
        << reg << "\n" << program.Log();
    bool coil = false;
    EXPECT_TRUE(e2e::WaitUntil([&] { return e2e::ReadCoil(sim.port(), 12, coil) && coil; })) << program.Log();
    // The written register is read back like any other.
    EXPECT_TRUE(e2e::WaitUntil([&] { return port.WordOr(7, 0) == 4321; })) << program.Log();
    // Each write is tried once; the counters follow the device's answer.
    EXPECT_TRUE(e2e::WaitUntil([&] {
        return port.SystemCounter(kSysWriteWordTries) == 1 && port.SystemCounter(kSysWriteBitTries) == 1;
    })) << port.SystemCounter(kSysWriteWordTries) << " " << port.SystemCounter(kSysWriteBitTries);
}

TEST_F(E2eModbusPort, ADeviceThatVanishesCostsTimeOutsAndIsReadAgainWhenItReturns) {
    ASSERT_TRUE(e2e::WaitUntil([&] { return port.SystemCounter(kSysReadTries) > 3; })) << program.Log();
    const int tcpPort = sim.port();
    sim.Kill();
    ASSERT_TRUE(e2e::WaitUntil([&] { return port.SystemCounter(kSysReadTimeOuts) >= 2; })) << program.Log();

    ASSERT_TRUE(sim.Start({"--static"}, tcpPort));
    ASSERT_TRUE(e2e::WriteHoldingRegister(tcpPort, 8, 777));
    EXPECT_TRUE(e2e::WaitUntil([&] { return port.WordOr(8, 0) == 777; })) << program.Log();
    // Once back, the reads succeed again: the time-outs stop growing.
    const uint32_t timeOuts = port.SystemCounter(kSysReadTimeOuts);
    const uint32_t tries = port.SystemCounter(kSysReadTries);
    ASSERT_TRUE(e2e::WaitUntil([&] { return port.SystemCounter(kSysReadTries) >= tries + 10; }));
    EXPECT_EQ(port.SystemCounter(kSysReadTimeOuts), timeOuts);
}

TEST_F(E2eModbusSingleWriteForms, AFloatWithoutFunctionDigitsGoesAs06hAndTheNextReadsAndWritesGoOn) {
    ASSERT_TRUE(e2e::WaitUntil([&] { return port.SystemCounter(kSysReadTries) > 2; })) << program.Log();
    e2e::WriteRingProducer ring(program);
    ASSERT_TRUE(ring.Attach());

    // Register 77 (the tag's digits 0077) as a float, Extra1 "f": 06h, the address and the four
    // value bytes of 4077.0, with a length field that counts them (8).
    ring.Place(kWriteWord, 0, 1, 0x77, "f", 4077);
    ASSERT_TRUE(ring.WaitTaken());
    EXPECT_TRUE(e2e::WaitUntil([&] { return Received("00 00 00 08 01 06 00 4D 45 7E D0 00"); })) << program.Log();
    // The simulator frames it by that length and refuses it whole; the write reports the exception.
    EXPECT_TRUE(e2e::WaitUntil([&] { return program.Log().find(kIllegalValue) != std::string::npos; }))
        << program.Log();

    // The writes behind it reach the device: one register with 06h, a float with 10h.
    ring.Place(kWriteWord, 0, 1, 0x7, "", 4321);
    ring.Place(kWriteWord, 0, 1, 0x8, "16f", 1.5);
    uint16_t reg = 0;
    EXPECT_TRUE(e2e::WaitUntil([&] { return e2e::ReadHoldingRegister(sim.port(), 7, reg) && reg == 4321; }))
        << reg << "\n" << program.Log();
    EXPECT_TRUE(e2e::WaitUntil([&] { return e2e::ReadHoldingRegister(sim.port(), 8, reg) && reg == 0x3FC0; }))
        << reg << "\n" << program.Log();
    EXPECT_TRUE(Received("00 00 00 06 01 06 00 07 10 E1"));
    EXPECT_TRUE(Received("00 00 00 0B 01 10 00 08 00 02 04 3F C0 00 00"));
    ASSERT_TRUE(e2e::ReadHoldingRegister(sim.port(), 77, reg));
    EXPECT_EQ(reg, 0) << "the refused request wrote nothing";

    // The reads go on: a register the device changes shows up in scan memory.
    ASSERT_TRUE(e2e::WriteHoldingRegister(sim.port(), 5, 777));
    EXPECT_TRUE(e2e::WaitUntil([&] { return port.WordOr(5, 0) == 777; })) << program.Log();
    EXPECT_EQ(port.SystemCounter(kSysReadTimeOuts), 0u) << program.Log();
    EXPECT_EQ(port.SystemCounter(kSysReadCodeBads), 0u) << program.Log();
    EXPECT_EQ(program.Log().find("Received Tns Error"), std::string::npos) << program.Log();
}

}  // namespace
