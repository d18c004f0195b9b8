// GE SRTP Ethernet (pdrv092) through the real plug-in: the three handshake reads, word, byte,
// float and ten-point reads after them, word, float and bit writes, and what is refused unsent.
#include <gtest/gtest.h>

#include <cmath>

#include <map>
#include <string>

#include "drivers/framework/testkit/kit.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

// Builders assemble the 56-byte messages field by field, and the tests compare them with what the
// plug-in sends. A read needs a connected port, so Connect first plays the three handshake
// exchanges and RunConnectedRead then scripts and checks the one read under test. Writes go out
// without a handshake and run as plain cases. The sequence number ties request and reply together:
// it starts at 4 on a fresh port and goes up after each successful read or write, so tests with
// several calls must count it along.
const char* kPlugin = "pdrv092";

// A 56-byte message: the bytes named, every other 00h, then `tail`.
std::string Message(const std::map<int, int>& bytes, const std::string& tail = "") {
    // Positions must lie in 0 to 55; the loop does not check them. Whatever is not named stays
    // 00h, so a stray byte set by the driver shows up as a difference.
    Bytes m(56, 0);
    for (const auto& [at, v] : bytes) m[at] = static_cast<uint8_t>(v);
    return ToHex(m) + (tail.empty() ? "" : " " + tail);
}

// The code is the byte as sent, not the option's number: option 3 is written here as 0x30. It has
// no effect unless pac is set.
struct Mode {
    bool pac = false;
    int code = 0x10;
};

// The fields of a read or write request with the sequence 04h of a fresh port.
std::map<int, int> Request(int service, int selector, int offset, int count, Mode mode = {}, int sequence = 4) {
    // Byte 30 follows the sequence less two, 2 for the first request and 3 for the next, but stays
    // 6 in PAC mode. Offset and count go low byte first: offset 10004 is 2714h, so byte 44 is 14h
    // and byte 45 is 27h.
    std::map<int, int> b{{0, 0x02}, {2, sequence}, {9, 1}, {17, 1}, {30, mode.pac ? 0x06 : sequence - 2},
                         {31, 0xC0}, {36, mode.pac ? mode.code : 0x10}, {37, mode.pac ? 0xFF : 0x0E},
                         {40, 1}, {41, 1}, {42, service}, {43, selector}, {44, offset & 0xFF},
                         {45, offset >> 8}, {46, count & 0xFF}, {47, count >> 8}};
    // Byte 53 stays 00h between the filled ones. PAC requests leave all of them at zero.
    if (!mode.pac) b[51] = b[52] = b[54] = b[55] = 0xFF;
    return b;
}

// For handshake steps and writes the driver compares only byte 2 of the reply, so the rest can
// stay zero.
std::string Echo(int sequence, const std::string& tail = "") { return Message({{2, sequence}}, tail); }
// A reply whose data (up to 6 bytes) lies inside the message from byte 44.
std::string InlineReply(int sequence, std::initializer_list<int> data) {
    // Data must end by byte 49, because the driver looks for seven bytes or more behind the
    // message, from byte 56.
    std::map<int, int> b{{2, sequence}};
    int at = 44;
    for (int v : data) b[at++] = v;
    return Message(b);
}

// The first handshake message is all zero, its byte 2 included, so the matching echo is 0.
const std::string kStep0 = Message({});
const std::string kStep1 = Message({{0, 0x08}, {2, 1}, {9, 1}, {17, 1}, {30, 1}, {31, 0xC0}, {36, 0x10}, {37, 0x0E},
                                    {40, 1}, {41, 1}, {42, 0x4F}, {43, 1}});
// Step 2 already carries 4 in byte 2, as the first request after it does: the handshake does not
// advance the sequence.
const std::string kStep2 = Message({{0, 0x02}, {2, 4}, {9, 1}, {17, 1}, {30, 2}, {31, 0xC0}, {36, 0x10}, {37, 0x0E},
                                    {40, 1}, {41, 1}, {42, 0x43}, {51, 0xFF}, {52, 0xFF}, {54, 0xFF}, {55, 0xFF}});

// The three handshake reads of a fresh port, each answering 1 and storing nothing.
void Connect(DriverUnderTest& driver, KitPort& port, int method, const std::string& step1 = kStep1,
             const std::string& step2 = kStep2) {
    // Steps 1 and 2 can be replaced because PAC mode changes them; step 0 is the same in both
    // modes.
    const std::string requests[] = {kStep0, step1, step2};
    // The last echo is taken from the request itself, since byte 2 of step 2 is 4 normally and 1
    // in PAC mode.
    const int echoes[] = {0, 1, Hex(step2)[2]};
    for (int i = 0; i < 3; ++i) {
        // The third reply has 56 + 40 = 96 bytes, the length the driver waits for in that step; a
        // bare message would leave the read pending.
        port.Device().Expect(Hex(requests[i]), {Hex(Echo(echoes[i], i == 2 ? Repeat(0, 40) : ""))});
        EXPECT_EQ(driver.Read(method).back(), PROTOCOL_OK) << "handshake step " << i;
    }
    // Holds only if the port's log has no stores yet, so a caller that has read data must clear
    // the log before connecting again.
    EXPECT_TRUE(port.Stores().empty());
    EXPECT_TRUE(port.Device().Done());
}

// An empty request with no reply means the read must be refused before anything is sent. An empty
// error text is not compared.
struct ReadRow {
    std::string name;
    Method method;
    std::string request;
    std::vector<std::string> reply;
    int32_t result;
    std::vector<StoreExpect> stores;
    std::string errorText = "";
    std::string option = "";
};

void RunConnectedRead(const ReadRow& row) {
    SCOPED_TRACE(row.name);
    plat::ScopedFakeClock clock;
    KitPort port;
    const int m = port.AddMethod(row.method);
    // The options are passed as a pointer into the row, which outlives the driver in this
    // function.
    DriverUnderTest driver(kPlugin, port, BindOptions{.optionText = row.option.c_str()});
    ASSERT_TRUE(driver.Bound());
    // Connects with the standard messages, so a row's option must not switch on PAC mode, whose
    // steps 1 and 2 differ.
    Connect(driver, port, m);
    // Clears the logs of the handshake so that the checks below see the read alone.
    port.ClearLogs();
    std::vector<ReplyChunk> chunks(row.reply.begin(), row.reply.end());
    ScriptExchanges(port, {{row.request, chunks}});
    // The driver may need several calls for one read; the last result is the one that counts.
    EXPECT_EQ(driver.Read(m).back(), row.result);
    ExpectStores(port, row.stores, row.name);
    EXPECT_TRUE(port.Device().Faults().empty());
    EXPECT_TRUE(port.Device().Done());
    if (!row.errorText.empty()) {
        EXPECT_EQ(driver.ErrorText(), row.errorText);
    }
}

Method Read(const char* type, int start, int size) { return Method().Station(1).Type(type).Start(start).Size(size); }

TEST(GeSrtp, ReadsAfterTheHandshake) {
    // Three words are 6 bytes and fit inside the message; four are 8 and follow it. RF doubles
    // both numbers, so start 3 size 2 becomes offset 6 count 4. In ten-point mode group 1 starts
    // at point 10, bit 1 of byte 1; 04h there is point 11, giving 0x002, while 08h and 20h in the
    // next bytes are points 20 and 30, the first bits of groups 2 and 3. Group 0 has no point 0,
    // hence 0x3FE. 485 words need 56 + 970 = 1026 bytes, two more than fit.
    const ReadRow rows[] = {
        {"3 words of R: data inside the message", Read("R", 0, 3), Message(Request(0x04, 0x08, 0, 3)),
         {InlineReply(4, {0x01, 0x00, 0x34, 0x12, 0xFF, 0xFF})}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {1, 0x1234, 0xFFFF})},
        {"4 words of R: data after the message", Read("R", 5, 4), Message(Request(0x04, 0x08, 5, 4)),
         {Echo(4, "01 00 02 00 03 00 04 00")}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {1, 2, 3, 4})},
        {"2 singles of RF: offset and count in words", Read("rf", 3, 2).Data(DATA_TYPE_FLOAT),
         Message(Request(0x04, 0x08, 6, 4)), {Echo(4, "00 00 C0 3F 00 00 20 C1")}, PROTOCOL_OK,
         Values(DATA_TYPE_FLOAT, 0, {1.5, -10})},
        {"AI words", Read("AI", 0, 1), Message(Request(0x04, 0x0A, 0, 1)), {InlineReply(4, {0x2C, 0x01})},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {300})},
        {"M bytes", Read("M", 2, 2), Message(Request(0x04, 0x16, 2, 2)), {InlineReply(4, {0x81, 0x7E})},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {0x81, 0x7E})},
        {"an unknown text goes out with selector 00h", Read("X", 0, 1), Message(Request(0x04, 0x00, 0, 1)),
         {InlineReply(4, {9})}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {9})},
        {"reply in pieces", Read("R", 5, 4), Message(Request(0x04, 0x08, 5, 4)),
         {Echo(4).substr(0, 30), Echo(4).substr(30) + " 01 00 02", "00 03 00 04 00"}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {1, 2, 3, 4})},
        {"sequence not echoed", Read("R", 0, 1), Message(Request(0x04, 0x08, 0, 1)), {InlineReply(5, {1, 0})},
         PROTOCOL_CODE_BAD, {}},
        {.name = "ten-point groups: start 1 size 2 reads bytes 1 to 3, three cells (the third one bit)",
         .method = Read("M", 1, 2),
         .request = Message(Request(0x04, 0x16, 1, 3)),
         .reply = {InlineReply(4, {0x04, 0x08, 0x20})},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_WORD, 0, {0x002, 0x001, 0x001}),
         .option = "bit"},
        {.name = "ten-point groups from group 0: every bit set",
         .method = Read("I", 0, 3),
         .request = Message(Request(0x04, 0x10, 0, 4)),
         .reply = {InlineReply(4, {0xFF, 0xFF, 0xFF, 0xFF})},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_WORD, 0, {0x3FE, 0x3FF, 0x3FF, 0x001}),
         .option = "BIT"},
        {.name = "word memories are read in words in bit mode too",
         .method = Read("R", 1, 1),
         .request = Message(Request(0x04, 0x08, 1, 1)),
         .reply = {InlineReply(4, {0x05, 0x00})},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_WORD, 0, {5}),
         .option = "bit"},
        {.name = "Bit is not the option",
         .method = Read("M", 1, 1),
         .request = Message(Request(0x04, 0x16, 1, 1)),
         .reply = {InlineReply(4, {0x05})},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_WORD, 0, {5}),
         .option = "Bit"},
        {"a reply past the receive area is refused unsent", Read("R", 0, 485), "", {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Reply Length = 1026, Limit = 1024"},
        {"an offset past 16 bits is refused unsent", Read("RF", 0x8000, 1), "", {}, PROTOCOL_BAD_ADDRESS, {},
         "Request Too Long. Offset = 65536, Limit = 65535"},
    };
    for (const ReadRow& row : rows) RunConnectedRead(row);
}

TEST(GeSrtp, HandshakeAgainAfterATimeOutAndInPacMode) {
    plat::ScopedFakeClock clock;
    KitPort port;
    const int m = port.AddMethod(Read("R", 0, 1));
    // The first field is neither "bit" nor "BIT", so bit mode stays off; PAC is matched in any
    // case, and code 3 becomes 3 * 16 = 30h in byte 36.
    DriverUnderTest driver(kPlugin, port, BindOptions{.optionText = "x,pac,3"});
    ASSERT_TRUE(driver.Bound());
    const Mode pac{true, 0x30};
    const std::string step1 = Message({{0, 0x08}, {2, 1}, {9, 1}, {17, 1}, {30, 1}, {31, 0xC0}, {36, 0x30}, {37, 0xFF},
                                       {40, 1}, {41, 1}, {42, 0x4F}, {43, 1}});
    // Besides bytes 36 and 37, the PAC form of step 2 changes the sequence, byte 30 and the
    // service, sets byte 46 and has no FFh bytes.
    const std::string step2 = Message({{0, 0x02}, {2, 1}, {9, 1}, {17, 1}, {30, 6}, {31, 0xC0}, {36, 0x30}, {37, 0xFF},
                                       {40, 1}, {41, 1}, {42, 0x01}, {46, 2}});
    Connect(driver, port, m, step1, step2);
    port.Device().Expect(Hex(Message(Request(0x04, 0x08, 0, 1, pac))));  // silence
    // The time-out sets the driver's step back to 0, so the next read call sends the first
    // handshake message, not the request again.
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_TIMEOUT);
    // The time-out starts the handshake again; the sequence runs on.
    Connect(driver, port, m, step1, step2);
    // Still sequence 4: the read that timed out never completed and so did not count.
    port.Device().Expect(Hex(Message(Request(0x04, 0x08, 0, 1, pac))), {Hex(InlineReply(4, {7, 0}))});
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    // The good read moved the sequence to 5, while byte 30 keeps its 6 in PAC mode.
    port.Device().Expect(Hex(Message(Request(0x04, 0x08, 0, 1, pac, 5))), {Hex(InlineReply(5, {8, 0}))});
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    EXPECT_EQ(port.Word(0), 8);
    EXPECT_TRUE(port.Device().Faults().empty());
}

TEST(GeSrtp, HandshakeFailures) {
    // A fresh port begins with step 0, whose byte 2 is 0; an echo of 1 is therefore a mismatch.
    // Both rows fail before any memory is asked for.
    const Case cases[] = {
        {.name = "step 0 echo wrong",
         .call = Read("R", 0, 1),
         .exchanges = {{kStep0, {Echo(1)}}},
         .result = PROTOCOL_CODE_BAD,
         .lineEnds = "SR"},
        {"step 0 silence", Read("R", 0, 1), {{kStep0}}, PROTOCOL_TIMEOUT, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

std::string WriteMessage(int selector, int offset, int count, const std::string& data, Mode mode = {}) {
    // Uses sequence 4, so this fits only the first successful exchange of a port.
    auto b = Request(0x07, selector, offset, count, mode);
    Bytes d = Hex(data);
    // Data goes in after the FFh bytes are set, and the order matters: a single fills bytes 48 to
    // 51 and must replace the FFh in 51, while a word leaves it.
    for (size_t i = 0; i < d.size(); ++i) b[48 + static_cast<int>(i)] = d[i];
    return Message(b);
}

TEST(GeSrtp, Writes) {
    // The typed digits are a decimal reference counted from 1, so 10 becomes offset 9; with
    // NB_ADDR as fourth or NW_ADDR as fifth option field it stays 10. Reference 0 would give -1
    // and is refused. A bit is written as FF 00 or 00 00 under the memory's own bit selector. PAC
    // code 15 gives F0h, while 16 is out of range and leaves 10h. Memory names other than those
    // beginning with R must match exactly, so "m" is unknown.
    const Case cases[] = {
        {"word to reference 10 of R is offset 9", WriteWord(1, 0x10, 300, "R"),
         {{WriteMessage(0x08, 9, 1, "2C 01"), {Echo(4)}}}, PROTOCOL_OK, {}},
        {.name = "NW_ADDR takes the offset as it stands",
         .call = WriteWord(1, 0x10, 300, "R"),
         .exchanges = {{WriteMessage(0x08, 10, 1, "2C 01"), {Echo(4)}}},
         .result = PROTOCOL_OK,
         .option = "x,x,1,x,nw_addr"},
        {"bit 1 to reference 25 of M", WriteBit(1, 0x25, 1, "M"), {{WriteMessage(0x4C, 24, 1, "FF 00"), {Echo(4)}}},
         PROTOCOL_OK, {}},
        {"bit 0", WriteBit(1, 0x25, 0, "G"), {{WriteMessage(0x56, 24, 1, "00 00"), {Echo(4)}}}, PROTOCOL_OK, {}},
        {.name = "NB_ADDR",
         .call = WriteBit(1, 0x25, 1, "SC"),
         .exchanges = {{WriteMessage(0x52, 25, 1, "FF 00"), {Echo(4)}}},
         .result = PROTOCOL_OK,
         .option = ",,,NB_ADDR"},
        {"RF single least significant byte first, its last byte in 51", WriteWord(1, 0x2, 1.5, "RF"),
         {{WriteMessage(0x08, 2, 2, "00 00 C0 3F"), {Echo(4)}}}, PROTOCOL_OK, {}},
        {.name = "PAC mode",
         .call = WriteWord(1, 0x1, -1, "AQ"),
         .exchanges = {{WriteMessage(0x0C, 0, 1, "FF FF", Mode{true, 0xF0}), {Echo(4)}}},
         .result = PROTOCOL_OK,
         .option = "0,PAC,15"},
        {.name = "a PAC code past 15 keeps 10h",
         .call = WriteWord(1, 0x1, 2, "AI"),
         .exchanges = {{WriteMessage(0x0A, 0, 1, "02 00", Mode{true, 0x10}), {Echo(4)}}},
         .result = PROTOCOL_OK,
         .option = "0,Pac,16"},
        {"NaN to R is refused unsent", WriteWord(1, 0x10, std::nan(""), "R"), {}, PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = nan is not a finite number."},
        {"sequence not echoed", WriteWord(1, 0x10, 300, "R"), {{WriteMessage(0x08, 9, 1, "2C 01"), {Echo(3)}}},
         PROTOCOL_CODE_BAD, {}},
        {"silence", WriteWord(1, 0x10, 300, "R"), {{WriteMessage(0x08, 9, 1, "2C 01")}}, PROTOCOL_TIMEOUT, {}},
        {"word to S", WriteWord(1, 1, 1, "S"), {}, PROTOCOL_DRIVER_ERROR, {},
         "PLC Memory Type Error or Read only(Word Write) Memory."},
        {"word to an unknown memory", WriteWord(1, 1, 1, "m"), {}, PROTOCOL_DRIVER_ERROR, {},
         "PLC Memory Type Error or Read only(Word Write) Memory."},
        {"bit to R", WriteBit(1, 1, 1, "R"), {}, PROTOCOL_DRIVER_ERROR, {},
         "PLC Memory Type Error or Read only(Word Write) Memory."},
        {"reference 0 names no offset", WriteWord(1, 0, 1, "R"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Request Too Long. Offset = -1, Limit = 65535"},
        {"reference 10005 of R: the whole address is read, offset 10004", WriteWord(1, 0x10005, 300, "R"),
         {{WriteMessage(0x08, 10004, 1, "2C 01"), {Echo(4)}}}, PROTOCOL_OK, {}},
        {"address with a letter", WriteWord(1, 0x1F, 1, "R"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 001F is not a decimal device number."},
        {"block writes are refused", WriteBlock(1, 0, Hex("01 02"), BLOCK_WRITE_BYTE), {}, PROTOCOL_DRIVER_ERROR,
         {}, "Please input proper array type of array size for BLOCK Write. (block_size=2, block_type=1(byte))"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(GeSrtp, WritesCountTheSequenceOn) {
    plat::ScopedFakeClock clock;
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    // Built by hand because WriteMessage cannot take a sequence: 5 in byte 2 makes byte 30 a 3.
    auto second = Request(0x07, 0x08, 0, 1, {}, 5);
    // The value 1 as a word, low byte first; byte 49 stays zero.
    second[48] = 1;
    port.Device().Expect(Hex(WriteMessage(0x08, 0, 1, "01 00")), {Hex(Echo(4))});
    // The second reply must echo 5; an echo of 4 would be refused as belonging to the first write.
    port.Device().Expect(Hex(Message(second)), {Hex(Echo(5))});
    EXPECT_EQ(driver.WriteWord(1, 1, 1, "R"), PROTOCOL_OK);
    EXPECT_EQ(driver.WriteWord(1, 1, 1, "R"), PROTOCOL_OK);
    EXPECT_TRUE(port.Device().Done());
    EXPECT_TRUE(port.Device().Faults().empty());
}

TEST(GeSrtp, TitleGenerationAndList) {
    KitPort port;
    // The start is flagged for hexadecimal display, yet the row below expects " 31": this driver's
    // list shows addresses in decimal.
    const int m = port.AddMethod(Method().Station(3).Type("R").Start(0x1F, true).Buffer(10).Size(2));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "GE Ethernet");
    EXPECT_EQ(driver.MinorVersion(), 9);
    RecordingDraw title;
    driver.DrawTitle(title, 0, 0);
    ASSERT_EQ(title.Calls().size(), 1u);
    EXPECT_EQ(title.Calls()[0].text, "station, type, address, buf address, read size (GE Ethernet)");
    RecordingDraw row;  // unit 9
    driver.DrawMethod(row, m, 0, 0);
    // Asserted before the loop reads five calls by index.
    ASSERT_EQ(row.Calls().size(), 5u);
    const char* texts[] = {"  3", "R", " 31", " 10", "  2"};
    // Column positions in units; at 9 pixels each the five texts begin at 0, 36, 135, 270 and 405.
    const int xs[] = {0, 4, 15, 30, 45};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(row.Calls()[i].text, texts[i]);
        EXPECT_EQ(row.Calls()[i].x, 9 * xs[i]);
    }
}

}  // namespace
