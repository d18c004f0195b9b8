// KR-100N (pdrv115): read commands and their value layouts, the reply checks in their order, the
// write commands and their data, reads made by a write, and the pause after a reset.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "drivers/cards/common/tests/list_look.h"
#include "drivers/framework/testkit/kit.h"
#include "drivers/process/common/tests/row_look.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

// Passed to the harness by all four tests, so they reach the driver by this name and not by
// calling its functions directly.
const char* kPlugin = "pdrv115";

// 82h, slave, command low and high, length, data, then the sum's low seven bits.
std::string Frame(int slave, unsigned command, const std::string& data, int checkDelta = 0) {
    // The command goes low byte first, the order in which CheckReply puts it together again: 5101h
    // becomes 01 51. The fifth byte counts the data alone, so a frame of six data bytes is twelve
    // bytes long.
    unsigned bytes[5] = {0x82, static_cast<unsigned>(slave), command & 0xFF, command >> 8,
                         static_cast<unsigned>(data.size())};
    // Starts at nothing and takes in the five header bytes as well as the data, as BuildFrame
    // does. For slave 1, command 5101h and data "000001" the total is 1FCh, which leaves the check
    // 7Ch.
    unsigned sum = 0;
    std::string hex;
    char b[8];
    for (unsigned v : bytes) {
        std::snprintf(b, sizeof b, "%02X ", v);
        hex += b;
        sum += v;
    }
    // The unsigned type keeps a byte of 80h or more from being sign-extended, which would print
    // eight digits and spoil the sum.
    for (unsigned char c : data) {
        std::snprintf(b, sizeof b, "%02X ", c);
        hex += b;
        sum += c;
    }
    // The delta is added before the mask, so the check stays within seven bits even when it is
    // made wrong: 7Ch with a delta of 1 gives 7Dh, while a delta of 128 would change nothing. No
    // space follows the last byte, so a frame of n bytes is 3n - 1 characters.
    std::snprintf(b, sizeof b, "%02X", (sum + checkDelta) & 0x7F);
    return hex + b;
}

// The stores expected when a reply fills consecutive cells from `first` on. Each value may stand
// for several entries, because the driver stores through a call that writes word, dword and float
// forms. Numbers(4, {1, 2, 3}) covers cells 4, 5 and 6.
std::vector<StoreExpect> Numbers(int32_t first, std::initializer_list<double> values) {
    std::vector<StoreExpect> s;
    int32_t a = first;
    for (double v : values)
        for (auto& e : WordDwordFloat(a++, v)) s.push_back(e);
    return s;
}

// Covers the path of DriverRead: the method's type picks the command, the reply is checked, then
// decoded by the command's layout. Type texts that are too short, unlisted or not hexadecimal all
// fall back to 1101h.
TEST(Pdrv115, Reads) {
    // Shared by the cases that differ only in the reply. 1101h takes no channel, so its request
    // has no data, and its single value belongs in cell 10.
    const Method m1101 = Method().Station(1).Type("1101").Buffer(10);
    // Written out by hand, so it does not depend on Frame: 82h + 01h + 01h + 11h + 00h is 95h,
    // whose low seven bits are 15h.
    const std::string request1101 = "82 01 01 11 00 15";
    // The case in pieces cuts this text at three characters per byte, into 2, 5 and 5 bytes. The
    // first piece ends before the length byte at offset 4, so the driver has to go on receiving
    // before it can know the frame's size.
    const std::string reply12 = Frame(1, 0x5101, "000012");
    // Layouts are pinned by filler the decoder must skip: "1Axx2B" gives 1Ah * 256 + 2Bh, and
    // "101001" sets bits 0, 2 and 5, which is 37, the first character being the lowest bit. The
    // order of the checks matters too: the frame starting with 83h also carries a check that does
    // not match its sum (55h against 56h), yet the start byte is what gets reported. Failed cases
    // expect no stores, since the driver returns before it writes a cell.
    const Case cases[] = {
        {.name = "1101: four hexadecimal digits",
         .call = m1101,
         .exchanges = {{request1101, {Frame(1, 0x5101, "00ABCD")}}},
         .result = PROTOCOL_OK,
         .stores = Numbers(10, {0xABCD}),
         .lineEnds = "SR"},
        {"1201 of channel 3", Method().Station(1).Type("1201").Start(3),
         {{"82 01 01 12 02 30 33 7B", {Frame(1, 0x5201, "001234")}}}, PROTOCOL_OK, Numbers(0, {0x1234})},
        {"the channel is sent modulo 100", Method().Station(1).Type("1605").Start(105),
         {{Frame(1, 0x1605, "05"), {Frame(1, 0x5605, "000010")}}}, PROTOCOL_OK, Numbers(0, {16})},
        {"110 reads 1101", Method().Station(1).Type("110").Buffer(10), {{request1101, {Frame(1, 0x5101, "000001")}}},
         PROTOCOL_OK, Numbers(10, {1})},
        {"1108 reads 1101", Method().Station(1).Type("1108").Buffer(10), {{request1101, {Frame(1, 0x5101, "000001")}}},
         PROTOCOL_OK, Numbers(10, {1})},
        {"XYZ1 reads 1101", Method().Station(1).Type("XYZ1").Buffer(10), {{request1101, {Frame(1, 0x5101, "000001")}}},
         PROTOCOL_OK, Numbers(10, {1})},
        {"120A: a signed decimal number", Method().Station(2).Type("120A").Start(7),
         {{Frame(2, 0x120A, "07"), {Frame(2, 0x520A, "-012.5")}}}, PROTOCOL_OK, Numbers(0, {-12.5})},
        {"1102: three two-digit groups", Method().Station(1).Type("1102").Buffer(4),
         {{Frame(1, 0x1102, ""), {Frame(1, 0x5102, "010203")}}}, PROTOCOL_OK, Numbers(4, {1, 2, 3})},
        {"1103: two groups", Method().Station(1).Type("1103"), {{Frame(1, 0x1103, ""), {Frame(1, 0x5103, "xx0405")}}},
         PROTOCOL_OK, Numbers(0, {4, 5})},
        {"1601: a high and a low byte", Method().Station(1).Type("1601"),
         {{Frame(1, 0x1601, ""), {Frame(1, 0x5601, "1Axx2B")}}}, PROTOCOL_OK, Numbers(0, {0x1A2B})},
        {"1606: a bit pattern", Method().Station(1).Type("1606"), {{Frame(1, 0x1606, ""), {Frame(1, 0x5606, "101001")}}},
         PROTOCOL_OK, Numbers(0, {37})},
        {"1208: a text", Method().Station(1).Type("1208").Start(1).Buffer(3),
         {{Frame(1, 0x1208, "01"), {Frame(1, 0x5208, "0TANK A")}}}, PROTOCOL_OK, {{DATA_TYPE_STRING, 3, 0, "TANK A"}}},
        {"a reply in pieces", m1101, {{request1101, {reply12.substr(0, 5), reply12.substr(6, 14), reply12.substr(21)}}},
         PROTOCOL_OK, Numbers(10, {0x12})},
        {"an error reply: data type", m1101, {{request1101, {Frame(1, 0x7F7F, "0002")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Data Type Error(7F7F) Received from KR-100. Error Code = 2"},
        {"an error reply: command type", m1101, {{request1101, {Frame(1, 0x7F7F, "0001")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Command Type Error(7F7F) Received from KR-100. Error Code = 1"},
        {"an error reply of another code", m1101, {{request1101, {Frame(1, 0x7F7F, "0009")}}}, PROTOCOL_DRIVER_ERROR,
         {}, "Received Error(7F7F) Code(Unknown) from KR-100. Error Code = 9"},
        {"an error reply too short for its code reads only its data", m1101, {{request1101, {Frame(1, 0x7F7F, "2")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Data Type Error(7F7F) Received from KR-100. Error Code = 2"},
        {"another command's reply", m1101, {{request1101, {Frame(1, 0x5102, "000001")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Recevied Command does not Match. Need Command = 5101h, Received Command = 5102h"},
        {"a bad check byte", m1101, {{request1101, {Frame(1, 0x5101, "000001", 1)}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Bcc Code Error. Need = 7Ch, Received = 7Dh"},
        {"a bad start byte", m1101, {{request1101, {"83 01 01 51 00 55"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received STX Code Error. Need = 82h, Received = 83h"},
        {"a reply too short for its value stores nothing", m1101, {{request1101, {Frame(1, 0x5101, "00")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Received Data Size Error. Recv Size = 2, Need Size = 6"},
        {"silence", m1101, {{request1101}}, PROTOCOL_TIMEOUT, {}},
        {"a reply short of its length", m1101, {{request1101, {"82 01 01 51 06 30 30"}}}, PROTOCOL_TIMEOUT, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// Bit and word writes both end in WriteTransaction, which looks for a read command first and only
// then builds write data. The second extra value therefore means decimals for a number write, but
// the first cell to fill for a read.
TEST(Pdrv115, Writes) {
    // Two routes lead to this text: "12" is too short to name a command, and "0300" is a full
    // number that WriteData has no case for.
    const char* kCommandText =
        "Write Command Number Error.\nCommand No = 0101 ~ 0107, 0201 ~ 020D, 1101 ~ 1107, 1201 ~ 120D, 0000";
    // Number fields are zero-padded to six characters after the channel: 12.5 with one decimal is
    // "0012.5", so channel 3 sends "030012.5", while 23456.7 needs seven and is refused. Address
    // digits are read as decimal, so 0x12 is channel 12 and 0x10103 is 10103 modulo 100, channel
    // 3. Groups turn each byte into two decimal digits: 0x0A0B0C sends "101112", but the FFh in
    // 0x0A0BFF is 255 and cannot fit.
    const Case cases[] = {
        {"0202 with one decimal", WriteWord(1, 0x3, 12.5, "0202", 1),
         {{Frame(1, 0x0202, "030012.5"), {Frame(1, 0x4202, "")}}}, PROTOCOL_OK, {}},
        {"0202 with no decimals given takes one", WriteWord(1, 0x3, 12.5, "0202", 0),
         {{Frame(1, 0x0202, "030012.5"), {Frame(1, 0x4202, "")}}}, PROTOCOL_OK, {}},
        {"0202 with three decimals", WriteWord(1, 0x3, 12.5, "0202", 3),
         {{Frame(1, 0x0202, "0312.500"), {Frame(1, 0x4202, "")}}}, PROTOCOL_OK, {}},
        {"020C negative, more decimals taken as three", WriteWord(1, 0x12, -1.5, "020C", 7),
         {{Frame(1, 0x020C, "12-1.500"), {Frame(1, 0x420C, "")}}}, PROTOCOL_OK, {}},
        {"a number longer than its field is refused unsent", WriteWord(1, 0x3, 23456.7, "0202", 1), {},
         PROTOCOL_DRIVER_ERROR, {}, "Setting Value Error. Value = 23456.7 does not fit its field of 6 characters."},
        {"0101: the low byte only", WriteWord(1, 0, 300, "0101"), {{Frame(1, 0x0101, "00002C"), {Frame(1, 0x4101, "")}}},
         PROTOCOL_OK, {}},
        {"101 is 0101", WriteBit(1, 0, 1, "101"), {{Frame(1, 0x0101, "000001"), {Frame(1, 0x4101, "")}}}, PROTOCOL_OK,
         {}},
        {"0201 of a channel", WriteWord(4, 0x10, 255, "0201"), {{Frame(4, 0x0201, "100000FF"), {Frame(4, 0x4201, "")}}},
         PROTOCOL_OK, {}},
        {"0102: three groups", WriteWord(1, 0, 0x0A0B0C, "0102"), {{Frame(1, 0x0102, "101112"), {Frame(1, 0x4102, "")}}},
         PROTOCOL_OK, {}},
        {"0103: 00 and two groups", WriteWord(1, 0, 0x0C22, "0103"), {{Frame(1, 0x0103, "001234"), {Frame(1, 0x4103, "")}}},
         PROTOCOL_OK, {}},
        {"a group past 99 is refused unsent", WriteWord(1, 0, 0x0A0BFF, "0102"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Setting Value Error. Value = 658431 does not fit its field of 6 characters."},
        // A value that is no finite number has no whole number for a byte or its groups: nothing is sent.
        {"0101 of NaN is refused unsent", WriteWord(1, 0, std::nan(""), "0101"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Setting Value Error. Value = nan does not fit its field of 6 characters."},
        {"0103 of -inf too", WriteWord(1, 0, -HUGE_VAL, "0103"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Setting Value Error. Value = -inf does not fit its field of 6 characters."},
        {"0201 of +inf too", WriteWord(4, 0x10, HUGE_VAL, "0201"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Setting Value Error. Value = inf does not fit its field of 6 characters."},
        {"0208 with its characters", WriteWord(1, 0x2, 0, "0208.ABCDE"),
         {{Frame(1, 0x0208, "020ABCDE"), {Frame(1, 0x4208, "")}}}, PROTOCOL_OK, {}},
        {"0208 without five characters", WriteWord(1, 0x2, 0, "0208.AB"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Tag Character Parameter Input Error. Extra1 = 0208.xxxxx, xxxxx = Character Parameter."},
        {"0501 on", WriteWord(1, 0, 2, "0501"), {{Frame(1, 0x0501, "000001"), {Frame(1, 0x4501, "")}}}, PROTOCOL_OK, {}},
        {"0503 off", WriteWord(1, 0, 0, "0503"), {{Frame(1, 0x0503, "000000"), {Frame(1, 0x4503, "")}}}, PROTOCOL_OK,
         {}},
        {"12 is refused", WriteWord(1, 0, 0, "12"), {}, PROTOCOL_DRIVER_ERROR, {}, kCommandText},
        {"0300 is refused", WriteWord(1, 0, 0, "0300"), {}, PROTOCOL_DRIVER_ERROR, {}, kCommandText},
        {"a read command reads and stores at the second extra value", WriteWord(1, 0, 0, "1102", 40),
         {{Frame(1, 0x1102, ""), {Frame(1, 0x5102, "070809")}}}, PROTOCOL_OK, Numbers(40, {7, 8, 9})},
        {"a read by a write of a channel command", WriteWord(1, 0x5, 0, "1203", 2),
         {{Frame(1, 0x1203, "05"), {Frame(1, 0x5203, "0001.5")}}}, PROTOCOL_OK, Numbers(2, {1.5})},
        {"the recorder's error", WriteWord(1, 0, 1, "0101"), {{Frame(1, 0x0101, "000001"), {Frame(1, 0x7F7F, "0001")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Command Type Error(7F7F) Received from KR-100. Error Code = 1"},
        {"a channel with a digit A-F is refused unsent", WriteWord(1, 0x1A, 1, "0202"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 001A is not a decimal device number."},
        {"a command without a channel does not look at the address", WriteWord(1, 0x1A, 300, "0101"),
         {{Frame(1, 0x0101, "00002C"), {Frame(1, 0x4101, "")}}}, PROTOCOL_OK, {}},
        {"a channel above FFFFh: the whole address, its last two digits", WriteWord(1, 0x10103, 12.5, "0202", 1),
         {{Frame(1, 0x0202, "030012.5"), {Frame(1, 0x4202, "")}}}, PROTOCOL_OK, {}},
        {"silence", WriteWord(1, 0, 1, "0101"), {{Frame(1, 0x0101, "000001")}}, PROTOCOL_TIMEOUT, {}},
    };
    // A case with an empty exchange list is one refused before SendFrame, so the device should see
    // no request at all.
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv115, ResetWaitsThreeSeconds) {
    // Declared first, so it is in force before the port and driver exist and is destroyed after
    // them. The tick counts below are taken under it.
    plat::ScopedFakeClock clock;
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    // Stops the test here if the driver did not bind, since the write below goes through it.
    ASSERT_TRUE(driver.Bound());
    // Has to be set up before the write, because the driver sends and waits for the answer within
    // that one call. A reset carries no data, so the request is 82 01 00 00 00 03 and the reply,
    // with 4000h added, 82 01 00 40 00 43.
    port.Device().Expect(Hex(Frame(1, 0x0000, "")), {Hex(Frame(1, 0x4000, ""))});
    const uint32_t before = plat::TickCount();
    EXPECT_EQ(driver.WriteWord(1, 0, 0, "0000"), PROTOCOL_OK);
    // A lower bound only, as waiting for the reply may add to the pause. The unsigned difference
    // stays right even if the tick counter wraps between the two readings.
    EXPECT_GE(plat::TickCount() - before, 3000u);
    EXPECT_TRUE(port.Device().Done());
}

TEST(Pdrv115, ListLook) {
    // The title and captions must match the strings in DriverGetTitle and DriverDrawMethodTitle
    // exactly, including the trailing commas.
    cards::test::ExpectListLook(kPlugin, {"KR-100N Recorder", 7,
                                          {"Slave ID,", "Read Command,", "Read Channel,", "buf address,",
                                           "read size(KR-100N Recorder(konics))"},
                                          56, 106, 60, 110});
    const auto row = proc::testing::RowOf(kPlugin, Method().Start(0x1F, true));
    // Has to be an assertion that ends the test, because the next line indexes the third call.
    // Five is one call per column width in DriverDrawMethod.
    ASSERT_EQ(row.calls.size(), 5u);
    EXPECT_EQ(row.calls[2].text, " 1Fh");  // written in hexadecimal
}

}  // namespace
