// Logix5000 over EtherNet/IP (pdrv009) through the real plug-in: the list headers and session,
// a read method's connection, instance, member and reads, the failure count that starts the
// session again, and writes that open, use and close a connection of their own in one call.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"
#include "drivers/plc-a/common/tests/frame_text.h"
#include "drivers/plc-a/common/tests/strays.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;
using plca_test::Le16;

// Builds EtherNet/IP frames as hex text and scripts them as request and reply pairs against the
// pdrv009 plug-in. The small builders nest: a CIP message goes into RRData or Unit, which put
// Header in front and work out the lengths, while the reply builders mirror them. FirstRead and
// FirstWrite chain these into whole conversations on a fresh port. Cases run through RunCase;
// tests that need state kept between calls use Bound or a driver of their own. Three counters run
// through the scripts and must be followed by hand when one is edited: sender context, connection
// serial and sequence number.
const char* kPlugin = "pdrv009";

// Masked to one byte, so the text is two digits and fits the buffer with its terminator.
std::string Hex8(unsigned v) {
    char t[4];
    std::snprintf(t, sizeof t, "%02X", v & 0xFF);
    return t;
}
// Counts the bytes that Hex makes of the text, not its characters, so quoted names count by their
// letters: kSpeed is 91, 05, five letters and 00, which makes 8.
size_t Size(const std::string& hex) { return Hex(hex).size(); }

// Kept in wire order. kRegistered hands it to the driver, and Header then expects it back in later
// frames; a reply carrying other bytes is another session's.
const std::string kSession = "11 22 33 44";
const std::string kConn = "AA BB CC DD";  // O->T connection ID the controller gives
// Three bodiless 24-byte headers sent as one request of 72 bytes. The scripts answer them with a
// single reply of 100 zero bytes.
const std::string kListHeaders = "01 00 " + Repeat(0, 22) + " 04 00 " + Repeat(0, 22) + " 64 00 " + Repeat(0, 22);
// The session field is still zero here, as the controller has not given one yet; the reply below
// carries it in bytes 4 to 7.
const std::string kRegister = "65 00 04 00 " + Repeat(0, 20) + " 01 00 00 00";
const std::string kRegistered = "65 00 04 00 " + kSession + " " + Repeat(0, 16) + " 01 00 00 00";

// Eight bytes of sender context: the counter in the first two, the rest fixed. Forward Open and
// Forward Close draw on the same counter, so a first open is 1 and the close after it 2. It goes
// on counting over a new session.
std::string Context(int n) { return Le16(n) + " 00 00 48 41 4E 01"; }
// The encapsulation header of 24 bytes: command, length, session, status, sender context and
// options. bodyBytes leaves the header itself out, so the whole frame is 24 bytes longer than the
// length field says.
std::string Header(const std::string& command, size_t bodyBytes, const std::string& context,
                   const std::string& session = kSession) {
    return command + " " + Le16(bodyBytes) + " " + session + " 00 00 00 00 " + context + " 00 00 00 00";
}
// The 16 bytes in front of the CIP message are the interface handle (4), the time-out (2), the
// item count (2), an empty address item (4) and the data item's type and length (4). The item
// length counts the CIP bytes alone.
std::string RRData(int context, int timeout, const std::string& cip) {
    return Header("6F 00", 16 + Size(cip), Context(context)) + " 00 00 00 00 " + Le16(timeout) +
           " 02 00 00 00 00 00 B2 00 " + Le16(Size(cip)) + " " + cip;
}
// A message on an open connection: 22 bytes stand before the CIP part, the last two being the
// sequence number. That number belongs to the data item, so the item length is 2 more than the CIP
// size: Create has 14 CIP bytes, an item length of 16 and a body of 36. The context is zero, and
// replies are matched by sequence.
std::string Unit(int sequence, const std::string& connection, const std::string& cip) {
    return Header("70 00", 22 + Size(cip), Repeat(0, 8)) + " 00 00 00 00 01 00 02 00 A1 00 04 00 " + connection +
           " B1 00 " + Le16(2 + Size(cip)) + " " + Le16(sequence) + " " + cip;
}
// The reply is addressed with the ID the driver chose in its Forward Open (serial, then 3F 80),
// not with kConn, which runs the other way. Passing another serial or session therefore forges a
// reply meant for someone else.
std::string UnitReply(int sequence, int serial, const std::string& cip, const std::string& session = kSession) {
    return Header("70 00", 22 + Size(cip), Repeat(0, 8), session) + " 00 00 00 00 00 00 02 00 A1 00 04 00 " +
           Le16(serial) + " 3F 80 B1 00 " + Le16(2 + Size(cip)) + " " + Le16(sequence) + " " + cip;
}
// A Forward Open reply of 70 bytes, or `extra` bytes longer.
std::string OpenReply(int context, int extra = 0) {
    // extra is added to the header length, the item length and the data alike, so a longer reply
    // stays consistent in itself and differs just in its total size: 24 + 46 = 70 bytes, or 71
    // with extra 1.
    return Header("6F 00", 46 + extra, Context(context)) + " 00 00 00 00 00 00 02 00 00 00 00 00 B2 00 " +
           Le16(30 + extra) + " D4 00 00 00 " + kConn + " " + Repeat(0, 22 + extra);
}
std::string CloseReply(int context) {
    return Header("6F 00", 26, Context(context)) + " 00 00 00 00 00 00 02 00 00 00 00 00 B2 00 0A 00 CE 00 00 00 " +
           Repeat(0, 6);
}

// The first byte is the path length in 16-bit words. Without a route the path has 6 bytes, hence
// 3; the 5 fits a route of exactly four bytes, such as 02 01 01 00, and no other length.
std::string Route(int slot, const std::string& route) {
    return Hex8(route.empty() ? 3 : 5) + " 01 " + Hex8(slot) + (route.empty() ? "" : " " + route) + " 20 02 24 01";
}
// The serial appears beside serial + 1. For serial 1 the request offers 02 00 00 80 and 01 00 3F
// 80 as connection IDs and 02 00 as the connection serial number. UnitReply uses the second ID,
// and Close names the connection by the serial number.
std::string OpenRead(int context, int serial, int slot, const std::string& route = "") {
    return RRData(context, 0x20, "54 02 20 06 24 01 07 F9 " + Le16(serial + 1) + " 00 80 " + Le16(serial) + " 3F 80 " +
                                     Le16(serial + 1) + " 4D 00 37 21 4C 01 02 " + Le16(serial) +
                                     " 3F 80 84 1E 00 F8 43 80 84 1E 00 F8 43 A3 " + Route(slot, route));
}
// The IDs are formed as for a read, so reads and writes share one run of serials. The time-out,
// the two bytes after the path and three bytes further on differ from OpenRead, and there is no
// route parameter.
std::string OpenWrite(int context, int serial, int slot) {
    return RRData(context, 0x0A, "54 02 20 06 24 01 06 9A " + Le16(serial + 1) + " 00 80 " + Le16(serial) + " 3F 80 " +
                                     Le16(serial + 1) +
                                     " 4D 00 37 21 4C 01 02 53 4F 4C 80 84 1E 00 F8 43 80 84 1E 00 F8 43 A3 " +
                                     Route(slot, ""));
}
// The byte pairs 07 F9 and 06 9A are the other way round than in the opens: a write opens with 06
// 9A and closes with 07 F9. The path also differs from the open's: a zero byte follows its length,
// which insert puts at character 2, turning "03 01 00" into "03 00 01 00".
std::string Close(int context, int serial, int slot, bool write, const std::string& route = "") {
    return RRData(context, write ? 0x0A : 0x20, std::string(write ? "4E 02 20 06 24 01 07 F9 " : "4E 02 20 06 24 01 06 9A ") +
                                                    Le16(serial + 1) + " 4D 00 37 21 4C 01 " +
                                                    Route(slot, route).insert(2, " 00"));
}
std::string Create(int sequence) { return Unit(sequence, kConn, "08 03 20 B2 25 00 00 00 01 00 03 00 03 00"); }
// Twelve CIP bytes, with the new instance number after the four status bytes. AddMember and
// ReadInstance must then name this same instance.
std::string Created(int sequence, int instance) {
    return UnitReply(sequence, 1, "88 00 00 00 " + Le16(instance) + " " + Repeat(0, 6));
}
// A multiple-service packet holding one service; its offset 4 skips the count and the offset
// itself. bytes is the size of the whole read, so three INTs ask for 6. The tag path's length goes
// out in words, so the path must have an even number of bytes.
std::string AddMember(int sequence, int instance, int bytes, const std::string& path) {
    return Unit(sequence, kConn, "0A 02 20 02 24 01 01 00 04 00 4E 03 20 B2 25 00 " + Le16(instance) +
                                     " 02 00 01 01 01 " + Le16(bytes) + " " + Hex8(Size(path) / 2) + " " + path);
}
// The inner reply's status sits before the handle. A status of 05 00 is what the driver reports as
// a tag that does not exist or a range error.
std::string Added(int sequence, int handle, const std::string& status = "00 00") {
    return UnitReply(sequence, 1, "8A 00 00 00 01 00 04 00 CE 00 " + status + " " + Le16(handle));
}
// Names the instance and not the tag, which is why later reads need one exchange where the first
// needs six.
std::string ReadInstance(int sequence, int instance) {
    return Unit(sequence, kConn, "4C 03 20 B2 25 00 " + Le16(instance));
}
// The values begin at byte 52: 24 of header, 22 of items and sequence, then 4 of status and 2 of
// handle. With empty data the reply is exactly 52 bytes, a length the driver treats as a case of
// its own.
std::string Answer(int sequence, int handle, const std::string& data, int serial = 1) {
    return UnitReply(sequence, serial, "CC 00 00 00 " + Le16(handle) + (data.empty() ? "" : " " + data));
}

// A method's first read on a fresh port: list headers, session, Forward Open, Create, member, Read.
std::vector<Exchange> FirstRead(int slot, int bytes, const std::string& path, const std::string& data,
                                const std::string& route = "") {
    // Context 1, serial 1, sequences 1 to 3, instance 7 and handle 0100h are fixed, so this suits
    // just the first connection of a port. Tests pick steps by index: 2 is the Forward Open, 3 the
    // Create, 4 the member and 5 the Read.
    return {{kListHeaders, {Repeat(0, 100)}},
            {kRegister, {kRegistered}},
            {OpenRead(1, 1, slot, route), {OpenReply(1)}},
            {Create(1), {Created(1, 7)}},
            {AddMember(2, 7, bytes, path), {Added(2, 0x0100)}},
            {ReadInstance(3, 7), {Answer(3, 0x0100, data)}}};
}
// A symbolic segment: 91, the name's length, its letters, and a zero to pad an odd length to whole
// words. "Program:Main" has 12 letters and takes no pad.
const std::string kSpeed = "91 05 'Speed' 00";

// The size asked for follows from the data type and the tag: two INT64 values ask for 4 bytes, as
// each comes from a 16-bit element taken unsigned (FF FF gives 65535). Two plain Booleans ask for
// 2 bytes, one Boolean of an array also for 2. An index up to 255 takes one byte (28 02); 300 is
// 012Ch and goes out as 29 00 2C 01.
TEST(LogixEnip, FirstReadsOfEveryKind) {
    // The unnamed fields run in the order name, call, exchanges, result, stored values, error text
    // and option text. In the last case 5 of the 6 bytes asked for arrive: two whole words are
    // stored, the odd byte is dropped, and the read still succeeds.
    const Case cases[] = {
        {"INT FFFFh as a WORD", Method().Station(2).Type("Speed"), FirstRead(2, 2, kSpeed, "FF FF"), PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {65535})},
        {"INT FFFFh as an INT64", Method().Type("Speed").Data(DATA_TYPE_INT64).Size(2).Buffer(3),
         FirstRead(0, 4, kSpeed, "FF FF 02 00"), PROTOCOL_OK, Values(DATA_TYPE_INT64, 3, {65535, 2})},
        {.name = "REAL",
         .call = Method().Type("Speed").Data(DATA_TYPE_FLOAT),
         .exchanges = FirstRead(0, 4, kSpeed, "00 00 C0 3F"),
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_FLOAT, 0, {1.5}),
         .lineEnds = "SRSRSRSRSRSR"},
        {"DINT", Method().Type("Speed").Data(DATA_TYPE_DWORD), FirstRead(0, 4, kSpeed, "78 56 34 12"), PROTOCOL_OK,
         Values(DATA_TYPE_DWORD, 0, {0x12345678})},
        {"Booleans one byte each", Method().Type("Run").Start(1).Size(2),
         FirstRead(0, 2, "91 03 'Run' 00", "01 00"), PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {1, 0})},
        {"Booleans of an array two bytes each", Method().Type("Run[2]").Start(1),
         FirstRead(0, 2, "91 03 'Run' 00 28 02", "01 00"), PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {1})},
        {"an index past 255 in 16 bits", Method().Type("Arr[300]"), FirstRead(0, 2, "91 03 'Arr' 00 29 00 2C 01", "05 00"),
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {5})},
        {"members and two dimensions, an index with a blank before it", Method().Type("A.B[1][ 2]"),
         FirstRead(0, 2, "91 01 41 00 91 01 42 00 28 01 28 02", "05 00"), PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {5})},
        {"a program tag", Method().Type("Program:Main.Speed"),
         FirstRead(0, 2, "91 0C 'Program:Main' 91 05 'Speed' 00", "05 00"), PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {5})},
        {"the route", Method().Station(4).Type("Speed"), FirstRead(4, 2, kSpeed, "01 00", "02 01 01 00"), PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {1}), "", "5,50,20,1,2,1,1,0"},
        {"values past the reply are not taken", Method().Type("Speed").Size(3),
         FirstRead(0, 6, kSpeed, "01 00 02 00 03"), PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {1, 2})},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(LogixEnip, ReadFailures) {
    // Cuts a good conversation after its n-th exchange and replaces that exchange's reply, so the
    // script ends where the driver is expected to stop. The vector is taken by value, which leaves
    // first whole for the next case; n must be at least 1 for back().
    auto upTo = [](std::vector<Exchange> e, size_t n, const std::string& lastReply) {
        e.resize(n);
        e.back().reply = {lastReply};
        return e;
    };
    const auto first = FirstRead(0, 2, kSpeed, "01 00");
    // The replies are each wrong in one respect, so the error text shows which check caught it.
    // Two outcomes are easily mistaken: a Read reply without values returns PROTOCOL_OK and stores
    // nothing, while a bare header returns PROTOCOL_TIMEOUT although something arrived.
    const Case cases[] = {
        {"an empty tag", Method().Type(""), {}, PROTOCOL_DRIVER_ERROR, {}, "Data Type is Empty Current Read Schedule."},
        {"a tag beginning with [", Method().Type("[1]"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Start Read Code Error. Start Code Does Not Permit '[', '.'"},
        {"another session", Method().Type("Speed"),
         upTo(first, 3, Header("6F 00", 46, Context(1), "01 02 03 04") + " " + Repeat(0, 46)), PROTOCOL_DRIVER_ERROR,
         {}, "Read Connection ID Code Error. Read ID = 01 02 03 04, Need ID = 11 22 33 44"},
        {"a Create reply of another length", Method().Type("Speed"),
         upTo(first, 4, UnitReply(1, 1, "88 00 00 00 07 00")), PROTOCOL_DRIVER_ERROR, {}, "Request ID Read Error."},
        {"the tag does not exist", Method().Type("Speed"), upTo(first, 5, Added(2, 0, "05 00")), PROTOCOL_DRIVER_ERROR,
         {}, "Data Type Does Not Exist or Address Range(Read Size) Error."},
        {"another connection's values", Method().Type("Speed"), upTo(first, 6, Answer(3, 0x0100, "01 00", 9)),
         PROTOCOL_DRIVER_ERROR, {}, "Read ID Code Error. Read ID = 0009, Need ID = 0001"},
        {"a Read reply of 52 bytes stores nothing", Method().Type("Speed"), upTo(first, 6, Answer(3, 0x0100, "")),
         PROTOCOL_OK},
        {"frames of another context or sequence are passed over", Method().Type("Speed"),
         {first[0], first[1], {first[2].request, {OpenReply(9), OpenReply(1)}}, first[3],
          {first[4].request, {Added(9, 5), Added(2, 0x0100)}}, first[5]},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {1})},
        {"a reply with no body resets at once", Method().Type("Speed"), upTo(first, 3, Header("6F 00", 0, Context(1))),
         PROTOCOL_TIMEOUT},
        {"silence at the list headers", Method().Type("Speed"), {{kListHeaders}}, PROTOCOL_TIMEOUT},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// A reply of another sender context or sequence restarts the response timer (time-out 3 s): the
// right reply 2 s after the stray is taken; strays every 1.5 s end the read with its time-out
// after four time-outs.
TEST(LogixEnip, PassedOverRepliesRestartTheResponseTimer) {
    const auto first = FirstRead(0, 2, kSpeed, "01 00");
    // Right connection and handle, wrong sequence, and the value 7 where the true answer has 1:
    // were it taken by mistake, the stored value would show it.
    const std::string stray = Answer(9, 0x0100, "07 00");
    // The right reply comes at 4.5 s, past the 3 s time-out counted from the request, so the first
    // two cases pass just if the stray at 2.5 s restarted the timer. In the third, four time-outs
    // make 12 s, and the strays that arrive after that must still be unread.
    const Case cases[] = {
        {"the Forward Open reply after another context's",
         Method().Type("Speed"),
         {first[0], first[1], {first[2].request, {After(2500, OpenReply(9)), After(4500, OpenReply(1))}}, first[3],
          first[4], first[5]},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {1})},
        {"the Read reply after another sequence's",
         Method().Type("Speed"),
         {first[0], first[1], first[2], first[3], first[4],
          {first[5].request, {After(2500, stray), After(4500, Answer(3, 0x0100, "01 00"))}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {1})},
        {.name = "strays every half time-out",
         .call = Method().Type("Speed"),
         .exchanges = {first[0], first[1], first[2], first[3], first[4],
                       {first[5].request, plca_test::StraysEvery(stray, 1500, 30000)}},
         .result = PROTOCOL_TIMEOUT,
         .unread = plca_test::StrayBytesAfter(stray, 1500, 30000, 12000)},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(LogixEnip, ForwardOpenRepliesOfAnotherLength) {
    const auto first = FirstRead(0, 2, kSpeed, "01 00");
    // The option text "5,1" sets the limit. The first reply of 71 bytes makes the driver open
    // again with the next context and serial but on the same session; the second takes the count
    // to 2, past the limit, and ends the read.
    RunCase(kPlugin, {"the second wrong length passes the limit 1", Method().Type("Speed"),
                      {first[0], first[1], {first[2].request, {OpenReply(1, 1)}},
                       {OpenRead(2, 2, 0), {OpenReply(2, 1)}}},
                      PROTOCOL_DRIVER_ERROR, {}, "Register ID Read error for Read.  ID or Station Error.", "5,1"});
}

// Keeps one port and one bound driver over several calls, so that counters, connection and failure
// count carry on from read to read. Members are made in the order declared and destroyed in
// reverse, and the code relies on both.
struct Bound {
    plat::ScopedFakeClock clock;  // first made, last gone: the unbinding closes connections on it too
    // Declared before the driver, so it still exists while the driver unbinds.
    KitPort port;
    // Stands before the driver so that the method is already in the port when the driver binds to
    // it.
    int method;
    DriverUnderTest driver;
    explicit Bound(const Method& m, const char* option = "")
        : method(port.AddMethod(m)), driver(kPlugin, port, BindOptions{.optionText = option}) {}
    // Scripts the exchanges, runs one read to its end and returns the result of its last step. An
    // exchange left unused fails the test too, so a driver that sends fewer frames than scripted
    // is noticed even when its result is right.
    int32_t Read(const std::vector<Exchange>& exchanges) {
        ScriptExchanges(port, exchanges);
        const int32_t r = driver.Read(method).back();
        EXPECT_TRUE(port.Device().Done()) << testing::PrintToString(port.Device().Leftovers());
        return r;
    }
};

TEST(LogixEnip, LaterReadsAndTheirFailures) {
    Bound b(Method().Type("Speed").Size(0));
    ASSERT_TRUE(b.driver.Bound());
    EXPECT_EQ(b.Read(FirstRead(0, 2, kSpeed, "01 00")), PROTOCOL_OK);
    // The method was given size 0; the driver reads one value and writes the corrected size back
    // into the method's record.
    EXPECT_EQ(b.port.Record().readMethods[0].readSize, 1);
    // With the connection open, a read is a single exchange, and the sequence goes on from 3 to 4.
    EXPECT_EQ(b.Read({{ReadInstance(4, 7), {Answer(4, 0x0100, "02 00")}}}), PROTOCOL_OK);
    EXPECT_EQ(b.port.Word(0), 2);
    // Five time-outs keep the connection; the sixth closes it and starts from the list headers.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(b.Read({{ReadInstance(5 + i, 7)}}), PROTOCOL_TIMEOUT) << i;
    // Both exchanges belong to one read call: the Read left unanswered, then the Forward Close
    // with context 2 for serial 1. The result remains the time-out although the close is answered.
    EXPECT_EQ(b.Read({{ReadInstance(10, 7)}, {Close(2, 1, 0, false), {CloseReply(2)}}}), PROTOCOL_TIMEOUT);
    // The session starts anew but the counters do not: the context is now 3, the serial 2 and the
    // sequence 11. The new instance, 8, comes from the Create reply.
    EXPECT_EQ(b.Read({{kListHeaders, {Repeat(0, 100)}},
                      {kRegister, {kRegistered}},
                      {OpenRead(3, 2, 0), {OpenReply(3)}},
                      {Create(11), {Created(11, 8)}},
                      {AddMember(12, 8, 2, kSpeed), {Added(12, 0x0100)}},
                      {ReadInstance(13, 8), {Answer(13, 0x0100, "03 00", 2)}}}),
              PROTOCOL_OK);
    EXPECT_EQ(b.port.Word(0), 3);
    // A Read reply of 52 bytes forgets the connection: the next read opens a new one.
    EXPECT_EQ(b.Read({{ReadInstance(14, 8), {Answer(14, 0x0100, "", 2)}}}), PROTOCOL_OK);
    // No list headers and no registration this time, since the session is kept; nor was a Forward
    // Close sent for the forgotten connection. Just the open, Create, member and Read are
    // repeated, with serial 3.
    EXPECT_EQ(b.Read({{OpenRead(4, 3, 0), {OpenReply(4)}},
                      {Create(15), {Created(15, 9)}},
                      {AddMember(16, 9, 2, kSpeed), {Added(16, 0x0200)}},
                      {ReadInstance(17, 9), {Answer(17, 0x0200, "04 00", 3)}}}),
              PROTOCOL_OK);
    EXPECT_EQ(b.port.Word(0), 4);
}

// A reply with no body resets at once and leaves the failure count at 0: five time-outs after it
// keep the connection again, the sixth closes it.
TEST(LogixEnip, ForcedResetStartsTheCountAgain) {
    Bound b(Method().Type("Speed"));
    ASSERT_TRUE(b.driver.Bound());
    EXPECT_EQ(b.Read(FirstRead(0, 2, kSpeed, "01 00")), PROTOCOL_OK);
    // The header announces a body of 0 bytes. The driver closes the connection within this same
    // read, without waiting for five more failures.
    EXPECT_EQ(b.Read({{ReadInstance(4, 7), {Header("70 00", 0, Repeat(0, 8))}}, {Close(2, 1, 0, false), {CloseReply(2)}}}),
              PROTOCOL_TIMEOUT);
    EXPECT_EQ(b.Read({{kListHeaders, {Repeat(0, 100)}},
                      {kRegister, {kRegistered}},
                      {OpenRead(3, 2, 0), {OpenReply(3)}},
                      {Create(5), {Created(5, 8)}},
                      {AddMember(6, 8, 2, kSpeed), {Added(6, 0x0100)}},
                      {ReadInstance(7, 8), {Answer(7, 0x0100, "03 00", 2)}}}),
              PROTOCOL_OK);
    // Sequences 8 to 12 go unanswered without a close. Had the reset counted as a failure, the
    // close would come one read early and these scripts would not match.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(b.Read({{ReadInstance(8 + i, 8)}}), PROTOCOL_TIMEOUT) << i;
    // Context 4 follows the open's 3, and the connection closed is the one with serial 2.
    EXPECT_EQ(b.Read({{ReadInstance(13, 8)}, {Close(4, 2, 0, false), {CloseReply(4)}}}), PROTOCOL_TIMEOUT);
}

TEST(LogixEnip, MemberTooShortSkipsReads) {
    Bound b(Method().Type("Speed"), "5,50,2");
    ASSERT_TRUE(b.driver.Bound());
    auto first = FirstRead(0, 2, kSpeed, "01 00");
    first.resize(5);
    // The inner reply breaks off after its service byte, before status and handle: 9 CIP bytes
    // where Added sends 14.
    first.back().reply = {UnitReply(2, 1, "8A 00 00 00 01 00 04 00 CE")};
    EXPECT_EQ(b.Read(first), PROTOCOL_DRIVER_ERROR);
    // The option text ends in 2, and two steps are skipped without being counted; no exchange is
    // scripted for them.
    EXPECT_EQ(b.driver.ReadStep(b.method), PROTOCOL_NOT_COUNTED);
    EXPECT_EQ(b.driver.ReadStep(b.method), PROTOCOL_NOT_COUNTED);
    // The read then goes straight to instance 7 with sequence 3; the member is not added a second
    // time.
    EXPECT_EQ(b.Read({{ReadInstance(3, 7), {Answer(3, 0x0100, "05 00")}}}), PROTOCOL_OK);
}

// Writes: the session first when none is registered, then Forward Open, the write, Forward Close.
std::vector<Exchange> FirstWrite(const std::string& cip, const std::string& status = "00 00",
                                 int slot = 0) {
    // The open takes context 1 and the close context 2, both with serial 1. The write's answer
    // begins with CD even where the request was a 4E, and those writes still expect PROTOCOL_OK.
    // status follows CD 00 and may be longer than two bytes to carry an error word.
    return {{kListHeaders, {Repeat(0, 100)}},
            {kRegister, {kRegistered}},
            {OpenWrite(1, 1, slot), {OpenReply(1)}},
            {Unit(1, kConn, cip), {UnitReply(1, 1, "CD 00 " + status)}},
            {Close(2, 1, slot, true), {CloseReply(2)}}};
}
// Puts the path length in words (4 for kSpeed) between service and path. It serves the tag Speed
// alone; the case with B[1] spells out its own bytes.
std::string Tag(const std::string& service, const std::string& data) {
    return service + " " + Hex8(Size(kSpeed) / 2) + " " + kSpeed + " " + data;
}

// The last argument of a write picks the kind: 0 INT, 1 DINT, 2 REAL, 3 BOOL. Integers are cut
// toward zero, so -1.7 goes out as -1 (FF FF). A DINT passes through single precision, which
// cannot hold 16777217, so 16777216 is sent as 00 00 00 01.
TEST(LogixEnip, Writes) {
    // Bit writes send a size, an OR mask and an AND mask. Address 13h is bit 19 of a 32-bit tag,
    // but bit 3 of a 16-bit one (19 - 16): setting it sends 08 00 and FF FF, clearing it 00 00 and
    // F7 FF. A status of 04 01 05 00 carries one extra word, reported as error 0005; 04 00 has
    // none and gives PROTOCOL_CODE_BAD.
    const Case cases[] = {
        {"INT", WriteWord(0, 0, 300, "Speed", 0), FirstWrite(Tag("4D", "C3 00 01 00 2C 01")), PROTOCOL_OK},
        {"INT -1", WriteWord(0, 0, -1.7, "Speed", 0), FirstWrite(Tag("4D", "C3 00 01 00 FF FF")), PROTOCOL_OK},
        {"DINT through a single", WriteWord(0, 0, 16777217, "Speed", 1),
         FirstWrite(Tag("4D", "C4 00 01 00 00 00 00 01")), PROTOCOL_OK},
        {"REAL 1.5", WriteWord(0, 0, 1.5, "Speed", 2), FirstWrite(Tag("4D", "CA 00 01 00 00 00 C0 3F")), PROTOCOL_OK},
        {"BOOL by word write", WriteWord(0, 0, 5, "Speed", 3), FirstWrite(Tag("4E", "01 00 01 FF")), PROTOCOL_OK},
        // No finite number, no integer: refused before the session or a connection is asked for.
        {"INT NaN is refused unsent", WriteWord(0, 0, std::nan(""), "Speed", 0), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"DINT infinity is refused unsent", WriteWord(0, 0, HUGE_VAL, "Speed", 1), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
        {"BOOL minus infinity is refused unsent", WriteWord(0, 0, -HUGE_VAL, "Speed", 3), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = -inf is not a finite number."},
        {"bit 3 of a 16-bit tag", WriteBit(0, 0x13, 1, "Speed", 0), FirstWrite(Tag("4E", "02 00 08 00 FF FF")),
         PROTOCOL_OK},
        {"bit 3 cleared", WriteBit(0, 0x13, 0, "Speed", 0), FirstWrite(Tag("4E", "02 00 00 00 F7 FF")), PROTOCOL_OK},
        {"bit 19 of a 32-bit tag", WriteBit(0, 0x13, 1, "Speed", 1),
         FirstWrite(Tag("4E", "04 00 00 00 08 00 FF FF FF FF")), PROTOCOL_OK},
        {"bit 19 cleared", WriteBit(0, 0x13, 0, "Speed", 7),
         FirstWrite(Tag("4E", "04 00 00 00 00 00 FF FF F7 FF")), PROTOCOL_OK},
        {"BOOL cleared", WriteBit(0, 0x13, 0, "Speed", 3), FirstWrite(Tag("4E", "01 00 00 FE")), PROTOCOL_OK},
        {"BOOL of an array", WriteBit(0, 0x12, 1, "B[1]", 3),
         FirstWrite("4E 03 91 01 42 00 28 01 02 00 04 00 FF FF"), PROTOCOL_OK},
        {"the slot", WriteWord(9, 0, 1, "Speed", 0), FirstWrite(Tag("4D", "C3 00 01 00 01 00"), "00 00", 9),
         PROTOCOL_OK},
        {"a refused write is still closed", WriteWord(0, 0, 1, "Speed", 0),
         FirstWrite(Tag("4D", "C3 00 01 00 01 00"), "04 01 05 00"), PROTOCOL_REPLY_REJECTED, {},
         "WRite Code Error. Error Code = 0005"},
        {"a status without its word", WriteWord(0, 0, 1, "Speed", 0), FirstWrite(Tag("4D", "C3 00 01 00 01 00"), "04 00"),
         PROTOCOL_CODE_BAD},
        // A time-out or a refused reply ends the call there: no Forward Close follows.
        {"silence after the write leaves the call at once", WriteWord(0, 0, 1, "Speed", 0),
         {{kListHeaders, {Repeat(0, 100)}},
          {kRegister, {kRegistered}},
          {OpenWrite(1, 1, 0), {OpenReply(1)}},
          {Unit(1, kConn, Tag("4D", "C3 00 01 00 01 00"))}},
         PROTOCOL_TIMEOUT},
        {"another connection's answer is not taken", WriteWord(0, 0, 1, "Speed", 0),
         {{kListHeaders, {Repeat(0, 100)}},
          {kRegister, {kRegistered}},
          {OpenWrite(1, 1, 0), {OpenReply(1)}},
          {Unit(1, kConn, Tag("4D", "C3 00 01 00 01 00")), {UnitReply(1, 5, "CD 00 00 00")}}},
         PROTOCOL_TIMEOUT, {}, "Read ID Code Error. Read ID = 0005, Need ID = 0001"},
        {"another session's answer ends the write before its sequence is judged", WriteWord(0, 0, 1, "Speed", 0),
         {{kListHeaders, {Repeat(0, 100)}},
          {kRegister, {kRegistered}},
          {OpenWrite(1, 1, 0), {OpenReply(1)}},
          {Unit(1, kConn, Tag("4D", "C3 00 01 00 01 00")), {UnitReply(9, 1, "CD 00 00 00", "01 02 03 04")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Read Connection ID Code Error. Read ID = 01 02 03 04, Need ID = 11 22 33 44"},
        {"an index past 16 bits is refused unsent", WriteWord(0, 0, 1, "A[70000]", 0), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Tag Path Error. Tag = A[70000] cannot be named (name part <= 79 characters, index <= 65535)"},
        {"a word write's kind past 3", WriteWord(0, 0, 1, "Speed", 4), {}, PROTOCOL_DRIVER_ERROR, {},
         "Data Type Error. Data Type : 0 = WORD Data, 1 = DWORD Data, 2 = FLOAT Data."},
        {"no tag", WriteBit(0, 0, 1, "", 0), {}, PROTOCOL_DRIVER_ERROR, {},
         "Please Input Write Area. Write Area : B3, N7 Etc."},
        {"a tag beginning with .", WriteWord(0, 0, 1, ".X", 0), {}, PROTOCOL_DRIVER_ERROR, {},
         "Start Read Code Error. Start Code Does Not Permit '[', '.'"},
        {"a block", WriteBlock(0, 0, {1, 2}, BLOCK_WRITE_USHORT, "Speed"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Block Write Array Type Input Error. Use Byte or String Array. \n(Input Array type = ushort)"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The read holds the connection with serial 1, and both writes use serial 2: a write does not use
// its serial up. Contexts do advance, 2 and 3 for the first write, 4 and 5 for the second.
TEST(LogixEnip, WritesAfterReadsKeepTheSerialAndTheStep) {
    Bound b(Method().Type("Speed"));
    ASSERT_TRUE(b.driver.Bound());
    EXPECT_EQ(b.Read(FirstRead(0, 2, kSpeed, "01 00")), PROTOCOL_OK);
    for (int i = 0; i < 2; ++i) {
        // The write takes its sequence number from the same run as the reads: 4 and 5 here, so the
        // read after the loop must send 6.
        ScriptExchanges(b.port, {{OpenWrite(2 + 2 * i, 2, 0), {OpenReply(2 + 2 * i)}},
                                 {Unit(4 + i, kConn, Tag("4D", "C3 00 01 00 07 00")), {UnitReply(4 + i, 2, "CD 00 00 00")}},
                                 {Close(3 + 2 * i, 2, 0, true), {CloseReply(3 + 2 * i)}}});
        EXPECT_EQ(b.driver.WriteWord(0, 0, 7, "Speed", 0), PROTOCOL_OK) << i;
        EXPECT_TRUE(b.port.Device().Done()) << i;
    }
    // The read goes on over its own connection.
    EXPECT_EQ(b.Read({{ReadInstance(6, 7), {Answer(6, 0x0100, "02 00")}}}), PROTOCOL_OK);
}

TEST(LogixEnip, TitleGenerationAndDrawing) {
    KitPort port;
    // The start address is 1Fh with the second argument true, and the row is expected to show it
    // in hexadecimal as " 1Fh".
    const int m = port.AddMethod(Method().Station(3).Type("Speed").Start(0x1F, true).Buffer(10).Size(2));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "AB LOGIX 5000 Series Ethernet");
    EXPECT_EQ(driver.MinorVersion(), 9);
    RecordingDraw title;
    driver.DrawTitle(title, 10, 20);
    ASSERT_EQ(title.Calls().size(), 1u);
    EXPECT_EQ(title.Calls()[0].text,
              "Slot No(0 ~ 255),      Device Type,                Is Bool Data,      Save Addr,      Read Size (AB "
              "LOGIX 5000 Series Ethernet)");
    RecordingDraw row;  // unit 9
    driver.DrawMethod(row, m, 10, 20);
    ASSERT_EQ(row.Calls().size(), 5u);
    const char* texts[] = {"  3", "Speed", " 1Fh", " 10", "  2"};
    const int xs[] = {5, 15, 32, 40, 50};
    // The columns lie at multiples of the 9-pixel character unit from the x passed in: "Speed", at
    // 15 units, is drawn at 10 + 135 = 145.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(row.Calls()[i].text, texts[i]);
        EXPECT_EQ(row.Calls()[i].x, 10 + 9 * xs[i]);
    }
}

}  // namespace
