// Sunny Net RTU (pdrv046): the emulated stations and their tags from the side files, answers of
// shared tag values in one or more packets released by the master's follow-ups, the mirror into
// scan memory, the request checks, an option text that changes nothing, and tag names looked up
// as they stand.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "drivers/framework/testkit/kit.h"
#include "drivers/process/common/tests/project_base.h"
#include "platform/clock.h"
#include "platform/registry.h"

namespace {

using namespace vl::testkit;
using proc::testing::ProjectBase;

const char* kPlugin = "pdrv046";
const auto* const kProject = proc::testing::UseProjectBase("vl-sunny-rtu");

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Bytes Le16(unsigned v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
Bytes Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }
Bytes Fields(unsigned source, unsigned destination, uint8_t control, uint8_t counter, uint8_t command,
             const Bytes& data = {}) {
    return Le16(source) + Le16(destination) + Bytes{control, counter, command} + data;
}
uint16_t X25(const Bytes& bytes) {
    unsigned crc = 0xFFFF;
    for (uint8_t b : bytes) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
    }
    return static_cast<uint16_t>(~crc);
}
Bytes Hdlc(const Bytes& fields) {
    Bytes core = Bytes{0xFF, 0x03, 0x40, 0x41} + fields;
    core = core + Le16(X25(core));
    Bytes wire{0x7E};
    for (uint8_t b : core) {
        if (b == 0x7E || b == 0x7D || (b >= 0x11 && b <= 0x13)) wire = wire + Bytes{0x7D, static_cast<uint8_t>(b ^ 0x20)};
        else wire.push_back(b);
    }
    wire.push_back(0x7E);
    return wire;
}

constexpr uint32_t kAt2024 = 1704067200;  // the kit's clock: 2024-01-01 00:00:00
Bytes Get(unsigned master, unsigned station, uint8_t counter = 0) {
    return Hdlc(Fields(master, station, 0x80, counter, 0x0B, {0x0F, 0x09, 0x00}));
}
Bytes FirstPacket(unsigned station, unsigned master, uint8_t counter, const Bytes& values) {
    return Hdlc(Fields(station, master, 0x40, counter, 0x0B, Bytes{0x0F, 0x09, 0x00, 0x01, 0x00} + Le32(kAt2024) +
                                                                 Le32(0x01000000) + values));
}
Bytes NextPacket(unsigned station, unsigned master, uint8_t counter, const Bytes& values) {
    return Hdlc(Fields(station, master, 0x40, counter, 0x0B, Bytes{0, 0, 0} + values));
}

void WriteScan(const std::string& name, const std::string& text) { std::ofstream(ProjectBase::Scan() / name) << text; }
void SetTag(const std::string& bucketAndName, const std::string& value) {
    plat::Registry().SetString("Software\\Halvoren\\TagShare\\" + bucketAndName, "Value", value);
}

// Port 7: station 5 with tags of kinds 1, 2 and 3 (and two whose names hold '\\' and '/');
// station 9 (listed twice) with 60 long tags; station 12 with 191 word tags. Bucket of "PV1": 215.
class SunnyRtu : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        WriteScan("station_007.ini", "5\r\n\r\n9\r\n5\r\n9\r\n12\r\n");
        WriteScan("sun_007_000005.ini", "PV1,1\r\n IAC,2\r\nPAC,3\r\n,2\r\n..\\PV1,1\r\nA/B,1\r\n");
        std::string sixty, many;
        for (int i = 0; i < 60; ++i) sixty += "L" + std::to_string(i) + ",2\r\n";
        for (int i = 0; i < 191; ++i) many += "W" + std::to_string(i) + ",1\r\n";
        WriteScan("sun_007_000009.ini", sixty);
        WriteScan("sun_007_000012.ini", many);
        SetTag("215\\PV1", "123.7");
        ASSERT_TRUE(plat::Registry().Flush());
    }
};

uint8_t Bucket(const std::string& name) {
    unsigned s = 0;
    for (unsigned char c : name) s += c;
    return static_cast<uint8_t>(s);
}

TEST_F(SunnyRtu, AnswersTheStationsTagsAndMirrorsThem) {
    SetTag(std::to_string(Bucket("IAC")) + "\\IAC", "70000");
    SetTag(std::to_string(Bucket("PAC")) + "\\PAC", "1.5");
    SetTag(std::to_string(Bucket("..\\PV1")) + "\\..\\PV1", "99");
    SetTag(std::to_string(Bucket("A/B")) + "\\A/B", "77");
    ASSERT_TRUE(plat::Registry().Flush());
    ASSERT_EQ(Bucket("PV1"), 215);

    plat::ScopedFakeClock clock;
    KitPort port(7);
    const int m = port.AddMethod(Method().Station(1));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    ScriptExchanges(port, {{"", {ToHex(Get(1, 5))}}});
    ScriptExchanges(port, {{ToHex(FirstPacket(5, 1, 0, Bytes{0x7B, 0x00} + Le32(70000) + Bytes{0x00, 0x00, 0xC0, 0x3F} +
                                                    Bytes{99, 0} + Bytes{77, 0}))}});
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    EXPECT_TRUE(port.Device().Done());
    EXPECT_EQ(port.Word(0), 123);
    EXPECT_EQ(port.Dword(0), 123u);
    EXPECT_FLOAT_EQ(port.Float(0), 123.7f);
    EXPECT_EQ(port.Word(1), 4464);
    EXPECT_EQ(port.Dword(1), 70000u);
    EXPECT_FLOAT_EQ(port.Float(2), 1.5f);
    // Names holding '\\' or '/' are looked up as they stand, under their own bucket.
    EXPECT_EQ(port.Word(3), 99);
    EXPECT_EQ(port.Word(4), 77);
}

TEST_F(SunnyRtu, LongAnswersInPacketsReleasedByFollowUps) {
    plat::ScopedFakeClock clock;
    KitPort port(7);
    const int m = port.AddMethod(Method().Station(1));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    // Station 9: 47 long values, then 13 (missing values go as 0).
    ScriptExchanges(port, {{"", {ToHex(Get(1, 9))}}});
    ScriptExchanges(port, {{ToHex(FirstPacket(9, 1, 1, Bytes(47 * 4, 0))), {ToHex(Get(1, 9, 1))}}});
    ScriptExchanges(port, {{ToHex(NextPacket(9, 1, 0, Bytes(13 * 4, 0)))}});
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    EXPECT_TRUE(port.Device().Done());
    EXPECT_EQ(port.Dword(100 + 59), 0u);  // station 9 is second in the list: cells from 100

    // Station 12: 191 word values count as three packets, the last one without values.
    ScriptExchanges(port, {{"", {ToHex(Get(1, 12))}}});
    ScriptExchanges(port, {{ToHex(FirstPacket(12, 1, 2, Bytes(93 * 2, 0))), {ToHex(Get(1, 12, 2))}}});
    ScriptExchanges(port, {{ToHex(NextPacket(12, 1, 1, Bytes(98 * 2, 0))), {ToHex(Get(1, 12, 1))}}});
    ScriptExchanges(port, {{ToHex(NextPacket(12, 1, 0, {}))}});
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    EXPECT_TRUE(port.Device().Done());

    // A follow-up that does not come ends the answer; the next request starts over.
    ScriptExchanges(port, {{"", {ToHex(Get(1, 9))}}});
    ScriptExchanges(port, {{ToHex(FirstPacket(9, 1, 1, Bytes(47 * 4, 0)))}});
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_TIMEOUT);
    EXPECT_TRUE(port.Device().Done());
}

// A port without side files: every station is unlisted and gets the first-packet header alone.
TEST(SunnyRtuTable, RequestsAndTheirChecks) {
    Bytes bad = Get(1, 5);
    bad[bad.size() - 2] ^= 1;  // a CRC byte
    const Method any = Method().Station(1);
    const Case cases[] = {
        {.name = "an unlisted station, the request in pieces, a doubled opening flag",
         .call = any,
         .exchanges = {{"", {"7E " + ToHex(Get(1, 77)).substr(0, 20), ToHex(Get(1, 77)).substr(20)}},
                       {ToHex(FirstPacket(77, 1, 0, {}))}},
         .result = PROTOCOL_OK,
         .lineEnds = "RS"},
        {"a time synchronisation is not answered", any, {{"", {ToHex(Hdlc(Fields(1, 0, 0x80, 0, 0x0A, Le32(kAt2024))))}}},
         3, {}},
        {"a CRC error", any, {{"", {ToHex(bad)}}}, PROTOCOL_REPLY_REJECTED, {}},
        {"too short to hold its fields", any, {{"", {ToHex(Hdlc({0x01, 0x00}))}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Read Size is Too Short. Need Size >= 13, Read Size = 08"},
        {"no request: 3, which the host does not count", any, {}, 3, {}},
        {"1024 bytes without the closing flag", any, {{"", {"7E " + Repeat(0x01, 1023)}}}, PROTOCOL_SIZE_TOO_BIG, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The option text is read and changes nothing: a port that once named one master answers every
// master, and a follow-up of another source releases the next packet, answered to that source.
TEST_F(SunnyRtu, TheOptionTextChangesNothing) {
    plat::ScopedFakeClock clock;
    KitPort port(7);
    const int m = port.AddMethod(Method().Station(1));
    BindOptions options;
    options.optionText = "2";
    DriverUnderTest driver(kPlugin, port, options);
    ASSERT_TRUE(driver.Bound());
    ScriptExchanges(port, {{"", {ToHex(Get(1, 77))}}});
    ScriptExchanges(port, {{ToHex(FirstPacket(77, 1, 0, {}))}});
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    ScriptExchanges(port, {{"", {ToHex(Get(2, 9))}}});
    ScriptExchanges(port, {{ToHex(FirstPacket(9, 2, 1, Bytes(47 * 4, 0))), {ToHex(Get(1, 9, 1))}}});
    ScriptExchanges(port, {{ToHex(NextPacket(9, 1, 0, Bytes(13 * 4, 0)))}});
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    EXPECT_TRUE(port.Device().Done());
}

TEST(SunnyRtuTable, TitleVersionAndView) {
    KitPort port;
    port.AddMethod(Method().Station(1).Type("ANY").Start(0x1F, true).Buffer(7).Size(2));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "Sunny Net RTU");
    EXPECT_EQ(driver.MinorVersion(), 7);
    EXPECT_EQ(driver.WriteWord(1, 0x10, 5, "ANY"), PROTOCOL_OK);
    EXPECT_TRUE(port.Device().Writes().empty());
    RecordingDraw title, row;
    driver.DrawTitle(title);
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[4].text, "read Size(eRTU Client for KEMCO)");
    driver.DrawMethod(row, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[2].text, " 1Fh");
    EXPECT_EQ(row.Calls()[4].rect.left, (12 + 15 + 12 + 12 + 4) * 9);  // unit 9: the read size 4 units into its cell
}

}  // namespace
