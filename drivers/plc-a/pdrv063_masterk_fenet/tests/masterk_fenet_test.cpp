// Master-K and GLOFA FEnet (pdrv063) through the real plug-in: reads of every element size, the
// reply checks in their order, bit and word writes and their replies.
#include <gtest/gtest.h>

#include <cmath>

#include <string>

#include "drivers/framework/testkit/kit.h"
#include "drivers/plc-a/common/tests/fenet_text.h"
#include "drivers/plc-a/common/tests/row_look.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;
using plca_test::ReadBody;
using plca_test::WriteBody;

const char* kPlugin = "pdrv063";
const plca_test::FenetText kFenet{"'LGIS-GLOFA'", 0x00};

std::string Request(uint16_t invoke, const std::string& body) { return kFenet.Request(invoke, body); }
std::string DataReply(uint16_t invoke, const std::string& data, uint16_t plcInfo = 0) {
    return kFenet.DataReply(invoke, data, plcInfo);
}

TEST(MasterKFenet, ReadsEveryElementSize) {
    const Case cases[] = {
        {"MW 100 x 10: %MB200, 20 bytes, complete at 52", Method().Type("MW").Start(100).Size(10).Buffer(3),
         {{Request(1, ReadBody("%MB200", 20)),
           {DataReply(1, "01 00 02 00 03 00 04 00 05 00 06 00 07 00 08 00 09 00 FF FF")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 65535})},
        {"D alone: words", Method().Type("D").Start(100), {{Request(1, ReadBody("%DB200", 2)), {DataReply(1, "34 12")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {0x1234})},
        {"md: double words, the letter upper-cased", Method().Type("md").Start(2).Data(DATA_TYPE_DWORD),
         {{Request(1, ReadBody("%MB08", 4)), {DataReply(1, "78 56 34 12")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_DWORD, 0, {0x12345678})},
        {"MF: least significant byte first", Method().Type("MF").Data(DATA_TYPE_FLOAT),
         {{Request(1, ReadBody("%MB00", 4)), {DataReply(1, "00 00 C0 3F")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_FLOAT, 0, {1.5})},
        {"MF2: most significant byte first", Method().Type("MF2").Data(DATA_TYPE_FLOAT),
         {{Request(1, ReadBody("%MB00", 4)), {DataReply(1, "3F C0 00 00")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_FLOAT, 0, {1.5})},
        {"MX 1 x 2: ten bits each from bit 2", Method().Type("MX").Start(1).Size(2),
         {{Request(1, ReadBody("%MB01", 3)), {DataReply(1, "FC 0F 30")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {1023, 768})},
        {"CX: C is read too", Method().Type("CX"), {{Request(1, ReadBody("%CB00", 2)), {DataReply(1, "01 02")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {513})},
        {"S words", Method().Type("S"), {{Request(1, ReadBody("%SB00", 2)), {DataReply(1, "07 00")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {7})},
        {"the slave bit, slave check off", Method().Type("MW"),
         {{Request(1, ReadBody("%MB00", 2)), {DataReply(1, "07 00", 0x0200)}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {7}), "", "0"},
        {"option 2 turns it off too", Method().Type("MW"),
         {{Request(1, ReadBody("%MB00", 2)), {DataReply(1, "07 00", 0x0200)}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {7}), "", "2,5"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(MasterKFenet, ReplyChecksInTheirOrder) {
    const std::string request = Request(1, ReadBody("%MB00", 2));
    Bytes badSum = Hex(DataReply(1, "07 00"));
    badSum[19] ^= 0xFF;
    const std::string whole = ToHex(Hex(DataReply(1, "07 00")));
    const Case cases[] = {
        {"another company", Method().Type("MW"),
         {{request, {kFenet.Frame(1, "55 00 14 00 00 00 00 00 01 00 02 00 07 00", 0x11, 0, "'LSIS-XGT' 00 00")}}},
         PROTOCOL_CODE_BAD, {}},
        {"the slave bit with the check on: a time-out", Method().Type("MW"),
         {{request, {DataReply(1, "07 00", 0x0200)}}}, PROTOCOL_TIMEOUT, {}},
        {"another invoke id", Method().Type("MW"), {{request, {DataReply(5, "07 00")}}}, PROTOCOL_CODE_BAD, {}},
        {"a bad header sum", Method().Type("MW"), {{request, {ToHex(badSum)}}}, PROTOCOL_CODE_BAD, {}},
        {"a reply with the read request's command", Method().Type("MW"),
         {{request, {kFenet.Frame(1, "54 00 14 00 00 00 00 00 01 00 02 00 07 00", 0x11)}}}, PROTOCOL_CODE_BAD, {}},
        {"an error status in a complete reply", Method().Type("MW"),
         {{request, {kFenet.Frame(1, "55 00 14 00 00 00 01 00 10 00 00 00 00 00", 0x11)}}}, PROTOCOL_DRIVER_ERROR, {},
         "ErrorCode:(0016)"},
        {"an error reply is reported at its 29th byte", Method().Type("MW").Size(10),
         {{Request(1, ReadBody("%MB00", 20)), {kFenet.Frame(1, "55 00 14 00 00 00 FF FF 21", 0x11)}}},
         PROTOCOL_DRIVER_ERROR, {}, "ErrorCode:(0033)"},
        {"two blocks", Method().Type("MW"),
         {{request, {kFenet.Frame(1, "55 00 14 00 00 00 00 00 02 00 02 00 07 00", 0x11)}}}, PROTOCOL_CODE_BAD, {}},
        {"another data size", Method().Type("MW"),
         {{request, {kFenet.Frame(1, "55 00 14 00 00 00 00 00 01 00 04 00 07 00", 0x11)}}}, PROTOCOL_CODE_BAD, {}},
        {"silence", Method().Type("MW"), {{request}}, PROTOCOL_TIMEOUT, {}},
        {.name = "a reply in pieces",
         .call = Method().Type("MW"),
         .exchanges = {{request, {whole.substr(0, 30), whole.substr(30, 60), whole.substr(90)}}},
         .stores = Values(DATA_TYPE_WORD, 0, {7}),
         .results = {2, 2, 2, 1},
         .lineEnds = "SR"},
        {"MQ: an unknown suffix, unsent", Method().Type("MQ"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Read Device( MQ ) Type Error. Device = P, M, L, K, F, T, C, D, S, ..."},
        {"Q: an unknown letter, unsent", Method().Type("q"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Read Device( Q ) Type Error. Device = P, M, L, K, F, T, C, D, S, ..."},
        {"a reply past the receive area, unsent", Method().Type("MW").Size(985), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Read Byte Count = 1970, Limit = 1968"},
        {"a negative start, unsent", Method().Type("MW").Start(-1), {}, PROTOCOL_BAD_ADDRESS, {},
         "Read Address Error. Address = -1, Need 0 or more"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(MasterKFenet, BitAndWordWrites) {
    const std::string ok = kFenet.WriteReply(1);
    const Case cases[] = {
        {"bit M typed 0123: %MX0123", WriteBit(0, 0x123, 1, "M"),
         {{Request(1, WriteBody("%MX0123", "01 00 01", "00 00")), {ok}}}, PROTOCOL_OK, {}},
        {"bit M typed 012A: %MX012A", WriteBit(0, 0x12A, 0, "m"),
         {{Request(1, WriteBody("%MX012A", "01 00 00", "00 00")), {ok}}}, PROTOCOL_OK, {}},
        {"bit to D: a word device here", WriteBit(0, 0x123, 1, "D"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write  Bit Device( D ) Type Error. Device = P, M, L, K, F, T, ..."},
        {"word D typed 0100: %DB0200", WriteWord(0, 0x100, 300, "D"),
         {{Request(1, WriteBody("%DB0200", "02 00 2C 01")), {ok}}}, PROTOCOL_OK, {}},
        {"word mw typed 0100", WriteWord(0, 0x100, 300, "mw"), {{Request(1, WriteBody("%MB0200", "02 00 2C 01")), {ok}}},
         PROTOCOL_OK, {}},
        {"MD 70000: %MB0400", WriteWord(0, 0x100, 70000, "MD"),
         {{Request(1, WriteBody("%MB0400", "04 00 70 11 01 00")), {ok}}}, PROTOCOL_OK, {}},
        {"MF2 1.0: most significant first", WriteWord(0, 0, 1.0, "MF2"),
         {{Request(1, WriteBody("%MB0000", "04 00 3F 80 00 00")), {ok}}}, PROTOCOL_OK, {}},
        {"MF 1.0: least significant first", WriteWord(0, 0, 1.0, "MF"),
         {{Request(1, WriteBody("%MB0000", "04 00 00 00 80 3F")), {ok}}}, PROTOCOL_OK, {}},
        {"NaN to a word is refused unsent", WriteWord(0, 0, std::nan(""), "PW"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"infinity to MD is refused unsent", WriteWord(0, 0x100, HUGE_VAL, "MD"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
        {"-1 to a word", WriteWord(0, 0, -1, "PW"), {{Request(1, WriteBody("%PB0000", "02 00 FF FF")), {ok}}},
         PROTOCOL_OK, {}},
        {"MQ: refused unsent", WriteWord(0, 0, 1, "MQ"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write  Word Device( MQ ) Type Error. Device = P, M, L, K, F, T, C, D, S, ..."},
        {"an error status is reported at the 29th byte", WriteWord(0, 0, 1, "MW"),
         {{Request(1, WriteBody("%MB0000", "02 00 01 00")), {kFenet.Frame(1, "59 00 14 00 00 00 01 00 21", 0x11)}}},
         PROTOCOL_DRIVER_ERROR, {}, "ErrorCode:(0033)"},
        {"a read's command", WriteWord(0, 0, 1, "MW"),
         {{Request(1, WriteBody("%MB0000", "02 00 01 00")), {kFenet.Frame(1, "55 00 14 00 00 00 00 00 01 00", 0x11)}}},
         PROTOCOL_CODE_BAD, {}},
        {"a reply ending before its block count", WriteWord(0, 0, 1, "MW"),
         {{Request(1, WriteBody("%MB0000", "02 00 01 00")), {kFenet.Frame(1, "59 00 14 00 00 00 00 00", 0x11)}}},
         PROTOCOL_CODE_BAD, {}},
        {"the slave bit", WriteWord(0, 0, 1, "MW"),
         {{Request(1, WriteBody("%MB0000", "02 00 01 00")), {kFenet.WriteReply(1, 0x0200)}}}, PROTOCOL_TIMEOUT, {}},
        {"silence", WriteWord(0, 0, 1, "MW"), {{Request(1, WriteBody("%MB0000", "02 00 01 00"))}}, PROTOCOL_TIMEOUT, {}},
        {"word MW typed 10005: the whole address is read", WriteWord(0, 0x10005, 1, "MW"),
         {{Request(1, WriteBody("%MB20010", "02 00 01 00")), {ok}}}, PROTOCOL_OK, {}},
        {"bit 3 of M word 10005", WriteBit(0, 0x100053, 1, "M"),
         {{Request(1, WriteBody("%MX100053", "01 00 01", "00 00")), {ok}}}, PROTOCOL_OK, {}},
        {"a word address with a letter", WriteWord(0, 0x1A, 1, "MW"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 001A is not a decimal device number."},
        {"a bit's word digits with a letter", WriteBit(0, 0x1A3, 1, "M"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 01A3 is not a decimal device number."},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(MasterKFenet, TypeTextTurnsUpperCaseAndTheInvokeIdRunsOn) {
    plat::ScopedFakeClock clock;
    KitPort port;
    const int m = port.AddMethod(Method().Type("mw"));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    port.Device().Expect(Hex(Request(1, ReadBody("%MB00", 2))), {Hex(DataReply(1, "07 00"))});
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    EXPECT_STREQ(port.Record().readMethods[m].typeText, "MW");
    port.Device().Expect(Hex(Request(2, WriteBody("%MB0000", "02 00 01 00"))), {Hex(kFenet.WriteReply(2))});
    EXPECT_EQ(driver.WriteWord(0, 0, 1, "MW"), PROTOCOL_OK);
    EXPECT_TRUE(port.Device().Done());
}

TEST(MasterKFenet, IsTheOldGenerationAndDrawsItsColumns) {
    KitPort port;
    int m = port.AddMethod(Method().Station(3).Type("MW").Start(100).Buffer(10).Size(2));
    int hex = port.AddMethod(Method().Station(3).Type("MW").Start(0x1F, true).Buffer(10).Size(2));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "Master-K Ethernet");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw title;  // unit 9
    driver.DrawTitle(title, 0, 0);
    ASSERT_EQ(title.Calls().size(), 5u);
    const char* captions[] = {"Station,", "Device,", "Start Address,", "buf address,", "read size(Master-K Ethernet)"};
    const int rights[] = {135, 270, 378, 504, 954};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(title.Calls()[i].text, captions[i]);
        EXPECT_EQ(title.Calls()[i].rect.right, rights[i]);
    }
    EXPECT_EQ(plca_test::RowTexts(driver, m), (std::vector<std::string>{"3", "MW", "100", " 10", "  2"}));
    EXPECT_EQ(plca_test::RowTexts(driver, hex), (std::vector<std::string>{"3", "MW", " 1Fh", " 10", "  2"}));
    // The row's cells lie in the caption's columns: the read size from the fifth column's edge.
    RecordingDraw row;
    driver.DrawMethod(row, m, 0, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[4].rect.left, 504);
    EXPECT_EQ(row.Calls()[4].rect.right, 954);
}

}  // namespace
