// DPTH-100T status reads through the real plug-in, bound by the real loader.
#include <gtest/gtest.h>

#include <string>

#include "drivers/energy/common/tests/passed_over.h"
#include "drivers/framework/testkit/kit.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv231";

// The two check bytes computed here, apart from the driver: the sums of the bytes at even and at
// odd positions of everything before them.
std::string WithEvenOdd(const std::string& hex) {
    Bytes b = Hex(hex);
    uint8_t even = 0, odd = 0;
    for (size_t i = 0; i < b.size(); ++i) (i % 2 ? odd : even) += b[i];
    b.push_back(even);
    b.push_back(odd);
    return ToHex(b);
}

std::string Request(int station) {
    char text[40];
    std::snprintf(text, sizeof text, "02 AA 00 01 %02X 00 00 03", station);
    return WithEvenOdd(text);
}

// An answer of the station: the 47 data bytes (positions 4 .. 50) given, then ETX and the checks.
std::string Answer(int station, const std::string& data, const char* etx = "03") {
    char head[20];
    std::snprintf(head, sizeof head, "02 55 00 %02X ", station);
    return WithEvenOdd(head + data + " " + etx);
}

// Data with every value field distinct: fourteen words 0100h, 0002h, ..., a dword, two dwords'
// worth of fields, the signed byte and six single bytes.
const std::string kData =
    "01 00 00 02 00 03 00 04 00 05 00 06 00 07 00 08 00 09 00 0A 00 0B 00 0C 00 0D FF FF "
    "00 00 30 39 "   // 12345 / 10
    "00 01 86 A0 "   // 100000
    "12 34 00 05 "   // two words
    "CE "            // -1
    "01 02 03 04 05 FE";

// The stores of kData from cell b; signedValue is what the byte at position 44 decodes to (-1
// for CEh), stored as the stores convert it (-1: WORD FFFFh, DWORD FFFFFFFFh, FLOAT -1).
std::vector<StoreExpect> DataStores(int b, double signedValue = -1) {
    std::vector<StoreExpect> out;
    auto add = [&](std::vector<StoreExpect> v) { out.insert(out.end(), v.begin(), v.end()); };
    const double words[14] = {25.6, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 1.1, 1.2, 1.3, 6553.5};
    for (int i = 0; i < 14; ++i) add(WordDwordFloat(b + i, words[i]));
    add(WordDwordFloat(b + 14, 1234.5));
    add(WordDwordFloat(b + 15, 100000));
    add(WordDwordFloat(b + 16, 0x1234));
    add(WordDwordFloat(b + 17, 5));
    add(WordDwordFloat(b + 18, signedValue));
    const double bytes[6] = {1, 2, 3, 4, 5, 254};
    for (int i = 0; i < 6; ++i) add(WordDwordFloat(b + 19 + i, bytes[i]));
    return out;
}

std::string WithSignedByte(const char* byte) {
    std::string d = kData;
    d.replace(d.find("CE"), 2, byte);
    return d;
}

// Byte i of a frame text, and the text with byte i replaced.
uint8_t ByteAt(const std::string& frame, size_t i) { return Hex(frame)[i]; }
std::string Spoil(const std::string& frame, size_t i, uint8_t with) {
    Bytes b = Hex(frame);
    b[i] = with;
    return ToHex(b);
}
std::string HexByte(unsigned v) {
    char t[4];
    std::snprintf(t, sizeof t, "%02X", v & 0xFF);
    return t;
}

TEST(Dpth100t, StatusReadsByTable) {
    const std::string good = Answer(1, kData);
    const Case cases[] = {
        {"the request of station 1 and its answer", Method().Station(1).Buffer(10),
         {{"02 AA 00 01 01 00 00 03 03 AE", {good}}}, PROTOCOL_OK, DataStores(10)},
        {.name = "answer in pieces",
         .call = Method().Station(1).Buffer(0),
         .exchanges = {{Request(1), {good.substr(0, 30), good.substr(30, 60), good.substr(90)}}},
         .stores = DataStores(0),
         .results = {2, 2, 2, 1},
         .noErrorText = true,
         .lineEnds = "SR"},
        {"station cut to 8 bits", Method().Station(0x102).Buffer(0), {{Request(2), {Answer(2, kData)}}}, PROTOCOL_OK,
         DataStores(0)},
        {"205 stays 205", Method().Station(1).Buffer(0), {{Request(1), {Answer(1, WithSignedByte("CD"))}}},
         PROTOCOL_OK, DataStores(0, 205)},
        {"FFh is -50 in FLOAT", Method().Station(1).Buffer(0), {{Request(1), {Answer(1, WithSignedByte("FF"))}}},
         PROTOCOL_OK, DataStores(0, -50)},
        {"02 02 55: the second 02 starts the answer", Method().Station(1).Buffer(0),
         {{Request(1), {"02 " + good}}}, PROTOCOL_OK, DataStores(0)},
        {"noise and a false start before the answer", Method().Station(1).Buffer(0),
         {{Request(1), {"FF 55 02 AA 00 " + good}}}, PROTOCOL_OK, DataStores(0)},
        {"another station's answer is passed over", Method().Station(1).Buffer(0),
         {{Request(1), {Answer(2, kData), good}}}, PROTOCOL_OK, DataStores(0)},
        {"only other stations answer: time-out", Method().Station(1).Buffer(0),
         {{Request(1), {Answer(2, kData), After(1500, Answer(3, kData)), After(2500, Answer(2, kData))}}},
         PROTOCOL_TIMEOUT, {}},
        {"silence", Method().Station(1).Buffer(0), {{Request(1)}}, PROTOCOL_TIMEOUT, {}},
        {"short answer: time-out", Method().Station(1).Buffer(0), {{Request(1), {good.substr(0, 99)}}},
         PROTOCOL_TIMEOUT, {}},
        // Another station's answer restarts the wait with a full time-out (3 s); such answers
        // every 1.5 s end the read at four time-outs (12 s).
        {"the answer at 4.5 s after another station's at 2.5 s", Method().Station(1).Buffer(0),
         {{Request(1), {After(2500, Answer(2, kData)), After(4500, good)}}}, PROTOCOL_OK, DataStores(0)},
        {.name = "other stations every 1.5 s: a time-out at 12 s",
         .call = Method().Station(1).Buffer(0),
         .exchanges = {{Request(1), energy::test::OtherFramesThen(Answer(2, kData), good)}},
         .result = PROTOCOL_TIMEOUT,
         .unread = 54},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Dpth100t, CheckBytesAreCheckedInOrder) {
    const std::string good = Answer(1, kData);
    const std::string even = HexByte(ByteAt(good, 52)), odd = HexByte(ByteAt(good, 53));
    const Case cases[] = {
        {"even check wrong", Method().Station(1), {{Request(1), {Spoil(good, 52, 0)}}}, PROTOCOL_REPLY_REJECTED,
         {}, "Received Even BCC Code Error. Recv BCC = 00h, Need BCC = " + even + "h"},
        {"odd check wrong", Method().Station(1), {{Request(1), {Spoil(good, 53, 0)}}}, PROTOCOL_REPLY_REJECTED,
         {}, "Received Odd BCC Code Error. Recv BCC = 00h, Need BCC = " + odd + "h"},
        {"a data byte at an odd position counts in the odd check", Method().Station(1),
         {{Request(1), {Spoil(good, 5, 0x07)}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Odd BCC Code Error. Recv BCC = " + odd + "h, Need BCC = " + HexByte(ByteAt(good, 53) + 7) + "h"},
        {"a wrong end code is named before the checks", Method().Station(1), {{Request(1), {Spoil(good, 51, 0)}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received End ETX Code Error. Recv Code = 00h, Need Code = 03h"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Dpth100t, WritesAreTakenWithoutTraffic) {
    const Case cases[] = {
        {"word", WriteWord(1, 0x10, 5, "X"), {}, PROTOCOL_OK, {}},
        {"bit", WriteBit(1, 0x10, 1), {}, PROTOCOL_OK, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Dpth100t, TitleVersionAndView) {
    KitPort port;
    port.AddMethod(Method().Station(1).Type("ST").Start(0x1F, true).Buffer(3).Size(25));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "DPTH-100T Inverter");
    EXPECT_EQ(driver.MinorVersion(), 7);
    EXPECT_EQ(driver.Table().writeBlock, nullptr);
    RecordingDraw title;
    driver.DrawTitle(title);
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[1].text, "read Command,");
    EXPECT_EQ(title.Calls()[4].text, "read Size(DPTH-100T Inverter)");
    // Cells counted in average character widths plus the leading: 10 + 2 = 12 here.
    VL_TEXT_METRICS metrics = RecordingDraw::DefaultMetrics();
    metrics.aveCharWidth = 10;
    RecordingDraw row(metrics);
    driver.DrawMethod(row, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[2].text, " 1Fh");
    EXPECT_EQ(row.Calls()[3].rect.left, (12 + 15 + 12) * 12);
    EXPECT_EQ(row.Calls()[4].rect.left, (12 + 15 + 12 + 12 + 4) * 12);
    EXPECT_EQ(row.Calls()[4].format, VL_DT_LEFT);
}

}  // namespace
