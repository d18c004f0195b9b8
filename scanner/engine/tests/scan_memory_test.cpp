// Scan memory as other programs see it, and the store and peek rules of the host callbacks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "platform/shared_memory.h"
#include "platform/testsupport/child_process.h"
#include "scanner/engine/tests/engine_test_support.h"
#include "scanner/host/port_table.h"
#include "scanner/host/scan_memory.h"
#include "scanner/host/scan_memory_layout.h"

namespace {

using enginetest::MessageBoxRecorder;
using enginetest::TestProject;

class ScanMemoryTest : public ::testing::Test {
protected:
    void SetUp() override { enginetest::ResetEngineState(); }
    void TearDown() override { enginetest::ResetEngineState(); }

    LOCAL_PORT_STRUCT* Local(int port) { return &GetScanPort(port)->localPort; }

    // Runs the reader program on a port and returns its output lines.
    std::vector<std::string> ReadFromOutside(const std::vector<std::string>& args) {
        vltest::ChildProcess child;
        EXPECT_TRUE(child.Start(enginetest::ReaderProgram(), args));
        std::vector<std::string> lines;
        for (std::string line = child.ReadLine(); !line.empty(); line = child.ReadLine()) lines.push_back(line);
        EXPECT_EQ(child.Wait(), 0);
        return lines;
    }

    TestProject project;
    MessageBoxRecorder boxes;
};

TEST_F(ScanMemoryTest, ProjectLoadsAndASecondProcessReadsMarksAndValuesByType) {
    project.WriteScanFile(0,
                          "TITLE, Boiler\r\n"
                          "PROTOCOL, DLL-x, 1,2\r\n"
                          "BUF_LENGTH_FLOAT, 4\r\n"
                          "BUF_LENGTH_DWORD, 3\r\n"
                          "BUF_LENGTH_STRING, 2\r\n"
                          "BUF_LENGTH_DOUBLE, 1\r\n"
                          "BUF_LENGTH_INT64, 1\r\n"
                          "READ, 1, D, 100, 0, 10\r\n");
    // Port 1 has no scan file. Port 2's file is full of lines that are not settings.
    project.WriteScanFile(2, "garbage line\n,,,\n\n\nREAD\nBUF_LENGTH, abc\n;FLOAT, 1, X, 5, 0, 2\n" +
                                 std::string(400, 'x') + "\n");
    project.WriteScanFile(3, "BUF_LENGTH, 250000\nBUF_LENGTH_INT64, 100001\n");
    InitAllPorts(nullptr);

    EXPECT_EQ(PortsInUse(), 4);
    EXPECT_TRUE(GetScanPort(0)->active);
    EXPECT_FALSE(GetScanPort(1)->active);
    EXPECT_EQ(Local(1)->wordMemory, nullptr);
    EXPECT_TRUE(GetScanPort(2)->active);
    EXPECT_EQ(Local(2)->wordCount, 0);
    EXPECT_EQ(Local(2)->wordMemory, nullptr);
    ASSERT_EQ(Local(2)->readMethodCount, 2);
    EXPECT_EQ(Local(2)->readMethods[1].enabled, 0);
    EXPECT_EQ(Local(3)->wordCount, 100000);
    EXPECT_EQ(Local(3)->int64Count, 100000);
    EXPECT_EQ(boxes.texts(), (std::vector<std::string>{"BUF_LENGTH > 100,000", "BUF_LENGTH_INT64 > 100,000"}));

    PokeWORD(Local(0), 5, 1234);
    PokeFLOAT(Local(0), 1, 2.5f);
    PokeDWORD(Local(0), 2, 4000000000u);
    PokeSTRING(Local(0), 1, "hello panel");
    PokeDOUBLE(Local(0), 0, -1.25e300);
    PokeINT64(Local(0), 0, -9000000000LL);

    auto lines = ReadFromOutside({"0", "WORD", "5", "WORD", "6", "FLOAT", "1", "DWORD", "2", "STRING", "1",
                                  "DOUBLE", "0", "INT64", "0", "WORD", "200", "SYSTEM", "999", "FLOAT", "4"});
    int32_t counts[7] = {200, 4, 3, 2, 1000, 1, 1};
    unsigned sum = 0;
    for (int32_t c : counts) {
        for (int b = 0; b < 4; ++b) sum += (static_cast<uint32_t>(c) >> (8 * b)) & 0xFF;
    }
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "info 200 4 3 2 1000 1 1 " + std::to_string(sum & 0xFFFF),
                         "WORD 5 1 1234",
                         "WORD 6 0 0",
                         "FLOAT 1 1 2.5",
                         "DWORD 2 1 4000000000",
                         "STRING 1 1 hello panel",
                         "DOUBLE 0 1 -1.2500000000000001e+300",
                         "INT64 0 1 -9000000000",
                         "WORD 200 missing",
                         "SYSTEM 999 - 0",
                         "FLOAT 4 missing",
                     }));

    auto big = ReadFromOutside({"3", "WORD", "99999", "INT64", "99999"});
    EXPECT_EQ(big, (std::vector<std::string>{"info 100000 0 0 0 1000 0 100000 " + std::to_string(
                                                 (0xA0 + 0x86 + 0x01 + 0xE8 + 0x03 + 0xA0 + 0x86 + 0x01) & 0xFFFF),
                                             "WORD 99999 0 0", "INT64 99999 0 0"}));
}

TEST_F(ScanMemoryTest, StoresSetTheMarkAndStayInsideTheirArea) {
    project.WriteScanFile(0, "BUF_LENGTH, 100000\nBUF_LENGTH_STRING, 2\nBUF_LENGTH_DWORD, 2\n");
    project.WriteScanFile(1, "BUF_LENGTH, 0\n");
    InitAllPorts(nullptr);
    LOCAL_PORT_STRUCT* p = Local(0);

    // The 16-bit index of the driver callbacks cannot reach cell 65540; the full index can.
    PokeWORD(p, static_cast<uint16_t>(65540), 7);
    EXPECT_EQ(p->wordMemory[4].value, 7);
    EXPECT_EQ(PokeMemoryWORD(p, 65540, 8), 1);
    EXPECT_EQ(p->wordMemory[65540].value, 8);

    // The same value again still marks the cell.
    ASSERT_EQ(p->wordMemory[10].written, 0);
    PokeWORD(p, 10, 0);
    EXPECT_EQ(p->wordMemory[10].written, 1);

    std::string longText(300, 'a');
    PokeSTRING(p, 0, longText.c_str());
    EXPECT_EQ(std::strlen(p->stringMemory[0].text), 255u);
    EXPECT_EQ(p->stringMemory[0].written, 1);

    // Outside the areas nothing is stored and nothing is answered as done.
    EXPECT_EQ(PokeMemoryWORD(p, 100000, 1), 0);
    EXPECT_EQ(PokeMemoryWORD(p, -1, 1), 0);
    EXPECT_EQ(PokeMemoryDOUBLE(p, 0, 1.0), 0);  // no DOUBLE area
    EXPECT_EQ(PokeValuePortDWORD(0, 2, 5), 0);
    EXPECT_EQ(PokeValuePortDWORD(0, -2, 5), 0);
    EXPECT_EQ(PokeValuePortDWORD(0, 1, 5), 1);
    EXPECT_EQ(PeekValuePortDWORD(0, 1), 5u);
    EXPECT_EQ(PokeValuePortDWORD(2, 0, 5), 0);  // beyond the ports in use
    EXPECT_EQ(PeekValuePortDWORD(2, 0), 0u);
    EXPECT_EQ(PokeValuePortWORD(-1, 0, 5), 0);

    // A port without a WORD area.
    LOCAL_PORT_STRUCT* none = Local(1);
    PokeWORD(none, 0, 1);
    EXPECT_EQ(PokeValuePortWORD(1, 0, 1), 0);
    EXPECT_EQ(PeekValuePortWORD(1, 0), 0);
    EXPECT_EQ(PeekWORD(none, 0), 0);
}

TEST_F(ScanMemoryTest, StoresByMethodTypeConvertWithoutUndefinedResults) {
    project.WriteScanFile(0, "BUF_LENGTH, 8\nBUF_LENGTH_STRING, 8\nBUF_LENGTH_DWORD, 8\nBUF_LENGTH_FLOAT, 8\n"
                             "BUF_LENGTH_INT64, 8\nBUF_LENGTH_DOUBLE, 8\n");
    InitAllPorts(nullptr);
    LOCAL_PORT_STRUCT* p = Local(0);
    SCAN_METHOD_STRUCT m{};
    struct Case {
        uint8_t type;
        double value;
    };
    m.dataType = DATA_TYPE_STRING;
    PokeByMethodType(p, &m, 5, 5.7);
    EXPECT_EQ(PeekWORD(p, 5), 5);
    EXPECT_EQ(p->stringMemory[5].written, 0);

    m.dataType = DATA_TYPE_WORD;
    PokeByMethodType(p, &m, 1, 65537.0);
    EXPECT_EQ(PeekWORD(p, 1), 1);
    PokeByMethodType(p, &m, 2, NAN);
    EXPECT_EQ(PeekWORD(p, 2), 0);

    m.dataType = DATA_TYPE_DWORD;
    PokeByMethodType(p, &m, 0, -5.0);
    EXPECT_EQ(PeekDWORD(p, 0), 0xFFFFFFFBu);
    PokeByMethodType(p, &m, 1, 1e300);
    EXPECT_EQ(PeekDWORD(p, 1), 0xFFFFFFFFu);

    m.dataType = DATA_TYPE_INT64;
    PokeByMethodType(p, &m, 0, -1e300);
    EXPECT_EQ(PeekINT64(p, 0), INT64_MIN);
    PokeByMethodType(p, &m, 1, -7.9);
    EXPECT_EQ(PeekINT64(p, 1), -7);

    m.dataType = DATA_TYPE_FLOAT;
    PokeByMethodType(p, &m, 3, 0.1);
    EXPECT_EQ(PeekFLOAT(p, 3), static_cast<double>(0.1f));
    // Beyond the float range: held at infinity of its sign, by the method type and by port alike.
    PokeByMethodType(p, &m, 4, 1e300);
    EXPECT_EQ(PeekFLOAT(p, 4), INFINITY);
    EXPECT_EQ(PokeValuePortFLOAT(0, 5, -1e39), 1);
    EXPECT_EQ(PeekFLOAT(p, 5), -INFINITY);
    PokeByMethodType(p, &m, 6, NAN);
    EXPECT_TRUE(std::isnan(PeekFLOAT(p, 6)));
    m.dataType = DATA_TYPE_DOUBLE;
    PokeByMethodType(p, &m, 3, 0.1);
    EXPECT_EQ(PeekDOUBLE(p, 3), 0.1);
}

TEST_F(ScanMemoryTest, StringPeekNeverRunsPastTheCell) {
    project.WriteScanFile(0, "BUF_LENGTH_STRING, 2\n");
    InitAllPorts(nullptr);
    // Another program fills the cell's text with no zero byte at all.
    plat::SharedMemory outside;
    ASSERT_TRUE(outside.Open(ScanAreaName(0, kAreaString)));
    std::memset(static_cast<char*>(outside.data()), 'Q', 2 * sizeof(StringCell));

    char out[300];
    std::memset(out, 'Z', sizeof out);
    EXPECT_EQ(PeekValuePortSTRING(0, 0, out), 1);
    EXPECT_EQ(std::strlen(out), 255u);
    EXPECT_EQ(out[256], 'Z');
    std::memset(out, 'Z', sizeof out);
    EXPECT_EQ(PeekValuePortSTRING(0, 2, out), 0);
    EXPECT_EQ(out[0], '\0');
}

TEST_F(ScanMemoryTest, AnAreaKeptSmallerByAnOldHolderIsNeverWrittenPastItsSize) {
    // Another program still holds port 4's WORD area from a run with 10 cells.
    plat::SharedMemory old;
    ASSERT_TRUE(old.Create(ScanAreaName(4, kAreaWord), 10 * sizeof(WordCell)));
    static_cast<WordCell*>(old.data())[3] = WordCell{1, 0, 77};
    project.WriteScanFile(4, "BUF_LENGTH, 200\n");
    InitAllPorts(nullptr);

    LOCAL_PORT_STRUCT* p = Local(4);
    EXPECT_EQ(p->wordCount, 10);
    EXPECT_EQ(PeekWORD(p, 3), 77);                  // the values stay ...
    EXPECT_EQ(p->wordMemory[3].written, 0);         // ... only the marks are cleared
    EXPECT_EQ(PokeMemoryWORD(p, 10, 1), 0);
    EXPECT_EQ(PokeValuePortWORD(4, 199, 1), 0);
    EXPECT_EQ(PokeValuePortWORD(4, 9, 1), 1);
    auto lines = ReadFromOutside({"4"});
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("info 10 0 0 0 1000 0 0 ", 0), 0u) << lines[0];
}

TEST_F(ScanMemoryTest, ARestartShowsTheNewCountsAndClearedMarks) {
    project.WriteScanFile(0, "BUF_LENGTH, 20\n");
    InitAllPorts(nullptr);
    PokeWORD(Local(0), 3, 9);
    // A reader keeps the area open across the restart, so its values survive.
    plat::SharedMemory reader;
    ASSERT_TRUE(reader.Open(ScanAreaName(0, kAreaWord)));

    project.WriteScanFile(0, "BUF_LENGTH, 20\nBUF_LENGTH_DWORD, 5\n");
    RestartPort(0);
    LOCAL_PORT_STRUCT* p = Local(0);
    EXPECT_EQ(p->dwordCount, 5);
    EXPECT_EQ(PeekWORD(p, 3), 9);
    EXPECT_EQ(p->wordMemory[3].written, 0);
    auto lines = ReadFromOutside({"0"});
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("info 20 0 5 0 1000 0 0 ", 0), 0u) << lines[0];
}

}  // namespace
