// BACnet/IP reads through the real plug-in, bound by the real loader to a kit port.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "drivers/framework/testkit/kit.h"
#include "drivers/hvac/pdrv002_bacnet_ip/tests/bacnet_frames.h"
#include "drivers/sensors/common/tests/row_look.h"
#include "drivers/framework/testkit/stray_frames.h"
#include "platform/clock.h"

namespace {

namespace fs = std::filesystem;
using namespace vl::testkit;
using namespace bacnet_frames;

// The project folder: "\Drovanique\Project" exists below the base, so the probe picks it.
class ProjectBase : public ::testing::Environment {
public:
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "vl-bacnet-XXXXXX").string();
        base = mkdtemp(templ.data());
        setenv("VANTORELISK_BASE", base.c_str(), 1);
        fs::create_directories(Scan());
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(base, ec);
    }
    static fs::path Scan() { return fs::path(base) / "Drovanique" / "Project" / "SCAN"; }
    static std::string base;
};
std::string ProjectBase::base;
const auto* const kProjectBase = ::testing::AddGlobalTestEnvironment(new ProjectBase);

void WriteFile(const std::string& name, const std::string& text) {
    std::FILE* f = std::fopen((ProjectBase::Scan() / name).string().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

const char* kPlugin = "pdrv002";

// The first request of a port: invoke ID 1.
std::string Rpm(std::initializer_list<std::string> specs) { return Request("00 05 01 0E" + Join(specs)); }

TEST(BacnetIp, ReadsByTable) {
    WriteFile("READ_007.ini", "AI,1\r\nAV,1\r\nAI,1\r\n");
    WriteFile("READ_008.ini", "BINARY,4\nai,4\nXY,4\nAI\n");
    WriteFile("READ_009.ini", "AI,1\nAI,4194304\nAV,2\n");
    const std::string ai1 = Result(Object(0, 1), Value("44 41 20 00 00"));
    const Case cases[] = {
        {.name = "one analog input, the example frames",
         .call = Method().Station(0).Type("AI").Start(1).Size(1).Buffer(10).Data(DATA_TYPE_FLOAT),
         .exchanges = {{"81 0A 00 13 01 04 00 05 01 0E 0C 00 00 00 01 1E 09 55 1F",
                        {"81 0A 00 19 01 00 30 01 0E 0C 00 00 00 01 1E 29 55 4E 44 41 20 00 00 4F 1F"}}},
         .stores = Values(DATA_TYPE_FLOAT, 10, {10.0}),
         .results = {2, 1},
         .noErrorText = true,
         .lineEnds = "SR"},
        {"a range keeps its own objects", Method().Type("AO").Start(10).Size(4).Buffer(20).Data(DATA_TYPE_FLOAT),
         {{Rpm({Spec(Object(1, 10)), Spec(Object(1, 11)), Spec(Object(1, 12)), Spec(Object(1, 13))}),
           {Ack(1, Result(Object(1, 12), Value("44 41 20 00 00")) + Result(Object(1, 14), Value("21 05")))}}},
         PROTOCOL_OK, Values(DATA_TYPE_FLOAT, 22, {10.0})},
        {"read size 0 asks for no object", Method().Type("AI").Start(1).Size(0), {{Rpm({})}}, PROTOCOL_TIMEOUT, {}},
        {"ANALOG reads analog values", Method().Type("analog").Start(1).Size(1), {{Rpm({Spec(Object(2, 1))})}},
         PROTOCOL_TIMEOUT, {}},
        {"BINARY reads binary values", Method().Type("BINARY").Start(1).Size(1), {{Rpm({Spec(Object(5, 1))})}},
         PROTOCOL_TIMEOUT, {}},
        {"an unknown type reads binary inputs", Method().Type("XY").Start(1).Size(1), {{Rpm({Spec(Object(3, 1))})}},
         PROTOCOL_TIMEOUT, {}},
        {"a read list by its file", Method().Type("INI").Start(7).Buffer(10),
         {{Rpm({Spec(Object(0, 1)), Spec(Object(2, 1)), Spec(Object(0, 1))}),
           {Ack(1, ai1 + Result(Object(2, 1), Value("21 07")))}}},
         PROTOCOL_OK,
         Join3(WordDwordFloat(10, 10.0), WordDwordFloat(12, 10.0), WordDwordFloat(11, 7))},
        {"list lines: BINARY followed by a comma is a binary input; unknown types and lines without "
         "an instance take no entry",
         Method().Type("ini").Start(8).Buffer(0), {{Rpm({Spec(Object(3, 4)), Spec(Object(0, 4))})}}, PROTOCOL_TIMEOUT,
         {}},
        {"an instance past 22 bits keeps its entry's cell but is not asked for", Method().Type("INI").Start(9).Buffer(10),
         {{Rpm({Spec(Object(0, 1)), Spec(Object(2, 2))}), {Ack(1, Result(Object(2, 2), Value("21 07")))}}}, PROTOCOL_OK,
         WordDwordFloat(12, 7)},
        {"a list without a file reads binary inputs and stores nothing", Method().Type("INI").Start(6).Size(1),
         {{Rpm({Spec(Object(3, 6))}), {Ack(1, Result(Object(3, 6), Value("91 01")))}}}, PROTOCOL_OK, {}},
        {"a Date reads as 0, a NULL stores nothing", Method().Type("AV").Start(1).Size(2).Buffer(5),
         {{Rpm({Spec(Object(2, 1)), Spec(Object(2, 2))}),
           {Ack(1, Result(Object(2, 1), Value("A4 74 06 1B 01")) + Result(Object(2, 2), Value("00")))}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 5, {0})},
        {"an access error stores nothing", Method().Type("AI").Start(1).Size(1),
         {{Rpm({Spec(Object(0, 1))}), {Ack(1, Object(0, 1) + " 1E 29 55 5E 91 02 91 20 5F 1F")}}}, PROTOCOL_OK, {}},
        {"another invoke ID is discarded", Method().Type("AI").Start(1).Size(1).Buffer(3),
         {{Rpm({Spec(Object(0, 1))}), {Ack(9, ai1), Ack(1, ai1)}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 3, {10})},
        {"another invoke ID at 2.5 s restarts the wait: the reply at 4.5 s is stored",
         Method().Type("AI").Start(1).Size(1).Buffer(3),
         {{Rpm({Spec(Object(0, 1))}), {After(2500, Ack(9, ai1)), After(4500, Ack(1, ai1))}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 3, {10})},
        {.name = "other invoke IDs every 1.5 s: time-out after four time-outs",
         .call = Method().Type("AI").Start(1).Size(1),
         .exchanges = {{Rpm({Spec(Object(0, 1))}), FramesEvery(1500, 15000, Ack(9, ai1))}},
         .result = PROTOCOL_TIMEOUT,
         .unread = BytesOfFrames(Ack(9, ai1), 3)},
        {"a Reject of this request", Method().Type("AI").Start(1).Size(1), {{Rpm({Spec(Object(0, 1))}), {Reply("60 01 09")}}},
         PROTOCOL_REPLY_REJECTED, {},
         "PDU Type REJECT Message Received from Controller. \nReject Reason = Unrecognized Service. Code = 9"},
        {"an Abort of this request", Method().Type("AI").Start(1).Size(1), {{Rpm({Spec(Object(0, 1))}), {Reply("71 01 04")}}},
         PROTOCOL_REPLY_REJECTED, {},
         "PDU Type ABORT Message Received from Controller. \nAbort Reason = Segmentation Not Supported. Code = 4"},
        {"an Error of another request is discarded", Method().Type("AI").Start(1).Size(1),
         {{Rpm({Spec(Object(0, 1))}), {Reply("50 07 0E 91 02 91 20")}}}, PROTOCOL_TIMEOUT, {}},
        {"service data of one octet", Method().Type("AI").Start(1).Size(1), {{Rpm({Spec(Object(0, 1))}), {Ack(1, "0C")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Read Data Too Short. Read Data Area Size = 1."},
        {"a frame that is no unicast NPDU is discarded", Method().Type("AI").Start(1).Size(1),
         {{Rpm({Spec(Object(0, 1))}), {"81 0B 00 19 01 00 30 01 0E" + ai1}}}, PROTOCOL_TIMEOUT,
         {}},
        {"silence", Method().Type("AI").Start(1).Size(1), {{Rpm({Spec(Object(0, 1))})}}, PROTOCOL_TIMEOUT, {}},
        {"a reply in pieces", Method().Type("AI").Start(1).Size(1).Buffer(3),
         {{Rpm({Spec(Object(0, 1))}), {Ack(1, ai1).substr(0, 11), Ack(1, ai1).substr(11)}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 3, {10})},
        {"a length past the receive area", Method().Type("AI").Start(1).Size(1),
         {{Rpm({Spec(Object(0, 1))}), {"81 0A FF FF " + Repeat(0, 1532)}}}, PROTOCOL_SIZE_TOO_BIG, {}},
        {"168 objects do not fit one frame", Method().Type("AI").Start(0).Size(168), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Objects = 168, Limit = 167"},
        {"instances past 22 bits", Method().Type("AI").Start(4194303).Size(2), {}, PROTOCOL_BAD_ADDRESS, {},
         "Object Instance Error. First Instance = 4194303, Last Instance = 4194304, Limit = 4194303."},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// A reply of more than 1024 octets, as the 1476-octet APDUs the request invites allow.
TEST(BacnetIp, RepliesPastTheOldReceiveArea) {
    std::vector<std::string> specs;
    std::string results;
    std::vector<StoreExpect> stores;
    for (int i = 0; i < 90; ++i) {
        specs.push_back(Spec(Object(0, i)));
        results += Result(Object(0, i), Value("21 " + Byte(i)));
        stores.push_back({DATA_TYPE_WORD, 100 + i, double(i)});
    }
    std::string request = "00 05 01 0E";
    for (const std::string& s : specs) request += " " + s;
    const std::string reply = Ack(1, results);
    ASSERT_GT(Hex(reply).size(), 1024u);
    RunCase(kPlugin, {"90 objects", Method().Type("AI").Start(0).Size(90).Buffer(100), {{Request(request), {reply}}},
                      PROTOCOL_OK, stores});
}

TEST(BacnetIp, SegmentedAcknowledgements) {
    const std::string ai1 = Result(Object(0, 1), Value("44 41 20 00 00"));
    const std::string ai2 = Result(Object(0, 2), Value("21 07"));
    const std::string first = Reply("3C 01 00 02 0E " + ai1);
    const std::string last = Reply("38 01 01 02 0E " + ai2);
    const Method m = Method().Type("AI").Start(1).Size(2).Buffer(10);
    const std::string request = Rpm({Spec(Object(0, 1)), Spec(Object(0, 2))});
    const Case cases[] = {
        {"acknowledged segment by segment, decoded after the last", m,
         {{request, {first}}, {Request("40 01 00 02"), {last}}, {Request("40 01 01 02")}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 10, {10, 7})},
        // The device sends segment 0 again (its acknowledgement was lost): taken once.
        {"a repeated segment is not appended twice", m,
         {{request, {first}}, {Request("40 01 00 02"), {first}}, {Request("40 01 00 02"), {last}},
          {Request("40 01 01 02")}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 10, {10, 7})},
        // A window of two: the second segment, in with the first, goes with the cleared input and
        // comes again after the acknowledgement of the first.
        {"a window's segments in together", m,
         {{request, {first + " " + last}}, {Request("40 01 00 02"), {last}}, {Request("40 01 01 02")}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 10, {10, 7})},
        {"a segment out of order asks for the missing one", m,
         {{request, {first}}, {Request("40 01 00 02"), {Reply("3C 01 02 02 0E " + ai2)}}, {Request("40 01 00 02")}},
         PROTOCOL_TIMEOUT, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(BacnetIp, LogicalStationsRouteThroughTheirNetwork) {
    plat::ScopedFakeClock clock;
    KitPort port(5);
    WriteFile("LogicalStation_005.ini", "0,C0.A8.01.15.BA.C0\n5,C0.A8.01.14.BA.C0\n");
    port.AddMethod(Method().Station(2).Type("AI").Start(1).Size(1).Buffer(4));
    port.AddMethod(Method().Station(1).Type("AI").Start(1).Size(1).Buffer(5));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    const std::string ai1 = Result(Object(0, 1), Value("21 2A"));
    // Station 2: DNET 5, DLEN 6, the address, hop count FFh; the routed reply carries SNET/SADR.
    port.Device().Expect(Hex(Request("00 05 01 0E " + Spec(Object(0, 1)), "01 24 00 05 06 C0 A8 01 14 BA C0 FF")),
                         std::vector<Bytes>{Hex(Reply("30 01 0E " + ai1, "01 08 00 05 06 C0 A8 01 14 BA C0"))});
    EXPECT_EQ(driver.Read(0).back(), PROTOCOL_OK);
    EXPECT_EQ(port.Word(4), 42);
    // Station 1's line names network 0: local.
    port.Device().Expect(Hex(Request("00 05 02 0E " + Spec(Object(0, 1)))),
                         std::vector<Bytes>{Hex(Reply("30 02 0E " + ai1))});
    EXPECT_EQ(driver.Read(1).back(), PROTOCOL_OK);
    EXPECT_EQ(port.Word(5), 42);
}

TEST(BacnetIp, CaptionsAndListRows) {
    WriteFile("READ_016.ini", "AI,1\nMV,12\n");
    KitPort port;
    port.AddMethod(Method().Station(0, "0").Type("INI").Start(0x10, true).Buffer(3).Size(2));
    const int plain = port.AddMethod(Method().Station(1, "1").Type("AI").Start(7).Buffer(3).Size(1));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "BacNet IP Protocol");
    EXPECT_EQ(driver.MinorVersion(), 9);
    RecordingDraw title;
    driver.DrawTitle(title);
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[4].text, "read size(Bacnet IP Protocol)");
    RecordingDraw row;
    driver.DrawMethod(row, 0);
    std::vector<std::string> texts;
    for (const auto& c : row.Calls()) texts.push_back(c.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"0", "AI", "  1", "  3", "  2", "MV", " 12"}));
    // The read size cell starts 4 units right of its column and is 54 units wide, on a list's
    // first line and on a plain row alike; the other cells are the captions'.
    EXPECT_EQ(row.Calls()[4].rect.left, (15 + 15 + 12 + 14 + 4) * 9);
    EXPECT_EQ(row.Calls()[4].rect.right, (15 + 15 + 12 + 14 + 4 + 54) * 9);
    EXPECT_EQ(row.Calls()[4].format, VL_DT_LEFT);
    EXPECT_EQ(RowOffsetsFromCaptions(driver, plain), (std::vector<int32_t>{0, 0, 0, 0, 4 * 9}));
    RecordingDraw plainRow;
    driver.DrawMethod(plainRow, plain);
    ASSERT_EQ(plainRow.Calls().size(), 5u);
    EXPECT_EQ(plainRow.Calls()[4].rect.right, (15 + 15 + 12 + 14 + 4 + 54) * 9);
    sensors::test::ExpectHexWrittenStartCell(kPlugin, " 12h");  // a range request's row
}

}  // namespace
