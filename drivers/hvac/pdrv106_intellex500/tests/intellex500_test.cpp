// Intellex-500 fire monitoring (pdrv106) through the real plug-in: polls and reports heard
// without a request and acknowledged, the frame checks with their texts, the point cells, and the
// side file that keeps them across restarts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "drivers/cards/common/tests/scan_folder.h"
#include "drivers/framework/testkit/kit.h"
#include "drivers/sensors/common/tests/row_look.h"
#include "drivers/lighting/common/tests/store_lists.h"

namespace {

using namespace vl::testkit;
using namespace lighting::test;
using cards::test::ScanFolder;
using cards::test::WriteScanFile;

const char* kPlugin = "pdrv106";
const auto* const kScan = ::testing::AddGlobalTestEnvironment(new ScanFolder);

// STX, the text, its check character ((sum from STX on + 3) mod 16 + 30h), ETX.
std::string Report(const std::string& text, int checkOffset = 0) {
    unsigned sum = 0x02 + 3;
    for (unsigned char c : text) sum += c;
    char check[8];
    std::snprintf(check, sizeof check, " %02X 03", (sum + checkOffset) % 16 + 0x30);
    return "02 " + ToHex(Bytes(text.begin(), text.end())) + check;
}

const std::string kAck = "06";
Method Listen() { return Method().Station(0).Type("L").Buffer(0); }

Case Heard(const char* name, const std::string& frame, std::vector<StoreExpect> stores, int32_t result = 1,
           std::string text = "") {
    Case c{name, Listen(), {{"", {frame}}, {kAck}}, result, std::move(stores), std::move(text)};
    return c;
}

TEST(Intellex500, Frames) {
    std::vector<StoreExpect> cleared;
    for (int loop = 1; loop <= 10; ++loop) {
        for (int point = 1; point <= 99; ++point) cleared.push_back({DATA_TYPE_WORD, 100 * loop + point, 0, {}});
    }
    const Case cases[] = {
        Heard("poll: ACK, no cell", "02 50 4F 4C 03", {}),
        Heard("poll in lower case", "02 70 6F 6C 03", {}),
        Heard("loop 3 point 27 on", Report("01-03 27N"), W(327, {1})),
        Heard("loop 3 point 27 off", Report("01-03-27F"), W(327, {0})),
        Heard("loop 11 changes nothing", Report("01-11 27N"), {}),
        Heard("point 00 changes nothing", Report("01-03 00N"), {}),
        Heard("another letter changes nothing", Report("01-03 27X"), {}),
        Heard("panel e and E", Report("00-00 00e"), W(0, {1})),
        Heard("panel E", Report("00-00 00E"), W(0, {0})),
        Heard("panel R clears every point cell, not cell 0", Report("00-00 00R"), cleared),
        Heard("panel report with a field not 00 changes nothing", Report("00-01 00R"), {}),
        Heard("a short report is acknowledged and changes nothing", Report("01-03"), {}),
        Heard("bad check: acknowledged, nothing changes", Report("01-03 27N", 1), {}, PROTOCOL_REPLY_REJECTED,
              "Received BCC Data Error. Recv BCC = 3Eh, Need BCC = 3Dh"),
        {"unknown kind: no ACK", Listen(), {{"", {"02 41 42 43 44 03"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Unknown Command. Command = = ABC"},
        {"a stray byte before STX is dropped", Listen(), {{"", {"55 02 50 4F 4C 03"}}, {kAck}}, PROTOCOL_OK, {}},
        {"quiet window: not counted", Listen(), {}, PROTOCOL_NOT_COUNTED, {}},
        {"receive area full", Listen(), {{"", {"02 " + Repeat(0x30, 1023)}}}, PROTOCOL_SIZE_TOO_BIG, {}},
        {"writes are accepted and send nothing", WriteWord(1, 5, 1), {}, PROTOCOL_OK, {}},
        {"block writes", WriteBlock(1, 0, Hex("01 02"), 1), {}, PROTOCOL_DRIVER_ERROR, {},
         "Block Write Array Type Input Error. Use Byte or String Array. \n(Input Array type = byte)"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(Intellex500, PointStatesKeptAcrossRestarts) {
    const PortSizes sizes{.words = 1100};
    const auto file = ScanFolder::Path() / "Intellex_500SaveData_007.ini";
    std::filesystem::remove(file);
    {
        KitPort port(7, sizes);
        DriverUnderTest driver(kPlugin, port);
        ASSERT_TRUE(driver.Bound());
        EXPECT_TRUE(port.Stores().empty());  // no file: the cells keep what they hold
        port.Preload({DATA_TYPE_WORD, 0, 5, {}});
        port.Preload({DATA_TYPE_WORD, 101, 1, {}});
        port.Preload({DATA_TYPE_WORD, 1099, 7, {}});
    }
    const std::string saved = ReadFile(file);
    std::string loop1 = "1,", zeros;
    for (int i = 2; i <= 99; ++i) loop1 += i < 99 ? "0," : "0,\r\n";
    for (int i = 1; i <= 99; ++i) zeros += i < 99 ? "0," : "0,\r\n";
    std::string loop10 = zeros.substr(0, zeros.size() - 4) + "1,\r\n";
    std::string expected = "1,\r\n" + loop1;
    for (int i = 2; i <= 9; ++i) expected += zeros;
    EXPECT_EQ(saved, expected + loop10);

    {
        KitPort again(7, sizes);
        DriverUnderTest driver(kPlugin, again);
        ASSERT_TRUE(driver.Bound());
        EXPECT_EQ(again.Word(0), 1);
        EXPECT_EQ(again.Word(101), 1);
        EXPECT_EQ(again.Word(1099), 1);
        EXPECT_EQ(again.Stores().size(), 991u);
    }
    // A short file fills what it holds; any non-zero value becomes 1.
    WriteScanFile("Intellex_500SaveData_007.ini", "0\r\n3,0,-2\r\n");
    {
        KitPort third(7, sizes);
        DriverUnderTest driver(kPlugin, third);
        ASSERT_TRUE(driver.Bound());
        EXPECT_EQ(third.Stores().size(), 4u);
        EXPECT_EQ(third.Word(101), 1);
        EXPECT_EQ(third.Word(103), 1);
    }
}

TEST(Intellex500, TitleAndColumns) {
    KitPort port;
    port.AddMethod(Method().Station(1).Type("A").Start(3).Buffer(10).Size(2));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "Intellex-500 Fire Monitoring System");
    EXPECT_EQ(driver.MinorVersion(), 9);
    RecordingDraw title;
    driver.DrawTitle(title);
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[4].text, "read Size(Intellex-500 Fire Monitoring System)");
    // The row in the captions' columns: the read size under its caption, not indented.
    EXPECT_EQ(RowOffsetsFromCaptions(driver, 0), (std::vector<int32_t>{0, 0, 0, 0, 0}));
    EXPECT_EQ(ReadSizeCellEdges(driver, 0), std::make_pair((12 + 15 + 12 + 12) * 9, (12 + 15 + 12 + 12 + 60) * 9));
    sensors::test::ExpectHexWrittenStartCell(kPlugin, " 12h");
}

}  // namespace
