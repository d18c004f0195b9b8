// The read state machine, the blocking wait, the failure text and the host wrappers, with the
// framework linked into the test and the kit playing the host.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

#include "drivers/framework/driver.h"
#include "drivers/framework/tests/in_process_host.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

struct ReplyCase {
    const char* name;
    drv::FrameRule rule;
    int32_t minLength;
    std::vector<std::string> chunks;  // one per call
    std::vector<int32_t> results;     // one per call
    std::string frame;                // the receive area at the end
};

drv::FrameRule Rule(drv::EndRule end, drv::StartFilter start = drv::StartFilter::Any(), int32_t capacity = 64) {
    drv::FrameRule r;
    r.end = end;
    r.start = start;
    r.capacity = capacity;
    return r;
}

TEST(ReplyCollector, EndTestsAndStartFilters) {
    const int C = drv::kFrameComplete;
    const ReplyCase cases[] = {
        {"terminator", Rule(drv::EndRule::Terminator(0x0D)), 1, {"41 42", "0D"}, {2, C}, "41 42 0D"},
        {"terminator below the expected length", Rule(drv::EndRule::Terminator(0x03)), 4, {"02 03 41 03"}, {C},
         "02 03 41 03"},
        {"CR LF", Rule(drv::EndRule::CrLf()), 1, {"41 0D 41 0A", "0D 0A"}, {2, C}, "41 0D 41 0A 0D 0A"},
        {"terminator plus check bytes equal to it", Rule(drv::EndRule::TerminatorPlusCheck(0x03, 2)), 1,
         {"02 41 03 03", "07"}, {2, C}, "02 41 03 03 07"},
        {"terminator plus check: the end code below the expected length is data",
         Rule(drv::EndRule::TerminatorPlusCheck(0x03, 1)), 3, {"03 41 03 7E"}, {C}, "03 41 03 7E"},
        {"DLE ETX ends the frame, a doubled DLE before ETX does not",
         Rule(drv::EndRule::DleEtx(2), drv::StartFilter::Byte(0x10)), 4,
         {"10 02 41 10 10 03 42", "10 03 AA", "BB 99"}, {2, 2, C}, "10 02 41 10 10 03 42 10 03 AA BB"},
        {"DLE ETX right after a doubled DLE", Rule(drv::EndRule::DleEtx()), 1, {"10 02 10 10 10 03 55"}, {C},
         "10 02 10 10 10 03"},
        {"length from the header", Rule(drv::EndRule::LengthField(6, 4, 2, true, 6)), 1,
         {"00 01 00 00 00 03 01", "03 00"}, {2, C}, "00 01 00 00 00 03 01 03 00"},
        {"little-endian length field", Rule(drv::EndRule::LengthField(3, 1, 2, false, 3)), 1,
         {"68 02 00 AA BB"}, {C}, "68 02 00 AA BB"},
        {"fixed length", Rule(drv::EndRule::Fixed()), 3, {"01 02", "03 04"}, {2, C}, "01 02 03"},
        {"start and end", Rule(drv::EndRule::StartAndEnd(0xF0, 0xF1)), 1, {"F1 F0 F1"}, {2}, "F1 F0 F1"},
        {"stray bytes before STX dropped", Rule(drv::EndRule::Terminator(0x03), drv::StartFilter::Byte(0x02)), 1,
         {"55 AA 02 41 03"}, {C}, "02 41 03"},
        {"either start byte", Rule(drv::EndRule::Terminator(']'), drv::StartFilter::Bytes('d', 'e')), 1,
         {"'xe1]'"}, {C}, "'e1]'"},
        {"receive area full", Rule(drv::EndRule::Terminator(0x03), drv::StartFilter::Any(), 4), 1,
         {"41 42 43 44 45"}, {PROTOCOL_SIZE_TOO_BIG}, "41 42 43 44"},
    };
    plat::ScopedFakeClock clock;
    ScopedHost host;
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        KitPort port;
        uint8_t area[64] = {};
        int32_t count = 0, expected = 0;
        drv::ReplyState state{area, &count, &expected};
        drv::ResetReply(state, c.minLength);
        port.Record().responseTimer->Reset();
        for (const std::string& chunk : c.chunks) port.Device().Feed(Hex(chunk));
        std::vector<int32_t> results;
        for (size_t i = 0; i < c.results.size(); ++i) {
            results.push_back(drv::CollectReply(&port.Record(), c.rule, state));
        }
        EXPECT_EQ(results, c.results);
        EXPECT_EQ(ToHex(Bytes(area, area + count)), ToHex(Hex(c.frame)));
    }
}

TEST(ReplyCollector, TimeOutAndLimitOrder) {
    plat::ScopedFakeClock clock;
    ScopedHost host;
    KitPort port;
    LOCAL_PORT_STRUCT& rec = port.Record();
    rec.readTimeoutSec = 2;
    uint8_t area[4] = {};
    int32_t count = 0, expected = 1;
    drv::ReplyState state{area, &count, &expected};
    drv::FrameRule rule = Rule(drv::EndRule::Terminator(0x03), drv::StartFilter::Any(), 4);

    rec.responseTimer->Reset();
    EXPECT_EQ(drv::CollectReply(&rec, rule, state), PROTOCOL_PENDING);
    clock->Advance(2100);
    EXPECT_EQ(drv::CollectReply(&rec, rule, state), PROTOCOL_TIMEOUT);

    // Both ends reached: the time-out is tested first unless the driver tests the limit first.
    count = 4;
    EXPECT_EQ(drv::CollectReply(&rec, rule, state), PROTOCOL_TIMEOUT);
    rule.limitBeforeTimeout = true;
    EXPECT_EQ(drv::CollectReply(&rec, rule, state), PROTOCOL_SIZE_TOO_BIG);
}

TEST(ReplyCollector, StartReadAndListening) {
    plat::ScopedFakeClock clock;
    ScopedHost host;
    KitPort port;
    LOCAL_PORT_STRUCT& rec = port.Record();
    drv::ReplyState state = drv::PortReply(&rec);
    rec.receivedCount = 9;
    port.Device().Expect(Hex("01 02"));
    EXPECT_EQ(drv::StartRead(&rec, Hex("01 02").data(), 2, state, 5, true), PROTOCOL_PENDING);
    EXPECT_EQ(rec.readPending, 1);
    EXPECT_EQ(rec.receivedCount, 0);
    EXPECT_EQ(rec.replyLength, 5);
    EXPECT_EQ(port.Device().clears, 1);
    EXPECT_TRUE(port.Device().Faults().empty());
    ASSERT_FALSE(port.Code().empty());
    EXPECT_EQ(port.Code().back().kind, CodeEvent::SentLineEnd);

    rec.readPending = 0;
    EXPECT_EQ(drv::StartListening(&rec, state, 3), PROTOCOL_PENDING);
    EXPECT_EQ(rec.readPending, 1);
    EXPECT_EQ(port.Device().Writes().size(), 1u);  // nothing more sent
}

TEST(ReplyCollector, BlockingWaitSleepsBetweenPolls) {
    plat::ScopedFakeClock clock;
    HostCallbackTable t = KitHostCallbacks();
    static std::atomic<int> polls{0};
    static PFN_PlcDeviceReadContinue kitRead = t.PlcDeviceReadContinue;
    t.PlcDeviceReadContinue = [](DEVICE_STRUCT* d, char* b, int32_t n) -> int32_t {
        ++polls;
        return kitRead(d, b, n);
    };
    ScopedHost host(t);
    KitPort port;
    uint8_t area[16] = {};
    int32_t count = 0, expected = 1;
    drv::ReplyState state{area, &count, &expected};
    drv::FrameRule rule = Rule(drv::EndRule::Terminator(0x03));

    // A reply that comes 700 ms after the request.
    port.Device().Expect(Hex("05"), std::vector<Chunk>{Chunk{Hex("02 41 03"), 700}});
    drv::SendFrame(&port.Record(), Hex("05").data(), 1);
    uint32_t start = plat::TickCount();
    polls = 0;
    EXPECT_EQ(drv::AwaitReplyBlocking(&port.Record(), rule, state, 3, 10), drv::kFrameComplete);
    EXPECT_GE(plat::TickCount() - start, 700u);
    EXPECT_LE(polls.load(), 80 + 3);  // about one poll per 10 ms, not a spin

    // Silence: ends at the time-out, still polling at the pace asked for.
    drv::ResetReply(state, 1);
    polls = 0;
    start = plat::TickCount();
    EXPECT_EQ(drv::AwaitReplyBlocking(&port.Record(), rule, state, 2, 5), PROTOCOL_TIMEOUT);
    uint32_t waited = plat::TickCount() - start;
    EXPECT_GE(waited, 1000u);
    EXPECT_LE(waited, 2100u);
    EXPECT_LE(polls.load(), static_cast<int>(waited / 5) + 2);
}

// The per-byte hook: a short exception frame ends the reply early, a NAK answers its own result,
// and a resynchronising hook drops what it cannot use; each completion ends the received line.
// Frames with no length and no end code, judged whole only over what has arrived: a marker byte
// inside an arrival is data, each arrival is judged once it is in, and the take and receive
// limits hold.
TEST(ReplyCollector, FramesJudgedWholeOnArrival) {
    plat::ScopedFakeClock clock;
    ScopedHost host;
    const int C = drv::kFrameComplete;
    auto endsIn7E = [](const uint8_t* a, int32_t n, void*) { return a[n - 1] == 0x7E; };
    struct ArrivalCase {
        const char* name;
        int32_t takeAtOnce;
        int32_t capacity;
        std::vector<std::string> arrivals;  // one fed before each call
        std::vector<int32_t> results;
        std::string frame;
    };
    const ArrivalCase cases[] = {
        {"a marker inside one arrival is data", 0, 16, {"41 7E 42 7E"}, {C}, "41 7E 42 7E"},
        {"pieces are gathered and each judged", 0, 16, {"41 7E 42", "43 7E"}, {2, C}, "41 7E 42 43 7E"},
        {"one take holds at most its limit", 2, 16, {"41 7E 42 43"}, {C}, "41 7E"},
        {"the receive limit ends a frame that never becomes whole", 0, 3, {"41 42 43 44"},
         {PROTOCOL_SIZE_TOO_BIG}, "41 42 43"},
    };
    for (const ArrivalCase& c : cases) {
        SCOPED_TRACE(c.name);
        KitPort port;
        uint8_t area[16] = {};
        int32_t count = 0, expected = 0;
        drv::ReplyState state{area, &count, &expected};
        drv::ResetReply(state, 1);
        port.Record().responseTimer->Reset();
        drv::FrameRule rule = Rule(drv::EndRule::OnArrival(endsIn7E, nullptr, c.takeAtOnce), drv::StartFilter::Any(),
                                   c.capacity);
        std::vector<int32_t> results;
        for (size_t i = 0; i < c.results.size(); ++i) {
            if (i < c.arrivals.size()) port.Device().Feed(Hex(c.arrivals[i]));
            results.push_back(drv::CollectReply(&port.Record(), rule, state));
        }
        EXPECT_EQ(results, c.results);
        EXPECT_EQ(ToHex(Bytes(area, area + count)), ToHex(Hex(c.frame)));
    }
}

TEST(ReplyCollector, PerByteHookEndsEarlyAnswersOrResynchronises) {
    plat::ScopedFakeClock clock;
    ScopedHost host;
    struct HookCase {
        const char* name;
        drv::ByteHook hook;
        std::string bytes;
        int32_t result;
        std::string frame;
    };
    // Modbus-like: function byte with 80h set makes a five-byte exception frame.
    auto exception = [](const uint8_t* a, int32_t n, void*) {
        return n == 5 && (a[1] & 0x80) ? drv::ByteVerdict::CompleteNow() : drv::ByteVerdict::Next();
    };
    auto nak = [](const uint8_t* a, int32_t n, void*) {
        return n == 1 && a[0] == 0x15 ? drv::ByteVerdict::Result(PROTOCOL_REPLY_REJECTED) : drv::ByteVerdict::Next();
    };
    // Keeps only frames that start with the station 07, judged once a second byte is in: otherwise
    // the first byte is forgotten.
    auto resync = [](const uint8_t* a, int32_t n, void*) {
        return n == 2 && a[0] != 0x07 ? drv::ByteVerdict::DropLeading(1) : drv::ByteVerdict::Next();
    };
    const HookCase cases[] = {
        {"exception frame", {exception}, "07 83 02 C0 F1 99", drv::kFrameComplete, "07 83 02 C0 F1"},
        {"normal frame runs to its length", {exception}, "07 03 02 00 01 AA BB CC", drv::kFrameComplete,
         "07 03 02 00 01 AA BB CC"},
        {"NAK", {nak}, "15", PROTOCOL_REPLY_REJECTED, "15"},
        {"resynchronised on the station", {resync}, "55 07 03 02 00 01 AA BB CC", drv::kFrameComplete,
         "07 03 02 00 01 AA BB CC"},
    };
    for (const HookCase& c : cases) {
        SCOPED_TRACE(c.name);
        KitPort port;
        uint8_t area[16] = {};
        int32_t count = 0, expected = 0;
        drv::ReplyState state{area, &count, &expected};
        drv::ResetReply(state, 8);
        port.Record().responseTimer->Reset();
        drv::FrameRule rule = Rule(drv::EndRule::Fixed(), drv::StartFilter::Any(), 16);
        rule.onByte = c.hook;
        port.Device().Feed(Hex(c.bytes));
        EXPECT_EQ(drv::CollectReply(&port.Record(), rule, state), c.result);
        EXPECT_EQ(ToHex(Bytes(area, area + count)), ToHex(Hex(c.frame)));
        ASSERT_FALSE(port.Code().empty());
        EXPECT_EQ(port.Code().back().kind, CodeEvent::RecvLineEnd);
    }
}

TEST(ReplyCollector, MillisecondDeadlineWithTheCallersTimeOutResult) {
    plat::ScopedFakeClock clock;
    ScopedHost host;
    KitPort port;
    uint8_t area[8] = {};
    int32_t count = 0, expected = 1;
    drv::ReplyState state{area, &count, &expected};
    TickStopwatch watch;
    watch.Reset();
    drv::Deadline deadline = drv::Deadline::Millis(&watch, 250).Answering(PROTOCOL_REPLY_TIMEOUT);
    drv::FrameRule rule = Rule(drv::EndRule::Terminator(0x0D));
    EXPECT_EQ(drv::CollectReply(&port.Record(), rule, state, deadline), PROTOCOL_PENDING);
    clock->Advance(200);
    EXPECT_EQ(drv::CollectReply(&port.Record(), rule, state, deadline), PROTOCOL_PENDING);
    clock->Advance(60);
    EXPECT_EQ(drv::CollectReply(&port.Record(), rule, state, deadline), PROTOCOL_REPLY_TIMEOUT);
    // No received-line end for a reply that never came.
    for (const CodeEvent& e : port.Code()) EXPECT_NE(e.kind, CodeEvent::RecvLineEnd);
}

TEST(ReplyCollector, ReadStepSendsOnceThenCollectsAndRefusesUnsent) {
    plat::ScopedFakeClock clock;
    ScopedHost host;
    KitPort port;
    LOCAL_PORT_STRUCT& rec = port.Record();
    drv::FrameRule rule = Rule(drv::EndRule::Terminator(0x03));
    drv::ReplyState state = drv::PortReply(&rec);
    int builds = 0;
    auto build = [&](uint8_t* f, int32_t room) {
        ++builds;
        return drv::FrameWriter(f, room).RawByte(0x05).Decimal(7, 2).Length();
    };
    port.Device().Expect(Hex("05 '07'"), {Hex("02 41"), Hex("03")});
    EXPECT_EQ(drv::ReadStep(&rec, rule, state, {.frame = rec.requestFrame}, build), PROTOCOL_PENDING);
    EXPECT_EQ(drv::ReadStep(&rec, rule, state, {.frame = rec.requestFrame}, build), PROTOCOL_PENDING);
    EXPECT_EQ(drv::ReadStep(&rec, rule, state, {.frame = rec.requestFrame}, build), drv::kFrameComplete);
    EXPECT_EQ(builds, 1);
    EXPECT_TRUE(port.Device().Done());

    // A station the two-digit field cannot carry is refused and nothing goes out.
    rec.readPending = 0;
    auto tooWide = [](uint8_t* f, int32_t room) {
        return drv::FrameWriter(f, room).RawByte(0x05).Decimal(120, 2).LengthOr(PROTOCOL_BAD_STATION);
    };
    EXPECT_EQ(drv::ReadStep(&rec, rule, state, {.frame = rec.requestFrame}, tooWide), PROTOCOL_BAD_STATION);
    EXPECT_EQ(rec.readPending, 0);
    EXPECT_EQ(port.Device().Writes().size(), 1u);
}

TEST(ReplyCollector, ExchangeSendsWaitsAndTellsTheTimeOut) {
    plat::ScopedFakeClock clock;
    ScopedHost host;
    KitPort port;
    LOCAL_PORT_STRUCT& rec = port.Record();
    rec.writeTimeoutSec = 2;
    drv::FrameRule rule = Rule(drv::EndRule::Fixed());
    drv::ReplyBuffer<16> reply;
    reply.count = 9;  // left from an earlier exchange: the exchange starts afresh

    port.Device().Expect(Hex("AA"), {Hex("06 01"), Hex("02")});
    EXPECT_EQ(drv::Exchange(&rec, Hex("AA").data(), 1, rule, reply.State(),
                            {.clearInputFirst = true, .minLength = 3}),
              drv::kFrameComplete);
    EXPECT_EQ(ToHex(Bytes(reply.bytes, reply.bytes + reply.count)), "06 01 02");
    EXPECT_EQ(port.Device().clears, 1);

    port.Device().Expect(Hex("AB"));
    uint32_t start = plat::TickCount();
    EXPECT_EQ(drv::Exchange(&rec, Hex("AB").data(), 1, rule, reply.State(),
                            {.timeoutMs = 300, .timeoutResult = PROTOCOL_REPLY_TIMEOUT,
                             .timeoutText = "No answer from the unit"}),
              PROTOCOL_REPLY_TIMEOUT);
    EXPECT_GE(plat::TickCount() - start, 300u);
    EXPECT_LE(plat::TickCount() - start, 400u);
    EXPECT_STREQ(rec.errorText, "No answer from the unit");
    ClearProtocolErrorText(&rec);
}

TEST(ReplyCollector, DropBadStartByteForms) {
    uint8_t area[2] = {0x55, 0};
    int32_t count = 1;
    EXPECT_EQ(drv::DropBadStartByte(area, count, 0x02), 0);
    EXPECT_EQ(count, 0);
    area[0] = 0x02;
    count = 1;
    EXPECT_EQ(drv::DropBadStartByte(area, count, 0x02), 1);
    EXPECT_EQ(count, 1);
    count = 2;  // only a lone first byte is judged
    area[0] = 0x55;
    EXPECT_EQ(drv::DropBadStartByte(area, count, 0x02), 1);
}

TEST(ErrorText, ReplacedKeptAsWrittenAndBounded) {
    LOCAL_PORT_STRUCT port{};
    SetProtocolErrorText(&port, "first %d", 1);
    SetProtocolErrorText(&port, "Received Check Sum Error. Read Sum = %02X, Need Sum = %02X", 0x1F, 0x2A);
    EXPECT_STREQ(port.errorText, "Received Check Sum Error. Read Sum = 1F, Need Sum = 2A");
    // A device's own text is a text, not a format.
    SetProtocolErrorMessage(&port, "ERR 100%s %n");
    EXPECT_STREQ(port.errorText, "ERR 100%s %n");
    std::string longText(1500, 'x');
    SetProtocolErrorMessage(&port, longText.c_str());
    EXPECT_EQ(std::strlen(port.errorText), 999u);
    SetProtocolErrorText(&port, "%s", longText.c_str());
    EXPECT_EQ(std::strlen(port.errorText), 999u);
    ClearProtocolErrorText(&port);
    EXPECT_EQ(port.errorText, nullptr);
}

TEST(ErrorText, BlockWriteRefusalsInTheirThreeWordings) {
    LOCAL_PORT_STRUCT port{};
    EXPECT_EQ(WriteBlockNotSupported(&port, 1, 2, nullptr, 12, 9), PROTOCOL_DRIVER_ERROR);
    EXPECT_STREQ(port.errorText, "This protocol is not supported BLOCK Write. (block_size=12, block_type=9(float))");
    EXPECT_EQ(WriteBlockArrayTypeError(&port, 1, 2, nullptr, 3, 1), PROTOCOL_DRIVER_ERROR);
    EXPECT_STREQ(port.errorText, "Block Write Array Type Input Error. Use Byte or String Array. \n(Input Array type = byte)");
    EXPECT_EQ(WriteBlockProperTypeError(&port, 1, 2, nullptr, 4, 77), PROTOCOL_DRIVER_ERROR);
    EXPECT_STREQ(port.errorText,
                 "Please input proper array type of array size for BLOCK Write. (block_size=4, block_type=77(unknown type))");
    const uint8_t types[] = {1, 4, 6, 8, 9, 10, 11, 0};
    const char* names[] = {"byte", "ushort", "uint", "ulong", "float", "double", "string", "unknown type"};
    for (int i = 0; i < 8; ++i) EXPECT_STREQ(BlockWriteTypeName(types[i]), names[i]);
    ClearProtocolErrorText(&port);
}

TEST(HostWrappers, AHostThatHandedNothingIsNeverCalledThroughNull) {
    ScopedHost none{HostCallbackTable{}};
    LOCAL_PORT_STRUCT port{};
    char buffer[8] = "xxxxxxx";
    EXPECT_EQ(CallPlcDeviceReadContinue(&port.device, buffer, 8), 0);
    EXPECT_EQ(CallPlcDeviceWriteContinue(&port.device, buffer, 8), 0);
    EXPECT_EQ(CallPlcDeviceClear(&port.device), 0);
    EXPECT_EQ(CallPlcDeviceEnable(&port.device, 1), 1);
    EXPECT_EQ(CallPlcDeviceSetCommState(&port.device, 9600, 0, 8, 1), 0);
    EXPECT_EQ(CallPlcDeviceSetCommBreak(&port.device), 0);
    EXPECT_EQ(CallPlcDeviceClearCommBreak(&port.device), 0);
    EXPECT_EQ(CallPlcDeviceGetInfo(&port.device, 1, buffer, 0), 0);
    EXPECT_EQ(CallAddWaitWriteAnalogOut(0, 1, 2, "X", 3, 4.0), 0);
    CallMessageDisplay("nobody listens");
    CallDisplaySendCodeNextLine(0);
    DisplaySendText(0, "abc");
    EXPECT_EQ(PokeWord(&port, 1, 2), 0);
    EXPECT_EQ(PokeString(&port, 1, "x"), 0);
    EXPECT_EQ(CallPeekValuePortSTRING(0, 0, buffer, 8), 0);
    EXPECT_STREQ(buffer, "");
}

TEST(HostWrappers, CutsAndForwards) {
    ScopedHost host;
    ClearHostLogs();
    KitPort port;
    CallAddWaitWriteDigitalOut(port.Number(), 3, 0x12345, "CMD", 0x10002, 0x10001);
    CallAddWaitWriteAnalogOut(port.Number(), 4, 7, nullptr, 5, 2.5);
    CallMessageDisplay("100% done");
    std::vector<QueuedWrite> writes = QueuedWrites();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].address, 0x2345);  // address, extra2 and bit value cut to 16 bits
    EXPECT_EQ(writes[0].extra2, 2);
    EXPECT_EQ(writes[0].value, 1.0);
    EXPECT_EQ(writes[1].extra1, "");
    EXPECT_EQ(writes[1].value, 2.5);
    EXPECT_EQ(Messages(), std::vector<std::string>{"100% done"});

    DisplaySendText(port.Number(), "AB");
    ASSERT_EQ(port.Code().size(), 2u);
    EXPECT_EQ(port.Code()[1].byte, 'B');

    port.StoreString(3, std::string(255, 'q').c_str());
    char small[8];
    EXPECT_EQ(CallPeekValuePortSTRING(port.Number(), 3, small, sizeof small), 1);
    EXPECT_STREQ(small, "qqqqqqq");
}

}  // namespace

namespace {

// A key inside a frame goes out whole but is shown as '*' in the code view; the next frame is
// shown as it is.
TEST(CodeView, HiddenBytesOfAFrameAreStarsInTheCodeView) {
    plat::ScopedFakeClock clock;
    ScopedHost host;
    KitPort port;
    LOCAL_PORT_STRUCT& rec = port.Record();
    port.Device().Expect(Hex("'K:ABC;'"));
    port.Device().Expect(Hex("'ABC'"));
    drv::HideInCodeView(&rec, 2, 3);
    drv::SendFrame(&rec, "K:ABC;", 6);
    drv::SendFrame(&rec, "ABC", 3);
    EXPECT_TRUE(port.Device().Faults().empty());
    std::string shown;
    for (const CodeEvent& e : port.Code()) {
        if (e.kind == CodeEvent::SentByte) shown += static_cast<char>(e.byte);
        if (e.kind == CodeEvent::SentLineEnd) shown += '|';
    }
    EXPECT_EQ(shown, "K:***;|ABC|");
}

}  // namespace
