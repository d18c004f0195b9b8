// Samsung AHU system (pdrv052) through the real plug-in: the tracking handshake and its period,
// status reads of every kit field with and without the trailer block, frames of other
// conversations, CRC, and the six setting writes built from the kit's present settings.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "drivers/framework/testkit/kit.h"
#include "drivers/sensors/common/tests/row_look.h"
#include "drivers/framework/testkit/stray_frames.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv052";

uint16_t Xmodem(const Bytes& b) {
    uint16_t crc = 0;
    for (uint8_t byte : b) {
        crc ^= static_cast<uint16_t>(byte << 8);
        for (int i = 0; i < 8; ++i) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

// 32h, the body, its CRC-16/XMODEM, the length of everything from the body on, 34h.
std::string Frame(const std::string& body) {
    const Bytes b = Hex(body);
    const uint16_t crc = Xmodem(b);
    const size_t length = b.size() + 4;
    char tail[32];
    std::snprintf(tail, sizeof tail, " %02X %02X %02zX %02zX 34", crc >> 8, crc & 0xFF, length >> 8, length & 0xFF);
    return "32 " + ToHex(b) + tail;
}

std::string Tracking(const char* unit) { return Frame(std::string("F0 ") + unit + " B2 01 00 00 00 00 00 00 00"); }
std::string Status(const char* unit) { return Frame(std::string("F0 ") + unit + " B5 B2 FF FF FF FF FF 20 10"); }
std::string Answer(const char* unit, const char* status, const std::string& rest = "00") {
    return Frame(std::string(unit) + " F0 00 " + status + " " + rest);
}

// Kit 2: cells 40, 0, direction 0, amount 1, 1, mode 5, level 2, 1, 258 and 65536.
const std::string kKit2 = "02 5F 37 01 02 FA 76 80 01 00 00";
const std::string kTrailer = Repeat(0, 25);
std::string StatusReply(const char* unit, int kits, const std::string& records, const std::string& after) {
    char count[4];
    std::snprintf(count, sizeof count, "%02X", kits);
    return Answer(unit, "00", std::string(count) + " " + records + " " + after);
}

// One value of one cell in every numeric memory, WORD taking the low 16 bits.
std::vector<StoreExpect> Five(int32_t cell, uint32_t v) {
    return {{DATA_TYPE_WORD, cell, double(v & 0xFFFF), {}}, {DATA_TYPE_DWORD, cell, double(v), {}},
            {DATA_TYPE_FLOAT, cell, double(v), {}}, {DATA_TYPE_DOUBLE, cell, double(v), {}},
            {DATA_TYPE_INT64, cell, double(v), {}}};
}
std::vector<StoreExpect> Cells(int32_t first, std::initializer_list<uint32_t> values) {
    std::vector<StoreExpect> out;
    for (uint32_t v : values) {
        auto five = Five(first++, v);
        out.insert(out.end(), five.begin(), five.end());
    }
    return out;
}
std::vector<StoreExpect> operator+(std::vector<StoreExpect> a, const std::vector<StoreExpect>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
const std::vector<StoreExpect> kKit2Cells = Cells(30, {40, 0, 0, 1, 1, 5, 2, 1, 258, 65536});

Method Read(int station = 1) { return Method().Station(station).Type("ALL").Buffer(10); }

TEST(SamsungAhu, Reads) {
    const std::string tracked = Answer("D1", "00");
    const Case cases[] = {
        {.name = "tracking first, then the status of every kit",
         .call = Read(),
         .exchanges = {{Tracking("D1"), {tracked}}, {Status("D1"), {StatusReply("D1", 1, kKit2, kTrailer)}}},
         .stores = kKit2Cells,
         .results = {2, 1},
         .noErrorText = true},
        {"station 17 is unit D1h", Read(17),
         {{Tracking("D1"), {tracked}}, {Status("D1"), {StatusReply("D1", 1, kKit2, kTrailer)}}}, PROTOCOL_OK,
         kKit2Cells},
        {"a frame of another conversation is passed over", Read(),
         {{Tracking("D1"), {Answer("D2", "00") + " " + tracked}}, {Status("D1"), {StatusReply("D1", 0, "", "")}}},
         PROTOCOL_OK, {}},
        {"another conversation's frame at 2.5 s restarts the wait: the answer at 4.5 s", Read(),
         {{Tracking("D1"), {After(2500, Answer("D2", "00")), After(4500, tracked)}},
          {Status("D1"), {StatusReply("D1", 0, "", "")}}},
         PROTOCOL_OK, {}},
        {.name = "other conversations' frames every 1.5 s: time-out after four time-outs",
         .call = Read(),
         .exchanges = {{Tracking("D1"), FramesEvery(1500, 15000, Answer("D2", "00"))}},
         .result = PROTOCOL_TIMEOUT,
         .unread = BytesOfFrames(Answer("D2", "00"), 3)},
        {"tracking in progress", Read(), {{Tracking("D1"), {Answer("D1", "01")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Tracking Doing Status.(Code = 01h) Please wait a moment."},
        {"tracking error", Read(), {{Tracking("D1"), {Answer("D1", "02")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Tracking Error.(Code = 02h) Please check AHU system."},
        {"tracking unknown error", Read(), {{Tracking("D1"), {Answer("D1", "FF")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Tracking Unknown Error.(Code = 03h) Please check AHU system."},
        {"CRC", Read(), {{Tracking("D1"), {"32 D1 F0 00 00 00 00 00 00 09 34"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received CRC Error. Recv CRC = 0000h, Need CRC = 02FEh"},
        {"bytes before 32h are dropped; a reply in pieces", Read(),
         {{Tracking("D1"), {"00 34 " + tracked.substr(0, 12), tracked.substr(12)}},
          {Status("D1"), {StatusReply("D1", 1, kKit2, kTrailer)}}},
         PROTOCOL_OK, kKit2Cells},
        {"records followed only by the closing bytes: all but the last two", Read(),
         {{Tracking("D1"), {tracked}}, {Status("D1"), {StatusReply("D1", 3, kKit2 + " " + Repeat(0x37, 22), "")}}},
         PROTOCOL_OK, kKit2Cells},
        {"without a trailer: all but the last one", Read(),
         {{Tracking("D1"), {tracked}}, {Status("D1"), {StatusReply("D1", 2, kKit2 + " " + Repeat(0x37, 11), "")}}},
         PROTOCOL_OK, kKit2Cells, "", "0,120,1"},
        {"values in the trailer: cell 8 is 0, kit 0's cell 9 comes from C8h", Read(),
         {{Tracking("D1"), {tracked}},
          {Status("D1"), {StatusReply("D1", 2, kKit2 + " 00 37 37 00 00 00 00 00 00 00 00",
                                      Repeat(0, 20) + " C8 12 34 02 00 07 00 00 00 00 00")}}},
         PROTOCOL_OK,
         Cells(30, {40, 0, 0, 1, 1, 5, 2, 1, 0}) + Cells(10, {0, 0, 4, 0, 0, 0, 0, 0, 0, 0}) + Cells(19, {0x1234}) +
             Cells(38, {7}),
         "", "1"},
        {"silence", Read(), {{Tracking("D1")}}, PROTOCOL_TIMEOUT, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// What one call cannot show: the tracked flag and its period over several reads.
TEST(SamsungAhu, TrackingPeriod) {
    plat::ScopedFakeClock clock;
    for (const char* option : {"", "0,0"}) {
        KitPort port;
        port.AddMethod(Read());
        DriverUnderTest driver(kPlugin, port, {.optionText = option});
        ASSERT_TRUE(driver.Bound());
        port.Device().Expect(Hex(Tracking("D1")), std::vector<Bytes>{Hex(Answer("D1", "00"))});
        port.Device().Expect(Hex(Status("D1")), std::vector<Bytes>{Hex(StatusReply("D1", 0, "", ""))});
        EXPECT_EQ(driver.Read(0).back(), PROTOCOL_OK);
        clock->Advance(1000);
        // A period of 0 repeats the handshake before every read; 120 seconds keep it.
        if (std::string(option) == "0,0") {
            port.Device().Expect(Hex(Tracking("D1")), std::vector<Bytes>{Hex(Answer("D1", "00"))});
        }
        port.Device().Expect(Hex(Status("D1")), std::vector<Bytes>{Hex(StatusReply("D1", 0, "", ""))});
        EXPECT_EQ(driver.Read(0).back(), PROTOCOL_OK) << option;
        EXPECT_TRUE(port.Device().Done()) << option;
        for (const std::string& f : port.Device().Faults()) ADD_FAILURE() << f;
        for (const std::string& f : port.Device().Leftovers()) ADD_FAILURE() << f;
    }
}

TEST(SamsungAhu, Writes) {
    const std::string tracked = Answer("D1", "00");
    const std::string status = StatusReply("D1", 1, kKit2, kTrailer);
    auto set = [](const std::string& bytes) { return Frame("F0 D1 B0 00 01 02 " + bytes); };
    const std::string done = Answer("D1", "00", "01");
    const Case cases[] = {
        {.name = "RUN: the kit's settings with bits 4-5 of the last byte set",
         .call = WriteWord(1, 2, 1, "RUN"),
         .exchanges = {{Tracking("D1"), {tracked}}, {Status("D1"), {status}}, {set("1F 00 48 05 F6"), {done}}},
         .result = PROTOCOL_OK,
         .noErrorText = true},
        {"RUN by a bit write in any case: the bit digit dropped", WriteBit(1, 0x23, 1, "run"),
         {{Tracking("D1"), {tracked}}, {Status("D1"), {status}}, {set("1F 00 48 05 F6"), {done}}}, PROTOCOL_OK, {}},
        {"RUN 257 is 1 (its low 8 bits)", WriteWord(1, 2, 257, "RUN"),
         {{Tracking("D1"), {tracked}}, {Status("D1"), {status}}, {set("1F 00 48 05 F6"), {done}}}, PROTOCOL_OK, {}},
        {"RUN 256 is 0", WriteWord(1, 2, 256, "RUN"),
         {{Tracking("D1"), {tracked}}, {Status("D1"), {status}}, {set("1F 00 48 05 C6"), {done}}}, PROTOCOL_OK, {}},
        {"TEMPERATURE begins with TEMP", WriteWord(1, 2, 20, "TEMPERATURE"),
         {{Tracking("D1"), {tracked}}, {Status("D1"), {status}}, {set("1F 00 54 05 C6"), {done}}}, PROTOCOL_OK, {}},
        {"DIR 2", WriteWord(1, 2, 2, "DIR"),
         {{Tracking("D1"), {tracked}}, {Status("D1"), {status}}, {set("1B 00 48 05 C6"), {done}}}, PROTOCOL_OK, {}},
        {"WIND 3", WriteWord(1, 2, 3, "WIND"),
         {{Tracking("D1"), {tracked}}, {Status("D1"), {status}}, {set("1F 00 A8 05 C6"), {done}}}, PROTOCOL_OK, {}},
        {"MODE 4", WriteWord(1, 2, 4, "MODE"),
         {{Tracking("D1"), {tracked}}, {Status("D1"), {status}}, {set("1F 00 48 04 C6"), {done}}}, PROTOCOL_OK, {}},
        {"LEVEL 1", WriteWord(1, 2, 1, "LEVEL"),
         {{Tracking("D1"), {tracked}}, {Status("D1"), {status}}, {set("1F 00 48 05 C5"), {done}}}, PROTOCOL_OK, {}},
        {"another conversation's frame at 2.5 s restarts the wait: the set answer at 4.5 s", WriteWord(1, 2, 1, "RUN"),
         {{Tracking("D1"), {tracked}}, {Status("D1"), {status}},
          {set("1F 00 48 05 F6"), {After(2500, Answer("D3", "00", "01")), After(4500, done)}}},
         PROTOCOL_OK, {}},
        {.name = "other conversations' frames every 1.5 s: time-out after four time-outs",
         .call = WriteWord(1, 2, 1, "RUN"),
         .exchanges = {{Tracking("D1"), FramesEvery(1500, 15000, Answer("D3", "00"))}},
         .result = PROTOCOL_TIMEOUT,
         .unread = BytesOfFrames(Answer("D3", "00"), 3)},
        {"a refused setting", WriteWord(1, 2, 1, "LEVEL"),
         {{Tracking("D1"), {tracked}}, {Status("D1"), {status}}, {set("1F 00 48 05 C5"), {Answer("D1", "00", "00")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Write Response Error. Response Value = 00h"},
        {"a kit the station does not report", WriteWord(1, 3, 1, "RUN"),
         {{Tracking("D1"), {tracked}}, {Status("D1"), {status}}}, PROTOCOL_REPLY_REJECTED, {}, "Write AHU Kit Does not Exist. Kit No = 3"},
        {"no set answer", WriteWord(1, 2, 1, "RUN"),
         {{Tracking("D1"), {tracked}}, {Status("D1"), {status}}, {set("1F 00 48 05 F6")}}, PROTOCOL_TIMEOUT, {}},
        {"DIR 4", WriteWord(1, 2, 4, "DIR"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Wind Direction Input Value Error. Value = 0 ~ 3"},
        {"TEMP 32", WriteWord(1, 2, 32, "TEMP"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Setting Temperature Input Value Error. Value = 0 ~ 31"},
        {"TEMP NaN is no setting, refused unsent", WriteWord(1, 2, std::nan(""), "TEMP"), {}, PROTOCOL_REPLY_REJECTED,
         {}, "Setting Temperature Input Value Error. Value = 0 ~ 31"},
        {"RUN minus infinity is no setting either", WriteWord(1, 2, -HUGE_VAL, "RUN"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Run/Stop Input Range Error. Run = 1, Stop = 0"},
        {"station 16", WriteWord(16, 2, 1, "RUN"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Station Input Error. Station = 0 ~ 15"},
        {"station 257 is not station 1", WriteWord(257, 2, 1, "RUN"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Station Input Error. Station = 0 ~ 15"},
        {"kit 64", WriteWord(1, 0x64, 1, "RUN"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write AHU Kit No(Address) Input Error. Kit No = 0 ~ 63"},
        {"kit 300 is not kit 44", WriteWord(1, 0x300, 1, "RUN"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write AHU Kit No(Address) Input Error. Kit No = 0 ~ 63"},
        {"the whole address is the kit: 10002h is neither kit 2 nor kit 18", WriteWord(1, 0x10002, 1, "RUN"), {},
         PROTOCOL_REPLY_REJECTED, {}, "Write AHU Kit No(Address) Input Error. Kit No = 0 ~ 63"},
        {"an address with a digit A-F", WriteWord(1, 0x1A, 1, "RUN"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 001A is not a decimal device number."},
        {"no command", WriteWord(1, 2, 1, "FAN"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Please Input Write Command(Extra1). Command = DIR, WIND, TEMP, MODE, RUN, LEVEL"},
        {"block writes", WriteBlock(1, 0, Hex("01"), 1), {}, PROTOCOL_DRIVER_ERROR, {},
         "Block Write Array Type Input Error. Use Byte or String Array. \n(Input Array type = byte)"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(SamsungAhu, TitleAndColumns) {
    KitPort port;
    port.AddMethod(Read());
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "Samsung AHU System");
    EXPECT_EQ(driver.MinorVersion(), 9);
    RecordingDraw title;
    driver.DrawTitle(title);
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[4].text, "read Size(Samsung AHU System)");
    // The row in the captions' columns: the read size under its caption, not indented.
    EXPECT_EQ(RowOffsetsFromCaptions(driver, 0), (std::vector<int32_t>{0, 0, 0, 0, 0}));
    EXPECT_EQ(ReadSizeCellEdges(driver, 0), std::make_pair((12 + 15 + 12 + 12) * 9, (12 + 15 + 12 + 12 + 50) * 9));
    sensors::test::ExpectHexWrittenStartCell(kPlugin, " 12h");
}

}  // namespace
