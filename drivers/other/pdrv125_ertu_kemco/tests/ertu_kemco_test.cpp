// eRTU client for KEMCO through the real plug-in: the master's requests answered from the tag
// file and the panel's tag tree, and the requests it must not answer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "drivers/framework/testkit/kit.h"
#include "drivers/other/common/tests/panel_tag_tree.h"
#include "drivers/other/common/tests/plugin_look.h"
#include "platform/clock.h"

namespace {

namespace fs = std::filesystem;
using namespace vl::testkit;

// Requests are fed to the plug-in as a master would send them, and its answer, stores and result
// code are compared with the expected ones. The tag file and the tag values are prepared once for
// the whole run, and the tests that need tags open the port number in that file's name. Frames are
// built from their bodies, with the check added by WithBcc, so the rows stay readable. The table
// gives each request a new port and driver, while the test after it keeps one driver over two
// requests to see what a rejection leaves behind.
const char* kPlugin = "pdrv125";
// Needs three digits: the driver looks for the number padded to three places, while the file below
// is named with the plain number. Port 7 would be written as tag_7.ini but looked for as
// tag_007.ini.
constexpr int kPort = 211;

// Station 0: four tags (w0 has no value); the empty line counts for no station; station 1: two
// tags; station 2: the third only.
const testing::Environment* const kPanel =
    testing::AddGlobalTestEnvironment(new other::test::PanelTagTree("ertu", [](const fs::path& scan) {
        // The blank before s1a must not become part of the name, because the value is set under
        // s1a. The two empty fields before s2c leave station 2 without tags for WINS and WACC.
        other::test::WriteFile(scan / ("tag_" + std::to_string(kPort) + ".ini"), "w0,a0,c0,d0\r\n\r\ns1w, s1a\r\n,,s2c\r\n");
        other::test::SetTag("s1a", "3000");
        other::test::SetTag("s1w", "-1");
        other::test::SetTag("s2c", "12abc");
    }));

// The bytes, then their XOR with 20h.
Bytes WithBcc(Bytes b) {
    // STX and ETX are already in the bytes and so count in the check. For 01WACC the bytes 02 30
    // 31 57 41 43 43 03 give 16h, and with 20h the check is 36h.
    uint8_t x = 0;
    for (uint8_t c : b) x ^= c;
    b.push_back(static_cast<uint8_t>(x ^ 0x20));
    return b;
}
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes Request(const std::string& body) {
    // Joining at run time keeps the escape apart from the body; written as one literal, the digits
    // of 01WACC would be read as part of the hexadecimal escape.
    Bytes b = Text("\x02" + body + "\x03");
    return WithBcc(b);
}
Bytes AnswerFrame(const std::string& body) { return WithBcc(Text("\x05" + body + "\x04")); }

// An empty errorText skips the comparison of the error text.
struct Row {
    const char* name;
    std::vector<Bytes> chunks;  // what the master sends
    Bytes answer;               // what the driver must send back (empty: nothing)
    int32_t result;
    std::vector<StoreExpect> stores;
    std::string errorText;
};

// Word and double word are given separately because a negative value differs in them: -1 is 65535
// in one and 4294967295 in the other.
std::vector<StoreExpect> WordDword(int32_t cell, double word, double dword) {
    return {{DATA_TYPE_WORD, cell, word}, {DATA_TYPE_DWORD, cell, dword}};
}

TEST(ErtuKemco, AnswersByTable) {
    const Bytes wacc = Request("01WACC");
    Bytes badBcc = wacc;
    // One flipped bit turns the check 36h into 37h and leaves the rest of the request intact.
    badBcc.back() ^= 0x01;
    // The expected cell is station x 5 + command index: WACC of station 1 is 1 x 5 + 1 = 6, CINS
    // of station 2 is 2 x 5 + 2 = 12. The letters xyz after CINS are covered by the check but
    // otherwise ignored. Station FF is 255, the last entry of the driver's table, which the tag
    // file never reaches.
    const Row rows[] = {
        {"WACC of station 1: its second tag", {Request("01WACC")}, AnswerFrame("0100000bb8"), PROTOCOL_OK,
         WordDword(6, 3000, 3000)},
        {"negative values in two's complement", {Request("01WINS")}, AnswerFrame("01ffffffff"), PROTOCOL_OK,
         WordDword(5, 65535, 4294967295.0)},
        {"lower-case station letters count 0; a tag without a value answers 0", {Request("0aWINS")},
         AnswerFrame("0000000000"), PROTOCOL_OK, WordDword(0, 0, 0)},
        {"a value's leading integer", {Request("02CINSxyz")}, AnswerFrame("020000000c"), PROTOCOL_OK,
         WordDword(12, 12, 12)},
        {"bytes before STX dropped, request in pieces", {Text("AB"), Bytes(wacc.begin(), wacc.begin() + 4), Bytes(wacc.begin() + 4, wacc.end())},
         AnswerFrame("0100000bb8"), PROTOCOL_OK, WordDword(6, 3000, 3000)},
        {"wrong check", {badBcc}, {}, PROTOCOL_REPLY_REJECTED, {},
         "Received BCC Code Error. Need BCC = " + [&] {
             // Taken from the intact frame, because the first check in the message is the one the
             // driver computes.
             char b[8];
             std::snprintf(b, sizeof b, "%02Xh", wacc.back());
             return std::string(b);
         }() + ", Read BCC = " + [&] {
             char b[8];
             std::snprintf(b, sizeof b, "%02Xh", badBcc.back());
             return std::string(b);
         }()},
        {"unknown command", {Request("01WXYZ")}, {}, PROTOCOL_REPLY_REJECTED, {},
         "Received Command Error. Need Command = WINS, WACC, CINS or CACC, Received Command = WXYZ"},
        {"a command with no tag for the station", {Request("01CINS")}, {}, PROTOCOL_REPLY_REJECTED, {},
         "Match Tag Not Exist. Please Input Correct Tag."},
        {"a station the tag file does not name", {Request("FFWINS")}, {}, PROTOCOL_REPLY_REJECTED, {},
         "Match Tag Not Exist. Please Input Correct Tag."},
        {"no request", {}, {}, PROTOCOL_NOT_COUNTED, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new clock, port and driver for each row, so no received bytes or driver state carry
        // over.
        plat::ScopedFakeClock clock;
        KitPort port(kPort);
        const int method = port.AddMethod(Method());
        DriverUnderTest driver(kPlugin, port);
        ASSERT_TRUE(driver.Bound());
        std::vector<Chunk> chunks;
        uint32_t at = 10;
        // The time is raised before it is used, so the pieces come at 20, 30 and 40.
        for (const Bytes& c : row.chunks) chunks.push_back({c, at += 10});
        // The expected request is empty because the driver speaks second: the bytes arrive without
        // anything being sent first.
        port.Device().Expect({}, chunks);
        if (!row.answer.empty()) port.Device().Expect(row.answer);
        const std::vector<int32_t> results = driver.Read(method);
        // Earlier codes may only say that the request is still pending; the last one is the
        // outcome.
        EXPECT_EQ(results.back(), row.result);
        ExpectStores(port, row.stores, row.name);
        if (!row.errorText.empty()) {
            EXPECT_EQ(driver.ErrorText(), row.errorText);
        }
        for (const std::string& fault : port.Device().Faults()) ADD_FAILURE() << fault;
        EXPECT_TRUE(port.Device().AllRequestsSent());
        // A rejected request must be taken from the device completely as well.
        EXPECT_EQ(port.Device().UnreadBytes(), 0u);
    }
}

TEST(ErtuKemco, AfterARejectedRequestTheNextIsJudgedOnItsOwn) {
    plat::ScopedFakeClock clock;
    KitPort port(kPort);
    const int method = port.AddMethod(Method());
    DriverUnderTest driver(kPlugin, port);
    Bytes bad = Request("01WACC");
    bad.back() ^= 0x40;
    port.Device().Expect({}, std::vector<Chunk>{{bad, 10}});
    EXPECT_EQ(driver.Read(method).back(), PROTOCOL_REPLY_REJECTED);
    // The driver empties its receive area after a rejection too. If the bad frame stayed there,
    // these bytes would be added behind it and judged together with it.
    port.Device().Expect({}, std::vector<Chunk>{{Request("01WACC"), 10}});
    port.Device().Expect(AnswerFrame("0100000bb8"));
    EXPECT_EQ(driver.Read(method).back(), PROTOCOL_OK);
    for (const std::string& fault : port.Device().Faults()) ADD_FAILURE() << fault;
    EXPECT_TRUE(port.Device().AllRequestsSent());
}

TEST(ErtuKemco, WritesDoNothing) {
    plat::ScopedFakeClock clock;
    KitPort port(kPort);
    DriverUnderTest driver(kPlugin, port);
    EXPECT_EQ(driver.Title(), "eRTU Client for KEMCO");
    EXPECT_EQ(driver.MinorVersion(), 7);
    // The write functions return OK without touching the port, so the result alone does not show
    // that nothing was sent; the empty list of writes does.
    EXPECT_EQ(driver.WriteWord(1, 2, 3.0, "WINS"), PROTOCOL_OK);
    EXPECT_EQ(driver.WriteBit(1, 2, 1, "WINS"), PROTOCOL_OK);
    EXPECT_TRUE(port.Device().Writes().empty());
}

// Columns of 12, 15, 12 and 12 units (9 on the kit's context); the read size 4 units after them.
TEST(ErtuKemco, PresentsItself) {
    const auto look = other::test::LookOf(kPlugin, Method().Station(1).Type("T").Start(0x1A, true).Buffer(10),
                                          "eRTU Client for KEMCO", 7);
    ASSERT_EQ(look.title.size(), 5u);
    EXPECT_EQ(look.title[4].text, "read Size(eRTU Client for KEMCO)");
    // The four columns add up to 12 + 15 + 12 + 12 = 51 units, which is pixel 459; the third one
    // starts after 12 + 15 = 27.
    EXPECT_EQ(look.title[4].rect.left, 51 * 9);
    ASSERT_EQ(look.row.size(), 5u);
    EXPECT_EQ(look.row[2].text, " 1Ah");
    EXPECT_EQ(look.row[2].rect.left, 27 * 9);
    EXPECT_EQ(look.row[4].rect.left, 55 * 9);
}

}  // namespace
