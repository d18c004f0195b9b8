// Adtronic electric bulletin board (pdrv087) through the real plug-in: the short commands and
// page frames as sent, the answer checks in their order, block writes of page text and
// attributes, and the page side files.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "drivers/cards/common/tests/scan_folder.h"
#include "drivers/framework/testkit/kit.h"
#include "drivers/lighting/common/tests/board_frames.h"

namespace {

using namespace vl::testkit;
using cards::test::ScanFolder;

// Plug-in name handed to RunCase and to DriverUnderTest, so each test here drives the same
// plug-in.
const char* kPlugin = "pdrv087";
// Registered during static initialisation, before the tests run, as a global environment must be;
// GoogleTest owns the object from then on, so it must not be deleted here.
const auto* const kScan = ::testing::AddGlobalTestEnvironment(new ScanFolder);

// Climbs four levels up from the SCAN folder and creates the "temp" folder there if it is missing.
// The plug-in names the same files as C:\temp\..., so a change of depth here would separate the
// files the tests write from those it reads.
std::filesystem::path Temp(const std::string& name) {
    const auto dir = ScanFolder::Path().parent_path().parent_path().parent_path().parent_path() / "temp";
    std::filesystem::create_directories(dir);
    return dir / name;
}
// Binary mode keeps the "\r\n" of a test text as given. The stream is a temporary, so the file is
// closed when the statement ends and is complete before the plug-in opens it.
void WriteTemp(const std::string& name, const std::string& text) {
    std::ofstream(Temp(name), std::ios::binary | std::ios::trunc) << text;
}
// Removes the text and attribute files of both pages. A name that is not there is no error for
// remove, so this may run before anything was written.
void ClearTemp() {
    for (const char* n : {"text_000.ini", "text2_000.ini", "att_000.ini", "att2_000.ini"}) {
        std::filesystem::remove(Temp(n));
    }
}

// STX, the total length, the command and payload, the byte sum, ETX.
std::string F(const std::string& body) {
    // Five bytes are added around the body: STX, two length bytes, the sum and ETX. For "35" the
    // length is 6 and the sum 02+00+06+35 = 3Dh, which gives 02 00 06 35 3D 03.
    Bytes b = Hex(body);
    const size_t length = b.size() + 5;
    b.insert(b.begin(), {0x02, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
    uint8_t sum = 0;
    // The sum starts at STX and takes in the length bytes, so it has to run after the insert and
    // before ETX is added; it wraps modulo 256.
    for (uint8_t c : b) sum = static_cast<uint8_t>(sum + c);
    b.push_back(sum);
    b.push_back(0x03);
    return ToHex(b);
}
// The good answer: 02 00 08 10 4F 4B B4 03, that is command 10h with the data "OK". The sum B4h is
// also the one the BCC case expects to see named as needed.
const std::string kOk = F("10 4F 4B");

// A page's text area is 256 bytes, filled up with zeros; Text("") is therefore an empty page.
// resize would also cut a longer string without notice, so expected texts must stay within 256
// bytes.
std::string Text(const std::string& t) {
    std::string padded = t;
    padded.resize(256, '\0');
    return ToHex(Bytes(padded.begin(), padded.end()));
}

// Clears the side files first, so that no case sees a page left by an earlier one. Cases that need
// side files call RunCase directly.
void RunFresh(const Case& c) {
    ClearTemp();
    RunCase(kPlugin, c);
}

// The short frames carry no address, which is why DELETE may use 0x1A here while SET refuses it
// further down. Keywords match in either case.
TEST(BulletinBoard, ShortCommandsAndAnswers) {
    // Each refused answer has one fault and is otherwise intact: F gives the NG and the 11h
    // answers a correct sum, and the hand-written one has the right command and data but 00h in
    // place of B4h. For FORM, 0x105 and 0x207 shrink to 05 and 07. In the full-area case the frame
    // announces FFFFh bytes and 1024 arrive.
    const Case cases[] = {
        {.name = "OFF: six bytes",
         .call = WriteBit(1, 0, 1, "OFF"),
         .exchanges = {{"02 00 06 35 3D 03", {kOk}}},
         .result = PROTOCOL_OK,
         .noErrorText = true,
         .lineEnds = "SR"},
        {"DELETE is DEL", WriteWord(1, 0x1A, 0, "delete"), {{F("31"), {kOk}}}, PROTOCOL_OK, {}},
        {"E_DEL", WriteWord(1, 0, 0, "E_DEL"), {{F("33"), {kOk}}}, PROTOCOL_OK, {}},
        {"ON", WriteWord(1, 0, 0, "on"), {{F("36"), {kOk}}}, PROTOCOL_OK, {}},
        {"FORM: value and Extra2 low bytes", WriteWord(1, 0, 0x105, "FORM", 0x207), {{F("34 05 07"), {kOk}}},
         PROTOCOL_OK, {}},
        {"BRIGHT", WriteWord(1, 0, 9, "BRIGHT"), {{F("37 09"), {kOk}}}, PROTOCOL_OK, {}},
        {"a value past 64 bits saturates before its low byte is taken", WriteWord(1, 0, 1e20, "BRIGHT"),
         {{F("37 FF"), {kOk}}}, PROTOCOL_OK, {}},
        {"a value that is no number has no byte: refused unsent", WriteWord(1, 0, std::nan(""), "BRIGHT"), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = nan is not a finite number."},
        {"nor has an infinity", WriteWord(1, 0, -HUGE_VAL, "FORM", 0x207), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = -inf is not a finite number."},
        {"ONX", WriteWord(1, 0, 0, "ONX"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Please Input Write Command(Extra1). \nCommand = DEL, E_DEL, FORM, OFF, ON, BRIGHT, SET, SET2, SET3, EVENT."},
        {"a stray byte before STX; an answer longer than seven bytes", WriteBit(1, 0, 1, "OFF"),
         {{F("35"), {"55 " + F("10 4F 4B 00")}}}, PROTOCOL_OK, {}},
        {"NG", WriteBit(1, 0, 1, "OFF"), {{F("35"), {F("10 4E 47")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received OK Data Error. Recv Data = NG(4Eh 47h), Need Data = OK"},
        {"command", WriteBit(1, 0, 1, "OFF"), {{F("35"), {F("11 4F 4B")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Command Error. Recv Command = 11h, Need Command = 10h"},
        {"sum", WriteBit(1, 0, 1, "OFF"), {{F("35"), {"02 00 08 10 4F 4B 00 03"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received BCC Error. Recv BCC = 00h, Need BCC = B4h"},
        {"no answer", WriteBit(1, 0, 1, "OFF"), {{F("35")}}, PROTOCOL_TIMEOUT, {}},
        {"receive area full", WriteBit(1, 0, 1, "OFF"), {{F("35"), {"02 FF FF " + Repeat(0, 1021)}}},
         PROTOCOL_SIZE_TOO_BIG, {}},
        {"reads do nothing", Method().Station(1), {}, PROTOCOL_NOT_COUNTED, {}},
    };
    for (const Case& c : cases) RunFresh(c);
}

// The cases share the side files written between them, so their order matters: the first needs
// none, the later ones need all four.
TEST(BulletinBoard, PagesFromSideFiles) {
    ClearTemp();
    // A SET body is 30h, the address, a page selector, 4 attribute bytes, 27 zeros, 256 bytes of
    // text and 256 of attributes: 546 bytes, so the length field is 551 = 0227h. The address
    // digits 12 are read as decimal, hence 0Ch. Missing files still give PROTOCOL_OK; only the
    // error text tells of them.
    RunCase(kPlugin, {"SET: address 12 carries 0Ch; no files: empty page, the missing file's text", WriteWord(1, 0x12, 0, "SET"),
                      {{F("30 0C 00 00 00 00 00 " + Repeat(0, 27) + " " + Text("") + " " + Repeat(0, 256)), {kOk}}},
                      PROTOCOL_OK, {}, "Read Text Data File does not Exist. \nFilename = C:\\temp\\att_000.ini."});
    // Only the first line may reach the page: the expected frames hold HELLO and no trace of
    // "next".
    WriteTemp("text_000.ini", "HELLO\r\nnext");
    // The first four numbers fill the attribute bytes ahead of the text, the remaining ones start
    // the 256-byte attribute area behind it.
    WriteTemp("att_000.ini", "1,2,3,4,7,8");
    WriteTemp("text2_000.ini", "P2");
    WriteTemp("att2_000.ini", "");
    // What 7 and 8 of the attribute file become: two bytes at the start of the area, the other 254
    // zero.
    const std::string attr1 = "07 08 " + Repeat(0, 254);
    RunCase(kPlugin, {"SET: page 1 from its files", WriteWord(1, 0x12, 0, "SET"),
                      {{F("30 0C 00 01 02 03 04 " + Repeat(0, 27) + " " + Text("HELLO") + " " + attr1), {kOk}}},
                      PROTOCOL_OK, {}});
    // EVENT has the page layout of SET under command 32h but no address byte, so the 0x12 of the
    // call shows nowhere in the frame.
    RunCase(kPlugin, {"EVENT", WriteWord(1, 0x12, 0, "EVENT"),
                      {{F("32 00 01 02 03 04 " + Repeat(0, 27) + " " + Text("HELLO") + " " + attr1), {kOk}}},
                      PROTOCOL_OK, {}});
    // Selector 01 sends both pages: four attribute bytes for each, 10 zeros, then text and
    // attribute area of page 1 and of page 2. The empty att2_000.ini leaves the second set at
    // zero, and the write still succeeds with the file named in the error text.
    RunCase(kPlugin, {"SET2: an empty attribute file keeps page 2 as it was", WriteWord(1, 0x12, 0, "SET2"),
                      {{F("30 0C 01 01 02 03 04 00 00 00 00 " + Repeat(0, 10) + " " + Text("HELLO") + " " + attr1 +
                          " " + Text("P2") + " " + Repeat(0, 256)),
                        {kOk}}},
                      PROTOCOL_OK, {}, "Read Text Data Empty. Please Input Text Data. \nFilename = C:\\temp\\att2_000.ini."});
    // Selector 02 has the same four 256-byte areas as SET2 but another head: 8 zeros, the
    // attribute bytes 01 to 04, and 8 zeros again, 20 bytes where SET2 has 18.
    RunCase(kPlugin, {"SET3", WriteWord(1, 0x12, 0, "SET3"),
                      {{F("30 0C 02 " + Repeat(0, 8) + " 01 02 03 04 " + Repeat(0, 8) + " " + Text("HELLO") + " " +
                          attr1 + " " + Text("P2") + " " + Repeat(0, 256)),
                        {kOk}}},
                      PROTOCOL_OK, {}});
    // The digits of 001A cannot be read as decimal, so the write ends before a frame is sent.
    RunCase(kPlugin, {"a page frame's address with a digit A-F", WriteWord(1, 0x1A, 0, "SET"), {}, PROTOCOL_BAD_ADDRESS,
                      {}, "Write Address Error. Address = 001A is not a decimal device number."});
    // The digits 10012 are taken as decimal and only the low byte is kept: 10012 = 39 * 256 + 28,
    // and 28 is 1Ch.
    RunCase(kPlugin, {"address 10012 kept in the frame's byte is 1Ch", WriteWord(1, 0x10012, 0, "SET"),
                      {{F("30 1C 00 01 02 03 04 " + Repeat(0, 27) + " " + Text("HELLO") + " " + attr1), {kOk}}},
                      PROTOCOL_OK, {}});
    // Leaves no side file behind for a later test or run.
    ClearTemp();
}

// One driver serves the whole test because the block data it holds must last from call to call:
// DATA and ATT store, SET and SET2 send. With the side files removed, the pages can only come from
// these writes.
TEST(BulletinBoard, BlockWrites) {
    ClearTemp();
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    // UTF-16 with the low byte first, so AC 20 is U+20AC. The size 8 given below counts bytes, not
    // characters.
    const Bytes text = {'H', 0, 'i', 0, 0xAC, 0x20, 0, 0};  // "Hi" and the euro sign, then a terminator
    EXPECT_EQ(driver.WriteBlock(1, 0x12, text.data(), 8, 11, "DATA"), PROTOCOL_OK);
    // Split like an attribute file: 9, 8, 7, 6 go ahead of the text and 5 becomes the first byte
    // of the attribute area.
    const Bytes attributes = {9, 8, 7, 6, 5};
    EXPECT_EQ(driver.WriteBlock(1, 0x12, attributes.data(), 5, 1, "att"), PROTOCOL_OK);
    // No exchange has been scripted at this point; DATA and ATT only fill the driver's page.
    EXPECT_TRUE(port.Device().AllRequestsSent());
    // Must be scripted before the SET that sends it. The euro sign is expected as its CP949 bytes
    // A2 E6.
    port.Device().Expect(Hex(F("30 12 00 09 08 07 06 " + Repeat(0, 27) + " " + Text("Hi\xA2\xE6") + " 05 " +
                               Repeat(0, 255))),
                         {Hex(kOk)});
    // A block SET takes size 0, as its page was stored before. Unlike the word write, which turns
    // 0x12 into 0Ch, it sends 12h.
    EXPECT_EQ(driver.WriteBlock(1, 0x12, text.data(), 0, 1, "SET"), PROTOCOL_OK);  // address 12h as it is
    lighting::test::ExpectAllSent(port.Device());

    // A long text is cut before the character that would not fit whole.
    std::u16string longText(255, u'a');
    // 255 letters and a two-byte syllable make 257 bytes, one more than the area holds. The
    // syllable is dropped whole and the last byte stays zero, so no half character goes out.
    longText += u'\uAC00';
    EXPECT_EQ(driver.WriteBlock(1, 0, longText.data(), static_cast<int16_t>(longText.size() * 2), 11, "DATA2"),
              PROTOCOL_OK);
    // Page 1 is still the text and attributes stored before the first SET. Page 2 has the long
    // text but got no attributes, so those are zero.
    port.Device().Expect(Hex(F("30 00 01 09 08 07 06 00 00 00 00 " + Repeat(0, 10) + " " + Text("Hi\xA2\xE6") +
                               " 05 " + Repeat(0, 255) + " " + Text(std::string(255, 'a')) + " " + Repeat(0, 256))),
                         {Hex(kOk)});
    EXPECT_EQ(driver.WriteBlock(1, 0, text.data(), 0, 1, "SET2"), PROTOCOL_OK);
    lighting::test::ExpectAllSent(port.Device());

    struct Refusal {
        const char* extra1;
        uint8_t type;
        int16_t size;
        const char* text;
    };
    // Text commands want array type 11, attribute commands type 1. A size of 1 with type 11 is
    // half a UTF-16 character and so counts as less than one; ATT2 with 3 bytes lacks one of the
    // four leading attribute bytes. ON exists as a word write but not as a block write.
    const Refusal refusals[] = {
        {"DATA", 1, 8, "BLOCK Write Array Type Error. Need Array Type = char or string."},
        {"DATA", 11, 1, "BLOCK Write Array Size < 1. Input Write Data(size >= 1)."},
        {"ATT", 11, 5, "BLOCK Write Array Type Error. Need Array Type = sbyte or byte."},
        {"ATT2", 1, 3, "BLOCK Write Array Size < 4. Input Write Data(size >= 4)."},
        {"ON", 1, 3, "Please Input Write Command(Extra1). \nCommand = DATA, DATA2, ATT, ATT2, SET, SET2, SET3, EVENT."},
    };
    // No exchange is scripted for these calls. The error text is read after each one, before the
    // next refusal can replace it.
    for (const Refusal& r : refusals) {
        EXPECT_EQ(driver.WriteBlock(1, 0, text.data(), r.size, r.type, r.extra1), PROTOCOL_REPLY_REJECTED) << r.extra1;
        EXPECT_EQ(driver.ErrorText(), r.text);
    }
}

// Page text goes out in the board's code page (CP949): a Hangul syllable as its two bytes, and a
// character the code page lacks ends the text there.
TEST(BulletinBoard, PageTextInTheBoardsCodePage) {
    struct Conversion {
        const char* name;
        std::u16string text;
        std::string pageBytes;
    };
    // The third text loses its B as well: conversion stops at the missing character and does not
    // skip it. The literal before "B" is split because the escape would otherwise read on as
    // \xA2B.
    const Conversion conversions[] = {
        {"U+AC00 is B0h A1h", u"\uAC00", "\xB0\xA1"},
        {"ASCII and Hangul mixed", u"A\uAC01B", "A\xB0\xA2" "B"},
        {"a character CP949 lacks ends the text", u"A\u00E9B", "A"},
    };
    // A new port and driver for each text, so that a page stored by the previous conversion cannot
    // pass for this one.
    for (const Conversion& c : conversions) {
        SCOPED_TRACE(c.name);
        ClearTemp();
        KitPort port;
        DriverUnderTest driver(kPlugin, port);
        ASSERT_TRUE(driver.Bound());
        // These texts have no terminator; the byte size, two per UTF-16 unit, ends them.
        EXPECT_EQ(driver.WriteBlock(1, 0, c.text.data(), static_cast<int16_t>(c.text.size() * 2), 11, "DATA"),
                  PROTOCOL_OK);
        port.Device().Expect(
            Hex(F("30 00 00 00 00 00 00 " + Repeat(0, 27) + " " + Text(c.pageBytes) + " " + Repeat(0, 256))),
            {Hex(kOk)});
        EXPECT_EQ(driver.WriteBlock(1, 0, c.text.data(), 0, 1, "SET"), PROTOCOL_OK);
        lighting::test::ExpectAllSent(port.Device());
    }
}

TEST(BulletinBoard, TitleAndColumns) {
    KitPort port;
    // The method is added before the driver is created on this port; it is the row 0 that the
    // column checks below draw.
    port.AddMethod(Method().Station(1, "1").Type("PAGE").Start(3).Buffer(10).Size(2));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "Adtronic Electric Bulletin");
    EXPECT_EQ(driver.MinorVersion(), 9);
    // The standard caption line: the last caption starts 4 units into its column (unit 9).
    RecordingDraw title;
    driver.DrawTitle(title);
    // ASSERT, not EXPECT: the lines below index calls 3 and 4.
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[4].text, "read Size(Adtronic Electric Bulletin)");
    // The first four columns are 12, 15, 12 and 12 units wide: 51 * 9 = 459. The last caption
    // starts at 55 * 9 = 495.
    EXPECT_EQ(title.Calls()[3].rect.right, (12 + 15 + 12 + 12) * 9);
    EXPECT_EQ(title.Calls()[4].rect.left, (12 + 15 + 12 + 12 + 4) * 9);
    // The standard row in the same columns: the read size at its column's left edge, not set in
    // as its caption is.
    EXPECT_EQ(RowOffsetsFromCaptions(driver, 0), (std::vector<int32_t>{0, 0, 0, 0, -4 * 9}));
    // The read size cell spans its full 50 units, from 459 to 101 * 9 = 909.
    EXPECT_EQ(ReadSizeCellEdges(driver, 0), std::make_pair((12 + 15 + 12 + 12) * 9, (12 + 15 + 12 + 12 + 50) * 9));
}

}  // namespace
