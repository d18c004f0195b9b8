// Mimic map board (pdrv070) through the real plug-in: the write frames and the board image they
// change, the digit blanking rules, the answer's status, the re-send of a map by the reads, and
// the map and image side files.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "drivers/cards/common/tests/scan_folder.h"
#include "drivers/framework/testkit/kit.h"

namespace {

using namespace vl::testkit;
using cards::test::ScanFolder;

const char* kPlugin = "pdrv070";
const auto* const kScan = ::testing::AddGlobalTestEnvironment(new ScanFolder);

std::filesystem::path Tag(const std::string& name) {
    const auto dir = ScanFolder::Path().parent_path() / "TAG";
    std::filesystem::create_directories(dir);
    return dir / name;
}

void WriteFile(const std::filesystem::path& p, const std::string& data) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << data;
}

// Map 1: board 2 of type 1 with 64 bytes, board 3 of type 2 with 2 bytes; board 0 without data.
// Map 3: board 0 of type 1 with 4 bytes, board 2 of type 2 with 3 bytes.
void WriteMapFile() {
    WriteFile(Tag("KM_MAP01.INI"), "5,0,0,0,1,64,2,2\r\n0\r\n1,4,0,0,2,3\r\n");
    std::filesystem::remove(Tag("KM_MAP01.CFG"));
}

// 7Eh, the count of bytes before the check, the body, the XOR.
std::string F(const std::string& body) {
    Bytes b = Hex(body);
    b.insert(b.begin(), static_cast<uint8_t>(b.size() + 2));
    b.insert(b.begin(), 0x7E);
    uint8_t x = 0;
    for (uint8_t c : b) x ^= c;
    b.push_back(x);
    return ToHex(b);
}
std::string Answer(int map, uint8_t status) {
    char body[16];
    std::snprintf(body, sizeof body, "%02X %02X", map, status);
    return F(body);
}
// Board 2 of map 1 with the given first bytes, the rest zero.
std::string Board2(const std::string& first) {
    const size_t n = Hex(first).size();
    return F("01 01 02 " + first + (n ? " " : "") + Repeat(0, 64 - static_cast<int>(n)));
}
std::string Board2At10(const std::string& pair) { return Board2(Repeat(0, 10) + " " + pair); }

void RunFresh(const Case& c) {
    WriteMapFile();
    RunCase(kPlugin, c);
}

TEST(MimicMapBoard, Writes) {
    const std::string ok = Answer(1, 0);
    const Case cases[] = {
        {"lamp frame: bit 1 sends Extra2's low byte", WriteBit(1, 0x0205, 1, "2", 0x1234), {{F("01 02 05 34"), {ok}}},
         PROTOCOL_OK, {}},
        {"lamp frame: bit 0 sends 0", WriteBit(1, 5, 0, "2", 7), {{F("01 02 05 00"), {ok}}}, PROTOCOL_OK, {}},
        {"digits frame 9876", WriteWord(1, 7, 9876, "12", 0), {{F("01 12 07 76 98"), {ok}}}, PROTOCOL_OK, {}},
        {"digits frame 5 with 1: F5 under FF", WriteWord(1, 7, 5, "12", 1), {{F("01 12 07 F5 FF"), {ok}}},
         PROTOCOL_OK, {}},
        {"digits frame 0 with 1: all blank", WriteWord(1, 7, 0, "12", 1), {{F("01 12 07 FF FF"), {ok}}}, PROTOCOL_OK,
         {}},
        {"digits frame 5 with 9: nothing blanked", WriteWord(1, 7, 5, "12", 9), {{F("01 12 07 05 00"), {ok}}},
         PROTOCOL_OK, {}},
        {"digits frame 50 with 10: the low pair is encoded with format 0", WriteWord(1, 7, 50, "12", 10),
         {{F("01 12 07 50 FF"), {ok}}}, PROTOCOL_OK, {}},
        {"digit point 5 with 10: each pair blanked by itself", WriteWord(1, 0x020A, 5, "", 10),
         {{Board2At10("F5 FF"), {ok}}}, PROTOCOL_OK, {}},
        {"TEST word: the value's low byte", WriteWord(1, 3, 300, "TEST"), {{F("01 06 03 2C"), {ok}}}, PROTOCOL_OK, {}},
        {"TEST bit: Extra2's low byte", WriteBit(1, 3, 1, "TEST", 0x105), {{F("01 06 03 05"), {ok}}}, PROTOCOL_OK, {}},
        {"STOP", WriteBit(1, 3, 1, "STOP"), {{F("01 08"), {ok}}}, PROTOCOL_OK, {}},
        {"RST sends nothing", WriteWord(3, 0, 0, "RST"), {}, PROTOCOL_OK, {}},
        {"RST empties the input like every write", WriteWord(3, 0, 0, "RST"), {{"", {"7E 04 03 00 79"}}}, PROTOCOL_OK,
         {}},
        {"TEST word: a value past 64 bits is a defined byte", WriteWord(1, 3, 1e300, "TEST"),
         {{F("01 06 03 FF"), {ok}}}, PROTOCOL_OK, {}},
        // NaN or an infinity is no byte and no digits: refused unsent, the point image untouched.
        {"TEST word NaN refused unsent", WriteWord(1, 3, std::nan(""), "TEST"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"digit point minus infinity refused unsent", WriteWord(1, 0x020A, -HUGE_VAL, "", 0), {}, PROTOCOL_SIZE_TOO_BIG,
         {}, "Write Value Error. Value = -inf is not a finite number."},
        {"lamp point: even point in the low nibble", WriteBit(1, 0x0204, 1, "LAMP", 3), {{Board2("00 00 03"), {ok}}},
         PROTOCOL_OK, {}},
        {"lamp point: odd point in the high nibble; keyword 12 on a bit", WriteBit(1, 0x0205, 1, "12", 3),
         {{Board2("00 00 30"), {ok}}}, PROTOCOL_OK, {}},
        {"lamp point: a code past four bits keeps to its nibble", WriteBit(1, 0x0204, 1, "LAMP", 0x13),
         {{Board2("00 00 03"), {ok}}}, PROTOCOL_OK, {}},
        {"board of another type: command 11h, its data length", WriteBit(1, 0x0300, 1, "LAMP", 2),
         {{F("01 11 03 02 00"), {ok}}}, PROTOCOL_OK, {}},
        {"digit point 9876 at 10", WriteWord(1, 0x020A, 9876, "", 0), {{Board2At10("76 98"), {ok}}}, PROTOCOL_OK, {}},
        {"digit point 7 with 0", WriteWord(1, 0x020A, 7, "", 0), {{Board2At10("F7 FF"), {ok}}}, PROTOCOL_OK, {}},
        {"digit point 5 with 1; keyword 2 on a word", WriteWord(1, 0x020A, 5, "2", 1), {{Board2At10("05 FF"), {ok}}},
         PROTOCOL_OK, {}},
        {"digit point 5 with 2", WriteWord(1, 0x020A, 5, "", 2), {{Board2At10("05 F0"), {ok}}}, PROTOCOL_OK, {}},
        {"digit point 5 with 3", WriteWord(1, 0x020A, 5, "", 3), {{Board2At10("05 00"), {ok}}}, PROTOCOL_OK, {}},
        {"digit point 0 with 1", WriteWord(1, 0x020A, 0, "", 1), {{Board2At10("00 FF"), {ok}}}, PROTOCOL_OK, {}},
        {"a board without data sends nothing and times out", WriteBit(1, 0x0001, 1, "LAMP", 1), {{"", {}}},
         PROTOCOL_TIMEOUT, {}},
        {"power fail", WriteBit(1, 5, 1, "2", 1), {{F("01 02 05 01"), {Answer(1, 2)}}}, PROTOCOL_DRIVER_ERROR, {},
         "Current Map Board Power Fail."},
        {"status 05h: the last set bit's text", WriteBit(1, 5, 1, "2", 1), {{F("01 02 05 01"), {Answer(1, 5)}}},
         PROTOCOL_DRIVER_ERROR, {}, "Current Map Board Message Fail."},
        {"a bad answer check", WriteBit(1, 5, 1, "2", 1), {{F("01 02 05 01"), {"7E 04 01 00 00"}}}, PROTOCOL_CODE_BAD,
         {}},
        {"no answer", WriteBit(1, 5, 1, "2", 1), {{F("01 02 05 01")}}, PROTOCOL_TIMEOUT, {}},
        {"map 0", WriteBit(0, 5, 1, "2", 1), {}, PROTOCOL_DRIVER_ERROR, {}, "Invalid Map Number. map no = 1 ~ 16."},
        {"map 17", WriteBit(17, 5, 1, "RST"), {}, PROTOCOL_DRIVER_ERROR, {}, "Invalid Map Number. map no = 1 ~ 16."},
        {"board 16", WriteWord(1, 0x1000, 1), {}, PROTOCOL_DRIVER_ERROR, {},
         "Invalid Board Number. map board no = 0 ~ 15."},
        {"digit point 63", WriteWord(1, 0x023F, 1), {}, PROTOCOL_DRIVER_ERROR, {},
         "Invalid Point Address. map point address = 0 ~ 62."},
        {"lamp point 64", WriteBit(1, 0x0240, 1), {}, PROTOCOL_DRIVER_ERROR, {},
         "Invalid Point Address. map point address = 0 ~ 63."},
        {"a read with no re-send is done at once", Method().Station(1), {}, PROTOCOL_OK, {}},
    };
    for (const Case& c : cases) RunFresh(c);
}

// Steps one read until it is no longer pending.
int32_t Read(DriverUnderTest& driver) {
    int32_t r;
    for (int i = 0; i < 10 && (r = driver.ReadStep(0)) == PROTOCOL_PENDING; ++i) {
    }
    return r;
}

TEST(MimicMapBoard, ResendOfAMap) {
    WriteMapFile();
    KitPort port(0);
    port.AddMethod(Method().Station(1));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    const std::string ok = Answer(3, 0);
    port.Device().Expect(Hex(F("03 0A")), {Hex(ok)});
    port.Device().Expect(Hex(F("03 04 01 00 02" + std::string(13 * 3, ' ').replace(0, 39, Repeat(0, 13)))), {Hex(ok)});
    port.Device().Expect(Hex(F("03 01 00 00 00 00 00")), {Hex(ok)});
    port.Device().Expect(Hex(F("03 11 02 00 00 00")), {Hex(ok)});
    EXPECT_EQ(driver.WriteWord(3, 0, 0, "RST"), PROTOCOL_OK);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Read(driver), PROTOCOL_OK) << i;
    EXPECT_TRUE(port.Device().AllRequestsSent());
    EXPECT_EQ(Read(driver), PROTOCOL_OK);

    // A power failure in a write's answer starts the re-send of the written map; four failed
    // exchanges abandon it.
    port.Device().Expect(Hex(F("01 02 05 01")), {Hex(Answer(1, 2))});
    EXPECT_EQ(driver.WriteBit(1, 5, 1, "2", 1), PROTOCOL_DRIVER_ERROR);
    for (int i = 0; i < 4; ++i) port.Device().Expect(Hex(F("01 0A")), {Hex("7E 04 01 00 00")});
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Read(driver), PROTOCOL_CODE_BAD) << i;
    EXPECT_EQ(Read(driver), PROTOCOL_OK);
    EXPECT_TRUE(port.Device().AllRequestsSent());
}

std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(MimicMapBoard, ImageKeptAcrossRestarts) {
    WriteMapFile();
    {
        KitPort port(0);
        port.Device().Expect(Hex(Board2("00 00 03")), {Hex(Answer(1, 0))});
        DriverUnderTest driver(kPlugin, port);
        ASSERT_TRUE(driver.Bound());
        EXPECT_EQ(driver.WriteBit(1, 0x0204, 1, "LAMP", 3), PROTOCOL_OK);
    }
    std::string saved = ReadAll(Tag("KM_MAP01.CFG"));
    ASSERT_EQ(saved.size(), 16406u);
    EXPECT_EQ(saved.substr(0, 20), "KM DUMP  WRITE SAVE.");
    EXPECT_EQ(saved[20 + 2 * 64 + 2], 3);
    EXPECT_EQ(saved.substr(16404), std::string("\x03\x00", 2));

    auto restartSends = [](const std::string& expected) {
        KitPort port(0);
        port.Device().Expect(Hex(expected), {Hex(Answer(1, 0))});
        DriverUnderTest driver(kPlugin, port);
        ASSERT_TRUE(driver.Bound());
        EXPECT_EQ(driver.WriteBit(1, 0x0206, 1, "LAMP", 1), PROTOCOL_OK);
        EXPECT_TRUE(port.Device().AllRequestsSent());
    };
    restartSends(Board2("00 00 03 01"));  // the saved image came back

    std::string bad = saved;
    bad[16404] = 9;
    WriteFile(Tag("KM_MAP01.CFG"), bad);
    restartSends(Board2("00 00 00 01"));  // a wrong checksum clears the image
    std::string other = saved;
    other[0] = 'X';
    WriteFile(Tag("KM_MAP01.CFG"), other);
    restartSends(Board2("00 00 00 01"));  // another header is ignored
    WriteFile(Tag("KM_MAP01.CFG"), saved.substr(0, 100));
    restartSends(Board2("00 00 00 01"));  // a cut-off file clears the image
}

TEST(MimicMapBoard, Title) {
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "KWANG MYUNG MAPBOARD");
    EXPECT_EQ(driver.MinorVersion(), 7);
}

}  // namespace
