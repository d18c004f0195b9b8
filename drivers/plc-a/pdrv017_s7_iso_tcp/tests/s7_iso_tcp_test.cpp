// S7 over ISO-on-TCP (pdrv017) through the real plug-in: the connection request and setup before
// the first job and after a time-out, read var of every area and kind with the reply checks, word
// and bit writes, and the write queue sent as one job or read back and compared.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv017";

// Two bytes as hex text, high byte first, as the length and reference fields of these frames need:
// 27 gives "00 1B". Bits above the sixteenth are dropped. The text is five characters and its
// terminator, so it fits the eight.
std::string Hex16(size_t v) {
    char t[8];
    std::snprintf(t, sizeof t, "%02X %02X", static_cast<unsigned>((v >> 8) & 0xFF), static_cast<unsigned>(v & 0xFF));
    return t;
}
// A TPKT and COTP data unit around an S7 PDU.
std::string Tpkt(const std::string& pdu) { return "03 00 " + Hex16(7 + Hex(pdu).size()) + " 02 F0 80 " + pdu; }

// A 22-byte frame whose two length bytes are fixed text: 16h for the whole and 11h for the 17
// bytes after the fifth. `calledTsap` must therefore be exactly two bytes, and `reference` must
// fit the one byte it is printed in.
std::string Connect(int reference, const std::string& calledTsap = "02 04") {
    char ref[4];
    std::snprintf(ref, sizeof ref, "%02X", reference);
    return std::string("03 00 00 16 11 E0 00 00 00 ") + ref + " 00 C1 02 01 00 C2 02 " + calledTsap + " C0 01 09";
}
// This one confirmation answers Connect(1) and Connect(2) alike, so the tests rely on the driver
// not matching the reference echoed in it against its own request.
const std::string kConfirm = "03 00 00 16 11 D0 00 01 00 01 00 C0 01 09 C1 02 01 00 C2 02 02 04";
// The setup job carries the reference FF FF, outside the count of the read and write jobs, so the
// first real job still has reference 1. Its last two bytes ask for a PDU of 03C0h = 960 bytes, the
// number behind the write limit in QueueHoldsThreeHundred.
const std::string kSetup = "03 00 00 19 02 F0 80 32 01 00 00 FF FF 00 08 00 00 F0 00 00 04 00 04 03 C0";
// Seven bytes of TPKT and COTP and 20 of S7, 27 in all. The refused setup replies further down
// stop after F0 00 and come to 21.
const std::string kSetupReply = Tpkt("32 03 00 00 FF FF 00 08 00 00 00 00 F0 00 00 04 00 04 03 C0");
// A TPKT of seven bytes with a COTP data header and no S7 part. The driver sends it in one write
// with the first job after a setup, and alone after a reply, even one it then refuses.
const std::string kEmpty = "03 00 00 07 02 F0 00";

// read var of one item (transport, count, DB, area, address).
std::string ReadJob(int ref, const std::string& item) {
    // The parameter length 0E is fixed: 04 01 12 0A 10 and an item of nine bytes make 14. An item
    // of another size would leave the frame with a wrong length.
    return Tpkt("32 01 00 00 " + Hex16(ref) + " 00 0E 00 00 04 01 12 0A 10 " + item);
}
// `n` counts the value bytes and appears twice in different units: the data length is n + 4 for
// the return code, transport and length bytes, while the item's own length is in bits. "12 34"
// gives 00 06 and 00 10. A complete reply is 25 + n bytes with the return code at offset 21.
std::string ReadReply(int ref, const std::string& data, const std::string& returnCode = "FF") {
    const size_t n = Hex(data).size();
    return Tpkt("32 03 00 00 " + Hex16(ref) + " 00 02 " + Hex16(n + 4) + " 00 00 04 01 " + returnCode + " 04 " +
                Hex16(n * 8) + (n ? " " + data : ""));
}
// write var of one item; `data` is the data part after the reserved byte (transport, length, values).
std::string WriteJob(int ref, const std::string& item, const std::string& data) {
    // The 1 added to the size is the reserved 00 put before `data`. For "04 00 10 01 2C" the
    // length is 6: four bytes of item header and two of value. A frame whose reserved byte is not
    // 00, such as the PQ.B write, has to be spelled out with Tpkt instead.
    return Tpkt("32 01 00 00 " + Hex16(ref) + " 00 0E " + Hex16(Hex(data).size() + 1) + " 05 01 12 0A 10 " + item +
                " 00 " + data);
}
// The data part of a write reply is the return code alone, hence the fixed data length 00 01. FF
// stands for success; the tests pass another code to provoke a refusal.
std::string WriteReply(int ref, const std::string& returnCode = "FF") {
    return Tpkt("32 03 00 00 " + Hex16(ref) + " 00 02 00 01 00 00 05 01 " + returnCode);
}

// The exchanges of a port's first job: connection, setup, the job after the empty data unit, and
// the empty data unit after its reply.
std::vector<Exchange> FirstJob(const std::string& job, const std::string& reply) {
    // The order is the one the driver must keep. The third exchange is a single write, the empty
    // unit and the job back to back, and the last one has no reply to wait for. Job and reply must
    // carry reference 1, as this is the first job on the port.
    return {{Connect(1), {kConfirm}}, {kSetup, {kSetupReply}}, {kEmpty + " " + job, {reply}}, {kEmpty}};
}

TEST(S7IsoTcp, ConnectionAndReads) {
    // The cut at character 6 of the text falls after two bytes, 03 00, so the first piece ends
    // before the frame's length is known and the driver has to go on collecting.
    const std::string whole = ReadReply(1, "12 34");
    // Item addresses are in bits: DB10.W 5 is 5 * 2 * 8 = 80 = 50h, DB3.F 1 is 1 * 4 * 8 = 20h.
    // Timers and counters go by plain number, and their count is in elements where the other areas
    // count bytes. In the option text a fourth field of 1 makes the start a byte number (5 * 8 =
    // 28h), and a fifth field of 1 spaces the cells by element size, so the second double word
    // lands in cell 4.
    const Case cases[] = {
        {"DB10.W 5 x 4 after connection and setup", Method().Type("DB10.W").Start(5).Size(4).Buffer(2),
         FirstJob(ReadJob(1, "02 00 08 00 0A 84 00 00 50"), ReadReply(1, Registers({1, 2, 3, 0xFFFF}))), PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 2, {1, 2, 3, 65535})},
        {"byte addressing", Method().Type("DB10.W").Start(5).Size(1),
         FirstJob(ReadJob(1, "02 00 02 00 0A 84 00 00 28"), ReadReply(1, "00 07")), PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {7}), "", "0,4,500,1"},
        {"M.B 100 x 10", Method().Type("M.B").Start(100).Size(10),
         FirstJob(ReadJob(1, "02 00 0A 00 00 83 00 03 20"), ReadReply(1, "01 02 03 04 05 06 07 08 09 FF")),
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 255})},
        {"T 3 x 2: words as they come", Method().Type("T").Start(3).Size(2),
         FirstJob(ReadJob(1, "1D 00 02 00 00 1D 00 00 03"), ReadReply(1, "81 23 00 10")), PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {0x8123, 0x10})},
        {"C with spaced cells stays one a cell", Method().Type("C").Size(2),
         FirstJob(ReadJob(1, "1C 00 02 00 00 1C 00 00 00"), ReadReply(1, "00 01 00 02")), PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {1, 2}), "", "0,4,500,0,1"},
        {"DB alone is DB 10", Method().Type("DB"),
         FirstJob(ReadJob(1, "02 00 02 00 0A 84 00 00 00"), ReadReply(1, "00 07")), PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {7})},
        {"DB3.F floats", Method().Type("DB3.F").Start(1).Data(DATA_TYPE_FLOAT),
         FirstJob(ReadJob(1, "02 00 04 00 03 84 00 00 20"), ReadReply(1, "40 20 00 00")), PROTOCOL_OK,
         Values(DATA_TYPE_FLOAT, 0, {2.5})},
        {"an unknown prefix reads a DB", Method().Type("XY7.B"),
         FirstJob(ReadJob(1, "02 00 01 00 07 84 00 00 00"), ReadReply(1, "09")), PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {9})},
        {"DB1.D with spaced cells", Method().Type("DB1.D").Size(2).Data(DATA_TYPE_DWORD),
         FirstJob(ReadJob(1, "02 00 08 00 01 84 00 00 00"), ReadReply(1, "12 34 56 78 FF FF FF FF")), PROTOCOL_OK,
         {{DATA_TYPE_DWORD, 0, 0x12345678}, {DATA_TYPE_DWORD, 4, 4294967295.0}}, "", "0,4,500,0,1"},
        // Prefixes and kind letters match whatever their letter case.
        {"m.b: M in bytes", Method().Type("m.b").Start(5),
         FirstJob(ReadJob(1, "02 00 01 00 00 83 00 00 28"), ReadReply(1, "07")), PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {7})},
        {"db1.d: DB 1 in double words", Method().Type("db1.d").Data(DATA_TYPE_DWORD),
         FirstJob(ReadJob(1, "02 00 04 00 01 84 00 00 00"), ReadReply(1, "12 34 56 78")), PROTOCOL_OK,
         Values(DATA_TYPE_DWORD, 0, {0x12345678})},
        {"t: timers by number", Method().Type("t").Start(3),
         FirstJob(ReadJob(1, "1D 00 01 00 00 1D 00 00 03"), ReadReply(1, "81 23")), PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {0x8123})},
        {"Pq.f: PQ as floats", Method().Type("Pq.f").Data(DATA_TYPE_FLOAT),
         FirstJob(ReadJob(1, "02 00 04 00 00 80 00 00 00"), ReadReply(1, "40 20 00 00")), PROTOCOL_OK,
         Values(DATA_TYPE_FLOAT, 0, {2.5})},
        {"I, Q, PI areas", Method().Type("PI.B"), FirstJob(ReadJob(1, "02 00 01 00 00 80 00 00 00"),
         ReadReply(1, "05")), PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {5})},
        {.name = "the reply in pieces",
         .call = Method().Type("DB10.W"),
         .exchanges = {{Connect(1), {kConfirm}}, {kSetup, {kSetupReply}},
                       {kEmpty + " " + ReadJob(1, "02 00 02 00 0A 84 00 00 00"), {whole.substr(0, 6), whole.substr(6)}},
                       {kEmpty}},
         .stores = Values(DATA_TYPE_WORD, 0, {0x1234}),
         .results = {2, 2, 1},
         .lineEnds = "SRSRSSRS"},
        {"a reply to another job is passed over", Method().Type("DB10.W"),
         {{Connect(1), {kConfirm}}, {kSetup, {kSetupReply}},
          {kEmpty + " " + ReadJob(1, "02 00 02 00 0A 84 00 00 00"), {ReadReply(9, "00 01")}},
          {kEmpty, {ReadReply(1, "00 02")}}, {kEmpty}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {2})},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The second TSAP byte is the first option field times 20h plus the second: "1,3" gives 20h + 3 =
// 23h. Fields out of range, as in "9,20", fall back to the 02 04 that an empty option gives.
TEST(S7IsoTcp, CalledTsapFromTheOptions) {
    const struct {
        const char* option;
        const char* tsap;
    } rows[] = {{"", "02 04"}, {"0,2", "02 02"}, {"1,3", "02 23"}, {"9,20", "02 04"}};
    for (const auto& row : rows) {
        // The connection request is left unanswered, so each row ends in a time-out right after
        // the one frame that shows the TSAP. The option text doubles as the case's name.
        RunCase(kPlugin, {row.option, Method().Type("DB10.W"), {{Connect(1, row.tsap)}}, PROTOCOL_TIMEOUT, {}, "",
                          row.option});
    }
}

// Refusals come in two groups. Those with exchanges are found in a reply; those with an empty
// exchange list must be found before a single byte is sent, the connection request included.
TEST(S7IsoTcp, ReplyChecks) {
    const std::string job = ReadJob(1, "02 00 04 00 0A 84 00 00 00");
    // Connection and setup succeed, so the refusal can only come from `reply`. The closing empty
    // unit is still expected, because the driver acknowledges the frame whether or not its content
    // passes.
    auto failing = [&](const std::string& reply) {
        return std::vector<Exchange>{{Connect(1), {kConfirm}}, {kSetup, {kSetupReply}}, {kEmpty + " " + job, {reply}},
                                     {kEmpty}};
    };
    // Numbers behind the rows: 250 double words need a reply of 25 + 1000 = 1025 bytes, one past
    // the area of 1024. DB1.D 600000 is bit 600000 * 32 = 19200000, above the 16777215 that three
    // bytes hold. The short acknowledgement is 7 + 12 = 19 bytes, so it ends before the return
    // code's offset 21 and the message shows 00.
    const Case cases[] = {
        {"a data reply of another length", Method().Type("DB10.W").Size(2), failing(ReadReply(1, "00 01")),
         PROTOCOL_DRIVER_ERROR, {}, "Read Size MisMatched(Read Data). Error Code = FF"},
        {"an item's return code", Method().Type("DB10.W").Size(2), failing(ReadReply(1, "00 01 00 02", "05")),
         PROTOCOL_DRIVER_ERROR, {}, "Unknown Error Message(Read Data). Error Code = 05"},
        {"a short error acknowledgement names no code it does not hold", Method().Type("DB10.W").Size(2),
         failing(Tpkt("32 02 00 00 00 01 00 00 00 00 81 04")), PROTOCOL_DRIVER_ERROR, {},
         "Read Size MisMatched(Read Data). Error Code = 00"},
        {"another start code", Method().Type("DB10.W").Size(2),
         failing("04" + ReadReply(1, "00 01 00 02").substr(2)), PROTOCOL_DRIVER_ERROR, {},
         "Received Start Code Error. Read Code = 04, 00, Need = 03, 00"},
        {"a setup reply of another length", Method().Type("DB10.W").Size(2),
         {{Connect(1), {kConfirm}}, {kSetup, {Tpkt("32 03 00 00 FF FF 00 08 00 00 00 00 F0 00")}}, {kEmpty}},
         PROTOCOL_DRIVER_ERROR, {}, "Read Size MisMatched(Parameter Setting). Error Code = 00"},
        {"silence at the connection", Method().Type("DB10.W"), {{Connect(1)}}, PROTOCOL_TIMEOUT},
        {"a TPKT longer than the receive area", Method().Type("DB10.W"),
         {{Connect(1), {"03 00 04 01 " + Repeat(0, 1020)}}},
         PROTOCOL_SIZE_TOO_BIG},
        {"a reply past the receive area is refused unsent", Method().Type("DB10.D").Size(250), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Request Too Long. Reply Length = 1025, Limit = 1024"},
        {"a DB number past 16 bits is refused unsent", Method().Type("DB70000.W"), {}, PROTOCOL_BAD_ADDRESS, {},
         "DB Number Range Error. DB = 70000, Need 0 ~ 65535"},
        {"an address past the item's 24 bits is refused unsent", Method().Type("DB1.D").Start(600000), {},
         PROTOCOL_BAD_ADDRESS, {}, "Address Range Error. Address = 600000"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// What the driver keeps between calls: whether it is connected, and two separate counters, one for
// connections and one for jobs.
TEST(S7IsoTcp, ConnectionStepsAcrossCalls) {
    KitPort port;
    const int m = port.AddMethod(Method().Type("DB10.W"));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    plat::ScopedFakeClock clock;
    ScriptExchanges(port, FirstJob(ReadJob(1, "02 00 02 00 0A 84 00 00 00"), ReadReply(1, "00 01")));
    // Read gives the result of every step of the call; only the last one is the outcome, the
    // earlier ones being steps still waiting.
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    // Connected: the next read is the job alone; silence sends the port back to the connection.
    ScriptExchanges(port, {{ReadJob(2, "02 00 02 00 0A 84 00 00 00")}});
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_TIMEOUT);
    // This is the second connection but the third job: the job that timed out used up reference 2,
    // and reconnecting does not start the job count again.
    ScriptExchanges(port, {{Connect(2), {kConfirm}}, {kSetup, {kSetupReply}},
                           {kEmpty + " " + ReadJob(3, "02 00 02 00 0A 84 00 00 00"), {ReadReply(3, "00 02")}},
                           {kEmpty}});
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    // The first read stored 1 in this cell, so 2 proves that the value comes from the read after
    // the reconnection.
    EXPECT_EQ(port.Word(0), 2);
    EXPECT_TRUE(port.Device().Done()) << port.Device().Leftovers().size();
}

// A refused setup reply does not drop the connection at once: the next read repeats the setup
// alone. Only after eleven such replies does the driver begin again with a connection request.
TEST(S7IsoTcp, EleventhBadSetupReplyStartsAgain) {
    KitPort port;
    const int m = port.AddMethod(Method().Type("DB10.W"));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    plat::ScopedFakeClock clock;
    // The header announces eight parameter bytes but only two follow, so the frame itself is whole
    // by its TPKT length and fails on its size of 21 instead of 27.
    const std::string bad = Tpkt("32 03 00 00 FF FF 00 08 00 00 00 00 F0 00");
    ScriptExchanges(port, {{Connect(1), {kConfirm}}, {kSetup, {bad}}, {kEmpty}});
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_DRIVER_ERROR);
    // The first bad reply came with the connection above; these ten make eleven. A change to the
    // driver's retry count has to move this bound with it.
    for (int i = 2; i <= 11; ++i) {
        ScriptExchanges(port, {{kSetup, {bad}}, {kEmpty}});
        EXPECT_EQ(driver.Read(m).back(), PROTOCOL_DRIVER_ERROR) << i;
    }
    // The twelfth read asks for the connection with the next reference. It gets no answer, so the
    // call ends in a time-out without a setup being sent.
    ScriptExchanges(port, {{Connect(2)}});
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_TIMEOUT);
    EXPECT_TRUE(port.Device().Done());
}

// Write addresses are hex digits read as decimal: 0x10 is element 10, 0x1B is refused. For bits
// the last digit is the bit: 0x23 is element 2, bit 3, so M.B gives 2 * 8 + 3 = 13h. Words go high
// byte first, so bit 9 of word 10 is 160 + 1 = A1h. In a double word the low word comes last: bit
// 3 of element 1 is 32 + 24 + 3 = 3Bh, or 32 + 8 + 3 = 2Bh when the last argument picks the high
// word.
TEST(S7IsoTcp, WordAndBitWrites) {
    // The length before the values is in bits for transport 04 (one word is 00 10) but in bytes
    // for the 09 of timers (00 02). A byte write keeps only the low byte, so 258 goes out as 02.
    // Element 10005 is 10005 * 16 = 160080 = 027150h, which needs all three address bytes.
    const Case cases[] = {
        {"300 to DB10.W 5 after connection and setup", WriteWord(0, 0x5, 300, "DB10.W"),
         FirstJob(WriteJob(1, "02 00 02 00 0A 84 00 00 50", "04 00 10 01 2C"), WriteReply(1)), PROTOCOL_OK},
        {"a timer by number, its length in bytes", WriteWord(0, 0x3, 7, "T"),
         FirstJob(WriteJob(1, "1D 00 01 00 00 1D 00 00 03", "09 00 02 00 07"), WriteReply(1)), PROTOCOL_OK},
        {"2.5 to DB1.F", WriteWord(0, 0, 2.5, "DB1.F"),
         FirstJob(WriteJob(1, "02 00 04 00 01 84 00 00 00", "04 00 20 40 20 00 00"), WriteReply(1)), PROTOCOL_OK},
        {"-1 to DB1.D", WriteWord(0, 0, -1, "DB1.D"),
         FirstJob(WriteJob(1, "02 00 04 00 01 84 00 00 00", "04 00 20 FF FF FF FF"), WriteReply(1)), PROTOCOL_OK},
        {"a byte to PQ carries 12h", WriteWord(0, 0x10, 258, "PQ.B"),
         FirstJob(Tpkt("32 01 00 00 00 01 00 0E 00 05 05 01 12 0A 10 02 00 01 00 00 80 00 00 50 12 04 00 08 02"),
                  WriteReply(1)),
         PROTOCOL_OK},
        {"bit 3 of M.B 2", WriteBit(0, 0x23, 1, "M.B"),
         FirstJob(Tpkt("32 01 00 00 00 01 00 0E 00 05 05 01 12 0A 10 01 00 01 00 00 83 00 00 13 00 03 00 01 01"),
                  WriteReply(1)),
         PROTOCOL_OK},
        {"bit 9 of DB1.W 10 lies in the first byte", WriteBit(0, 0x109, 0, "DB1.W"),
         FirstJob(Tpkt("32 01 00 00 00 01 00 0E 00 05 05 01 12 0A 10 01 00 01 00 01 84 00 00 A1 00 03 00 01 00"),
                  WriteReply(1)),
         PROTOCOL_OK},
        {"bit 3 of DB1.D 1, low word", WriteBit(0, 0x13, 1, "DB1.D"),
         FirstJob(Tpkt("32 01 00 00 00 01 00 0E 00 05 05 01 12 0A 10 01 00 01 00 01 84 00 00 3B 00 03 00 01 01"),
                  WriteReply(1)),
         PROTOCOL_OK},
        {"bit 3 of DB1.D 1, high word", WriteBit(0, 0x13, 1, "DB1.D", 1),
         FirstJob(Tpkt("32 01 00 00 00 01 00 0E 00 05 05 01 12 0A 10 01 00 01 00 01 84 00 00 2B 00 03 00 01 01"),
                  WriteReply(1)),
         PROTOCOL_OK},
        {"a bit of a timer is refused unsent", WriteBit(0, 0x13, 1, "T"), {}, PROTOCOL_DRIVER_ERROR, {},
         "T Memory is WORD Unit Memory. Word Unit Memory = C, T"},
        {"nor of t in lower case", WriteBit(0, 0x13, 1, "t"), {}, PROTOCOL_DRIVER_ERROR, {},
         "t Memory is WORD Unit Memory. Word Unit Memory = C, T"},
        {"bit 3 of m.b 2", WriteBit(0, 0x23, 1, "m.b"),
         FirstJob(Tpkt("32 01 00 00 00 01 00 0E 00 05 05 01 12 0A 10 01 00 01 00 00 83 00 00 13 00 03 00 01 01"),
                  WriteReply(1)),
         PROTOCOL_OK},
        {"2.5 to db1.f", WriteWord(0, 0, 2.5, "db1.f"),
         FirstJob(WriteJob(1, "02 00 04 00 01 84 00 00 00", "04 00 20 40 20 00 00"), WriteReply(1)), PROTOCOL_OK},
        {"an address with a digit A-F is refused unsent", WriteWord(0, 0x1B, 1, "DB1.W"), {}, PROTOCOL_BAD_ADDRESS},
        {"element 10005: the whole address is read", WriteWord(0, 0x10005, 1, "DB1.W"),
         FirstJob(WriteJob(1, "02 00 02 00 01 84 02 71 50", "04 00 10 00 01"), WriteReply(1)), PROTOCOL_OK},
        // Queueing and emptying the queue write to no element: their address is not read.
        {"a value queued whatever its address", WriteWord(0, 0x1B, 1, "DB1.W", 1), {}, PROTOCOL_WRITE_CONSUMED},
        {"the queue emptied whatever its address", WriteWord(0, 0xAB, 1, "DB1.W", 3), {}, PROTOCOL_WRITE_CONSUMED},
        {"a write's return code", WriteWord(0, 0, 1, "DB1.W"),
         FirstJob(WriteJob(1, "02 00 02 00 01 84 00 00 00", "04 00 10 00 01"), WriteReply(1, "0A")),
         PROTOCOL_DRIVER_ERROR, {}, "Unknown Error Message(Read Data). Error Code = 0A"},
        {"write silence", WriteWord(0, 0, 1, "DB1.W"), {{Connect(1)}}, PROTOCOL_TIMEOUT},
        {"the queue empty", WriteWord(0, 0, 1, "DB1.W", 2), {}, PROTOCOL_DRIVER_ERROR, {}, "저장된 쓰기 자료가 하나도 없습니다."},
        {"a verify with the queue empty", WriteWord(0, 0, 1, "DB1.W", 4), {}, PROTOCOL_DRIVER_ERROR, {},
         "저장된 쓰기 자료가 하나도 없습니다."},
        // No finite number, no integer: refused before the connection is even asked for.
        {"NaN to DB10.W is refused unsent", WriteWord(0, 0x5, std::nan(""), "DB10.W"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"infinity to a timer is refused unsent", WriteWord(0, 0x3, HUGE_VAL, "T"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// A driver bound to a fresh port under the fake clock, for tests that make several calls. The
// order of the members matters: the driver is built from `port`, so `port` must come first, and it
// is then also destroyed after the driver.
struct Bound {
    KitPort port;
    DriverUnderTest driver{kPlugin, port};
    plat::ScopedFakeClock clock;
};

// The last argument of WriteWord selects the queue action: 1 keeps the value, 2 sends all kept
// values as one job, 3 empties the queue, 4 reads back and compares.
TEST(S7IsoTcp, QueueSentAsOneJob) {
    Bound b;
    ASSERT_TRUE(b.driver.Bound());
    // The address 99 given while queueing must leave no trace: the job below starts at address 0,
    // the one passed with the send.
    for (int v = 1; v <= 3; ++v) EXPECT_EQ(b.driver.WriteWord(0, 0x99, v, "DB10.W", 1), PROTOCOL_WRITE_CONSUMED);
    ScriptExchanges(b.port, FirstJob(WriteJob(1, "02 00 06 00 0A 84 00 00 00", "04 00 30 00 01 00 02 00 03"),
                                     WriteReply(1)));
    // The 77 is ignored as well; the job holds just 1, 2, 3, that is 6 bytes or 30h bits.
    EXPECT_EQ(b.driver.WriteWord(0, 0, 77, "DB10.W", 2), PROTOCOL_OK);
    EXPECT_TRUE(b.port.Device().Done());
    // A successful send empties the queue, so a second send has nothing left and is refused. The
    // Korean message says that there is no stored write data.
    EXPECT_EQ(b.driver.WriteWord(0, 0, 1, "DB10.W", 2), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(b.driver.ErrorText(), "저장된 쓰기 자료가 하나도 없습니다.");
}

// A queued value that is no finite number keeps the whole job back, and the queue stays.
TEST(S7IsoTcp, QueueWithAValueThatIsNoNumberIsNotSent) {
    Bound b;
    ASSERT_TRUE(b.driver.Bound());
    // Queueing takes even an infinity; values are checked only when the job is to be sent.
    for (double v : {1.0, -HUGE_VAL}) EXPECT_EQ(b.driver.WriteWord(0, 0, v, "DB10.W", 1), PROTOCOL_WRITE_CONSUMED);
    EXPECT_EQ(b.driver.WriteWord(0, 0, 0, "DB10.W", 2), PROTOCOL_SIZE_TOO_BIG);
    EXPECT_EQ(b.driver.ErrorText(), "Write Value Error. Value = -inf is not a finite number.");
    // No write at all, so the check comes before the connection request too.
    EXPECT_TRUE(b.port.Device().Writes().empty());
    EXPECT_EQ(b.driver.WriteWord(0, 0, 0, "DB10.W", 2), PROTOCOL_SIZE_TOO_BIG) << "the queue is kept";
}

TEST(S7IsoTcp, QueueHoldsThreeHundred) {
    Bound b;
    ASSERT_TRUE(b.driver.Bound());
    for (int v = 0; v < 300; ++v) ASSERT_EQ(b.driver.WriteWord(0, 0, v, "DB10.D", 1), PROTOCOL_WRITE_CONSUMED);
    // The queue is full at 300 values whatever their size. The 301st is refused with a message
    // that the number of storable values is exceeded, and the 300 already kept stay.
    EXPECT_EQ(b.driver.WriteWord(0, 0, 300, "DB10.D", 1), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(b.driver.ErrorText(), "저장할 수 있는 데이터 개수를 초과 하였습니다. (300)");
    // 1200 bytes of double words pass the negotiated PDU: refused unsent, the queue kept.
    EXPECT_EQ(b.driver.WriteWord(0, 0, 0, "DB10.D", 2), PROTOCOL_SIZE_TOO_BIG);
    // 932 is the PDU of 960 less what a write job needs around its values: 10 bytes of header, 14
    // of parameters and 4 before the data. Nothing has been sent on this port, so the limit cannot
    // depend on a setup reply.
    EXPECT_EQ(b.driver.ErrorText(), "Request Too Long. Write Data Bytes = 1200, Limit = 932");
    EXPECT_TRUE(b.port.Device().Writes().empty());
    // The read-back is held to the receive area instead: 25 bytes around 300 * 4 = 1200 make 1225.
    EXPECT_EQ(b.driver.WriteWord(0, 0, 0, "DB10.D", 4), PROTOCOL_SIZE_TOO_BIG);
    EXPECT_EQ(b.driver.ErrorText(), "Request Too Long. Reply Length = 1225, Limit = 1024");
    EXPECT_EQ(b.driver.WriteWord(0, 0, 0, "DB10.D", 3), PROTOCOL_WRITE_CONSUMED);
    // The refusal now is for an empty queue, which shows that action 3 dropped the values the two
    // refused calls had kept.
    EXPECT_EQ(b.driver.WriteWord(0, 0, 0, "DB10.D", 2), PROTOCOL_DRIVER_ERROR);
}

// The comparison is made on the words as they would be sent, so a queued -1 matches FF FF. A match
// answers PROTOCOL_WRITE_CONSUMED, not PROTOCOL_OK.
TEST(S7IsoTcp, QueueVerified) {
    const struct {
        const char* name;
        std::string readBack;
        int32_t result;
        uint16_t status;
    } rows[] = {{"the same values", "00 01 00 02 00 03 00 04 FF FF", PROTOCOL_WRITE_CONSUMED, 1},
                {"one differs", "00 01 00 02 00 03 00 05 FF FF", PROTOCOL_DRIVER_ERROR, 0}};
    for (const auto& row : rows) {
        // Each row needs its own port and driver: the script expects a first connection and job
        // reference 1, and the queue must start empty.
        Bound b;
        ASSERT_TRUE(b.driver.Bound());
        for (double v : {1.0, 2.0, 3.0, 4.0, -1.0}) b.driver.WriteWord(0, 0, v, "DB10.W", 1);
        ScriptExchanges(b.port, FirstJob(ReadJob(1, "02 00 0A 00 0A 84 00 00 50"), ReadReply(1, row.readBack)));
        EXPECT_EQ(b.driver.WriteWord(0, 0x5, 0, "DB10.W", 4), row.result) << row.name;
        EXPECT_TRUE(b.port.Device().Done()) << row.name;
        // Exactly two stores, both to the status: 2 while the comparison runs, then 1 for a match
        // or 0 for a difference. The values read back are not stored. The check has to stop the
        // test here, since the lines below index both entries.
        ASSERT_EQ(b.port.Stores().size(), 2u) << row.name;
        EXPECT_EQ(b.port.Stores()[0].number, 2) << row.name;
        EXPECT_EQ(b.port.Stores()[1].number, row.status) << row.name;
        // No option text is set on this port, so 500 is the status cell the driver falls back to.
        EXPECT_EQ(b.port.Stores()[1].address, 500) << row.name;
        // A match keeps the queue, a difference empties it.
        EXPECT_EQ(b.driver.WriteWord(0, 0, 0, "DB10.W", 3), PROTOCOL_WRITE_CONSUMED);
    }
}

TEST(S7IsoTcp, TitleGenerationAndDrawing) {
    KitPort port;
    // The start is given as hexadecimal, which is why the drawn row shows it as " 1Fh" and not as
    // 31.
    const int m = port.AddMethod(Method().Station(1, "1").Type("DB10.W").Start(0x1F, true).Buffer(10).Size(2).Data(
        DATA_TYPE_DWORD));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "SIEMENS_S7 TCP/IP2");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw title;  // unit 9
    driver.DrawTitle(title, 10, 20);
    // Five captions, one for each column; a wrong number stops the test before the entries are
    // indexed.
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[1].text, "DB(DB10.W, DB20.B, ... etc)");
    // Positions are the x passed in plus the unit of 9 times a column offset: 10 + 9 * 62 = 568
    // for the last caption.
    EXPECT_EQ(title.Calls()[4].rect.left, 10 + 9 * 62);
    RecordingDraw row;
    driver.DrawMethod(row, m, 10, 20);
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[0].rect.left, 10 + 9 * 6);
    EXPECT_EQ(row.Calls()[2].text, " 1Fh");
    // The row uses other offsets than the captions: its first column already starts 6 units in,
    // and its last lies at 10 + 9 * 70 = 640.
    EXPECT_EQ(row.Calls()[4].rect.left, 10 + 9 * (6 + 62 + 2));
}

}  // namespace
