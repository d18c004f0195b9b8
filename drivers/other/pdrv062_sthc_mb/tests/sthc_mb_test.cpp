// STHC-MB units (pdrv062): read requests from the method's fields, replies split into items by
// the built-in and file tables, foreign replies skipped, byte and word writes.
#include <gtest/gtest.h>
#include <cmath>
#include <string>

#include "drivers/cards/common/tests/scan_folder.h"
#include "drivers/framework/testkit/kit.h"
#include "drivers/other/common/tests/strays.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv062";

// The panel's project folder with the item-type files of tables 5 and 9.
class ItemTypeFiles : public cards::test::ScanFolder {
public:
    void SetUp() override {
        ScanFolder::SetUp();
        cards::test::WriteScanFile("ReadInfo005.ini", "W2,B,W\r\n", 0644);
        cards::test::WriteScanFile("ReadInfo009.ini", "\n", 0644);
    }
};
const auto* const kScan = ::testing::AddGlobalTestEnvironment(new ItemTypeFiles);

std::string S(const std::string& hex) { return WithSum(hex); }

std::vector<StoreExpect> operator+(std::vector<StoreExpect> a, const std::vector<StoreExpect>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Items one a cell, each into WORD, DWORD and FLOAT.
std::vector<StoreExpect> Items(int32_t first, std::initializer_list<double> values) {
    std::vector<StoreExpect> s;
    for (double v : values) s = s + WordDwordFloat(first++, v);
    return s;
}

Method Read(const char* type, int start, int size, uint32_t area, uint32_t seventh) {
    Method m = Method().Station(3).Type(type).Start(start).Size(size).Buffer(20);
    m.m.extraParam[0] = area;
    m.m.extraParam[1] = seventh;
    return m;
}

const std::string kRead25 = S("02 0003 FEDE 91 77 02 01 00 0A 01 04 08");
// Reply header: source, station, ACK, the request's bytes 7 to 10 echoed.
const std::string kHeader25 = "02 FEDE 0003 06 00 02 01 00 0A 00000000";

TEST(SthcMb, Reads) {
    const Case cases[] = {
        {"table 5 from its file: a word high first, a byte, a word low first, then bytes",
         Read("2.5", 10, 4, 1, 0), {{kRead25, {S(kHeader25 + " 12 34 56 78 9A BC DE F0")}}}, PROTOCOL_OK,
         WordDwordFloat(21, 0x0100) + Items(20, {0x1234, 0x56, 0x9A78, 0xBC, 0xDE, 0xF0})},
        {"the option's first field is the driver's address", Read("1.0", 0, 2, 0, 0),
         {{S("02 0003 1234 91 77 01 00 00 00 01 02 02"), {S("02 1234 0003 06 00 01 00 00 00 00000000 01 02")}}},
         PROTOCOL_OK, WordDwordFloat(21, 0) + Items(20, {0x0201}), "", "4660"},
        {"table 7 has no file: the seventh field 1 takes table 1", Read("2.7", 0, 2, 0, 1),
         {{S("02 0003 FEDE 91 77 02 00 01 00 01 02 04"), {S("02 FEDE 0003 06 00 02 00 01 00 00000000 01 02 03 04")}}},
         PROTOCOL_OK, WordDwordFloat(21, 1) + Items(20, {0x0201, 0x0403})},
        {"an empty file line leaves table 9 empty: table 0", Read("6.9", 0, 1, 0, 0),
         {{S("02 0003 FEDE 91 77 06 00 00 00 01 01 06"), {S("02 FEDE 0003 06 00 06 00 00 00 00000000 01 02 03 04 05 06")}}},
         PROTOCOL_OK, WordDwordFloat(21, 0) + Items(20, {0x0201, 0x0403, 5, 6})},
        {"a reply from another station is skipped", Read("2.5", 10, 4, 1, 0),
         {{kRead25, {S("02 FEDE 0004 06 00 02 01 00 0A 00000000 00 00 00 00 00 00 00 00"),
                     S(kHeader25 + " 12 34 56 78 9A BC DE F0")}}},
         PROTOCOL_OK, WordDwordFloat(21, 0x0100) + WordDwordFloat(21, 0x0100) +
                          Items(20, {0x1234, 0x56, 0x9A78, 0xBC, 0xDE, 0xF0})},
        {"no ACK", Read("2.5", 10, 4, 1, 0), {{kRead25, {S("02 FEDE 0003 15 00 02 01 00 0A 00000000" + Repeat(0, 8))}}},
         PROTOCOL_REPLY_REJECTED, WordDwordFloat(21, 0x0100), "ACK Data Receive Error. Recv Code = 15h, Need Code = ACK(06h)"},
        {"sum", Read("2.5", 10, 4, 1, 0), {{kRead25, {kHeader25 + Repeat(0, 8) + " 00"}}}, PROTOCOL_REPLY_REJECTED,
         WordDwordFloat(21, 0x0100), "Received BCC Data Error. Need BCC = F4h, Recevice BCC = 00h"},
        {"bytes before STX are dropped", Read("2.5", 10, 4, 1, 0),
         {{kRead25, {"00 55 " + S(kHeader25 + " 12 34 56 78 9A BC DE F0")}}}, PROTOCOL_OK,
         WordDwordFloat(21, 0x0100) + Items(20, {0x1234, 0x56, 0x9A78, 0xBC, 0xDE, 0xF0})},
        {"a byte count past one byte is refused unsent", Read("2.5", 0, 200, 0, 0), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Read bytes = 400, Limit = 255"},
        // The start address byte: 300 would read address 44.
        {"a start address past one byte is refused unsent", Read("2.5", 300, 4, 1, 0), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Start Address = 300, Limit = 255"},
        {"silence", Read("2.5", 10, 4, 1, 0), {{kRead25}}, PROTOCOL_TIMEOUT, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

const std::string kWriteOk = S("02 FEDE 0003 06 00 02 10 00 00000000");

TEST(SthcMb, Writes) {
    const Case cases[] = {
        {"a word of 2000 high byte first to address 12, area 10h for an empty text", WriteWord(3, 0x12, 2000, "", 2),
         {{S("02 00 03 FEDE 90 77 02 10 0C 00 01 01 02 77 07 D0"), {kWriteOk}}}, PROTOCOL_OK, {}},
        {"a byte write sends the low byte; the text names the area", WriteWord(3, 0x12, 2000, "5", 1),
         {{S("02 00 03 FEDE 90 77 01 05 0C 00 01 01 01 77 D0"), {S("02 FEDE 0003 06 00 01 05 00 00000000")}}},
         PROTOCOL_OK, {}},
        {"a reply of another exchange is skipped", WriteBit(3, 0x12, 1, "", 2),
         {{S("02 00 03 FEDE 90 77 02 10 0C 00 01 01 02 77 00 01"),
           {S("02 FEDE 0003 06 00 01 10 00 00000000"), kWriteOk}}},
         PROTOCOL_OK, {}},
        {"an address with a letter", WriteWord(3, 0x1A, 1, "", 2), {}, PROTOCOL_BAD_ADDRESS, {}},
        // The whole address's digits are the number: 10012, which the address byte cannot carry
        // (its low byte would write address 28).
        {"address 10012h is refused unsent", WriteWord(3, 0x10012, 2000, "", 2), {}, PROTOCOL_BAD_ADDRESS, {},
         "Request Too Long. Write Address = 10012, Limit = 255"},
        {"address 255 is the last the byte carries", WriteWord(3, 0x255, 2000, "", 2),
         {{S("02 00 03 FEDE 90 77 02 10 FF 00 01 01 02 77 07 D0"), {kWriteOk}}}, PROTOCOL_OK, {}},
        // The write's station byte follows 00h: station 300 would write station 44.
        {"a word that is no number is refused unsent", WriteWord(3, 0x12, std::nan(""), "", 2), {}, PROTOCOL_SIZE_TOO_BIG,
         {}, "Write Value Error. Value = nan is not a finite number."},
        {"a byte of infinity is refused unsent", WriteWord(3, 0x12, HUGE_VAL, "5", 1), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
        {"station 300 is refused unsent", WriteWord(300, 0x12, 2000, "", 2), {}, PROTOCOL_BAD_STATION, {},
         "Station Number Range Error. Station = 300, Need 0 ~ 255"},
        {"silence", WriteWord(3, 0x12, 1, "", 2), {{S("02 00 03 FEDE 90 77 02 10 0C 00 01 01 02 77 00 01")}},
         PROTOCOL_TIMEOUT, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// A reply of another exchange restarts the wait's time-out (3 s here), for reads and writes
// alike; such replies every half time-out still end the wait after four time-outs, leaving the
// right reply at 12.5 s unread.
TEST(SthcMb, WaitRestartsOnAnotherExchange) {
    const std::string readOk = S(kHeader25 + " 12 34 56 78 9A BC DE F0");
    const std::string readOther = S("02 FEDE 0004 06 00 02 01 00 0A 00000000 00 00 00 00 00 00 00 00");
    const std::string writeOther = S("02 FEDE 0003 06 00 01 10 00 00000000");
    const std::string write = S("02 00 03 FEDE 90 77 02 10 0C 00 01 01 02 77 07 D0");
    std::vector<StoreExpect> sevenEchoes;
    for (int i = 0; i < 7; ++i) sevenEchoes = sevenEchoes + WordDwordFloat(21, 0x0100);
    const Case cases[] = {
        {"read: the right reply 2 s after another station's", Read("2.5", 10, 4, 1, 0),
         {{kRead25, {After(2500, readOther), After(4500, readOk)}}}, PROTOCOL_OK,
         WordDwordFloat(21, 0x0100) + WordDwordFloat(21, 0x0100) +
             Items(20, {0x1234, 0x56, 0x9A78, 0xBC, 0xDE, 0xF0})},
        {.name = "read: another station every 1.5 s ends the read at 12 s",
         .call = Read("2.5", 10, 4, 1, 0),
         .exchanges = {{kRead25, other::test::StraysThenReply(readOther, readOk)}},
         .result = PROTOCOL_TIMEOUT,
         .stores = sevenEchoes,
         .unread = Hex(readOk).size()},
        {"write: the right reply 2 s after another exchange's", WriteWord(3, 0x12, 2000, "", 2),
         {{write, {After(2500, writeOther), After(4500, kWriteOk)}}}, PROTOCOL_OK},
        {.name = "write: another exchange every 1.5 s ends the write at 12 s",
         .call = WriteWord(3, 0x12, 2000, "", 2),
         .exchanges = {{write, other::test::StraysThenReply(writeOther, kWriteOk)}},
         .result = PROTOCOL_TIMEOUT,
         .unread = Hex(kWriteOk).size()},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(SthcMb, IsAGeneration7DriverWithItsColumns) {
    KitPort port;
    Method hex = Read("2.5", 10, 4, 1, 0);
    hex.Start(0x1A, true);
    int m = port.AddMethod(hex);
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "STHC-MB");
    EXPECT_EQ(driver.MinorVersion(), 7);
    VL_TEXT_METRICS metrics = RecordingDraw::DefaultMetrics();
    metrics.aveCharWidth = 5;  // unit: average width plus leading, 7
    RecordingDraw title(metrics);
    driver.DrawTitle(title, 0, 0);
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[4].text, "read Size(STHC-MB)");
    EXPECT_EQ(title.Calls()[4].rect.left, 66 * 7);
    RecordingDraw row(metrics);
    driver.DrawMethod(row, m, 0, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[2].text, " 1Ah");
    EXPECT_EQ(row.Calls()[2].rect.left, 32 * 7);
    EXPECT_EQ(row.Calls()[4].rect.left, 70 * 7);
    EXPECT_EQ(row.Calls()[4].rect.right, 120 * 7);
}

}  // namespace
