// Options in the registry, the last message, result texts and the daily log.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/registry.h"
#include "platform/testsupport/scoped_env.h"
#include "scanner/engine/scan_cycle.h"
#include "scanner/engine/tests/engine_test_support.h"
#include "scanner/host/daily_log.h"
#include "scanner/host/last_message.h"
#include "scanner/host/port_table.h"
#include "scanner/host/result_texts.h"
#include "scanner/host/scan_options.h"

namespace {

const char kTarviskKey[] = "Software\\Halvoren\\Tarvisk\\Tarvisk";

class OptionsLogTest : public ::testing::Test {
protected:
    void SetUp() override { enginetest::ResetEngineState(); }
    void TearDown() override { enginetest::ResetEngineState(); }
};

TEST_F(OptionsLogTest, OptionsLoadWithDefaultsAndRules) {
    plat::RegistryStore& reg = plat::Registry();
    LoadScanOptions();  // nothing stored yet: every default
    EXPECT_EQ(ScanOptions.pMessageBoxX.load(), 100);
    EXPECT_EQ(ScanOptions.nItemTimeoutCount.load(), 5);
    EXPECT_EQ(ScanOptions.bUseNewValueOnAnalogOut.load(), 1);

    struct Case {
        uint32_t stored;
        int32_t loaded;
    } vip[] = {{9, 0}, {5, 5}, {0xFFFFFFFFu, 0}, {3, 3}};
    for (const Case& c : vip) {
        reg.SetDword(kTarviskKey, "nVipScanTryCount", c.stored);
        LoadScanOptions();
        EXPECT_EQ(ScanOptions.nVipScanTryCount.load(), c.loaded) << c.stored;
    }

    reg.SetDword(kTarviskKey, "fBufClearValueOnTimeOut5", 7);
    reg.SetDword(kTarviskKey, "bMessageBoxCodeBad", 0x1200);  // a u8 keeps its low 8 bits
    reg.SetDword("Software\\Halvoren\\Tarvisk\\OnPortTimeOut", "OnPortTimeOut_SetValue_Value", 0xFFFFFFFEu);
    LoadScanOptions();
    EXPECT_EQ(ScanOptions.fBufClearValueOnTimeOut5.load(), 7.0f);
    EXPECT_EQ(ScanOptions.bMessageBoxCodeBad.load(), 0);
    EXPECT_EQ(ScanOptions.OnPortTimeOut_SetValue_Value.load(), -2);

    ScanOptions.fBufClearValueOnTimeOut5 = 2.5f;
    ScanOptions.bMultiPortMultiTasking = 0xFF;
    ScanOptions.bUseNewValueOnDigitalOut = 0;
    SaveScanOptions();
    uint32_t v = 0;
    ASSERT_TRUE(reg.GetDword(kTarviskKey, "fBufClearValueOnTimeOut5", v));
    EXPECT_EQ(v, 2u);
    ASSERT_TRUE(reg.GetDword(kTarviskKey, "bMultiPortMultiTasking", v));
    EXPECT_EQ(v, 0xFFFFFFFFu);  // written back sign-extended from 8 bits
    ASSERT_TRUE(reg.GetDword("Software\\Halvoren\\Tarvisk\\NewValueOnWrite", "bUseNewValueOnDigitalOut", v));
    EXPECT_EQ(v, 0u);
    ScanOptions.fBufClearValueOnTimeOut5 = 1e30f;  // far outside an integer: held, not undefined
    SaveScanOptions();
    ASSERT_TRUE(reg.GetDword(kTarviskKey, "fBufClearValueOnTimeOut5", v));
    EXPECT_EQ(v, 0x7FFFFFFFu);
}

TEST_F(OptionsLogTest, LastMessageIsCutCountedAndPrefixedWithTheTime) {
    plat::ScopedFakeClock clock;
    plat::LocalTime t;
    t.year = 2024;
    t.month = 5;
    t.day = 6;
    t.hour = 7;
    t.minute = 8;
    t.second = 9;
    clock->SetLocalTime(t);

    std::string out = "untouched";
    GetLastMessageText(out);
    EXPECT_EQ(out, "untouched");

    int32_t before = LastMessageCounter();
    MessageDisplay(std::string(2000, 'm').c_str());
    EXPECT_EQ(LastMessageCounter(), before + 1);
    GetLastMessageText(out);
    EXPECT_EQ(out, "07:08:09 - " + std::string(1023, 'm'));

    ScanOptions.bMessageBoxAllMessage = 0;
    MessageDisplay("lost");
    EXPECT_EQ(LastMessageCounter(), before + 1);
    GetLastMessageText(out);
    EXPECT_EQ(out, "07:08:09 - " + std::string(1023, 'm'));
}

TEST_F(OptionsLogTest, ResultTexts) {
    struct Case {
        int code;
        const char* expected;
    } cases[] = {
        {2002, "Communication Send Error- Bad address Port=3, station=1, type=D, address=1A"},
        {2007, " Port=3, station=1, type=D, address=1A"},
        {1001, "Communication Error- Undefined Error... Port=3, station=1, type=D, address=1A"},
        {10003, "Local Protocol Memory Not Allocated Port=3, station=1, type=D, address=1A"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatCommError(3, 1, "D", 0x1A, c.code), c.expected);
    // A type text from a scan file is shown, never used as a format.
    EXPECT_EQ(FormatCommError(0, 0, "%s%n", -1, 2000),
              "Communication Send Error- Bad command Port=0, station=0, type=%s%n, address=FFFFFFFF");
    ReportCommError(3, 1, "D", 0x1A, 2002);
    std::string out;
    GetLastMessageText(out);
    EXPECT_NE(out.find("Bad address Port=3"), std::string::npos);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every daily log file of the project, one after the other.
std::string DailyLogs(const enginetest::TestProject& project) {
    std::string all;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(project.catDataDir() + "/Tarvisk", ec)) {
        all += ReadFile(e.path().string());
    }
    return all;
}

// A scan file the port cannot work from names the port, the file and what is wrong, on the
// status line and in the daily log; the port starts all the same.
TEST_F(OptionsLogTest, AScanFileThePortCannotWorkFromIsNamedWithWhatIsWrong) {
    struct Bad {
        std::string text;
        const char* problem;
    };
    const Bad cases[] = {
        {"", "is empty"},
        {"\n\r\n", "is empty"},
        {std::string("DEVICE, NONE\nPROTOCOL, NONE\nActiveThread, 0\n\x01\x02\x00\xFF\n", 49), "is not a text file"},
        {"TITLE, a\nPROTOCOL, NONE\nActiveThread, 0\n", "has no DEVICE line"},
        {"TITLE, a\nDEVICE, NONE\nActiveThread, 0\n", "has no PROTOCOL line"},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.problem);
        enginetest::ResetEngineState();
        enginetest::TestProject project;
        enginetest::MessageBoxRecorder boxes;
        project.WriteScanFile(3, c.text);
        InitAllPorts(nullptr);
        const std::string said = "SCAN.003 " + std::string(c.problem);
        EXPECT_NE(DailyLogs(project).find("Port 003: scan file "), std::string::npos) << DailyLogs(project);
        EXPECT_NE(DailyLogs(project).find(said), std::string::npos) << DailyLogs(project);
        // A port with its own scan thread goes on to bind its protocol, whose failure is the next
        // message; without one, the file's problem stays on the status line.
        const bool ownThread = c.text.find("ActiveThread, 0") == std::string::npos;
        if (!ownThread) {
            std::string message;
            GetLastMessageText(message);
            EXPECT_NE(message.find("Port 003: scan file "), std::string::npos) << message;
            EXPECT_NE(message.find(said), std::string::npos) << message;
            RunScanCycle(GetScanPort(3));
        }
        // The port's first step then reports the device or protocol it cannot use; that later
        // message still carries the file's problem, so the operator sees which port and file.
        std::string message;
        const auto start = std::chrono::steady_clock::now();
        while (message.find("undefined ") == std::string::npos &&
               std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            GetLastMessageText(message);
        }
        if (ownThread) ClosePort(3);  // its step has run: nothing changes the message any more
        GetLastMessageText(message);
        EXPECT_NE(message.find(" type.\n"), std::string::npos) << message;
        EXPECT_NE(message.find("Port 003: scan file "), std::string::npos) << message;
        EXPECT_NE(message.find(said), std::string::npos) << message;
    }
    // A complete file says nothing.
    enginetest::ResetEngineState();
    enginetest::TestProject project;
    project.WriteScanFile(3, "DEVICE, NONE\nPROTOCOL, NONE\nActiveThread, 0\n");
    InitAllPorts(nullptr);
    EXPECT_EQ(DailyLogs(project), "");
}

TEST_F(OptionsLogTest, DayChangeLogsEachPortsTotalsAndClearsThem) {
    enginetest::TestProject project;
    enginetest::MessageBoxRecorder boxes;
    // Stepped by nobody: a scan thread would move the fake clock with its sleeps.
    project.WriteScanFile(0, "TITLE, a\nDEVICE, NONE\nPROTOCOL, NONE\nActiveThread, 0\n");
    project.WriteScanFile(2, "TITLE, c\nDEVICE, NONE\nPROTOCOL, NONE\nActiveThread, 0\n");
    InitAllPorts(nullptr);
    GetScanPort(0)->portStats[kStatTotal].tries = 12;
    GetScanPort(0)->portStats[kStatTotal].timeOuts = 3;
    GetScanPort(0)->portStats[kStatTotal].codeBads = 1;
    GetScanPort(0)->lineStats[0][kStatRead].tries = 12;

    plat::ScopedFakeClock clock;
    plat::LocalTime t;
    t.year = 2024;
    t.month = 12;
    t.day = 31;
    t.hour = 23;
    t.minute = 59;
    t.second = 58;
    clock->SetLocalTime(t);
    CheckDayChange();  // first call: only remembers the day
    const std::string logDir = project.catDataDir() + "/Tarvisk";
    EXPECT_FALSE(std::filesystem::exists(logDir));

    clock->Advance(3000);  // 00:00:01 of the new year
    CheckDayChange();
    const std::string file = logDir + "/20250101.log";
    EXPECT_EQ(ReadFile(file),
              " 0:00:01, Scan memory status  Port:0 (Total-12, TimeOver-3, CodeBad-1)\n"
              " 0:00:01, Scan memory status  Port:1 (Total-0, TimeOver-0, CodeBad-0)\n"
              " 0:00:01, Scan memory status  Port:2 (Total-0, TimeOver-0, CodeBad-0)\n");
    EXPECT_EQ(GetScanPort(0)->portStats[kStatTotal].tries.load(), 0);
    EXPECT_EQ(GetScanPort(0)->lineStats[0][kStatRead].tries.load(), 0);

    clock->Advance(60000);
    CheckDayChange();  // same day: nothing more
    EXPECT_EQ(std::count(std::istreambuf_iterator<char>(*std::make_unique<std::ifstream>(file)),
                         std::istreambuf_iterator<char>(), '\n'),
              3);

    vltest::ScopedEnv korean("LC_ALL", "ko_KR.UTF-8");
    GetScanPort(2)->portStats[kStatTotal].tries = 4;
    clock->Advance(24 * 3600 * 1000u);
    CheckDayChange();
    std::string text = ReadFile(logDir + "/20250102.log");
    EXPECT_NE(text.find(" 0:01:01, 전날의 Port:2 통신(총횟수-4, 시간초과-0, 코드불량-0)\n"), std::string::npos) << text;
}

}  // namespace
