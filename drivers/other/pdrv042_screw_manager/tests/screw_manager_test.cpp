// Screw Manager BM series (pdrv042): the CR LF records of mode 0, the content-framed messages of
// mode 1 with their header, two further bytes and trailing digits, the field values, the saved
// WORD and FLOAT cells, and writes that send nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "drivers/cards/common/tests/cell_stores.h"
#include "drivers/cards/common/tests/list_look.h"
#include "drivers/framework/testkit/kit.h"
#include "drivers/other/common/tests/side_files.h"
#include "platform/clock.h"

namespace fs = std::filesystem;

namespace {

using namespace vl::testkit;
using namespace cards::test;

// Runs the driver against scripted line input and checks which cells it stores, the result of each
// read and the file of saved cells. Table cases go through RunFresh, which clears the scan folder
// first, so one case's saved values cannot reach the next. Two tests build the port and driver by
// hand instead, because they depend on what lasts longer than one read: a byte kept between two
// messages, and cells loaded from a file when the driver binds.
const char* kPlugin = "pdrv042";

const other::test::ScanFolder* const kProject = other::test::AddScanFolder("screw-manager", {"Drovanique", "Project"});
fs::path Scan() { return kProject->Scan(); }

void RunFresh(const Case& c) {
    other::test::EmptyScanFolder(Scan());
    RunCase(kPlugin, c);
}

Stores Ns(int32_t first, std::initializer_list<double> v) { return Numbers(first, v, kWithDouble); }
// Both ends are included: Zeros(20, 26) expects seven cells. Added to Ns it covers the cells a
// record has no value for, such as 6 to 10 after a six-field kind 0 record.
Stores Zeros(int32_t first, int32_t last) {
    Stores s;
    for (int32_t c = first; c <= last; ++c) s = s + Number(c, 0, kWithDouble);
    return s;
}
// Quotes mark literal characters in a chunk; what stands outside them is hex bytes.
std::string Q(const std::string& s) { return "'" + s + "'"; }

TEST(ScrewManager, LinesOfModeZero) {
    // The expected cells lie between 0 and 27 although the buffer address is 500, so a store
    // placed relative to that address would fail. In kinds 1 and 2 field i goes to cell 20 + i:
    // "5,,,,,6,7" fills 20, 25 and 26. In the early CR LF case the second field is "2", CR, LF,
    // "3" and still counts as 2, so 4 and 5 follow in cells 22 and 23.
    const Method any = Method().Buffer(500);
    const Case cases[] = {
        {"a kind 0 record ends in LF CR CR LF", any, {{"", {Q("12.5,3,OK,NG,7,8") + " 0A 0D 0D 0A"}}}, PROTOCOL_OK,
         Zeros(0, 10) + Ns(0, {12.5, 3, 1, 0, 7, 8})},
        {"a kind 1 record: seven fields, ON and UP count 1", any, {{"", {Q("1,2,ON,UP,OFF,DO,NG OFF,9") + " 0D 0A"}}},
         PROTOCOL_OK, Zeros(20, 26) + Ns(20, {1, 2, 1, 1, 0, 0, 0})},
        {"a kind 2 record: fields 0, 5 and 6, in pieces", any, {{"", {Q("5,,,,"), Q(",6,7") + " 0D 0A"}}}, PROTOCOL_OK,
         Ns(20, {5}) + Ns(25, {6, 7})},
        {"WORK ON", any, {{"", {Q("12 WORK ON") + " 0D 0A"}}}, PROTOCOL_OK, Ns(27, {1})},
        {"WORK OFF", any, {{"", {Q("12 WORK OFF") + " 0D 0A"}}}, PROTOCOL_OK, Ns(27, {0})},
        {"a power-on notice stores nothing", any, {{"", {Q("P.ON 12345") + " 0D 0A"}}}, PROTOCOL_OK},
        {"a CR LF before the ninth byte does not end a message", any, {{"", {Q("1,2") + " 0D 0A " + Q("3,4,5") + " 0D 0A"}}},
         PROTOCOL_OK, Zeros(20, 26) + Ns(20, {1, 2, 4, 5})},
        {"silence is not counted", any, {{""}}, PROTOCOL_NOT_COUNTED},
        {"receive area full", any, {{"", {Repeat('1', 1024)}}}, PROTOCOL_SIZE_TOO_BIG},
    };
    for (const Case& c : cases) RunFresh(c);
}

TEST(ScrewManager, MessagesOfModeOne) {
    const Method any = Method().Buffer(500);
    // Each message ends one received line, after its trailing digits.
    auto mode1 = [&](const char* name, std::string chunk, Stores stores, int unread = 0) {
        Case c{name, any, {{"", {std::move(chunk)}}}, PROTOCOL_OK, std::move(stores)};
        c.option = "1,100";
        // Zero means the whole chunk must be consumed, including a closing CR that is kept for the
        // next message.
        c.unread = unread;
        c.lineEnds = "R";
        RunFresh(c);
    };
    mode1("WORK OFF ends a message at once", "0D 0A " + Q("xxWORK OFF"), Ns(25, {0}));
    // The leading 41h lies before the line start and is passed over. After OK the two further
    // bytes are ",4", then 56 are the trailing digits and CR ends them; the whole 456 lands in
    // cell 24.
    mode1("ms and OK, two bytes, then digits up to a CR kept for the next",
          "41 0D 0A " + Q("T1,12.5ms,OK,456") + " 0D", Ns(20, {12.5, 1}) + Ns(23, {0, 456}));
    // Field 2, the 11, goes to cell 0, so 22 and 33 follow in cells 1 and 2, and NG OFF gives 0 in
    // cell 3.
    mode1("a P.ON record from its third field, ended by NG OFF", "0D 0A " + Q("P.ON,0,11,22,33,NG OFF"),
          Zeros(0, 7) + Ns(0, {11, 22, 33, 0}));
    mode1("kind 2: NG ON after ,W,,; digits end at another byte", Q(",W,,NG ON,,,123x"), Ns(23, {1}));
    // The comma after the two further bytes ends the digits; 7 and CR stay on the line.
    mode1("NG skips the field after it", "0D 0A " + Q("5ms,NG,9,OK,3,7") + " 0D", Ns(20, {5, 0}) + Ns(22, {1}) +
          Ns(23, {0, 3}), 2);
}

// The CR that ends a message's trailing digits is the first byte of the next message, so a next
// message that begins with its LF still has its line start.
TEST(ScrewManager, CarriedCrStartsTheNextMessage) {
    other::test::EmptyScanFolder(Scan());
    plat::ScopedFakeClock clock;
    KitPort port;
    const int m = port.AddMethod(Method().Buffer(500));
    // The second chunk opens with LF alone. Both reads must use the same driver, since only the CR
    // left from the first completes that line start.
    ScriptExchanges(port, {{"", {"0D 0A " + Q("T1,12.5ms,OK,456") + " 0D"}}, {"", {"0A " + Q("xxWORK OFF")}}});
    DriverUnderTest driver(kPlugin, port, BindOptions{.optionText = "1,100"});
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    EXPECT_EQ(port.Word(24), 456);
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    // An untouched cell also reads 0, so the written mark is what proves that WORK OFF was stored.
    EXPECT_TRUE(port.Written(DATA_TYPE_WORD, 25));
    EXPECT_EQ(port.Word(25), 0);
}

TEST(ScrewManager, SavedCells) {
    constexpr int kPort = 9;
    {
        // The cells are out of order, with a blank line between them and a last line that has no
        // FLOAT. Cell 41 is not restored, yet the lines after it still load.
        std::ofstream(Scan() / "saveWoldMem009.ini") << "41,5,2.0, \n40,5,2.0, \n\n3,7\n";
    }
    {
        KitPort port(kPort);
        DriverUnderTest driver(kPlugin, port);
        ASSERT_TRUE(driver.Bound());
        EXPECT_EQ(port.Word(40), 5);
        EXPECT_FLOAT_EQ(port.Float(40), 2.0f);
        // Restored values appear in the cells without counting as written.
        EXPECT_FALSE(port.Written(DATA_TYPE_WORD, 40));
        EXPECT_FALSE(port.Written(DATA_TYPE_FLOAT, 40));
        EXPECT_EQ(port.Word(41), 0);
        EXPECT_EQ(port.Word(3), 7);
        EXPECT_FLOAT_EQ(port.Float(3), 0.0f);
    }
    std::ifstream saved(Scan() / "saveWoldMem009.ini");
    std::string line;
    int lines = 0;
    std::string first, last;
    while (std::getline(saved, line)) {
        if (lines == 0) first = line;
        last = line;
        ++lines;
    }
    // One line for each cell from 0 to 41, whatever lines the loaded file had. Cell 41 is saved as
    // 0, not as the 5 it had there.
    EXPECT_EQ(lines, 42);
    EXPECT_EQ(first, "0,0,0.0000, ");
    EXPECT_EQ(last, "41,0,0.0000, ");
}

TEST(ScrewManager, WritesSendNothing) {
    const Case cases[] = {
        {"bit", WriteBit(1, 1, 1, "X"), {}, PROTOCOL_OK},
        {"word", WriteWord(1, 1, 5, ""), {}, PROTOCOL_OK},
        {"block", WriteBlock(1, 1, Hex("01 02 03 04"), 4), {}, PROTOCOL_DRIVER_ERROR, {},
         "Please input proper array type of array size for BLOCK Write. (block_size=4, block_type=4(ushort))"},
    };
    for (const Case& c : cases) RunFresh(c);
}

TEST(ScrewManager, PresentsItselfAndItsList) {
    ExpectListLook(kPlugin, {"Screw Manager BM Series", 9,
                             {"Equip. ID,", "Command,", "G/L-ID,", "Buf address,", "Read Size(Screw Manager BM Series)"},
                             51, 101, 55, 105});
}

}  // namespace
