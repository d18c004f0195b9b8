// ZMD405 DLMS reads through the real plug-in, the kit's scripted meter and name-list files in a
// project folder of the test's own.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"
#include "drivers/framework/testkit/stray_frames.h"
#include "drivers/process/common/tests/project_base.h"

namespace {

using namespace vl::testkit;
using proc::testing::ProjectBase;

const auto* const kProject = proc::testing::UseProjectBase("vl-zmd405");
const char* kPlugin = "pdrv054";

// CRC-16/X.25 bit by bit, apart from the driver's table.
uint16_t X25(const Bytes& b, size_t from, size_t to) {
    uint16_t crc = 0xFFFF;
    for (size_t i = from; i < to; ++i) {
        crc ^= b[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : crc >> 1;
    }
    return static_cast<uint16_t>(~crc);
}
void PutLowFirst(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

// 7E A0 length dest src control HCS information FCS 7E (no HCS without information).
std::string Hdlc(uint8_t dest, uint8_t src, uint8_t control, const std::string& info = "") {
    const Bytes i = Hex(info);
    Bytes f = {0x7E, 0xA0, static_cast<uint8_t>((i.empty() ? 7 : 9) + i.size()), dest, src, control};
    if (!i.empty()) {
        PutLowFirst(f, X25(f, 1, 6));
        f.insert(f.end(), i.begin(), i.end());
    }
    PutLowFirst(f, X25(f, 1, f.size()));
    f.push_back(0x7E);
    return ToHex(f);
}

const std::string kSnrmInfo = "81 80 14 05 02 07 D0 06 02 07 D0 07 04 00 00 00 01 08 04 00 00 00 01";
const std::string kAarqInfo =
    "E6 E6 00 60 20 80 02 07 80 A1 09 06 07 60 85 74 05 08 01 02 BE 0F 04 0D 01 00 00 00 06 5F 04 00 18 02 20 00 00";

// The exchange of station 1 with client address 21h: SNRM, AARQ, a ReadRequest of the names
// given, and the response's data (after the result count).
std::vector<Exchange> Exchange3(const std::string& names, const std::string& response, uint8_t client = 0x21) {
    return {{Hdlc(1, client, 0x93, kSnrmInfo), {Hdlc(client, 1, 0x73, "81 80 12")}},
            {Hdlc(1, client, 0x10, kAarqInfo), {Hdlc(client, 1, 0x30, "E6 E7 00 61 29")}},
            {Hdlc(1, client, 0x32, "E6 E6 00 05 " + names), {Hdlc(client, 1, 0x52, "E6 E7 00 0C " + response)}}};
}
std::string OneName(uint16_t name) {
    char t[16];
    std::snprintf(t, sizeof t, "01 02 %02X %02X", name >> 8, name & 0xFF);
    return t;
}

// Every numeric memory of consecutive cells from `first`.
std::vector<StoreExpect> AllNumbers(int32_t first, std::initializer_list<double> values) {
    std::vector<StoreExpect> out;
    for (double v : values) {
        const auto whole = static_cast<int64_t>(v);
        out.push_back({DATA_TYPE_WORD, first, static_cast<double>(static_cast<uint16_t>(whole)), {}});
        out.push_back({DATA_TYPE_DWORD, first, static_cast<double>(static_cast<uint32_t>(whole)), {}});
        out.push_back({DATA_TYPE_FLOAT, first, v, {}});
        out.push_back({DATA_TYPE_DOUBLE, first, v, {}});
        out.push_back({DATA_TYPE_INT64, first++, static_cast<double>(whole), {}});
    }
    return out;
}

Method Read(const char* type, int32_t start) { return Method().Station(1).Type(type).Start(start).Buffer(10); }

void WriteList(int index, const std::string& line) {
    char name[32];
    std::snprintf(name, sizeof name, "R_DATA%03d.ini", index);
    std::ofstream(ProjectBase::Scan() / name) << line << "\r\nFF\r\n";
}

class Zmd405 : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        WriteList(5, "0100, 0108,a10");
        std::string many;
        for (int i = 1; i <= 25; ++i) many += (i > 1 ? "," : "") + std::to_string(i);
        WriteList(6, many);
        WriteList(8, "");
    }
};

TEST_F(Zmd405, ReadsByTable) {
    std::string nineteen = "13";
    for (int i = 1; i <= 19; ++i) {
        char t[16];
        std::snprintf(t, sizeof t, " 02 00 %02X", i < 10 ? i : 0x10 + i - 10);
        nineteen += t;
    }
    const Case cases[] = {
        {.name = "one long-unsigned",
         .call = Read("", 0x0100),
         .exchanges = Exchange3(OneName(0x0100), "01 00 12 04 D2"),
         .result = PROTOCOL_OK,
         .stores = AllNumbers(10, {1234}),
         .lineEnds = "SRSRSR"},
        {"INI reads the name list of its index", Read("ini", 5),
         Exchange3("03 02 01 00 02 01 08 02 0A 10", "03 00 11 01 00 11 02 00 11 03"), PROTOCOL_OK,
         AllNumbers(10, {1, 2, 3})},
        {"a list keeps its first 19 names", Read("INI", 6), Exchange3(nineteen, "01 00 11 07"), PROTOCOL_OK,
         AllNumbers(10, {7})},
        {"INI past index 255 reads one name", Read("INI", 300), Exchange3(OneName(300), "01 00 11 07"), PROTOCOL_OK,
         AllNumbers(10, {7})},
        {"INI of an empty list reads one name", Read("INI", 8), Exchange3(OneName(8), "01 00 11 07"), PROTOCOL_OK,
         AllNumbers(10, {7})},
        {"INI of a missing file reads one name", Read("INI", 9), Exchange3(OneName(9), "01 00 11 07"), PROTOCOL_OK,
         AllNumbers(10, {7})},
        {"a structure of a long-unsigned and a date-time", Read("", 1),
         Exchange3(OneName(1), "01 00 02 02 12 00 05 19 07 E8 03 1F 04 17 3B 3A 63 FF C4 80"), PROTOCOL_OK,
         AllNumbers(10, {5, 2024, 3, 31, 4, 23, 59, 58, 99, 0xFFC4, 0x80})},
        {"double-long and double-long-unsigned as unsigned", Read("", 1),
         Exchange3(OneName(1), "02 00 05 FF FF FF FE 00 06 00 01 00 00"), PROTOCOL_OK,
         AllNumbers(10, {4294967294.0, 65536})},
        {"integer, enum, long", Read("", 1), Exchange3(OneName(1), "03 00 0F FF 00 16 02 00 10 80 00"), PROTOCOL_OK,
         AllNumbers(10, {255, 2, 0x8000})},
        {"long64 signed", Read("", 1), Exchange3(OneName(1), "01 00 14 FF FF FF FF FF FF FF FE"), PROTOCOL_OK,
         AllNumbers(10, {-2})},
        {"float32 and float64", Read("", 1),
         Exchange3(OneName(1), "02 00 17 3F C0 00 00 00 18 40 09 00 00 00 00 00 00"), PROTOCOL_OK,
         AllNumbers(10, {1.5, 3.125})},
        {"date and time", Read("", 1), Exchange3(OneName(1), "02 00 1A 07 E8 0C 19 03 00 1B 0C 22 38 00"), PROTOCOL_OK,
         AllNumbers(10, {2024, 12, 25, 3, 12, 34, 56, 0})},
        {"an access error ends the storing", Read("", 1), Exchange3(OneName(1), "02 00 11 01 01 03"), PROTOCOL_OK,
         AllNumbers(10, {1})},
        {"an unknown tag ends the storing", Read("", 1), Exchange3(OneName(1), "02 00 09 02 00 11 01"), PROTOCOL_OK,
         {}},
        {"an item cut short by the frame end stores nothing of it", Read("", 1),
         Exchange3(OneName(1), "02 00 11 01 00 06 00 01"), PROTOCOL_OK, AllNumbers(10, {1})},
        {"a structure that fails in an element ends the decoding", Read("", 1),
         Exchange3(OneName(1), "02 00 02 02 11 01 09 00 11 02"), PROTOCOL_OK, AllNumbers(10, {1})},
        {"another service stores nothing", Read("", 1),
         {{Hdlc(1, 0x21, 0x93, kSnrmInfo), {Hdlc(0x21, 1, 0x73)}},
          {Hdlc(1, 0x21, 0x10, kAarqInfo), {Hdlc(0x21, 1, 0x30, "E6 E7 00 61 29")}},
          {Hdlc(1, 0x21, 0x32, "E6 E6 00 05 " + OneName(1)), {Hdlc(0x21, 1, 0x52, "E6 E7 00 0E 01 00 11 01")}}},
         PROTOCOL_OK, {}},
        {.name = "frames in pieces, a UA without information and noise before a flag",
         .call = Read("", 1),
         .exchanges = {{Hdlc(1, 0x21, 0x93, kSnrmInfo), {"00 7E A0", Hdlc(0x21, 1, 0x73).substr(6)}},
                       {Hdlc(1, 0x21, 0x10, kAarqInfo), {Hdlc(0x21, 1, 0x30, "E6 E7 00 61 29")}},
                       {Hdlc(1, 0x21, 0x32, "E6 E6 00 05 " + OneName(1)),
                        {Hdlc(0x21, 1, 0x52, "E6 E7 00 0C 01 00 11 09")}}},
         .stores = AllNumbers(10, {9}),
         .results = {2, 1}},  // each answer sends the next request within the call
        {"a frame of another station is dropped", Read("", 1),
         {{Hdlc(1, 0x21, 0x93, kSnrmInfo), {Hdlc(0x21, 2, 0x73), Hdlc(0x21, 1, 0x73)}},
          {Hdlc(1, 0x21, 0x10, kAarqInfo), {Hdlc(0x21, 1, 0x30, "E6 E7 00 61 29")}},
          {Hdlc(1, 0x21, 0x32, "E6 E6 00 05 " + OneName(1)), {Hdlc(0x21, 1, 0x52, "E6 E7 00 0C 01 00 11 09")}}},
         PROTOCOL_OK, AllNumbers(10, {9})},
        {"a frame of another station at 2.5 s starts the wait again: the answer at 4.5 s is taken", Read("", 1),
         {{Hdlc(1, 0x21, 0x93, kSnrmInfo), {After(2500, Hdlc(0x21, 2, 0x73)), After(4500, Hdlc(0x21, 1, 0x73))}},
          {Hdlc(1, 0x21, 0x10, kAarqInfo), {Hdlc(0x21, 1, 0x30, "E6 E7 00 61 29")}},
          {Hdlc(1, 0x21, 0x32, "E6 E6 00 05 " + OneName(1)), {Hdlc(0x21, 1, 0x52, "E6 E7 00 0C 01 00 11 09")}}},
         PROTOCOL_OK, AllNumbers(10, {9})},
        {.name = "frames of another station every 1.5 s: time-out after four time-outs",
         .call = Read("", 1),
         .exchanges = {{Hdlc(1, 0x21, 0x93, kSnrmInfo), FramesEvery(1500, 15000, Hdlc(0x21, 2, 0x73))}},
         .result = PROTOCOL_TIMEOUT,
         .unread = BytesOfFrames(Hdlc(0x21, 2, 0x73), 3)},
        {"option 16 is the client address", Read("", 1), Exchange3(OneName(1), "01 00 11 09", 0x10), PROTOCOL_OK,
         AllNumbers(10, {9}), "", "16"},
        {"option 300 is ignored", Read("", 1), Exchange3(OneName(1), "01 00 11 09"), PROTOCOL_OK, AllNumbers(10, {9}),
         "", "300"},
        {"a frame of seven bytes or less", Read("", 1), {{Hdlc(1, 0x21, 0x93, kSnrmInfo), {"7E A0 04 21 01 7E"}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Data Size Too Short. Recv Size = 6, Need Size >= 8"},
        {"a bad header check", Read("", 1),
         {{Hdlc(1, 0x21, 0x93, kSnrmInfo), {"7E A0 0A 21 01 73 00 00 81 FF FF 7E"}}}, PROTOCOL_REPLY_REJECTED, {}},
        {"a bad frame check", Read("", 1), {{Hdlc(1, 0x21, 0x93, kSnrmInfo), {"7E A0 07 21 01 73 00 00 7E"}}},
         PROTOCOL_REPLY_REJECTED, {}},
        {"silence", Read("", 1), {{Hdlc(1, 0x21, 0x93, kSnrmInfo)}}, PROTOCOL_TIMEOUT, {}},
        {"a full receive area", Read("", 1), {{Hdlc(1, 0x21, 0x93, kSnrmInfo), {"7E FF FF " + Repeat(0, 1021)}}},
         PROTOCOL_SIZE_TOO_BIG, {}},
        {"a short name past 16 bits is refused unsent", Read("", 70000),
         {{Hdlc(1, 0x21, 0x93, kSnrmInfo), {Hdlc(0x21, 1, 0x73)}},
          {Hdlc(1, 0x21, 0x10, kAarqInfo), {Hdlc(0x21, 1, 0x30, "E6 E7 00 61 29")}}},
         PROTOCOL_SIZE_TOO_BIG, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The meter is read only: bit and word writes are taken without sending anything.
TEST_F(Zmd405, WritesAreTakenUnsent) {
    const Case cases[] = {
        {.name = "bit", .call = WriteBit(1, 0, 1), .result = PROTOCOL_OK, .noErrorText = true},
        {.name = "word", .call = WriteWord(1, 5, 1.5, "X"), .result = PROTOCOL_OK, .noErrorText = true},
        {"block", WriteBlock(1, 0, {1, 2}, BLOCK_WRITE_BYTE), {}, PROTOCOL_DRIVER_ERROR, {},
         "This protocol is not supported BLOCK Write. (block_size=2, block_type=1(byte))"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST_F(Zmd405, Title) {
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "ZMD405 Meter(Landis+Gyr)");
    EXPECT_EQ(driver.MinorVersion(), 8);
}

}  // namespace
