// The driver test kit's cases on the framework probe through the real loader, and the frame texts
// the kit computes on its own.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "drivers/framework/testkit/kit.h"

namespace {

using namespace vl::testkit;

std::string Probe() { return std::string(VL_FIXTURE_DIR) + "/fw_probe_g9.so"; }

TEST(KitFrames, CheckCodesAndFieldTexts) {
    EXPECT_EQ(WithCrc("01 03 00 00 00 0A"), "01 03 00 00 00 0A C5 CD");
    EXPECT_EQ(WithCrcHighFirst("01 03 00 00 00 0A"), "01 03 00 00 00 0A CD C5");
    EXPECT_EQ(WithSum("02 31 32", 1), "02 31 32 63");
    EXPECT_EQ(WithXor("E0 01 00 05 00 00 00 03", 1), "E0 01 00 05 00 00 00 03 07");
    EXPECT_EQ(Registers({1, 0x1234}), "00 01 12 34");
    EXPECT_EQ(Repeat(0xAB, 3), "AB AB AB");
    EXPECT_EQ(ModbusAsciiLine("01 03 00 00 00 0A"), "':01030000000AF2' 0D 0A");
}

TEST(KitCases, ExchangesSetUpAndExpectations) {
    const Case kCases[] = {
        {.name = "handshake of two exchanges",
         .call = Method().Type("ASK:0102/2;0304/1").Buffer(10),
         .exchanges = {{"01 02", {"AA BB"}}, {"03 04", {"CC"}}},
         .stores = Values(DATA_TYPE_WORD, 10, {0xAA, 0xBB, 0xCC}),
         .results = {2, 1},
         .noErrorText = true,
         .lineEnds = "SRSR"},
        {.name = "a listening read sends nothing; one chunk per step",
         .call = Method().Type("ASK:/2"),
         .exchanges = {{"", {"11", "22"}}},
         .stores = Values(DATA_TYPE_WORD, 0, {0x11, 0x22}),
         .results = {2, 2, 1},
         .lineEnds = "R"},
        {.name = "a chunk late but within the millisecond time-out",
         .call = Method().Type("ASK:05/1"),
         .exchanges = {{"05", {After(250, "06")}}},
         .stores = Values(DATA_TYPE_WORD, 0, {6}),
         .timeouts = {.readMs = 500},
         .results = {2, 2, 2, 1}},
        {.name = "a chunk after the millisecond time-out is left unread",
         .call = Method().Type("ASK:05/1"),
         .exchanges = {{"05", {After(800, "06")}}},
         .timeouts = {.readMs = 500},
         .results = {2, 2, 2, 2, 2, PROTOCOL_TIMEOUT},
         .unread = 1},
        {.name = "a reply longer than the protocol takes",
         .call = Method().Type("ASK:01/1"),
         .exchanges = {{"01", {"02 03"}}},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_WORD, 0, {2}),
         .unread = 1},
        {.name = "a write waits inside the call; its type text is extra1",
         .call = WriteBit(1, 30, 1, "ASK:0A0B/2"),
         .exchanges = {{"0A 0B", {"01", "02"}}},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_WORD, 30, {1, 2}),
         .lineEnds = "SR"},
        {.name = "a word write",
         .call = WriteWord(1, 20, 7, "W"),
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_WORD, 20, {7})},
        {.name = "a block write the probe refuses",
         .call = WriteBlock(1, 0, Bytes(8), BLOCK_WRITE_FLOAT),
         .result = PROTOCOL_DRIVER_ERROR,
         .errorText = "This protocol is not supported BLOCK Write. (block_size=8, block_type=9(float))"},
        {.name = "preloaded STRING",
         .call = Method().Type("PEEK:S").Start(5),
         .result = PROTOCOL_OK,
         .stores = {{DATA_TYPE_STRING, 6, 0, "hello"}},
         .preload = {{DATA_TYPE_STRING, 5, 0, "hello"}}},
        {.name = "preloaded DOUBLE",
         .call = Method().Type("PEEK:DB").Start(5),
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_DOUBLE, 6, {2.5}),
         .preload = {{DATA_TYPE_DOUBLE, 5, 2.5}}},
        {.name = "area sizes",
         .call = Method().Type("SIZ"),
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_DWORD, 0, {10, 20, 30, 4, 50, 60}),
         .sizes = {.words = 10, .floats = 20, .dwords = 30, .strings = 4, .doubles = 50, .int64s = 60}},
        {.name = "time-outs in seconds and milliseconds",
         .call = Method().Type("TMO"),
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_DWORD, 0, {700, 800, 7, 8}),
         .timeouts = {.readSec = 7, .writeSec = 8, .readMs = 700, .writeMs = 800}},
        {.name = "option text",
         .call = Method().Type("OPT").Start(2),
         .result = PROTOCOL_OK,
         .stores = {{DATA_TYPE_STRING, 2, 0, "1,65280,1"}},
         .option = "1,65280,1"},
        {.name = "messages",
         .call = Method().Type("MSG:check the cable"),
         .result = PROTOCOL_OK,
         .messages = {"check the cable"}},
        {.name = "queued writes",
         .call = Method().Type("QUEUE").Start(7).Size(9),
         .result = PROTOCOL_OK,
         .queued = {{.bit = false, .station = 1, .address = 7, .extra1 = "X", .extra2 = 2, .value = 9}}},
        {.name = "failure text",
         .call = Method().Type("ERR:bad frame"),
         .result = PROTOCOL_DRIVER_ERROR,
         .errorText = "bad frame"},
    };
    for (const Case& c : kCases) RunCase(Probe(), c);
}

TEST(KitCases, DefaultChecksCatchWhatATableLeavesOut) {
    // A driver that stops reading early, or never sends a scripted request, fails its case
    // although the result and the stores are right.
    const Case stopsEarly = {.name = "stops early",
                             .call = Method().Type("ASK:01/1"),
                             .exchanges = {{"01", {"02 03"}}},
                             .result = PROTOCOL_OK,
                             .stores = Values(DATA_TYPE_WORD, 0, {2})};
    EXPECT_NONFATAL_FAILURE(RunCase(Probe(), stopsEarly), "reply bytes left unread: 03");
    const Case skipsARequest = {.name = "skips a request",
                                .call = Method().Type("ASK:01/1"),
                                .exchanges = {{"01", {"02"}}, {"04", {"05"}}},
                                .result = PROTOCOL_OK,
                                .stores = Values(DATA_TYPE_WORD, 0, {2})};
    EXPECT_NONFATAL_FAILURE(RunCase(Probe(), skipsARequest), "request 2 never sent: 04");
    // "No failure text" is an expectation of its own, not "don't care".
    const Case saysSomething = {.name = "says something",
                                .call = Method().Type("ERR:bad frame"),
                                .result = PROTOCOL_DRIVER_ERROR,
                                .noErrorText = true};
    EXPECT_NONFATAL_FAILURE(RunCase(Probe(), saysSomething), "a failure text where none was expected");
}

}  // namespace
