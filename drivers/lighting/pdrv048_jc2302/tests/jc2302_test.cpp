// JC-2302 lighting controller (pdrv048) through the real plug-in: every read type's request and
// data layout, data replies told from answer codes in both relay modes, the reply checks, every
// write form with its ranges, and the MOTION block write.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "drivers/framework/testkit/kit.h"
#include "drivers/lighting/common/tests/store_lists.h"

namespace {

using namespace vl::testkit;
using namespace lighting::test;

// The protocol tests are tables of cases: a read or write call, the exact bytes it must send, the
// scripted answer, and the expected result code, stored values and error text. RunCase plays each
// row against the plug-in named here, so a table row is the whole test. The helpers below build
// the framed hex text and the expected stores, which keeps the rows down to addresses, command
// bytes and data. The last two tests run no exchange; they bind the driver to a port of their own
// and record what it draws.
const char* kPlugin = "pdrv048";

// STX, the body, the XOR of the body, ETX.
std::string F(const std::string& body) { return WithXor("02 " + body, 1) + " 03"; }
// A reply of station 1 to command `command` with its data.
std::string Reply(const std::string& command, int length, const std::string& data) {
    // The length byte is the caller's number, not counted from the data, so the two must be kept
    // in step by hand: 20h goes with 32 data bytes. The head is "00 01 21 20 " for command 21, 12
    // characters, well inside the buffer; a much longer command text would be cut short by
    // snprintf.
    char head[32];
    std::snprintf(head, sizeof head, "00 01 %s %02X ", command.c_str(), length);
    // F adds STX, the check byte and ETX, so the XOR covers the destination, source, command and
    // length as well as the data.
    return F(head + data);
}


// Buffer address 10 is why the expected stores of the read cases start at 10.
Method Read(const char* type) { return Method().Station(1).Type(type).Buffer(10); }

// The expected unpacking of 01, thirty zero bytes and FF, taken as one bit string with the lowest
// bit of each byte first. Ten-bit value 0 gets bit 0. The last byte holds bits 248 to 255: its
// first two are bits 8 and 9 of value 24 (300h), and the other six are all that is left for value
// 25 (3Fh), because 32 bytes are 256 bits and 26 full values would need 260.
std::vector<double> RelayValues() {
    std::vector<double> v(26, 0);
    v[0] = 1;
    v[24] = 0x300;
    v[25] = 0x3F;
    return v;
}
// Gives each value the next buffer address, one word apart: 26 values from 10 fill 10 to 35.
std::vector<StoreExpect> WordsFrom(int32_t first, const std::vector<double>& values) {
    std::vector<StoreExpect> out;
    for (double v : values) out.push_back({DATA_TYPE_WORD, first++, v, {}});
    return out;
}

TEST(Jc2302, Reads) {
    // The relay request is shared by the rows that read RELAY, and also by the unknown type XY,
    // which must send the same bytes. Its check byte is 01 ^ FB ^ 21 ^ 01 ^ 00 = DAh.
    const std::string relays = F("01 FB 21 01 00");
    // 1 + 30 + 1 bytes make the 20h that the replies declare. Only the two ends are set, so a
    // wrong bit order or a lost tail shows in the values.
    const std::string relayData = "01 " + Repeat(0, 30) + " FF";
    // In the row that arrives in pieces, 41 is a stray byte before STX, and substr(9) drops the
    // three bytes "02 00 01 " already sent in the first piece. The oversize row is 5 + 2995 = 3000
    // bytes. A row with an empty exchange list expects the refusal before anything is sent.
    const Case cases[] = {
        {.name = "RELAY: 32 data bytes give 26 ten-bit values, taken in the call that sends",
         .call = Read("RELAY"),
         .exchanges = {{relays, {Reply("21", 0x20, relayData)}}},
         .stores = WordsFrom(10, RelayValues()),
         .results = {1},
         .noErrorText = true,
         .lineEnds = "SR"},
        {"a type text that matches nothing reads relays, in pieces", Read("XY"),
         {{relays, {"41 02 00 01", Reply("21", 0x20, relayData).substr(9)}}}, PROTOCOL_OK,
         WordsFrom(10, RelayValues())},
        {"DIM: two request bytes, one value per byte", Read("dim"),
         {{F("01 FB 22 02 01 40"), {Reply("22", 0x40, Repeat(7, 64))}}}, PROTOCOL_OK,
         SameValues(DATA_TYPE_WORD, 10, 64, 7)},
        {"POWER: byte 5 of 00h is data", Read("POWER"), {{F("01 FB 34 01 00"), {Reply("34", 2, "00 01")}}},
         PROTOCOL_OK, W(10, {0, 1})},
        {"PHOTO: 16-bit values, high byte first", Read("PHOTO"),
         {{F("01 FB 25 01 00"), {Reply("25", 4, "01 02 03 04")}}}, PROTOCOL_OK, W(10, {0x102, 0x304})},
        {"WATT: 32-bit values", Method().Station(1).Type("WATT").Buffer(10).Data(DATA_TYPE_DWORD),
         {{F("01 FB 37 01 00"), {Reply("37", 4, "00 01 00 02")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_DWORD, 10, {65538})},
        {"MOTION", Read("MOTION"), {{F("01 FB 68 01 00"), {Reply("68", 0x40, Repeat(1, 64))}}}, PROTOCOL_OK,
         SameValues(DATA_TYPE_WORD, 10, 64, 1)},
        {"VOLT without its FFh length is an answer code", Read("VOLT"),
         {{F("01 FB 36 01 00"), {Reply("36", 2, "11 00")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Communication Error. Error Code = 11h"},
        {"another answer code is taken as done and its byte stored", Read("RELAY"),
         {{relays, {Reply("21", 1, "05")}}}, PROTOCOL_OK, W(10, {5})},
        {"another station", Read("RELAY"), {{relays, {F("00 02 21 01 00")}}}, PROTOCOL_CODE_BAD, {}},
        {"another command", Read("RELAY"), {{relays, {F("00 01 22 01 00")}}}, PROTOCOL_CODE_BAD, {}},
        {"check byte", Read("RELAY"), {{relays, {"02 00 01 21 01 00 00 03"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Check Sum Error. Recv Sum = 00h, Need Sum = 21h"},
        {"an ETX before the length is met is data", Read("PHOTO"),
         {{F("01 FB 25 01 00"), {Reply("25", 2, "03 03")}}}, PROTOCOL_OK, W(10, {0x303})},
        {"a station the destination byte cannot carry", Method().Station(300).Type("RELAY").Buffer(10), {},
         PROTOCOL_BAD_STATION, {}, "Station Number Range Error. Station = 300, Need 0 ~ 255"},
        {"silence", Read("RELAY"), {{relays}}, PROTOCOL_TIMEOUT, {}},
        {"3000 bytes without a frame", Read("RELAY"), {{relays, {"02 00 01 21 FF " + Repeat(0, 2995)}}},
         PROTOCOL_SIZE_TOO_BIG, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The trailing "1" in each row selects the wide mode; the empty error text before it only holds
// its place. An answer with one data byte is 8 bytes long and is judged as an answer code here,
// while two data bytes are values: FF 03 gives 3FFh from the first ten bits and 0 from the six
// left over. Relay 300 is 12Ch, hence the address bytes 01 2C.
TEST(Jc2302, WideRelayMode) {
    const Case cases[] = {
        {"an 8-byte answer of 10h is the command-code error", Read("RELAY"),
         {{F("01 FB 21 01 00"), {Reply("21", 1, "10")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Command Code Error. Error Code = 10h", "1"},
        {"an 8-byte answer of 00h stores its one byte", Read("RELAY"),
         {{F("01 FB 21 01 00"), {Reply("21", 1, "00")}}}, PROTOCOL_OK, W(10, {0}), "", "1"},
        {"any other length is data", Read("GROUP"), {{F("01 FB 29 01 00"), {Reply("29", 2, "FF 03")}}}, PROTOCOL_OK,
         W(10, {0x3FF, 0}), "", "1"},
        {"VOLT and CURR take commands 35h and 36h", Read("CURR"),
         {{F("01 FB 36 01 00"), {Reply("36", 2, "12 34")}}}, PROTOCOL_OK, W(10, {0x1234}), "", "1"},
        {"RELAY 300 is sent in two address bytes", WriteWord(1, 0x300, 1, "RELAY"),
         {{F("01 FB 41 03 01 2C FF"), {Reply("41", 1, "00")}}}, PROTOCOL_OK, {}, "", "1"},
        {"RELAY 512", WriteWord(1, 0x512, 1, "RELAY"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Relay Control Write Address Input Error. Address = 0 ~ 511", "1"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// Write addresses are given as hex digits that read as the decimal device number: 0x12 is device
// 12, sent as 0C. DIM, GROUP, PATTER and SCENE send the address plus one, so device 5 goes out as
// 06, and DIM and SCENE stop at 254 because 255 + 1 would not fit the byte. RELAY and VELTO send
// the address itself and reach 255. 0x10005 must be refused as 10005; cut to 16 bits it would
// switch relay 5.
TEST(Jc2302, Writes) {
    const Case cases[] = {
        {.name = "RELAY 12 on",
         .call = WriteWord(1, 0x12, 1, "RELAY"),
         .exchanges = {{F("01 FB 41 02 0C FF"), {Reply("41", 1, "00")}}},
         .result = PROTOCOL_OK,
         .noErrorText = true},
        {"RELAY 300", WriteWord(1, 0x300, 1, "RELAY"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Relay Control Write Address Input Error. Address = 0 ~ 255"},
        {"RELAY 10005 is not relay 5", WriteWord(1, 0x10005, 1, "RELAY"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Relay Control Write Address Input Error. Address = 0 ~ 255"},
        {"DIM 5 to 80: address + 1, level; answered in byte 7", WriteWord(1, 5, 80, "DIM"),
         {{F("01 FB 42 02 06 50"), {Reply("42", 3, "06 50 00")}}}, PROTOCOL_OK, {}},
        {"DIM 101", WriteWord(1, 5, 101, "DIM"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Dimmer Control Write Value Input Error. Dimmer Value = 0 ~ 100"},
        {"DIM NaN is no level, not level 0", WriteWord(1, 5, std::nan(""), "DIM"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Dimmer Control Write Value Input Error. Dimmer Value = 0 ~ 100"},
        {"DIM 255", WriteWord(1, 0x255, 1, "DIM"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Dimmer Control Write Address Input Error. Address = 0 ~ 254"},
        {"GROUP with value 2 switches on", WriteWord(1, 0x12, 2, "GROUP"),
         {{F("01 FB 49 02 0D FF"), {Reply("49", 1, "00")}}}, PROTOCOL_OK, {}},
        {"PATTER is enough, a bit write of 0", WriteBit(1, 0, 0, "PATTERX"),
         {{F("01 FB 4A 02 01 00"), {Reply("4A", 1, "00")}}}, PROTOCOL_OK, {}},
        {"SCENE 255", WriteWord(1, 0x255, 1, "SCENE"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Scene Control Write Address Input Error. Address = 0 ~ 254"},
        {"POWER: FFh and the state, any address", WriteWord(1, 0x999, 0, "POWER"),
         {{F("01 FB 54 02 FF 00"), {Reply("54", 1, "00")}}}, PROTOCOL_OK, {}},
        {"POWER sends no address: a digit A-F in it does not matter", WriteWord(1, 0x1A, 1, "POWER"),
         {{F("01 FB 54 02 FF FF"), {Reply("54", 1, "00")}}}, PROTOCOL_OK, {}},
        {"VELTO 255: the address itself", WriteWord(1, 0x255, 1, "VELTO"),
         {{F("01 FB 55 02 FF FF"), {Reply("55", 1, "00")}}}, PROTOCOL_OK, {}},
        {"VELTO 256", WriteWord(1, 0x256, 1, "VELTO"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Velto Relay Control Write Address Input Error. Address = 0 ~ 255"},
        {"the parity answer code", WriteWord(1, 1, 1, "RELAY"), {{F("01 FB 41 02 01 FF"), {Reply("41", 1, "01")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Parity or Check Sum Error. Error Code = 01h"},
        {"no answer", WriteWord(1, 1, 1, "RELAY"), {{F("01 FB 41 02 01 FF")}}, PROTOCOL_TIMEOUT, {}},
        {"an unknown command", WriteWord(1, 1, 1, "MOTION"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Please Input Write Command. Command = RELAY, DIM, GROUP, PATTER, SCENE, POWER."},
        {"an address with a digit A-F", WriteWord(1, 0x1A, 1, "RELAY"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 001A is not a decimal device number."},
        {"a station the destination byte cannot carry", WriteWord(256, 1, 1, "RELAY"), {}, PROTOCOL_BAD_STATION, {},
         "Station Number Range Error. Station = 256, Need 0 ~ 255"},
    };
    // Refused writes have no exchange in their row, so out-of-range values must be stopped before
    // a request reaches the line.
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The block write takes byte values only and needs at least 64 of them; what lies beyond is left
// out of the frame without an error. The ushort row carries 128 bytes, enough for 64 values, and
// is still refused for its type.
TEST(Jc2302, MotionBlockWrite) {
    Bytes hundred;
    // Each value equals its index, so a block sent from the wrong offset or in the wrong order
    // cannot match.
    for (int i = 0; i < 100; ++i) hundred.push_back(static_cast<uint8_t>(i));
    std::string first64;
    // The space goes between bytes only, since F puts its own text on both sides. The result runs
    // from 00 to 3F, 64 bytes, matching the length byte 40h in the request.
    for (int i = 0; i < 64; ++i) first64 += (i ? " " : "") + ToHex({static_cast<uint8_t>(i)});
    const Case cases[] = {
        {"100 values: the first 64 are sent", WriteBlock(1, 0, hundred, BLOCK_WRITE_BYTE, "motion"),
         {{F("01 FB 88 40 " + first64), {Reply("88", 1, "00")}}}, PROTOCOL_OK, {}},
        {"63 values", WriteBlock(1, 0, Bytes(63, 1), BLOCK_WRITE_BYTE, "MOTION"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Please input 64 writing data for Block Write."},
        {"another command", WriteBlock(1, 0, Bytes(64, 1), BLOCK_WRITE_BYTE, "RELAY"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Block write command error. Write command = MOTION."},
        {"ushort values", WriteBlock(1, 0, Bytes(128, 1), BLOCK_WRITE_USHORT, "MOTION"), {}, PROTOCOL_DRIVER_ERROR,
         {}, "Please input proper array type of array size for BLOCK Write. (block_size=128, block_type=4(ushort))"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Jc2302, TitleAndColumns) {
    KitPort port;
    // The method is needed because the checks at the end measure the drawn row 0, not just the
    // captions.
    port.AddMethod(Read("RELAY"));
    DriverUnderTest driver(kPlugin, port);
    // An unbound driver ends the test here, before any of its entry points is called.
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "JC-2302 Lighting Controller");
    EXPECT_EQ(driver.MinorVersion(), 9);
    RecordingDraw title;
    driver.DrawTitle(title);
    // The count is asserted, not just expected, because the next lines index calls 0 and 4.
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[0].text, "Destination ID,");
    EXPECT_EQ(title.Calls()[4].text, "read Size(JC-2302 Lighting Controller)");
    // The standard row in the captions' columns: the read size at its column's left edge, where
    // only the caption is set 4 units in.
    EXPECT_EQ(RowOffsetsFromCaptions(driver, 0), (std::vector<int32_t>{0, 0, 0, 0, -4 * 9}));
    // The four columns before the read size are 12 + 15 + 12 + 12 = 51 units wide, so at 9 per
    // unit the cell runs from 459 to 909. The caption starts at 55 * 9 = 495, which is the offset
    // of -36 checked above.
    EXPECT_EQ(ReadSizeCellEdges(driver, 0), std::make_pair((12 + 15 + 12 + 12) * 9, (12 + 15 + 12 + 12 + 50) * 9));
}

// The standard caption line: the last caption starts 4 units into its column (unit 9).
TEST(Jc2302, Captions) {
    // No method is added: the caption line is drawn without one.
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    RecordingDraw title;
    driver.DrawTitle(title);
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[0].text, "Destination ID,");
    EXPECT_EQ(title.Calls()[4].text, "read Size(JC-2302 Lighting Controller)");
    // Left edge 51 units plus the indent of 4, times 9, is 495. Changing a column width in the
    // driver moves this number and the cell edges in the test above together.
    EXPECT_EQ(title.Calls()[4].rect.left, (12 + 15 + 12 + 12 + 4) * 9);
}

}  // namespace
