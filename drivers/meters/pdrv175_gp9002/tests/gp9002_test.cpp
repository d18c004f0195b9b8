// GP-9002 ACP controller reads and writes through the real plug-in, bound by the real loader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "drivers/framework/testkit/kit.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv175";

uint8_t SumXor55(const Bytes& b, size_t from, size_t to) {
    uint8_t s = 0;
    for (size_t i = from; i < to; ++i) s = static_cast<uint8_t>(s + b[i]);
    return s ^ 0x55;
}

// A frame of the command and its data (hexadecimal); lengthAdjust changes only the length field,
// badHeader and badBody spoil one check.
std::string G(uint8_t command, const std::string& data, int lengthAdjust = 0, bool badHeader = false,
              bool badBody = false) {
    Bytes d = Hex(data);
    const uint32_t n = static_cast<uint32_t>(d.size() + 1 + lengthAdjust);
    Bytes f = {0xFF, 0xFE, 0xFE, 0xFF, command, uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
    f.push_back(static_cast<uint8_t>(SumXor55(f, 0, 9) ^ (badHeader ? 1 : 0)));
    f.insert(f.end(), d.begin(), d.end());
    f.push_back(static_cast<uint8_t>(SumXor55(f, 10, f.size()) ^ (badBody ? 1 : 0)));
    std::string out;
    char hex[4];
    for (uint8_t b : f) {
        std::snprintf(hex, sizeof hex, "%02X ", b);
        out += hex;
    }
    out.pop_back();
    return out;
}

// The PEAK block: 1-byte, 1-byte, u32, 1-byte, u32, u32, u32, u32, u16, big-endian.
const std::string kPeak = "01 02 00 01 00 00 03 00 00 00 04 00 00 00 05 00 00 00 06 FF FF FF FF 01 02";

std::vector<StoreExpect> Five(int32_t cell, double v) {
    return {{DATA_TYPE_WORD, cell, static_cast<double>(static_cast<uint16_t>(static_cast<uint32_t>(v))), {}},
            {DATA_TYPE_DWORD, cell, v, {}},
            {DATA_TYPE_FLOAT, cell, v, {}},
            {DATA_TYPE_DOUBLE, cell, v, {}},
            {DATA_TYPE_INT64, cell, v, {}}};
}

std::vector<StoreExpect> Cells(int32_t cell, std::initializer_list<double> values) {
    std::vector<StoreExpect> out;
    for (double v : values) {
        auto one = Five(cell++, v);
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

const std::vector<StoreExpect> kPeakStores = Cells(10, {1, 2, 65536, 3, 4, 5, 6, 4294967295.0, 258});

TEST(Gp9002, ReadsByTable) {
    const Case cases[] = {
        {.name = "PEAK: nine values of their widths",
         .call = Method().Type("PEAK").Buffer(10),
         .exchanges = {{G(0x41, ""), {G(0x41, kPeak)}}},
         .result = PROTOCOL_OK,
         .stores = kPeakStores,
         .lineEnds = "SR"},
        {"any other keyword, an empty one too, reads PEAK", Method().Type("").Buffer(10),
         {{G(0x41, ""), {G(0x41, kPeak)}}}, PROTOCOL_OK, kPeakStores},
        {"perm and more characters: seven values, the eighth byte left", Method().Type("perm2").Buffer(0),
         {{G(0xE1, ""), {G(0xE1, "01 02 03 04 05 06 07 08")}}}, PROTOCOL_OK, Cells(0, {1, 2, 3, 4, 5, 6, 7})},
        {"noise and FF FF FE FE FF before the frame", Method().Type("PEAK").Buffer(10),
         {{G(0x41, ""), {"00 12 FF " + G(0x41, kPeak)}}}, PROTOCOL_OK, kPeakStores},
        {"a frame of another command is passed over", Method().Type("PEAK").Buffer(10),
         {{G(0x41, ""), {G(0x42, "00") + " " + G(0x41, kPeak)}}}, PROTOCOL_OK, kPeakStores},
        {.name = "a reply in pieces",
         .call = Method().Type("PERM").Buffer(0),
         .exchanges = {{G(0xE1, ""), {G(0xE1, "01 02 03 04 05 06 07 08").substr(0, 20),
                                      G(0xE1, "01 02 03 04 05 06 07 08").substr(21)}}},
         .stores = Cells(0, {1, 2, 3, 4, 5, 6, 7}),
         .results = {2, 2, 1}},
        {"a length field of 0: ten bytes, too short", Method().Type("PEAK"), {{G(0x41, ""), {G(0x41, "", -1).substr(0, 29)}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Data Size Too Short. Needed Size >= 11, Received Size = 10"},
        {"a body check wrong", Method().Type("PEAK"), {{G(0x41, ""), {G(0x41, kPeak, 0, false, true)}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received body bcc error. Needed bcc = 40, Received bcc = 41"},
        {"a header check wrong", Method().Type("PEAK"), {{G(0x41, ""), {G(0x41, kPeak, 0, true)}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received header bcc error. Needed bcc = 00, Received bcc = 01"},
        {"a PEAK reply of another size", Method().Type("PEAK"), {{G(0x41, ""), {G(0x41, "01 02")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Data Size error. Needed Size = 36, Received Size = 13"},
        {"a PERM reply of another size", Method().Type("PERM"), {{G(0xE1, ""), {G(0xE1, "01 02")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Data Size error. Needed Size = 19, Received Size = 13"},
        {"silence", Method().Type("PEAK"), {{G(0x41, "")}}, PROTOCOL_TIMEOUT, {}},
        {"a length past the receive area", Method().Type("PEAK"),
         {{G(0x41, ""), {G(0x41, "", 2000).substr(0, 29) + " " + Repeat(0, 1014)}}}, PROTOCOL_SIZE_TOO_BIG, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Gp9002, WritesByTable) {
    const std::string peak7 = "01 02 00 01 00 00 03 00 00 00 04 00 00 00 05 00 00 00 06 00 01 E2 40 01 02";
    const std::string peak8 = "01 02 00 01 00 00 03 00 00 00 04 00 00 00 05 00 00 00 06 FF FF FF FF 00 01";
    const Case cases[] = {
        {"value 7: the block read, changed and sent back", WriteWord(1, 0x0007, 123456, "PEAK"),
         {{G(0x41, ""), {G(0x41, kPeak)}}, {G(0x42, peak7), {G(0x42, "00")}}}, PROTOCOL_OK, {}},
        {"a bit write sets value 8 to 1", WriteBit(1, 0x0008, 1, "peak"),
         {{G(0x41, ""), {G(0x41, kPeak)}}, {G(0x42, peak8), {G(0x42, "00")}}}, PROTOCOL_OK, {}},
        {"the answer to the write checked", WriteWord(1, 0x0008, 1, "PEAK"),
         {{G(0x41, ""), {G(0x41, kPeak)}}, {G(0x42, peak8), {G(0x42, "00", 0, false, true)}}},
         PROTOCOL_REPLY_REJECTED, {}},
        {"an answer of another command before the write's is passed over", WriteWord(1, 0x0008, 1, "PEAK"),
         {{G(0x41, ""), {G(0x41, kPeak)}}, {G(0x42, peak8), {G(0x41, kPeak), G(0x42, "00")}}}, PROTOCOL_OK, {}},
        // No preamble hunt for the write's answer: a byte before it shifts the length field.
        {"a byte before the write's answer: its length is not found", WriteWord(1, 0x0008, 1, "PEAK"),
         {{G(0x41, ""), {G(0x41, kPeak)}}, {G(0x42, peak8), {"00 " + G(0x42, "00")}}}, PROTOCOL_TIMEOUT, {}},
        {"a settings read that times out sends no write", WriteWord(1, 0x0008, 1, "PEAK"), {{G(0x41, "")}},
         PROTOCOL_TIMEOUT, {}},
        {"a settings block of another size sends no write", WriteWord(1, 0x0008, 1, "PEAK"),
         {{G(0x41, ""), {G(0x41, "01")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Data Size error. Needed Size = 36, Received Size = 12"},
        {"NaN is refused before the block is read", WriteWord(1, 0x0007, std::nan(""), "PEAK"), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = nan is not a finite number."},
        {"+inf is refused unsent", WriteWord(1, 0x0002, HUGE_VAL, "PEAK"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
        {"only PEAK is written", WriteWord(1, 0x0001, 1, "PERM"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Writing command input error. Write Command = PEAK."},
        {"there is no value 9", WriteWord(1, 0x0009, 1, "PEAK"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Writing address range error. Address = 0 ~ 8."},
        {"the whole address is read: 10005h is past the block, not value 5", WriteWord(1, 0x10005, 1, "PEAK"), {},
         PROTOCOL_DRIVER_ERROR, {}, "Writing address range error. Address = 0 ~ 8."},
        {"a tag with a letter names no value", WriteWord(1, 0x000A, 1, "PEAK"), {}, PROTOCOL_BAD_ADDRESS, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Gp9002, TitleVersionAndBlockWrite) {
    KitPort port;
    port.AddMethod(Method().Type("PEAK"));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "GP-9002 ACP Controller");
    EXPECT_EQ(driver.MinorVersion(), 9);
    const uint8_t block[2] = {1, 2};
    EXPECT_EQ(driver.WriteBlock(1, 0, block, 2, 4), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver.ErrorText(), "Block Write Array Type Input Error. Use Byte or String Array. \n(Input Array type = ushort)");
    RecordingDraw title;
    driver.DrawTitle(title);
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[1].text, "command,");
    EXPECT_EQ(title.Calls()[4].text, "read Size(GP-9002 ACP Controller)");
}

}  // namespace
