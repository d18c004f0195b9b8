// The port table: counting ports in use, restarts, and versions.
#include <gtest/gtest.h>

#include "scanner/engine/tests/engine_test_support.h"
#include "scanner/host/port_table.h"
#include "scanner/host/scan_memory.h"
#include "scanner/host/system_status_memory.h"
#include "scanner/host/write_queue.h"

namespace {

using enginetest::MessageBoxRecorder;
using enginetest::TestProject;

class PortTableTest : public ::testing::Test {
protected:
    void SetUp() override { enginetest::ResetEngineState(); }
    void TearDown() override { enginetest::ResetEngineState(); }
    TestProject project;
    MessageBoxRecorder boxes;
};

TEST_F(PortTableTest, PortsInUseIsABoundNotATally) {
    InitAllPorts(nullptr);
    EXPECT_EQ(PortsInUse(), 0);
    EXPECT_EQ(PokeValuePortWORD(0, 0, 1), 0);
    EXPECT_EQ(PeekValuePortWORD(0, 0), 0);
    CloseAllPorts();

    project.WriteScanFile(7, "BUF_LENGTH, 10\n");
    InitAllPorts(nullptr);
    EXPECT_EQ(PortsInUse(), 8);
    EXPECT_EQ(CountActivePorts(), 8);
    for (int n = 0; n < 7; ++n) EXPECT_FALSE(GetScanPort(n)->active) << n;
    EXPECT_EQ(PokeValuePortWORD(7, 9, 1), 1);
    EXPECT_EQ(PokeValuePortWORD(8, 0, 1), 0);
    CloseAllPorts();
    EXPECT_EQ(PortsInUse(), 0);
    EXPECT_EQ(GetScanPort(7), nullptr);
}

TEST_F(PortTableTest, RestartRereadsTheFilesAndADeletedFileLeavesThePortInactive) {
    OpenSystemStatusMemory();
    project.WriteScanFile(2, "TITLE, first\nBUF_LENGTH, 10\n");
    InitAllPorts(nullptr);
    PokeWORD(&GetScanPort(2)->localPort, 1, 5);
    GetScanPort(2)->portStats[kStatTotal].tries = 9;

    project.WriteScanFile(2, "TITLE, second\nBUF_LENGTH, 10\n");
    SetSystemStatusBit(49, 0);
    RestartPort(2);
    ScanPort* port = GetScanPort(2);
    EXPECT_STREQ(port->title, "second");
    EXPECT_EQ(port->portStats[kStatTotal].tries.load(), 0);  // nothing of the earlier run survives
    EXPECT_EQ(MemoryViewPort, 2);
    EXPECT_EQ(GetSystemStatusWord(3) & 0x2, 0x2);  // bit 49 set again

    project.RemoveScanFile(2);
    RestartPort(2);
    port = GetScanPort(2);
    EXPECT_FALSE(port->active);
    EXPECT_EQ(port->writeQueue, nullptr);
    EXPECT_EQ(port->localPort.wordMemory, nullptr);
    EXPECT_EQ(PortsInUse(), 0);
}

TEST_F(PortTableTest, APortWithoutAWriteQueueIsNotLeftActive) {
    project.WriteScanFile(1, "BUF_LENGTH, 10\n");
    project.WriteScanFile(3, "BUF_LENGTH, 10\n");
    FailWriteQueueAllocationsForTest(true);
    RestartPort(3);  // no table yet: nothing happens
    InitAllPorts(nullptr);
    FailWriteQueueAllocationsForTest(false);
    EXPECT_FALSE(GetScanPort(1)->active);
    EXPECT_FALSE(GetScanPort(3)->active);
    EXPECT_EQ(PortsInUse(), 0);

    RestartPort(3);
    EXPECT_TRUE(GetScanPort(3)->active);
    EXPECT_NE(GetScanPort(3)->writeQueue, nullptr);
    EXPECT_EQ(PortsInUse(), 4);
}

TEST(PortTableVersion, IsVersionAtLeast) {
    EXPECT_TRUE(IsVersionAtLeast(10, 3, 4, 0, 10, 3, 4, 0));
    EXPECT_FALSE(IsVersionAtLeast(10, 3, 3, 0, 10, 3, 4, 0));
    EXPECT_TRUE(IsVersionAtLeast(11, 0, 0, 0, 10, 3, 4, 0));
    EXPECT_FALSE(IsVersionAtLeast(10, 3, 4, 0, 10, 3, 4, 1));
    EXPECT_TRUE(IsVersionAtLeast(10, 4, 0, 0, 10, 3, 9, 9));
}

}  // namespace
