// Communication statistics: ratios, the port's SYSTEM words, and station counts in the registry.
#include <gtest/gtest.h>

#include "platform/registry.h"
#include "scanner/engine/tests/engine_test_support.h"
#include "scanner/host/port_table.h"
#include "scanner/host/scan_memory_layout.h"
#include "scanner/host/statistics.h"

namespace {

class StatisticsTest : public ::testing::Test {
protected:
    void SetUp() override { enginetest::ResetEngineState(); }
    void TearDown() override { enginetest::ResetEngineState(); }

    ScanPort* Load(int n, const std::string& text) {
        project.WriteScanFile(n, text);
        InitAllPorts(nullptr);
        return GetScanPort(n);
    }
    static uint32_t Dword(ScanPort* p, int word) {
        return p->systemMemory[word] | (static_cast<uint32_t>(p->systemMemory[word + 1]) << 16);
    }
    static uint32_t Stored(int port, int station, const char* block, const char* name) {
        char key[160];
        std::snprintf(key, sizeof key, "Software\\Halvoren\\Tarvisk\\StationInfo\\Port%03d\\Station%03d\\%s", port,
                      station, block);
        uint32_t v = 0xDEAD;
        plat::Registry().GetDword(key, name, v);
        return v;
    }

    enginetest::TestProject project;
    enginetest::MessageBoxRecorder boxes;
};

TEST(SuccessPercent, Ratios) {
    struct Case {
        int tries, timeOuts, codeBads;
        uint16_t ratio;
    } cases[] = {{3, 1, 0, 6666}, {0, 0, 0, 10000}, {4, 1, 1, 5000}, {10, 0, 0, 10000},
                 {1, 2, 0, 0},    {-1, 0, 0, 10000}, {2000000000, 1, 0, 9999}};
    for (const Case& c : cases) {
        StatBlock b;
        b.tries = c.tries;
        b.timeOuts = c.timeOuts;
        b.codeBads = c.codeBads;
        ComputeSuccessPercent(b);
        EXPECT_EQ(b.successRatio.load(), c.ratio) << c.tries << "/" << c.timeOuts << "/" << c.codeBads;
    }
}

TEST_F(StatisticsTest, WriteCountsReachBothSetsAndTheSystemWords) {
    ScanPort* p = Load(0, "READ, 1, D, 0, 0, 1\n");
    p->lineInUse = 1;
    CountBitWriteTry(p, 1);
    CountBitWriteTimeOut(p, 1);
    for (StatSet* set : {&p->portStats, &p->lineStats[1]}) {
        EXPECT_EQ((*set)[kStatWriteBit].tries.load(), 1);
        EXPECT_EQ((*set)[kStatWriteBit].timeOuts.load(), 1);
        EXPECT_EQ((*set)[kStatTotal].tries.load(), 1);
        EXPECT_EQ((*set)[kStatTotal].timeOuts.load(), 1);
    }
    EXPECT_EQ(p->lineStats[0][kStatTotal].tries.load(), 0);
    EXPECT_EQ(Dword(p, 10), 1u);
    EXPECT_EQ(Dword(p, 12), 1u);
    EXPECT_EQ(Dword(p, 22), 1u);
    EXPECT_EQ(Dword(p, 24), 1u);
    EXPECT_EQ(p->systemMemory[5], 10000);  // the ratio as of the try
    EXPECT_EQ(p->systemMemory[6], 0);
    EXPECT_EQ(p->systemMemory[8], 10000);

    CountBitWriteCodeBad(p, 1);
    EXPECT_EQ(Dword(p, 14), 1u);
    EXPECT_EQ(Dword(p, 26), 1u);

    CountWordWriteTry(p, 1);
    CountWordWriteTry(p, 1);
    UncountWordWriteTry(p, 1);
    EXPECT_EQ(Dword(p, 28), 1u);
    EXPECT_EQ(Dword(p, 10), 2u);
    CountWordWriteTimeOut(p, 1);
    CountWordWriteCodeBad(p, 1);
    EXPECT_EQ(Dword(p, 30), 1u);
    EXPECT_EQ(Dword(p, 32), 1u);
    EXPECT_EQ(Dword(p, 12), 2u);
    EXPECT_EQ(Dword(p, 14), 2u);

    // A 32-bit counter lands in two words, low word first.
    p->portStats[kStatRead].tries = 0x12345;
    CountPortStat(p, kStatRead, kFieldTries, 1);
    EXPECT_EQ(p->systemMemory[16], 0x2346);
    EXPECT_EQ(p->systemMemory[17], 0x1);
}

TEST_F(StatisticsTest, StationTableIsSortedAndOnlyWithStationInfo) {
    ScanPort* p = Load(0, "UseStationInfo, 1\nREAD, 5, D, 0, 0, 1\n;READ, 1, D, 0, 0, 1\nREAD, 5, D, 0, 0, 1\nFLOAT, 3, D, 0, 0, 1\n");
    ASSERT_EQ(p->stationCount, 3);
    EXPECT_EQ(p->stationTable[0].station, 1);
    EXPECT_EQ(p->stationTable[1].station, 3);
    EXPECT_EQ(p->stationTable[2].station, 5);
    EXPECT_EQ(FindStationStats(p, 4), nullptr);
    CountStationBitWriteTry(p, 4);  // a station no read method names is not counted

    enginetest::ResetEngineState();
    p = Load(0, "READ, 5, D, 0, 0, 1\n");
    EXPECT_EQ(p->stationTable, nullptr);
    EXPECT_EQ(p->stationCount, 0);
}

TEST_F(StatisticsTest, StationRunsFlagsAndTheirRegistryValues) {
    ScanPort* p = Load(3, "UseStationInfo, 1\nREAD, 2, D, 0, 0, 1\n");
    for (int i = 0; i < 6; ++i) {
        CountStationReadTry(p, 2);
        CountStationReadTimeOut(p, 2);
    }
    StationStats* s = FindStationStats(p, 2);
    ASSERT_NE(s, nullptr);
    for (StatKind k : {kStatRead, kStatTotal}) {
        EXPECT_EQ(s->stats[k].timeOutRun.load(), 6);
        EXPECT_EQ(s->stats[k].timeOutFlags.load(), 3);
        EXPECT_EQ(s->stats[k].successRatio.load(), 0);
    }
    EXPECT_EQ(Stored(3, 2, "Read", "TotalCommTry"), 6u);
    EXPECT_EQ(Stored(3, 2, "Read", "ContinedTimeOut"), 6u);
    EXPECT_EQ(Stored(3, 2, "Read", "FlagsTimeOut"), 3u);
    EXPECT_EQ(Stored(3, 2, "Total", "TotalTimeOut"), 6u);
    EXPECT_EQ(Stored(3, 2, "Read", "TotalCodeBad"), 0xDEADu);  // only a code-bad writes that part

    CountStationReadTry(p, 2);
    SaveStationReadOk(p, 2);
    EXPECT_EQ(s->stats[kStatRead].timeOutRun.load(), 0);
    EXPECT_EQ(s->stats[kStatRead].timeOutFlags.load(), 0);
    EXPECT_EQ(Stored(3, 2, "Read", "ContinedTimeOut"), 0u);
    EXPECT_EQ(Stored(3, 2, "Read", "FlagsTimeOut"), 0u);
    EXPECT_EQ(Stored(3, 2, "Read", "SeccessPercent"), 1428u);
    EXPECT_EQ(Stored(3, 2, "Read", "TotalCodeBad"), 0u);

    // Runs cap at 30000 and the flags climb through the levels.
    s->stats[kStatWriteWord].codeBadRun = 29999;
    CountStationWordWriteCodeBad(p, 2);
    CountStationWordWriteCodeBad(p, 2);
    EXPECT_EQ(s->stats[kStatWriteWord].codeBadRun.load(), 30000);
    EXPECT_EQ(s->stats[kStatWriteWord].codeBadFlags.load(), 16);
    EXPECT_EQ(Stored(3, 2, "WriteWord", "ContinedCodeBad"), 30000u);
}

}  // namespace
