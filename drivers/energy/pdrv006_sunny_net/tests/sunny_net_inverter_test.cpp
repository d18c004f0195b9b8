// Sunny Net inverters (pdrv006) through the real plug-in: both framings, packets joined before
// they are stored, channel tables from side files, the fixed layouts, set-data writes and the
// channel list saved by "READ_CH". The frames are built here with their own sums, CRC-16/X.25
// and stuffing, never with the driver's code.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "drivers/energy/common/hdlc_octets.h"
#include "drivers/framework/testkit/kit.h"
#include "platform/clock.h"

namespace fs = std::filesystem;

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv006";

// ---- The project folder with the channel tables ----------------------------------------------
// The plug-in finds its project folder once per process, so it is set up before any test binds.
fs::path Base() { return fs::temp_directory_path() / ("vl-sunny-" + std::to_string(getpid())); }
fs::path ScanFolder() { return Base() / "Drovanique" / "Project" / "SCAN"; }

void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ProjectFolder : public testing::Environment {
public:
    void SetUp() override {
        fs::create_directories(ScanFolder());
        WriteText(ScanFolder() / "CH_INFO001.ini", "W, D, F, S8, B\r\n");
        WriteText(ScanFolder() / "CH_INFO002.ini", "S,S0,S1,S123,X, ");
        WriteText(ScanFolder() / "CH_INFO003.ini", "\r\n");  // no token: the table stays empty
        setenv("VANTORELISK_BASE", Base().c_str(), 1);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(Base(), ec);
    }
};
const testing::Environment* const kProject = testing::AddGlobalTestEnvironment(new ProjectFolder);

// ---- Frames -------------------------------------------------------------------------------------
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Bytes Le16(unsigned v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
Bytes Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }
Bytes LeFloat(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return Le32(v);
}
Bytes Text(const char* s) { return Bytes(s, s + std::strlen(s)); }

// Source, destination, control, packet counter, command and data.
Bytes Fields(unsigned source, unsigned destination, uint8_t control, uint8_t counter, uint8_t command,
             const Bytes& data = {}) {
    return Le16(source) + Le16(destination) + Bytes{control, counter, command} + data;
}

std::string Plain(const Bytes& fields, bool preamble = false) {
    const uint8_t n = static_cast<uint8_t>(fields.size() - 7);
    unsigned sum = 0;
    for (uint8_t b : fields) sum += b;
    const Bytes frame = (preamble ? Bytes{0xAA, 0xAA} : Bytes{}) + Bytes{0x68, n, n, 0x68} + fields +
                        Le16(sum & 0xFFFF) + Bytes{0x16};
    return ToHex(frame);
}

uint16_t X25(const Bytes& bytes) {
    unsigned crc = 0xFFFF;
    for (uint8_t b : bytes) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
    }
    return static_cast<uint16_t>(~crc);
}

// The HDLC wire form; a field byte equal to `loose` goes as 7D and itself (a needless escape the
// receiver must take as the byte).
std::string Hdlc(const Bytes& fields, int loose = -1) {
    Bytes core = Bytes{0xFF, 0x03, 0x40, 0x41} + fields;
    core = core + Le16(X25(core));
    Bytes wire{0x7E};
    for (size_t i = 0; i < core.size(); ++i) {
        const uint8_t b = core[i];
        if (b == 0x7E || b == 0x7D || (b >= 0x11 && b <= 0x13)) {
            wire = wire + Bytes{0x7D, static_cast<uint8_t>(b ^ 0x20)};
        } else if (i >= 4 && b == loose) {
            wire = wire + Bytes{0x7D, b};
        } else {
            wire.push_back(b);
        }
    }
    wire.push_back(0x7E);
    return ToHex(wire);
}

constexpr uint32_t kAt2024 = 1704067200;  // the kit's clock: 2024-01-01 00:00:00
constexpr uint32_t kStamp = 1477658096;   // 2016-10-28 12:34:56
const Bytes kSpot = Bytes{0x0F, 0x09, 0x00};

std::string PlainSync(unsigned own) { return Plain(Fields(own, 0, 0x80, 0, 0x0A, Le32(kAt2024))); }
std::string PlainGet(unsigned own, unsigned station) { return Plain(Fields(own, station, 0x00, 0, 0x0B, kSpot)); }
std::string HdlcSync(unsigned own) { return Hdlc(Fields(own, 0, 0x90, 0, 0x0A, Le32(kAt2024))); }
std::string HdlcGet(unsigned own, unsigned station) { return Hdlc(Fields(own, station, 0x10, 0, 0x0B, kSpot)); }
std::string HdlcFollowUp(unsigned own, unsigned station, uint8_t counter) {
    return Hdlc(Fields(own, station, 0x10, counter, 0x0B));
}

// A reply of station to own address 0.
Bytes Answer(uint8_t counter, const Bytes& data, unsigned station = 7, uint8_t command = 0x0B) {
    return Fields(station, 0, 0x40, counter, command, data);
}

// The stores of cells from first, each as WORD, DWORD and FLOAT.
std::vector<StoreExpect> Cells(int32_t first, std::initializer_list<double> values) {
    std::vector<StoreExpect> out;
    for (double v : values) {
        for (const StoreExpect& s : WordDwordFloat(first++, v)) out.push_back(s);
    }
    return out;
}
std::vector<StoreExpect> operator+(std::vector<StoreExpect> a, const std::vector<StoreExpect>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
std::vector<StoreExpect> TimeStamp(int32_t a) { return Cells(a, {2016, 10, 28, 12, 34, 56}); }

// Layout 0: the record count, the time stamp, a double word, 15 words, 5 double words, 2 bytes.
// The words hold 7E7Dh and 1311h so that HDLC replies carry escaped bytes.
Bytes Layout0Data() {
    Bytes d = Le16(1) + Le32(kStamp) + Le32(123456);
    for (unsigned i = 1; i <= 15; ++i) d = d + Le16(i == 3 ? 0x7E7D : i == 4 ? 0x1311 : i == 5 ? 0x4141 : i);
    for (uint32_t i = 1; i <= 5; ++i) d = d + Le32(100000 + i);
    return d + Bytes{7, 8};
}
std::vector<StoreExpect> Layout0Stores(int32_t a) {
    return TimeStamp(a) + Cells(a + 6, {123456, 1, 2, 0x7E7D, 0x1311, 0x4141, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                                        100001, 100002, 100003, 100004, 100005, 7, 8});
}
Bytes Part(const Bytes& b, size_t from, size_t n) { return Bytes(b.begin() + from, b.begin() + from + n); }

Method Read(int station, int buffer, uint32_t table = 0) {
    Method m = Method().Station(station).Type("SPOT").Buffer(buffer);
    m.m.extraParam[0] = table;
    return m;
}

// One read method bound to the plug-in with an option text, under the kit's clock.
struct BoundRead {
    plat::ScopedFakeClock clock;
    KitPort port;
    int method;
    DriverUnderTest driver;
    BoundRead(const Method& m, const char* option)
        : method(port.AddMethod(m)), driver(kPlugin, port, BindOptions{.optionText = option}) {}
};

TEST(SunnyNet, ReadsByTable) {
    const Bytes layout0 = Layout0Data();
    const Bytes tableData = Le16(1) + Le32(kStamp) + Le32(99) + Le16(0x1234) + Le32(70000) + LeFloat(1.5f) +
                            Text("ABCDEFGH");
    const Bytes textData = Le16(1) + Le32(kStamp) + Le32(5) + Text("ABC") + Bytes{0, 0} + Text("HELLO WORL") +
                           Bytes{5, 6};
    const Case cases[] = {
        {.name = "plain, fixed layout 0, one packet",
         .call = Read(7, 10),
         .exchanges = {{PlainSync(0)}, {PlainGet(0, 7), {Plain(Answer(0, kSpot + layout0))}}},
         .result = PROTOCOL_OK,
         .stores = Layout0Stores(10),
         .results = {2, 1},
         .lineEnds = "SSR"},
        {"channel table 1: values stop where the data ends", Read(7, 0, 1),
         {{PlainSync(0)}, {PlainGet(0, 7), {Plain(Answer(0, kSpot + tableData))}}}, PROTOCOL_OK,
         TimeStamp(0) + Cells(6, {99, 0x1234, 70000, 1.5}) + std::vector{StoreExpect{DATA_TYPE_STRING, 10, 0,
                                                                                        "ABCDEFGH"}}},
        {"texts of one byte, twelve bytes with leading zeros skipped, bytes", Read(7, 0, 2),
         {{PlainSync(0)}, {PlainGet(0, 7), {Plain(Answer(0, kSpot + textData))}}}, PROTOCOL_OK,
         TimeStamp(0) + Cells(6, {5}) +
             std::vector{StoreExpect{DATA_TYPE_STRING, 7, 0, "A"}, StoreExpect{DATA_TYPE_STRING, 8, 0, "B"},
                         StoreExpect{DATA_TYPE_STRING, 9, 0, "C"},
                         StoreExpect{DATA_TYPE_STRING, 10, 0, "HELLO WORL"}} +
             Cells(11, {5, 6})},
        {"a table file without tokens reads by the fixed layout", Read(7, 10, 3),
         {{PlainSync(0)}, {PlainGet(0, 7), {Plain(Answer(0, kSpot + layout0))}}}, PROTOCOL_OK, Layout0Stores(10)},
        {"a missing table file reads by the fixed layout", Read(7, 10, 9),
         {{PlainSync(0)}, {PlainGet(0, 7), {Plain(Answer(0, kSpot + layout0))}}}, PROTOCOL_OK, Layout0Stores(10)},
        {"a layout field past the data is not stored, nor any after it", Read(7, 10),
         {{PlainSync(0)}, {PlainGet(0, 7), {Plain(Answer(0, kSpot + Part(layout0, 0, 15)))}}}, PROTOCOL_OK,
         TimeStamp(10) + Cells(16, {123456, 1, 2})},
        {"preamble AA AA before plain requests", Read(7, 10),
         {{Plain(Fields(0, 0, 0x80, 0, 0x0A, Le32(kAt2024)), true)},
          {Plain(Fields(0, 7, 0x00, 0, 0x0B, kSpot), true), {Plain(Answer(0, kSpot + layout0))}}},
         PROTOCOL_OK, Layout0Stores(10), "", "0,1"},
        {"bytes before 68h are dropped", Read(7, 10),
         {{PlainSync(0)}, {PlainGet(0, 7), {"00 55 " + Plain(Answer(0, kSpot + layout0))}}}, PROTOCOL_OK,
         Layout0Stores(10)},
        {"the sum of a reply is not checked", Read(7, 0),
         {{PlainSync(0)}, {PlainGet(0, 7), {"68 03 03 68 07 00 00 00 40 00 0B 0F 09 00 00 00 16"}}}, PROTOCOL_OK, {}},
        {"length byte 1 ends the reply, byte 2 sizes it", Read(7, 0),
         {{PlainSync(0)}, {PlainGet(0, 7), {"68 02 03 68 07 00 00 00 40 00 0B 0F 09 6A 00 16"}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Data Size Error. Need Size = 17, Received= 16"},
        {"another station", Read(7, 0),
         {{PlainSync(0)}, {PlainGet(0, 7), {Plain(Answer(0, kSpot, 8))}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Destination Station Error. Need Station = 7, Received Station = 8"},
        {"another master", Read(7, 0),
         {{PlainSync(0)}, {PlainGet(0, 7), {Plain(Fields(7, 3, 0x40, 0, 0x0B, kSpot))}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Source Station Error. Need Station = 0, Received Station = 3"},
        {"no response bit", Read(7, 0),
         {{PlainSync(0)}, {PlainGet(0, 7), {Plain(Fields(7, 0, 0x00, 0, 0x0B, kSpot))}}}, PROTOCOL_REPLY_REJECTED, {},
         "Control Bit Flag Status Error. Contorl Byte Value = 00h"},
        {"another command", Read(7, 0),
         {{PlainSync(0)}, {PlainGet(0, 7), {Plain(Answer(0, kSpot, 7, 0x0C))}}}, PROTOCOL_REPLY_REJECTED, {},
         "Packet Command Error. Need Command = 11, Received Command = 12"},
        {"another channel type", Read(7, 0),
         {{PlainSync(0)}, {PlainGet(0, 7), {Plain(Answer(0, Bytes{0x0E, 0x09, 0x00}))}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Channel Type No Error. Need Type No = 090Fh, Received Type No = 090Eh"},
        {"another channel index", Read(7, 0),
         {{PlainSync(0)}, {PlainGet(0, 7), {Plain(Answer(0, Bytes{0x0F, 0x09, 0x01}))}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Channel Index Error. Need Index = 00h, Received Index = 01h"},
        {"another end code", Read(7, 0),
         {{PlainSync(0)}, {PlainGet(0, 7), {Plain(Answer(0, kSpot)).substr(0, 3 * 16) + "17"}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received End Code Error. Need End Code = 16h, Received End Code = 17h"},
        {"a failure in a later packet stores nothing", Read(7, 0),
         {{PlainSync(0)},
          {PlainGet(0, 7), {Plain(Answer(1, kSpot + Part(layout0, 0, 20)))}},
          {Plain(Fields(0, 7, 0x00, 1, 0x0B)), {Plain(Answer(0, Bytes{0, 0, 0} + Part(layout0, 20, 42), 9))}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Destination Station Error. Need Station = 7, Received Station = 9"},
        {"silence", Read(7, 0), {{PlainSync(0)}, {PlainGet(0, 7)}}, PROTOCOL_TIMEOUT, {}},
        {"HDLC: closing and opening flag, the reply starts at the second", Read(7, 10),
         {{HdlcSync(0)}, {HdlcGet(0, 7), {"7E " + Hdlc(Answer(0, kSpot + layout0))}}}, PROTOCOL_OK,
         Layout0Stores(10), "", "0,0,1"},
        {"HDLC: a reply too short for its fields", Read(7, 0),
         {{HdlcSync(0)}, {HdlcGet(0, 7), {"7E 01 02 03 04 05 7E"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Data Size Error. Need Size = 16, Received= 5", "0,0,1"},
        {"HDLC: receive area full", Read(7, 0), {{HdlcSync(0)}, {HdlcGet(0, 7), {"7E " + Repeat(1, 1023)}}},
         PROTOCOL_SIZE_TOO_BIG, {}, "", "0,0,1"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(SunnyNet, HdlcCrcFailureNamesBothCodes) {
    // The frame of the table's "bad CRC" case: computed and received code in the text.
    const Bytes core = Hex("FF 03 40 41 07 00 00 00 40 00 0B 0F 09 00");
    char text[96];
    std::snprintf(text, sizeof text, "Received CRC Data Error. Need CRC = %02Xh, Received CRC = %02Xh", X25(core), 0);
    RunCase(kPlugin, {"bad CRC", Read(7, 0),
                      {{HdlcSync(0)}, {HdlcGet(0, 7), {"7E FF 03 40 41 07 00 00 00 40 00 0B 0F 09 00 00 00 7E"}}},
                      PROTOCOL_REPLY_REJECTED, {}, text, "0,0,1"});
}

TEST(SunnyNet, HdlcAnswerInThreePacketsIsStoredOnceJoined) {
    // Own address 5, preamble asked but not sent in HDLC, layout 0, 200 ms before each
    // follow-up, 50 ms after the time synchronisation. Follow-up replies carry their data from
    // byte 12; the escaped words and a needless escape of 41h arrive as sent.
    const Bytes d = Layout0Data();
    auto answer = [](uint8_t counter, const Bytes& data) { return Fields(7, 5, 0x40, counter, 0x0B, data); };
    const Case c{
        .name = "three packets",
        .call = Read(7, 10),
        .exchanges = {{Hdlc(Fields(5, 0, 0x90, 0, 0x0A, Le32(kAt2024)))},
                      {Hdlc(Fields(5, 7, 0x10, 0, 0x0B, kSpot)), {Hdlc(answer(2, kSpot + Part(d, 0, 10)))}},
                      {HdlcFollowUp(5, 7, 2), {Hdlc(answer(1, Bytes{0xEE} + Part(d, 10, 20)), 0x41)}},
                      {HdlcFollowUp(5, 7, 1), {Hdlc(answer(0, Bytes{0xEE} + Part(d, 30, 32)), 0x41)}}},
        .result = PROTOCOL_OK,
        .stores = Layout0Stores(10),
        .option = "5,1,1,0,200,0,50",
        .lineEnds = "SSRSRSR"};
    RunCase(kPlugin, c);
}

// The pauses, measured on the kit's clock: after the time synchronisation, and before a
// follow-up request.
TEST(SunnyNet, OptionsGiveThePauses) {
    struct Row {
        const char* option;
        uint32_t syncMs;
        uint32_t packetMs;
    } rows[] = {
        {"", 10, 0},          {"0,0,0,0,0,0,0", 10, 0},    {"0,0,0,0,0,0,5000", 10, 0},
        {"0,0,0,0,0,0,-1", 10, 0}, {"0,0,0,0,9000,0,50", 50, 5000}, {"0,0,0,0,-1,0,3000", 3000, 5000},
        {"0,0,0,0,200", 10, 200},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.option);
        BoundRead bound(Read(7, 0), row.option);
        ASSERT_TRUE(bound.driver.Bound());
        KitPort& port = bound.port;
        port.Device().Expect(Hex(PlainSync(0)));
        port.Device().Expect(Hex(PlainGet(0, 7)), std::vector<Bytes>{Hex(Plain(Answer(1, kSpot)))});
        port.Device().Expect(Hex(Plain(Fields(0, 7, 0x00, 1, 0x0B))),
                             std::vector<Bytes>{Hex(Plain(Answer(0, {0, 0, 0})))});
        uint32_t start = plat::TickCount();
        EXPECT_EQ(bound.driver.ReadStep(bound.method), PROTOCOL_PENDING);
        EXPECT_EQ(plat::TickCount() - start, row.syncMs);
        start = plat::TickCount();
        EXPECT_EQ(bound.driver.ReadStep(bound.method), PROTOCOL_OK);
        EXPECT_EQ(plat::TickCount() - start, row.packetMs);
        EXPECT_TRUE(port.Device().Done());
    }
}

TEST(SunnyNet, TimeSyncCarriesTheLocalClockAsSecondsSince1970) {
    struct Row {
        int year;
        const char* request;
    } rows[] = {
        {2016, "68 04 04 68 01 00 00 00 80 00 0A F0 45 13 58 2B 02 16"},
        {1969, "68 04 04 68 01 00 00 00 80 00 0A 00 00 00 00 8B 00 16"},  // before 1970: 0
    };
    for (const Row& row : rows) {
        BoundRead bound(Read(7, 0), "1");
        ASSERT_TRUE(bound.driver.Bound());
        plat::LocalTime t;
        t.year = row.year;
        t.month = 10;
        t.day = 28;
        t.hour = 12;
        t.minute = 34;
        t.second = 56;
        bound.clock->SetLocalTime(t);
        bound.port.Device().AcceptAnyRequest(true);
        EXPECT_EQ(bound.driver.ReadStep(bound.method), PROTOCOL_PENDING);
        ASSERT_FALSE(bound.port.Device().Writes().empty());
        EXPECT_EQ(ToHex(bound.port.Device().Writes()[0]), row.request) << row.year;
    }
}

// Layouts 1 and 2: the first value after the skipped bytes, a value inside, the last value, and
// nothing past it.
TEST(SunnyNet, FixedLayoutsOneAndTwo) {
    struct Row {
        const char* option;
        size_t dataEnd;
        int32_t lastCell;
        size_t firstAt;   // where the first value after the double word lies
        size_t floatAt;   // a float inside the layout and its cell
        int32_t floatCell;
    } rows[] = {
        {"0,0,0,1", 195, 67, 28, 38, 10},
        {"0,0,0,2", 242, 112, 8, 8, 7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.option);
        BoundRead bound(Read(7, 100), row.option);
        ASSERT_TRUE(bound.driver.Bound());
        KitPort& port = bound.port;
        Bytes data(row.dataEnd, 0);
        const Bytes stamp = Le32(kStamp);
        std::copy(stamp.begin(), stamp.end(), data.begin());
        data[row.firstAt] = 0x21;
        const Bytes f = LeFloat(2.5f);
        std::copy(f.begin(), f.end(), data.begin() + static_cast<long>(row.floatAt));
        data[row.dataEnd - 1] = 0x2A;  // the last field's last byte: a byte, or a word's high byte
        port.Device().Expect(Hex(PlainSync(0)));
        port.Device().Expect(Hex(PlainGet(0, 7)),
                             std::vector<Bytes>{Hex(Plain(Answer(0, kSpot + Bytes{1, 0} + data)))});
        EXPECT_EQ(bound.driver.Read(bound.method).back(), PROTOCOL_OK);
        EXPECT_EQ(port.Word(100), 2016);
        EXPECT_EQ(port.Word(105), 56);
        if (row.firstAt != row.floatAt) {
            EXPECT_EQ(port.Dword(107), 0x21u);
        }
        EXPECT_FLOAT_EQ(port.Float(100 + row.floatCell), 2.5f);
        EXPECT_TRUE(port.Written(DATA_TYPE_WORD, 100 + row.lastCell));
        EXPECT_NE(port.Word(100 + row.lastCell), 0);
        EXPECT_FALSE(port.Written(DATA_TYPE_WORD, 100 + row.lastCell + 1));
    }
}

TEST(SunnyNet, WritesByTable) {
    auto sync = PlainSync(0);
    auto setData = [](unsigned station, const Bytes& data) { return Plain(Fields(0, station, 0x00, 0, 0x0C, data)); };
    auto echo = [](const Bytes& data) { return Plain(Fields(7, 0, 0x40, 0, 0x0C, data)); };
    const Case cases[] = {
        {"aou: channel type 0201h, index 12, two value bytes", WriteWord(7, 0x12, 300, "aou"),
         {{sync}, {setData(7, Hex("01 02 0C 01 00 2C 01")), {echo(Hex("01 02 0C"))}}}, PROTOCOL_OK, {}},
        {"a bit write with no text: 0902h, width 2 sends one byte", WriteBit(7, 0x5, 1, "", 2),
         {{sync}, {setData(7, Hex("02 09 05 01 00 01")), {echo(Hex("02 09 05"))}}}, PROTOCOL_OK, {}},
        {"a word write with no text: 0901h", WriteWord(7, 0, 2, ""),
         {{sync}, {setData(7, Hex("01 09 00 01 00 02 00")), {echo(Hex("01 09 00"))}}}, PROTOCOL_OK, {}},
        {"17 is 0911h, width 1 sends four bytes, address 100h is index 100", WriteWord(7, 0x100, 70000, "17", 1),
         {{sync}, {setData(7, Hex("11 09 64 01 00 70 11 01 00")), {echo(Hex("11 09 64"))}}}, PROTOCOL_OK, {}},
        {"-1 in two bytes", WriteWord(7, 0x1, -1, "DOU"),
         {{sync}, {setData(7, Hex("02 02 01 01 00 FF FF")), {echo(Hex("02 02 01"))}}}, PROTOCOL_OK, {}},
        {"a value its field cannot carry is refused unsent", WriteWord(7, 0x1, 256, "", 2), {}, PROTOCOL_DRIVER_ERROR,
         {}, "Write Value Error. Value = 256 does not fit 1 byte(s)"},
        {"NaN is refused unsent, whatever the width", WriteWord(7, 0x1, std::nan(""), "DOU", 1), {},
         PROTOCOL_DRIVER_ERROR, {}, "Write Value Error. Value = nan does not fit 4 byte(s)"},
        {"an index with a digit A-F is refused unsent", WriteWord(7, 0x1F, 1, "AIN"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Channel Index Error. Address = 1Fh, Need 0 ~ 255 in decimal digits"},
        {"an index past 255 is refused unsent", WriteWord(7, 0x256, 1, "AIN"), {}, PROTOCOL_BAD_ADDRESS, {}},
        {"an address above FFFFh is read whole: 10012 names no channel, not channel 12", WriteWord(7, 0x10012, 1, "AIN"),
         {}, PROTOCOL_BAD_ADDRESS, {}, "Write Channel Index Error. Address = 10012h, Need 0 ~ 255 in decimal digits"},
        {"the echo of another channel", WriteWord(7, 0x12, 1, "aou"),
         {{sync}, {setData(7, Hex("01 02 0C 01 00 01 00")), {echo(Hex("01 02 0D"))}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Channel Index Error. Need Index = 0Ch, Received Index = 0Dh"},
        {"silence", WriteWord(7, 0x12, 1, "aou"), {{sync}, {setData(7, Hex("01 02 0C 01 00 01 00"))}},
         PROTOCOL_TIMEOUT, {}},
        {"a write to station 65543 is refused unsent, not set on inverter 7", WriteWord(65543, 0x12, 1, "aou"), {},
         PROTOCOL_BAD_STATION, {}, "Station Number Range Error. Station = 65543, Need 0 ~ 65535"},
        {"a channel list of station 65543 is refused unsent", WriteWord(65543, 0, 0, "READ_CH"), {},
         PROTOCOL_BAD_STATION, {}, "Station Number Range Error. Station = 65543, Need 0 ~ 65535"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// Only a read resets the packet counter: after a read that stopped waiting for its second packet,
// a channel list asks with the counter that read left, and an HDLC set-data reply is not held to
// its channel fields while the counter is not 0.
TEST(SunnyNet, CounterLeftByAStoppedReadCarriesIntoListAndWrite) {
    struct Row {
        const char* option;
        std::string sync, get, followUp, firstAnswer;
        Exchange after;
        int32_t result;
    } rows[] = {
        {"", PlainSync(0), PlainGet(0, 7), Plain(Fields(0, 7, 0x00, 2, 0x0B)), Plain(Answer(2, kSpot)),
         {Plain(Fields(0, 7, 0x10, 2, 0x09)), {Plain(Fields(7, 0, 0x40, 0, 0x09))}}, PROTOCOL_OK},
        {"0,0,1", HdlcSync(0), HdlcGet(0, 7), HdlcFollowUp(0, 7, 2), Hdlc(Answer(2, kSpot)),
         {Hdlc(Fields(0, 7, 0x00, 0, 0x0C, Hex("01 02 0C 01 00 01 00"))), {Hdlc(Answer(0, Hex("01 02 0D"), 7, 0x0C))}},
         PROTOCOL_OK},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.option);
        BoundRead bound(Read(7, 0), row.option);
        ASSERT_TRUE(bound.driver.Bound());
        KitPort& port = bound.port;
        port.Device().Expect(Hex(row.sync));
        port.Device().Expect(Hex(row.get), std::vector<Bytes>{Hex(row.firstAnswer)});
        port.Device().Expect(Hex(row.followUp));
        EXPECT_EQ(bound.driver.Read(bound.method).back(), PROTOCOL_TIMEOUT);
        port.Device().Expect(Hex(row.sync));
        port.Device().Expect(Hex(row.after.request), std::vector<Bytes>{Hex(row.after.reply[0].hex)});
        const bool list = row.option[0] == '\0';
        EXPECT_EQ(list ? bound.driver.WriteWord(7, 0, 0, "READ_CH") : bound.driver.WriteWord(7, 0x12, 1, "aou"),
                  row.result);
        EXPECT_TRUE(port.Device().Done());
    }
}

// A channel list in two packets: the records of class 9 give the formats saved as tokens.
Bytes Record(uint8_t kind, uint8_t channelClass, uint16_t format, size_t length, uint16_t textLength = 0) {
    Bytes r(length, 0);
    r[1] = kind;
    r[2] = channelClass;
    r[3] = static_cast<uint8_t>(format);
    r[4] = static_cast<uint8_t>(format >> 8);
    if (kind == 8) {
        r[23] = static_cast<uint8_t>(textLength);
        r[24] = static_cast<uint8_t>(textLength >> 8);
    }
    return r;
}

TEST(SunnyNet, ReadChannelListSavesItsFormats) {
    const Bytes first = Record(4, 9, 0x0104, 35) + Record(2, 0x19, 0x0201, 55);
    const Bytes second = Record(8, 9, 0x0800, 28, 3) + Record(1, 3, 0x0101, 39) + Record(4, 9, 0x0009, 35) +
                         Record(4, 9, 0x010C, 35);
    auto list = [&](unsigned station, const char* command) {
        return Case{command, WriteWord(static_cast<int32_t>(station), 0, 0, command),
                    {{PlainSync(0)},
                     {Plain(Fields(0, station, 0x10, 0, 0x09)), {Plain(Fields(station, 0, 0x40, 1, 0x09, first))}},
                     {Plain(Fields(0, station, 0x10, 1, 0x09)), {Plain(Fields(station, 0, 0x40, 0, 0x09, second))}}},
                    PROTOCOL_OK, {}};
    };
    fs::remove(ScanFolder() / "CH_SAVE007.ini");
    RunCase(kPlugin, list(7, "READ_CH"));
    EXPECT_EQ(ReadText(ScanFolder() / "CH_SAVE007.ini"), "F, W, W, S8, B, B, B, B, ");
    RunCase(kPlugin, list(0, "read_ch"));  // station 0: the whole exchange, no file
    EXPECT_FALSE(fs::exists(ScanFolder() / "CH_SAVE000.ini"));
}

TEST(SunnyNet, TitleVersionAndDrawing) {
    KitPort port;
    int m = port.AddMethod(Method().Station(7).Type("SPOT").Start(0x1F, true).Buffer(12).Size(3));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "Sunny Net");
    EXPECT_EQ(driver.MinorVersion(), 9);

    RecordingDraw title;  // a unit of 9
    driver.DrawTitle(title);
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[0].text, "Station,");
    EXPECT_EQ(title.Calls()[4].text, "read size(Sunny Net)");
    EXPECT_EQ(title.Calls()[4].rect.left, (15 + 15 + 12 + 14) * 9);

    RecordingDraw row;
    driver.DrawMethod(row, m);
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[2].text, " 1Fh");
    EXPECT_EQ(row.Calls()[3].rect.right, (15 + 15 + 12 + 14) * 9);
    EXPECT_EQ(row.Calls()[4].rect.left, (15 + 15 + 12 + 14 + 4) * 9);
}

// The stuffing refuses a frame its room cannot hold rather than cutting it.
TEST(HdlcOctets, StuffedFrameFitsItsRoomOrIsRefused) {
    const Bytes in = Hex("7E 7D 11 12 13 41");
    uint8_t out[16];
    EXPECT_EQ(energy::StuffHdlcFrame(in.data(), 6, out, 14), 13);
    EXPECT_EQ(ToHex(Bytes(out, out + 13)), "7E 7D 5E 7D 5D 7D 31 7D 32 7D 33 41 7E");
    EXPECT_EQ(energy::StuffHdlcFrame(in.data(), 6, out, 12), -1);
    uint8_t wire[] = {0x7E, 0x7D, 0x5E, 0x7D, 0x31, 0x7D, 0x41, 0x7D, 0x7E};
    EXPECT_EQ(energy::UnstuffHdlcFrame(wire, 9), 3);  // the escape before the closing flag is dropped
    EXPECT_EQ(ToHex(Bytes(wire, wire + 3)), "7E 11 41");
}

}  // namespace
