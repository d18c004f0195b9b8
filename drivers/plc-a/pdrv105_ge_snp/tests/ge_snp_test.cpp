// GE SNP (pdrv105) through the real plug-in: break and attach, read requests answered inside the
// mailbox reply or in a text buffer, the ten-point arrangement, the reply checks in their order,
// the session kept or opened again, word and bit writes and what is refused unsent.
#include <gtest/gtest.h>

#include <cmath>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv105";

uint8_t Bcc(const Bytes& b, size_t from, size_t to) {
    uint8_t v = 0;
    for (size_t i = from; i < to; ++i) {
        v ^= b[i];
        v = static_cast<uint8_t>((v << 1) | (v >> 7));
    }
    return v;
}

Bytes Zeros(size_t n) { return Bytes(n, 0); }

// The attach (ESC 'A') and its reply (ESC 'R'): the SNP ID text, then the check as two
// hexadecimal characters.
std::string AttachMessage(uint8_t letter, const std::string& id, bool goodCheck = true) {
    Bytes f = Zeros(24);
    f[0] = 0x1B;
    f[1] = letter;
    for (size_t i = 0; i < id.size(); ++i) f[2 + i] = static_cast<uint8_t>(id[i]);
    if (letter == 'A') {
        const char* fixed = "05000   ";
        for (int i = 0; i < 8; ++i) f[10 + i] = static_cast<uint8_t>(fixed[i]);
        f[18] = 0x17;
    }
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", static_cast<uint8_t>(Bcc(f, 0, 22) + (goodCheck ? 0 : 1)));
    f[22] = static_cast<uint8_t>(hex[0]);
    f[23] = static_cast<uint8_t>(hex[1]);
    return ToHex(f);
}
std::string Attach(const std::string& id = "1") { return AttachMessage('A', id); }
std::string AttachReply(const std::string& id = "1") { return AttachMessage('R', id); }

// A 40-byte mailbox message with the bytes named, its check in byte 39.
std::string Mailbox(const std::map<int, int>& bytes, bool goodCheck = true) {
    Bytes f = Zeros(40);
    f[0] = 0x1B;
    f[1] = 'M';
    for (const auto& [at, v] : bytes) f[static_cast<size_t>(at)] = static_cast<uint8_t>(v);
    f[39] = static_cast<uint8_t>(Bcc(f, 0, 39) + (goodCheck ? 0 : 1));
    return ToHex(f);
}

std::map<int, int> RequestFields(bool write, int selector, int offset) {
    const int fixed[] = {0xC0, 0x10, 0x3A, 0x00, 0x00, 0x10, 0x0A, 0x00, 0x00, 0x01, 0x01};
    std::map<int, int> b{{8, write ? 0x02 : 0x0C}, {20, write ? 0x07 : 0x04}, {21, selector},
                         {22, offset & 0xFF},      {23, offset >> 8},         {34, 0x17}};
    for (int i = 0; i < 11; ++i) b[9 + i] = fixed[i];
    return b;
}
std::string ReadRequest(int selector, int offset, int count) {
    auto b = RequestFields(false, selector, offset);
    b[24] = count;
    return Mailbox(b);
}
std::string WriteRequest(int selector, int offset, int lo, int hi) {
    auto b = RequestFields(true, selector, offset);
    b[24] = 1;
    b[26] = lo;
    b[27] = hi;
    return Mailbox(b);
}
// A D4h reply with its data from byte 22.
std::string DataReply(std::initializer_list<int> data) {
    std::map<int, int> b{{9, 0xD4}};
    int at = 22;
    for (int v : data) b[at++] = v;
    return Mailbox(b);
}
// A 94h reply announcing a text buffer of `length` bytes.
std::string TextFollows(int length) { return Mailbox({{9, 0x94}, {36, length & 0xFF}, {37, length >> 8}}); }
// The text buffer: ESC 'T', the data, the check byte.
std::string TextBuffer(const std::string& dataHex) {
    Bytes f = Hex("1B 54 " + dataHex);
    f.push_back(Bcc(f, 0, f.size()));
    return ToHex(f);
}
const std::string kAck = "06 00";

Method Read(const char* type, int start, int size, int station = 1) {
    return Method().Station(station, std::to_string(station).c_str()).Type(type).Start(start).Size(size);
}
Method Arranged(const char* type, int start, int size) {
    Method m = Read(type, start, size);
    m.m.extraParam[0] = 1;
    return m;
}

TEST(GeSnp, TheCheckCodeRotatesAfterEveryByte) {
    EXPECT_EQ(Bcc(Hex("81"), 0, 1), 0x03);
    EXPECT_EQ(Bcc(Hex("01 02"), 0, 2), 0x00);
}

TEST(GeSnp, ReadsOnAFreshPortAttachFirst) {
    const Case cases[] = {
        {.name = "5 words of R inside the mailbox reply",
         .call = Read("R", 0, 5),
         .exchanges = {{Attach(), {AttachReply()}},
                       {ReadRequest(0x08, 0, 5), {DataReply({0x2C, 0x01, 1, 0, 2, 0, 3, 0, 0xFF, 0xFF})}},
                       {kAck}},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_WORD, 0, {0x12C, 1, 2, 3, 0xFFFF}),
         .lineEnds = "SRSRS"},
        {"bytes of I, eight inputs a cell, in a text buffer", Read("I", 3, 2),
         {{Attach(), {AttachReply()}},
          {ReadRequest(0x10, 3, 2), {TextFollows(5)}},
          {kAck, {TextBuffer("81 7E")}},
          {kAck}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {0x81, 0x7E})},
        {"M in groups of ten: start 1, 4 values read 6 bytes from byte 1", Arranged("M", 1, 4),
         {{Attach(), {AttachReply()}},
          {ReadRequest(0x16, 1, 6), {TextFollows(9)}},
          {kAck, {TextBuffer("FC 1F 00 00 00 00")}},
          {kAck}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {0x3FE, 0x003, 0, 0})},
        {"word memories are not arranged", Arranged("AQ", 2, 1),
         {{Attach(), {AttachReply()}}, {ReadRequest(0x0C, 2, 1), {DataReply({5, 0})}}, {kAck}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {5})},
        {"a text in neither table goes out with selector 00h", Read("m", 0, 1),
         {{Attach(), {AttachReply()}}, {ReadRequest(0x00, 0, 1), {DataReply({9})}}, {kAck}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {9})},
        {"station 10 attaches as A", Read("R", 0, 1, 10),
         {{Attach("A"), {AttachReply("A")}}, {ReadRequest(0x08, 0, 1), {DataReply({1, 0})}}, {kAck}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {1})},
        {"station 0 attaches with no ID", Read("R", 0, 1, 0),
         {{Attach(""), {AttachReply("")}}, {ReadRequest(0x08, 0, 1), {DataReply({1, 0})}}, {kAck}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {1})},
        {"noise, and ESC ESC 'M' restarts at the second ESC", Read("R", 0, 1),
         {{Attach(), {"00 41 " + AttachReply()}},
          {ReadRequest(0x08, 0, 1), {"1B 1B", DataReply({7, 0}).substr(3)}},
          {kAck}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {7})},
        {"220 bytes are asked", Read("M", 0, 220), {{Attach(), {AttachReply()}}, {ReadRequest(0x16, 0, 220)}},
         PROTOCOL_TIMEOUT},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(GeSnp, ReplyChecksAndRefusals) {
    const Method r = Read("R", 0, 1);
    const std::string att = Attach();
    const std::string req = ReadRequest(0x08, 0, 1);
    const Case cases[] = {
        {"111 words", Read("AI", 0, 111), {}, PROTOCOL_DRIVER_ERROR, {},
         "Read size too long. (read size : 1 ~ 110(word), 1~220(byte))"},
        {"221 bytes", Read("M", 0, 221), {}, PROTOCOL_DRIVER_ERROR, {},
         "Read size too long. (read size : 1 ~ 110(word), 1~220(byte))"},
        {"an arranged range past the byte count's one byte", Arranged("M", 0, 205), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Byte Count = 257, Limit = 255"},
        {"an arranged start past the start byte's one byte", Arranged("M", 205, 1), {}, PROTOCOL_BAD_ADDRESS, {},
         "Request Too Long. Start Byte = 256, Limit = 255"},
        {"an offset past 16 bits", Read("R", 65536, 1), {}, PROTOCOL_BAD_ADDRESS, {},
         "Request Too Long. Offset = 65536, Limit = 65535"},
        {"attach reply of another ID", r, {{att, {AttachReply("2")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received SNP ID Read Error. Need ID = 1h, Received ID = 2h"},
        {"attach reply check", r, {{att, {AttachMessage('R', "1", false)}}}, PROTOCOL_REPLY_REJECTED, {}},
        {"mailbox check", r, {{att, {AttachReply()}}, {req, {Mailbox({{9, 0xD4}}, false)}}}, PROTOCOL_REPLY_REJECTED,
         {}},
        {"NACK", r, {{att, {AttachReply()}}, {req, {Mailbox({{9, 0xD1}})}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received NACK Mail Box Message. Message No = D1h"},
        {"mailbox type", r, {{att, {AttachReply()}}, {req, {Mailbox({{9, 0x55}})}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Mail Box Message Type Error. Need Type = D4h or 94h, Received Type = 55h"},
        {"text buffer shorter than 4", r, {{att, {AttachReply()}}, {req, {TextFollows(3)}}, {kAck, {"1B 54 00"}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Packet Size is Too Short. Need Size >= 4, Received Size = 3"},
        {"text buffer without the data asked", Read("R", 0, 2),
         {{att, {AttachReply()}}, {ReadRequest(0x08, 0, 2), {TextFollows(5)}}, {kAck, {TextBuffer("01 02")}}, {kAck}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Data Size Error. Recv Size = 2, Need Size = 4"},
        {"text buffer past the receive area", r, {{att, {AttachReply()}}, {req, {TextFollows(1025)}}, {kAck}},
         PROTOCOL_SIZE_TOO_BIG, {}, "Received Data Size Error. Recv Size = 1025, Need Size = 1024"},
        {"silent attach", r, {{att}}, PROTOCOL_TIMEOUT},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// Reads and writes on one binding: the session is kept, or opened again.
struct Session {
    plat::ScopedFakeClock clock;
    KitPort port;
    std::unique_ptr<DriverUnderTest> driver;
    explicit Session(std::initializer_list<Method> methods) {
        for (const Method& m : methods) port.AddMethod(m);
        driver = std::make_unique<DriverUnderTest>(kPlugin, port);
    }
    int32_t ReadWith(int method, const std::vector<Exchange>& exchanges) {
        ScriptExchanges(port, exchanges);
        const int32_t r = driver->Read(method).back();
        EXPECT_TRUE(port.Device().Done());
        EXPECT_TRUE(port.Device().Faults().empty());
        return r;
    }
};

TEST(GeSnp, TheSessionStaysOpenUntilAFailure) {
    Session s({Read("R", 0, 1)});
    ASSERT_TRUE(s.driver->Bound());
    const std::string req = ReadRequest(0x08, 0, 1);
    EXPECT_EQ(s.ReadWith(0, {{Attach(), {AttachReply()}}, {req, {DataReply({1, 0})}}, {kAck}}), PROTOCOL_OK);
    EXPECT_EQ(s.ReadWith(0, {{req, {DataReply({2, 0})}}, {kAck}}), PROTOCOL_OK);
    EXPECT_EQ(s.port.Word(0), 2);
    // A write goes into the open session.
    ScriptExchanges(s.port, {{WriteRequest(0x08, 0, 0x2C, 0x01), {DataReply({})}}, {kAck}});
    EXPECT_EQ(s.driver->WriteWord(1, 0x1, 300, "R"), PROTOCOL_OK);
    EXPECT_EQ(s.ReadWith(0, {{req, {Mailbox({{9, 0xD1}})}}}), PROTOCOL_REPLY_REJECTED);
    EXPECT_EQ(s.ReadWith(0, {{Attach(), {AttachReply()}}, {req, {DataReply({3, 0})}}, {kAck}}), PROTOCOL_OK);
    EXPECT_EQ(s.ReadWith(0, {{req}}), PROTOCOL_TIMEOUT);
    EXPECT_EQ(s.ReadWith(0, {{Attach(), {AttachReply()}}, {req, {DataReply({4, 0})}}, {kAck}}), PROTOCOL_OK);
    EXPECT_EQ(s.port.Word(0), 4);
}

TEST(GeSnp, TwoStationsAttachAtEveryChangeOneNever) {
    Session two({Read("R", 0, 1, 1), Read("R", 0, 1, 2)});
    ASSERT_TRUE(two.driver->Bound());
    const std::string req = ReadRequest(0x08, 0, 1);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(two.ReadWith(0, {{Attach("1"), {AttachReply("1")}}, {req, {DataReply({1, 0})}}, {kAck}}), PROTOCOL_OK);
        EXPECT_EQ(two.ReadWith(1, {{Attach("2"), {AttachReply("2")}}, {req, {DataReply({2, 0})}}, {kAck}}), PROTOCOL_OK);
    }
    // With one station a write naming another does not force an attach.
    Session one({Read("R", 0, 1, 1)});
    EXPECT_EQ(one.ReadWith(0, {{Attach("1"), {AttachReply("1")}}, {req, {DataReply({1, 0})}}, {kAck}}), PROTOCOL_OK);
    ScriptExchanges(one.port, {{WriteRequest(0x4C, 104, 0xFF, 0), {DataReply({})}}, {kAck}});
    EXPECT_EQ(one.driver->WriteBit(2, 0x105, 1, "M"), PROTOCOL_OK);
    EXPECT_TRUE(one.port.Device().Done());
}

// The break before an attach, between the frames the driver sends.
std::vector<std::string> g_line;
PFN_PlcDeviceWriteContinue g_kitWrite = nullptr;
void Note(const std::string& what) { g_line.push_back(what + " @" + std::to_string(plat::TickCount())); }
int32_t NoteBreakOn(DEVICE_STRUCT*) {
    Note("break on");
    return 1;
}
int32_t NoteBreakOff(DEVICE_STRUCT*) {
    Note("break off");
    return 1;
}
int32_t NoteWrite(DEVICE_STRUCT* d, const char* data, int32_t n) {
    Note("send " + std::to_string(n));
    return g_kitWrite(d, data, n);
}

TEST(GeSnp, ABreakOf5MsGoesBeforeEveryAttach) {
    plat::ScopedFakeClock clock;
    KitPort port;
    const int m = port.AddMethod(Read("R", 0, 1));
    HostCallbackTable table = KitHostCallbacks();
    g_kitWrite = table.PlcDeviceWriteContinue;
    table.PlcDeviceWriteContinue = NoteWrite;
    table.PlcDeviceSetCommBreak = NoteBreakOn;
    table.PlcDeviceClearCommBreak = NoteBreakOff;
    g_line.clear();
    DriverUnderTest driver(kPlugin, port, {.callbacks = &table});
    ASSERT_TRUE(driver.Bound());
    const uint32_t start = plat::TickCount();
    ScriptExchanges(port, {{Attach(), {AttachReply()}}, {ReadRequest(0x08, 0, 1), {DataReply({1, 0})}}, {kAck}});
    EXPECT_EQ(driver.Read(m, 100).back(), PROTOCOL_OK);
    std::vector<std::string> steps;
    for (const std::string& s : g_line) {
        const size_t at = s.find('@');
        steps.push_back(s.substr(0, at + 1) + std::to_string(std::stoul(s.substr(at + 1)) - start));
    }
    const std::vector<std::string> expected = {"break on @0", "break off @5", "send 24 @55", "send 40 @155",
                                               "send 2 @255"};
    EXPECT_EQ(steps, expected);
}

TEST(GeSnp, Writes) {
    const Case cases[] = {
        {"bit 1 to M at 0105 on a fresh port: attach, then the request", WriteBit(1, 0x105, 1, "M"),
         {{Attach(), {AttachReply()}}, {WriteRequest(0x4C, 104, 0xFF, 0x00), {DataReply({})}}, {kAck}}, PROTOCOL_OK},
        {"bit 0", WriteBit(1, 0x105, 0, "G"),
         {{Attach(), {AttachReply()}}, {WriteRequest(0x56, 104, 0, 0), {DataReply({})}}, {kAck}}, PROTOCOL_OK},
        {"word 300 to R at 0001", WriteWord(1, 0x1, 300, "R"),
         {{Attach(), {AttachReply()}}, {WriteRequest(0x08, 0, 0x2C, 0x01), {DataReply({})}}, {kAck}}, PROTOCOL_OK},
        {"word -1 to AQ", WriteWord(1, 0x10, -1, "AQ"),
         {{Attach(), {AttachReply()}}, {WriteRequest(0x0C, 9, 0xFF, 0xFF), {DataReply({})}}, {kAck}}, PROTOCOL_OK},
        {"NACK", WriteWord(1, 0x1, 1, "R"),
         {{Attach(), {AttachReply()}}, {WriteRequest(0x08, 0, 1, 0), {Mailbox({{9, 0xD1}})}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received NACK Mail Box Message. Message No = D1h"},
        {"silent", WriteWord(1, 0x1, 1, "R"), {{Attach(), {AttachReply()}}, {WriteRequest(0x08, 0, 1, 0)}},
         PROTOCOL_TIMEOUT},
        // Refused before the session is even attached.
        {"NaN to R is refused unsent", WriteWord(1, 0x1, std::nan(""), "R"), {}, PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = nan is not a finite number."},
        {"minus infinity to AQ is refused unsent", WriteWord(1, 0x10, -HUGE_VAL, "AQ"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = -inf is not a finite number."},
        {"word to S", WriteWord(1, 1, 1, "S"), {}, PROTOCOL_DRIVER_ERROR, {}, "PLC Memory Type Error or Read only Memory."},
        {"bit to S", WriteBit(1, 1, 1, "S"), {}, PROTOCOL_DRIVER_ERROR, {}, "PLC Memory Type Error or Read only Memory."},
        {"bit to R", WriteBit(1, 1, 1, "R"), {}, PROTOCOL_DRIVER_ERROR, {}, "PLC Memory Type Error or Read only Memory."},
        {"unknown memory", WriteWord(1, 1, 1, "r"), {}, PROTOCOL_DRIVER_ERROR, {},
         "PLC Memory Type Error or Read only Memory."},
        {"reference 0", WriteWord(1, 0, 1, "R"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Request Too Long. Offset = -1, Limit = 65535"},
        {"station 74565 attaches as 12345, every digit of it", WriteWord(74565, 0x1, 300, "R"),
         {{Attach("12345"), {AttachReply("12345")}}, {WriteRequest(0x08, 0, 0x2C, 0x01), {DataReply({})}}, {kAck}},
         PROTOCOL_OK},
        {"word to R at 10005: the whole address is read, offset 10004", WriteWord(1, 0x10005, 300, "R"),
         {{Attach(), {AttachReply()}}, {WriteRequest(0x08, 10004, 0x2C, 0x01), {DataReply({})}}, {kAck}}, PROTOCOL_OK},
        {"bit at 100053 is reference 100053, past the offset field", WriteBit(1, 0x100053, 1, "M"), {},
         PROTOCOL_BAD_ADDRESS, {}, "Request Too Long. Offset = 100052, Limit = 65535"},
        {"a bit address ending in A-F", WriteBit(1, 0x10A, 1, "M"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 010A is not a decimal device number."},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(GeSnp, TitleGenerationAndColumns) {
    KitPort port;
    Method m = Method().Station(3, "3").Type("M").Start(0x1F, true).Buffer(10).Size(2);
    m.m.extraParam[0] = 1;
    const int index = port.AddMethod(m);
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "GE-SNP");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw title;  // unit 9
    driver.DrawTitle(title, 0, 0);
    ASSERT_EQ(title.Calls().size(), 6u);
    const char* captions[] = {"station,", "Command,", "read address,", "buf address,", "read Size,",
                              "10 Bit Arrange(GE-SNP)"};
    const int lefts[] = {0, 15, 30, 42, 56, 70};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(title.Calls()[i].text, captions[i]);
        EXPECT_EQ(title.Calls()[i].rect.left, 9 * lefts[i]);
    }
    RecordingDraw row;
    driver.DrawMethod(row, index, 0, 0);
    ASSERT_EQ(row.Calls().size(), 6u);
    const char* texts[] = {"3", "M", " 1Fh", " 10", "  2", "  1"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(row.Calls()[i].text, texts[i]);
    EXPECT_EQ(row.Calls()[5].rect.left, 9 * 74);
    EXPECT_EQ(row.Calls()[5].format, static_cast<uint32_t>(VL_DT_LEFT));
}

}  // namespace
