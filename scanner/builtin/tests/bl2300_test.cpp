#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/message_box.h"
#include "scanner/builtin/bl2300.h"
#include "scanner/builtin/tests/fake_host.h"

using namespace builtin_test;
namespace fs = std::filesystem;

namespace {

const Bytes kAck = "AC\r\n";

// A project folder under a base of its own; the SCAN folder is written in upper case, as the
// panel's projects have it, while the protocol asks for "scan".
class Bl2300Test : public ::testing::Test {
protected:
    void SetUp() override {
        Bl2300ResetState();
        std::string templ = (fs::temp_directory_path() / "vl-bl2300-XXXXXX").string();
        base_ = mkdtemp(templ.data());
        scan_ = fs::path(base_) / "Drovanique" / "Project" / "SCAN";
        fs::create_directories(scan_);
        const char* old = std::getenv("VANTORELISK_BASE");
        if (old) oldBase_ = old;
        hadBase_ = old != nullptr;
        setenv("VANTORELISK_BASE", base_.c_str(), 1);
    }
    void TearDown() override {
        if (hadBase_) {
            setenv("VANTORELISK_BASE", oldBase_.c_str(), 1);
        } else {
            unsetenv("VANTORELISK_BASE");
        }
        std::error_code ec;
        fs::remove_all(base_, ec);
        Bl2300ResetState();
    }

    void WriteFile(const std::string& name, const std::string& text) { std::ofstream(scan_ / name) << text; }
    std::string ReadFile(const std::string& name) {
        std::ifstream in(scan_ / name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // LLT entry e (1..256) is 10 * e.
    void WriteLlt(int port) {
        std::string text = "NO,LLT\r\n";
        for (int e = 1; e <= 256; ++e) text += std::to_string(e) + "," + std::to_string(10 * e) + "\r\n";
        char name[16];
        std::snprintf(name, sizeof name, "LLT.%03d", port);
        WriteFile(name, text);
    }

    // Point p: ZRT 1000 + p, SPPT 2000 + p, SPVT p; point 1's SPVT is too wide for its field.
    void WriteValueFile() {
        std::string text = "  NO  ,  ZRT, SPPT, SPVT,\n";
        char line[64];
        for (int p = 1; p <= 224; ++p) {
            std::snprintf(line, sizeof line, "NO:%03d, %4d, %4d, %4d,\n", p, 1000 + p, 2000 + p, p == 1 ? 65535 : p);
            text += line;
        }
        WriteFile("value.003", text);
    }

    void WriteGroupFiles() {
        // Group 1: 1..250 in 25 lines; group 2: 1000 + i; group 3 ends after two lines.
        for (int g = 1; g <= 3; ++g) {
            std::string text;
            const int lines = g == 3 ? 2 : 25;
            for (int l = 0; l < lines; ++l) {
                text += "G" + std::to_string(l);
                for (int n = 0; n < 10; ++n) text += "," + std::to_string((g == 2 ? 1000 : 0) + 10 * l + n + 1);
                text += "\r\n";
            }
            WriteFile("group" + std::to_string(g) + ".003", text);
        }
    }

    plat::ScopedFakeClock clock;
    TestPort port{3, kBl2300MinWords};
    std::string base_;
    fs::path scan_;
    std::string oldBase_;
    bool hadBase_ = false;
};

TEST_F(Bl2300Test, TooSmallMemoryOrFailedModuleSendNothing) {
    TestPort small(3, kBl2300MinWords - 1);
    EXPECT_EQ(Bl2300Read(small.get(), 0), PROTOCOL_OK);
    EXPECT_EQ(Log().messages.back(), "BL-2300 모듈 설정 오류 (BUF_LENGTH >= 2320) 일 것");
    EXPECT_TRUE(small.device().Sent().empty());

    // An acknowledgement in answer to a poll: the module has lost its set-up and stays failed.
    port.device().Expect("D0\r\n").Reply("AC\r");
    EXPECT_EQ(Bl2300Read(port.get(), 0), PROTOCOL_OK);
    EXPECT_EQ(Bl2300Read(port.get(), 0), PROTOCOL_OK);
    EXPECT_EQ(Log().messages.back(), "BL-2300 모듈의 초기화 실패 (BL-2300과 Halvoren를 다시실행할 것");
    EXPECT_EQ(port.device().Sent(), "D0\r\n");

    // Another port's module is a module of its own.
    TestPort other(4, kBl2300MinWords);
    other.device().Expect("D0\r\n").Reply("D0001000\r").Expect(kAck);
    EXPECT_EQ(Bl2300Read(other.get(), 0), PROTOCOL_OK);
    EXPECT_TRUE(other.device().Done());
}

TEST_F(Bl2300Test, PollStoresStatusAndPoints) {
    port.device()
        .Expect("D0\r\n").Reply("D0003007\r", 4)
        .Expect(kAck).Reply("012TROUBLE\r")
        .Expect(kAck).Reply("01750.0\r", 2)
        .Expect(kAck).Reply("2052.0\r")
        .Expect(kAck).Reply("2061.0\r")
        .Expect(kAck).Reply("003P-SKIP\r")
        .Expect(kAck).Reply("282 1.0\r")
        .Expect(kAck).Reply("004-5.0\r")
        .Expect(kAck);
    EXPECT_EQ(Bl2300Read(port.get(), 0), PROTOCOL_OK);
    EXPECT_TRUE(port.device().Done());
    EXPECT_EQ(port.Word(0), 0x0004);
    EXPECT_EQ(port.Word(12), 0x0400);
    EXPECT_EQ(port.Word(17), 127);
    EXPECT_EQ(port.Word(205), 1);
    EXPECT_EQ(port.Word(206), 0);
    EXPECT_EQ(port.Word(3), 0x2000);
    EXPECT_TRUE(port.Written(4));
    EXPECT_EQ(port.Word(4), 0);  // a negative value is held at 0
    EXPECT_FALSE(port.Written(282));
    EXPECT_EQ(port.WrittenWords(), 7);
}

// The poll's one-second pauses keep the window's messages flowing: on the thread that runs the
// user interface (a port stepped from the main timer) the loop is pumped all through the wait.
TEST_F(Bl2300Test, ThePollsPausesKeepPumpingTheWindowsMessages) {
    static int pumped = 0;
    pumped = 0;
    plat::SetMessagePump([] { ++pumped; });
    port.device().Expect("D0\r\n").Reply("D0001000\r").Expect(kAck);
    EXPECT_EQ(Bl2300Read(port.get(), 0), PROTOCOL_OK);
    plat::SetMessagePump(nullptr);
    // Two pauses of a second each, the wait in 1 ms steps: about 2000 pumps, each step one.
    EXPECT_GE(pumped, 1000);
}

TEST_F(Bl2300Test, BadOrMissingLinesStoreNothing) {
    port.device().Expect("D0\r\n").Reply("XY123\r");
    EXPECT_EQ(Bl2300Read(port.get(), 0), PROTOCOL_CODE_BAD);
    EXPECT_EQ(Log().messages.back(), "Port 3번의 BL-2300 통신 코드 불량.");
    port.device().Expect("D0\r\n").Reply("D0003");
    EXPECT_EQ(Bl2300Read(port.get(), 0), PROTOCOL_TIMEOUT);
    EXPECT_EQ(Log().messages.back(), "Port 3번의 BL-2300 통신 초과.");
    EXPECT_EQ(port.WrittenWords(), 0);
}

TEST_F(Bl2300Test, BlockUsesThisPortsCalibrationAndIsSavedOnTheNextPoll) {
    WriteLlt(3);  // there is no LLT.000: port 0's table would give 0 everywhere
    WriteValueFile();
    // Fields c1..c5 of the block's points 0 to 3; the rest are 0.
    const int c[4][5] = {{1500, 2253, 1000, 2000, 100}, {1, 3000, 7, 7, 5}, {0, 1000, 1000, 2000, 100}, {2000, 0, 1000, 2000, 9999}};
    port.device().Expect("D0\r\n").Reply("D2007\r");
    for (int j = 0; j < 5; ++j) {
        std::string line;
        char field[8];
        for (int i = 0; i < 32; ++i) {
            std::snprintf(field, sizeof field, "%04d", i < 4 ? c[i][j] : 0);
            line += field;
        }
        port.device().Expect(kAck).Reply(line + "\r", 50);
    }
    port.device().Expect(kAck);
    EXPECT_EQ(Bl2300Read(port.get(), 0), PROTOCOL_OK);
    EXPECT_TRUE(port.device().Done());

    EXPECT_EQ(port.Word(0), 0x0040);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(port.Word(2000 + 10 * i), 33 + i) << i;
    EXPECT_EQ(port.Word(460), 1500);        // 300 + 160 (k - 1) + 5i + j
    EXPECT_EQ(port.Word(464 + 15), 9999);   // point 3, j = 4
    EXPECT_EQ(port.Word(2001 + 30 + 4), 9999);
    EXPECT_EQ(port.Word(2006), 100);        // (2253 - 2048) / 2.05
    EXPECT_EQ(port.Word(2007), 3072);       // x = 50, entry 49 = 500
    EXPECT_EQ(port.Word(2017), 2068);       // c4 = c3: entry 0 = 10
    EXPECT_EQ(port.Word(2026), 0);          // (1000 - 2048) / 2.05 is held at 0
    EXPECT_EQ(port.Word(2027), 2027);       // x < 0: below the middle
    EXPECT_EQ(port.Word(2037), 4095);       // capped
    EXPECT_EQ(port.Word(302), 1001);        // from the value file
    EXPECT_EQ(port.Word(304 + 5 * 224), 255);  // points 225 on get the fixed set values

    // The next poll saves what the block brought.
    port.device().Expect("D0\r\n").Reply("D0001000\r").Expect(kAck);
    EXPECT_EQ(Bl2300Read(port.get(), 0), PROTOCOL_OK);
    const std::string saved = ReadFile("value.003");
    EXPECT_EQ(saved.substr(0, 53), "  NO  ,  ZRT, SPPT, SPVT,\nNO:001, 1001, 2001, 65535,\n");
    EXPECT_NE(saved.find("NO:004, 1004, 2004,    4,\n"), std::string::npos);

    // A block line that is not exactly 32 fields and CR stores nothing for its field.
    port.device().Expect("D0\r\n").Reply("D1001\r").Expect(kAck).Reply(std::string(127, '1') + "\r");
    for (int j = 1; j < 5; ++j) port.device().Expect(kAck).Reply(std::string(128, '2') + "\r");
    port.device().Expect(kAck);
    EXPECT_EQ(Bl2300Read(port.get(), 0), PROTOCOL_OK);
    EXPECT_FALSE(port.Written(300));
    EXPECT_EQ(port.Word(301), 2222);
    EXPECT_EQ(port.Word(2001), 1500);  // kept from the block before
}

TEST_F(Bl2300Test, InitialisationDownloadsSettingsTableAndGroups) {
    WriteLlt(3);
    WriteValueFile();
    WriteGroupFiles();
    port.device().Expect("D0\r\n").Reply("DI\r").Expect("DI281\r\n").Reply("AC\r");
    char line[64];
    for (int p = 1; p <= 281; ++p) {
        const bool special = (p >= 201 && p <= 208) || p >= 225;
        const int zrt = p <= 224 ? 1000 + p : 2048, sppt = p <= 224 ? 2000 + p : 3200;
        const int spvt = p == 1 ? 9999 : p <= 224 ? p : 255;
        if (special) {
            std::snprintf(line, sizeof line, "0100000000200050005000060000%04d%04d%04d\r\n", zrt, sppt, spvt);
        } else {
            std::snprintf(line, sizeof line, "1000000100050250050000000000%04d%04d%04d\r\n", zrt, sppt, spvt);
        }
        port.device().Expect(line).Reply("AC\r");
    }
    for (int e = 1; e <= 256; ++e) {
        const int v = 10 * e;
        std::snprintf(line, sizeof line, "%04d%04d%04d%04d%04d%04d%04d\r\n", v, v, v, v, v, v,
                      e == 256 ? 3 : e <= 3 ? 2 : 0);
        port.device().Expect(line).Reply("BC\r");
    }
    for (int g = 1; g <= 250; ++g) {
        std::snprintf(line, sizeof line, "%04d%04d%04d\r\n", g, 1000 + g, g <= 20 ? g : 0);
        port.device().Expect(line).Reply("CC\r");
    }
    EXPECT_EQ(Bl2300Read(port.get(), 0), PROTOCOL_OK);
    EXPECT_TRUE(port.device().Done());
    EXPECT_EQ(Log().messages.back(), "[Port:3] BL-2300의 Group 접점 출력 #250 초기화 중.");

    // The module is running: the next read polls it.
    port.device().Expect("D0\r\n").Reply("D0001000\r").Expect(kAck);
    EXPECT_EQ(Bl2300Read(port.get(), 0), PROTOCOL_OK);
    EXPECT_TRUE(port.device().Done());
}

TEST_F(Bl2300Test, InitialisationFailures) {
    // A missing side file stops before the module is told anything; the module is not failed.
    WriteLlt(3);
    WriteGroupFiles();
    std::filesystem::remove(scan_ / "group2.003");
    port.device().Expect("D0\r\n").Reply("DI\r");
    EXPECT_EQ(Bl2300Read(port.get(), 0), PROTOCOL_OK);
    EXPECT_EQ(Log().messages.back(), "Port 3번의 BL-2300 Group2 초기화 파일이 없음.");
    EXPECT_TRUE(port.device().Done());

    // A broken LLT file is named with the entry where it broke.
    WriteGroupFiles();
    WriteFile("LLT.003", "head\n1,10\n2,20\n4,40\n");
    port.device().Expect("D0\r\n").Reply("DI\r");
    EXPECT_EQ(Bl2300Read(port.get(), 0), PROTOCOL_OK);
    EXPECT_EQ(Log().messages.back(), "Port 3번의 BL-2300 LLT 설정값 파일이 깨져 있습니다.(pos=3)");

    // A point the module does not acknowledge fails the module.
    WriteLlt(3);
    port.device()
        .Expect("D0\r\n").Reply("DI\r")
        .Expect("DI281\r\n").Reply("AC\r")
        .Expect("1000000100050250050000000000000000000000\r\n").Reply("BC\r");
    EXPECT_EQ(Bl2300Read(port.get(), 0), PROTOCOL_OK);
    EXPECT_TRUE(port.device().Done());
    EXPECT_NE(std::find(Log().messages.begin(), Log().messages.end(), "[Port:3] BL-2300의 1 point 초기화 실패. No AC"),
              Log().messages.end());
    EXPECT_EQ(Bl2300Read(port.get(), 0), PROTOCOL_OK);
    EXPECT_EQ(Log().messages.back(), "BL-2300 모듈의 초기화 실패 (BL-2300과 Halvoren를 다시실행할 것");
}

}  // namespace
