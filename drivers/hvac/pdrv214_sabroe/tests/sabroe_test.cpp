// SABROE protocol 0178-400 (pdrv214) through the real plug-in: read telegrams with their kinds,
// units and point codes, the reply checks in their order with the controller's error texts,
// telegrams of other conversations passed over, and writes with their ranges, point codes and ACK.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "drivers/framework/testkit/kit.h"
#include "drivers/sensors/common/tests/row_look.h"
#include "drivers/framework/testkit/stray_frames.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv214";

// STX, the three address characters, six characters of text, then the end byte.
std::string T(const char* address, const char* six, const char* end = "03") {
    std::string hex = "02 " + std::string(address);
    for (const char* c = six; *c; ++c) {
        char b[4];
        std::snprintf(b, sizeof b, " %02X", static_cast<unsigned char>(*c));
        hex += b;
    }
    return hex + " " + end;
}

Method Point(const char* type, int unit, int code) { return Method().Station(unit).Type(type).Start(code).Buffer(10); }

TEST(Sabroe, Reads) {
    const std::string cop = T("22 21 41", "      ");
    const Case cases[] = {
        {.name = "COP of unit 1, point 65: kind 22h, unit 21h, code 41h, six spaces",
         .call = Point("COP", 1, 65),
         .exchanges = {{cop, {T("22 21 41", "  12.5").substr(0, 12), T("22 21 41", "  12.5").substr(12)}}},
         .stores = WordDwordFloat(10, 12.5),
         .results = {2, 2, 1},
         .noErrorText = true,
         .lineEnds = "SR"},
        {"another read; a code below 32 goes out as a space", Point("TEMP", 0, 3), {{T("20 20 20", "      "),
         {T("20 20 20", "  -7.5")}}}, PROTOCOL_OK, WordDwordFloat(10, -7.5)},
        {"cop in small letters", Point("cop1", 2, 66), {{T("22 22 42", "      "), {T("22 22 42", "   100")}}},
         PROTOCOL_OK, WordDwordFloat(10, 100)},
        {"an error reply: its number from bytes 5-9", Point("COP", 1, 65), {{cop, {T("22 21 41", "F    7")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received error, 'UNISAB/PROSAB does not exist'. Error code = 7"},
        {"an error reply of another conversation still counts", Point("COP", 1, 65),
         {{cop, {T("20 25 30", "f    3")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received error, 'Code does not exist'. Error code = 3"},
        {"an unknown error number", Point("COP", 1, 65), {{cop, {T("22 21 41", "f   12")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received unknown error code. Error code = 12"},
        {"another unit is passed over; a later 5-byte telegram is too short", Point("COP", 1, 65),
         {{cop, {T("22 22 41", "   1.0"), "02 22 21 41 03"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Data Size Too Short. Recv Size = 5, Need Size >= 11"},
        {"another point is passed over, the reply then taken", Point("COP", 1, 65),
         {{cop, {T("22 21 42", "   1.0") + " " + T("22 21 41", "   2.0")}}}, PROTOCOL_OK, WordDwordFloat(10, 2)},
        {"another unit's telegram at 2.5 s restarts the wait: the reply at 4.5 s is stored", Point("COP", 1, 65),
         {{cop, {After(2500, T("22 22 41", "   1.0")), After(4500, T("22 21 41", "   2.0"))}}}, PROTOCOL_OK,
         WordDwordFloat(10, 2)},
        {.name = "other units' telegrams every 1.5 s: time-out after four time-outs",
         .call = Point("COP", 1, 65),
         .exchanges = {{cop, FramesEvery(1500, 15000, T("22 22 41", "   1.0"))}},
         .result = PROTOCOL_TIMEOUT,
         .unread = BytesOfFrames(T("22 22 41", "   1.0"), 3)},
        {"noise before STX is dropped", Point("COP", 1, 65), {{cop, {"00 41 " + T("22 21 41", "     3")}}},
         PROTOCOL_OK, WordDwordFloat(10, 3)},
        {"a telegram runs on to its ETX", Point("COP", 1, 65), {{cop, {"02 22 21 41 20 20 20 20 20 34 20 03"}}},
         PROTOCOL_OK, WordDwordFloat(10, 4)},
        {"silence", Point("COP", 1, 65), {{cop}}, PROTOCOL_TIMEOUT, {}},
        {"1024 bytes without an end", Point("COP", 1, 65), {{cop, {"02 " + Repeat(0x30, 1100)}}},
         PROTOCOL_SIZE_TOO_BIG, {}, "", "", {}, {}, {}, {}, false, {}, {}, "", 77},
        {"unit 224 does not fit its character", Point("COP", 224, 65), {}, PROTOCOL_BAD_STATION, {},
         "Station Number Range Error. Station = 224, Need 0 ~ 223"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Sabroe, Writes) {
    const Case cases[] = {
        {.name = "ANA to address text 65 sends point code 65, the value in %6d",
         .call = WriteWord(1, 0x65, 12.7, "ANA"),
         .exchanges = {{T("21 21 41", "    12"), {T("21 21 41", "    12", "06")}}},
         .result = PROTOCOL_OK,
         .noErrorText = true,
         .lineEnds = "SR"},
        {"an answer of 11 bytes or more ending in ACK is success whatever it holds", WriteWord(1, 0x65, 5, "DO"),
         {{T("21 21 41", "     5"), {"15 15 15 15 15 15 15 15 15 15 15 06"}}}, PROTOCOL_OK, {}},
        {"-32268 is taken for an output", WriteWord(0, 0x99, -32268, "OUT"), {{T("21 20 63", "-32268"), {"02 00 00 00 00 00 00 00 00 00 06"}}}, PROTOCOL_OK, {}},
        {"a code below 32 goes out as a space", WriteBit(3, 0x20, 1, ""), {{T("21 23 20", "     1"),
         {T("21 23 20", "     1", "06")}}}, PROTOCOL_OK, {}},
        {"ACK before 11 bytes is not the end: no answer", WriteWord(1, 0x65, 5, "DO"),
         {{T("21 21 41", "     5"), {"06 06 06"}}}, PROTOCOL_TIMEOUT, {}},
        {"address text 120 (288) is out of range", WriteWord(1, 0x120, 1, "ANA"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write point address Range Error. Range = 32 ~ 255"},
        {"address 31 is out of range", WriteWord(1, 31, 1, "ANA"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write point address Range Error. Range = 32 ~ 255"},
        {"-32269 is refused for an output", WriteWord(1, 0x65, -32269, ""), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Output Range Error. Range = -32268 ~ 65535"},
        {"65536 is refused for an output", WriteWord(1, 0x65, 65536, ""), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Output Range Error. Range = -32268 ~ 65535"},
        {"-991 is refused for an analog point", WriteWord(1, 0x65, -991, "ana"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Analog Range Error. Range = -990 ~ 99999"},
        {"100000 is refused for an analog point", WriteWord(1, 0x65, 100000, "ANALOG"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Analog Range Error. Range = -990 ~ 99999"},
        {"NaN is in neither range: refused for an analog point", WriteWord(1, 0x65, std::nan(""), "ANA"), {},
         PROTOCOL_REPLY_REJECTED, {}, "Write Analog Range Error. Range = -990 ~ 99999"},
        {"and for an output", WriteWord(1, 0x65, std::nan(""), ""), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Output Range Error. Range = -32268 ~ 65535"},
        {"address text 3A has no decimal reading", WriteWord(1, 0x3A, 1, "ANA"), {}, PROTOCOL_BAD_ADDRESS, {}},
        {"the whole address is checked: 10065h is out of range, not point 65", WriteWord(1, 0x10065, 1, "ANA"), {},
         PROTOCOL_REPLY_REJECTED, {}, "Write point address Range Error. Range = 32 ~ 255"},
        {"unit 224 does not fit its character", WriteWord(224, 0x65, 1, "ANA"), {}, PROTOCOL_BAD_STATION, {},
         "Station Number Range Error. Station = 224, Need 0 ~ 223"},
        {"a block write is refused", WriteBlock(1, 0x65, Hex("01 02"), 1), {}, PROTOCOL_DRIVER_ERROR, {},
         "Block Write Array Type Input Error. Use Byte or String Array. \n(Input Array type = byte)"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Sabroe, TitleAndColumns) {
    KitPort port;
    port.AddMethod(Point("COP", 1, 65));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "SABROE Protocol 0178-400");
    EXPECT_EQ(driver.MinorVersion(), 9);
    RecordingDraw title;
    driver.DrawTitle(title);
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[4].text, "read Size(SABROE Protocol 0178-400)");
    // The row in the captions' columns and unit: the read size under its caption, not indented.
    VL_TEXT_METRICS metrics = RecordingDraw::DefaultMetrics();
    metrics.aveCharWidth = 5;  // the unit is the average width plus the leading: 7
    EXPECT_EQ(RowOffsetsFromCaptions(driver, 0, metrics), (std::vector<int32_t>{0, 0, 0, 0, 0}));
    EXPECT_EQ(ReadSizeCellEdges(driver, 0, metrics),
        std::make_pair((12 + 20 + 15 + 15) * 7, (12 + 20 + 15 + 15 + 50) * 7));
    sensors::test::ExpectHexWrittenStartCell(kPlugin, " 12h");
}

}  // namespace
