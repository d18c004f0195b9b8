// M-Bus Cyble (pdrv094): the converter's initialisation and reset, the station fetch, the meter
// frame's resynchronisation and checks, the fixed and variable data structures, and the converter
// state over time-outs.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "drivers/cards/common/tests/list_look.h"
#include "drivers/framework/testkit/kit.h"
#include "drivers/sensors/common/tests/row_look.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv094";

// 68 L L 68, the body (C A CI data), its sum, 16, CR; sumDelta spoils the sum.
std::string Long(const std::string& body, int sumDelta = 0) {
    // Converted to bytes first, because L and the sum count bytes and not the characters of the
    // notation.
    const Bytes b = Hex(body);
    // Only the body is summed, the same span the driver checks: from the byte after the second 68h
    // up to the sum itself. For kVariableHead the bytes add up to 254h, so the sum byte is 54.
    unsigned sum = 0;
    for (uint8_t c : b) sum += c;
    char head[16], tail[16];
    const auto l = static_cast<unsigned>(b.size());
    // L is the body length, written twice. The 15 bytes of kVariableHead give 0F 0F, and with the
    // four header bytes, the sum, 16h and CR the driver counts 22 bytes.
    std::snprintf(head, sizeof head, "68 %02X %02X 68 ", l, l);
    // The mask comes after sumDelta is added, so a spoilt sum still prints as one byte: 54 with a
    // delta of 1 becomes 55.
    std::snprintf(tail, sizeof tail, " %02X 16 0D", (sum + sumDelta) & 0xFF);
    return head + body + tail;
}

// The fifth byte is the station, so this matches only methods set to station 5.
const std::string kFetch5 = "1B 1B 1B 14 05 0D";
// The driver's default code 1767, filled with zeros to eight digits; it is expected where a case
// gives no option text.
const std::string kInit = "1B 1B 1B 02 '00001767' 0D";
const std::string kReset = "1B 1B 1B 03 0D";
// Five bytes from ESC to CR, as many as the driver asks for after a converter command. It examines
// no more than the leading ESC and the closing CR, so the bytes between them do not decide
// anything.
const std::string kConverterOk = "1B 1B 1B 02 0D";

// Values at consecutive addresses, each into WORD, DWORD and FLOAT.
std::vector<StoreExpect> Seq(int32_t first, std::initializer_list<double> values) {
    std::vector<StoreExpect> s;
    int32_t a = first;
    // The range of the inner loop is evaluated once per value, so a++ moves on by one address and
    // not by one per stored type. Unlike the ASM 142 answers, no DOUBLE is expected.
    for (double v : values)
        for (auto& e : WordDwordFloat(a++, v)) s.push_back(e);
    return s;
}

// The variable structure's header: identification 12345678, manufacturer 2440h, version 1,
// medium 7, access number 55h, status 0, signature.
const std::string kVariableHead = "08 05 72 78 56 34 12 24 40 01 07 55 00 00 00";
// Six cells come from the header. The identification is BCD with its lowest byte first, 78 56 34
// 12 for 12345678, whereas the manufacturer bytes 24 40 are taken high byte first. The signature
// is not stored, so with the buffer at 10 the records begin at 16.
std::vector<StoreExpect> Head(int32_t a) { return Seq(a, {12345678, 0x2440, 1, 7, 0x55, 0}); }
// Joins header and record expectations in the order in which the driver makes the stores.
std::vector<StoreExpect> operator+(std::vector<StoreExpect> a, const std::vector<StoreExpect>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Option "0" takes the converter out of use, so those cases begin with the station fetch; without
// an option the initialisation has to come first.
TEST(Pdrv094, FramesAndChecks) {
    const Method m = Method().Station(5).Buffer(10);
    // In the slide case 68 68 0F 0F, the fourth byte is no 68h, so the first drops out and the
    // length is taken from the third: 0Fh + 6 = 21. In the time-out case 68 01 02 05, the same
    // step sets 02h + 6 = 8 bytes, which the later 68 01 0D cannot reach. The wrong station is put
    // in before Long() sums the body, because the driver checks the sum first and would otherwise
    // stop there. A body of 14 bytes makes a frame of 21, one short of what the variable structure
    // needs.
    const Case cases[] = {
        {.name = "without the converter: the station fetched at once",
         .call = m,
         .exchanges = {{kFetch5, {Long(kVariableHead + " 0C 13 78 56 34 12")}}},
         .result = PROTOCOL_OK,
         .stores = Head(10) + Seq(16, {0x13, 12345678}),
         .option = "0",
         .lineEnds = "SR"},
        {.name = "the converter initialised first, the station in the same read",
         .call = m,
         .exchanges = {{kInit, {kConverterOk}}, {kFetch5, {Long(kVariableHead)}}},
         .result = PROTOCOL_OK,
         .stores = Head(10),
         .lineEnds = "SRSR"},
        {"the converter code of the option", m,
         {{"1B 1B 1B 02 '00000025' 0D", {kConverterOk}}, {kFetch5, {Long(kVariableHead)}}}, PROTOCOL_OK, Head(10), "",
         "1,25"},
        {"a converter code past eight digits goes out whole", m,
         {{"1B 1B 1B 02 '123456789' 0D", {kConverterOk}}, {kFetch5, {Long(kVariableHead)}}}, PROTOCOL_OK, Head(10), "",
         "1,123456789"},
        {"an echo before the frame is dropped", m, {{kFetch5, {kFetch5 + " " + Long(kVariableHead)}}}, PROTOCOL_OK,
         Head(10), "", "0"},
        {"68 x y z without the second 68 slides by one", m, {{kFetch5, {"68 " + Long(kVariableHead)}}}, PROTOCOL_OK,
         Head(10), "", "0"},
        {"a frame in pieces", m, {{kFetch5, {"68 0F", "0F 68 08 05 72 78 56 34 12 24 40 01 07 55", "00 00 00 54 16",
                                             "0D"}}},
         PROTOCOL_OK, Head(10), "", "0"},
        {"three bytes ending in CR make a frame before the length is known", m, {{kFetch5, {"68 01 0D"}}},
         PROTOCOL_DRIVER_ERROR, {}, "Received End Code Read Error. Read code = 01h, Need Code = 16h", "0"},
        {"after a slide the length of the slid header holds: three bytes and CR no longer end it", m,
         {{kFetch5, {"68 01 02 05 0D 68 01 0D"}}}, PROTOCOL_TIMEOUT, {}, "", "0"},
        {"a wrong end code", m, {{kFetch5, {"68 03 03 68 08 05 78 85 17 0D"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received End Code Read Error. Read code = 17h, Need Code = 16h", "0"},
        {"a wrong sum", m, {{kFetch5, {Long(kVariableHead, 1)}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Check Sum Error. Read Sum = 55, Need Sum = 54", "0"},
        {"another station", m, {{kFetch5, {Long("08 06 72" + kVariableHead.substr(8))}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Station Error. Read Station = 06, Need Station = 05", "0"},
        {"another CI stores nothing", m, {{kFetch5, {Long("08 05 78 01 02")}}}, PROTOCOL_OK, {}, "", "0"},
        {"a variable frame of 21 bytes stores nothing", m,
         {{kFetch5, {Long("08 05 72 78 56 34 12 24 40 01 07 55 00 00")}}},
         PROTOCOL_OK, {}, "", "0"},
        {"silence", m, {{kFetch5}}, PROTOCOL_TIMEOUT, {}, "", "0"},
        {"1024 bytes without a frame's end", m, {{kFetch5, {"68 FF FF 68 " + Repeat(0x00, 1020)}}},
         PROTOCOL_SIZE_TOO_BIG, {}, "", "0"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv094, DataStructures) {
    const Method m = Method().Station(5).Buffer(10);
    // Builds a whole frame of the fixed structure in which the status and the two unit bytes vary.
    // Its body is 19 bytes, hence 26 with header, sum, 16h and CR: exactly the least the driver
    // accepts.
    auto Fixed = [&](const char* status, const char* units) {
        char body[96];
        // Both counters stand lowest byte first. As BCD, 78 56 34 12 reads 12345678; with status
        // bit 0 set the same bytes are the binary 12345678h.
        std::snprintf(body, sizeof body, "08 05 73 78 56 34 12 01 %s %s 78 56 34 12 21 43 65 87", status, units);
        return Long(body);
    };
    // Units D3 56 give the medium from their top two bits, 3 + 1 x 4 = 7, and the units 13h and
    // 16h from the low six. In the variable cases the VIF is stored ahead of its value. FF 0C is
    // the word 0CFFh: day 31, month 12, year 7. DIF 00 has no data, so only its VIF appears. The
    // 0D value takes three bytes, its length 02 and two more, and stores 0. In the last case 04
    // wants four bytes where two remain, so not even its VIF is stored.
    const Case cases[] = {
        {"fixed: BCD counters, medium and units", m, {{kFetch5, {Fixed("00", "D3 56")}}}, PROTOCOL_OK,
         Seq(10, {0, 3 + 1 * 4, 0x13, 12345678, 0x16, 87654321}), "", "0"},
        {"fixed: status bit 0 makes both counters binary", m, {{kFetch5, {Fixed("01", "13 16")}}}, PROTOCOL_OK,
         Seq(10, {0, 0, 0x13, 0x12345678, 0x16, 0x87654321}), "", "0"},
        {"fixed: a second unit of 3Eh is the first", m, {{kFetch5, {Fixed("00", "13 3E")}}}, PROTOCOL_OK,
         Seq(10, {0, 0, 0x13, 12345678, 0x13, 87654321}), "", "0"},
        {"a fixed frame too short for its counters", m, {{kFetch5, {Long("08 05 73 78 56 34 12 01 00 13 16 01")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Received Data Size Error. Recv Size = 19, Need Size = 26", "0"},
        {"variable: a date and time, then a date", m,
         {{kFetch5, {Long(kVariableHead + " 04 6D 3B 17 FF 0C 02 6C FF 0C")}}}, PROTOCOL_OK,
         Head(10) + Seq(16, {0x6D, 59, 23, 31, 12, 7, 0x6C, 31, 12, 7}), "", "0"},
        {"variable: a real, binary and BCD of every width", m,
         {{kFetch5, {Long(kVariableHead + " 05 2B 00 00 C0 3F 03 13 01 02 03 06 13 01 00 00 00 00 01"
                                          " 09 13 99 0A 13 34 12 0E 13 01 00 00 00 00 01 00 13")}}},
         PROTOCOL_OK,
         Head(10) + Seq(16, {0x2B, 1.5, 0x13, 0x030201, 0x13, 1099511627777.0, 0x13, 99, 0x13, 1234, 0x13,
                             10000000001.0, 0x13}),
         "", "0"},
        {"variable: extensions of DIF and VIF are stepped over", m,
         {{kFetch5, {Long(kVariableHead + " 81 40 93 80 01 07")}}}, PROTOCOL_OK, Head(10) + Seq(16, {0x13, 7}), "",
         "0"},
        {"variable: a plain-text unit and a variable-length value", m,
         {{kFetch5, {Long(kVariableHead + " 01 7C 03 'abc' 05 0D 13 02 AA BB 01 13 04")}}}, PROTOCOL_OK,
         Head(10) + Seq(16, {0x7C, 5, 0x13, 0, 0x13, 4}), "", "0"},
        {"variable: 0Fh stores the rest byte by byte", m, {{kFetch5, {Long(kVariableHead + " 0F 01 02 03")}}},
         PROTOCOL_OK, Head(10) + Seq(16, {1, 2, 3}), "", "0"},
        {"variable: a record that runs into the check byte ends the records", m,
         {{kFetch5, {Long(kVariableHead + " 01 13 05 04 13 01 02")}}}, PROTOCOL_OK, Head(10) + Seq(16, {0x13, 5}), "",
         "0"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The converter's commands over time-outs: initialise and reset alternate until it answers; once
// ready, six time-outs in a row start it again.
TEST(Pdrv094, ConverterStateOverTimeouts) {
    // Declared before the port and the driver, so it is destroyed after both and still stands
    // while the driver closes.
    plat::ScopedFakeClock clock;
    // Kept outside the inner block, so that the device can still be questioned once the driver has
    // closed.
    KitPort port;
    int m = port.AddMethod(Method().Station(5).Buffer(0));
    {
        // One driver serves all the reads below, because the command in turn and the time-out
        // count live in its state from read to read.
        DriverUnderTest driver(kPlugin, port);
        ASSERT_TRUE(driver.Bound());
        // The turn starts at initialise and changes with each time-out, so after these three it
        // stands at the reset, which is what the next read sends.
        for (const std::string& command : {kInit, kReset, kInit}) {
            port.Device().Expect(Hex(command));
            EXPECT_EQ(driver.Read(m).back(), PROTOCOL_TIMEOUT);
        }
        // A single Read has to work through both exchanges: the converter's answer makes it ready
        // and the station fetch follows without another call.
        ScriptExchanges(port, {{kReset, {kConverterOk}}, {kFetch5, {Long(kVariableHead)}}});
        EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
        // The good frame before this put the count back to 0. Time-outs one to five leave the
        // converter ready, so the fetch goes out all six times; at the sixth the count 6 exceeds
        // the limit of 5.
        for (int i = 0; i < 6; ++i) {
            port.Device().Expect(Hex(kFetch5));
            EXPECT_EQ(driver.Read(m).back(), PROTOCOL_TIMEOUT) << i;
        }
        // The sixth left the converter not ready, and the command after 0 is the reset.
        port.Device().Expect(Hex(kReset));
        EXPECT_EQ(driver.Read(m).back(), PROTOCOL_TIMEOUT);
        // Checked while the driver is still open, so that a fault in the reads is not mixed up
        // with the reset sent at close.
        EXPECT_TRUE(port.Device().Done());
        EXPECT_TRUE(port.Device().Faults().empty());
        // Queued before the block ends, because the driver's destruction does the sending. The
        // preceding time-out had turned the command back to initialise; the close picks the reset
        // itself, whatever the turn.
        port.Device().Expect(Hex(kReset));  // told when the port closes
    }
    // Asked a second time, since the reset goes out after the first look.
    EXPECT_TRUE(port.Device().Done());
    EXPECT_TRUE(port.Device().Faults().empty());
}

TEST(Pdrv094, WithoutTheConverterNothingIsSentAtClose) {
    KitPort port;
    // The reset at close also depends on the port having a read method. With one added, the option
    // alone accounts for the silence.
    port.AddMethod(Method().Station(5));
    { DriverUnderTest driver(kPlugin, port, {.optionText = "0"}); }
    EXPECT_TRUE(port.Device().Writes().empty());
}

TEST(Pdrv094, WritesAreIgnored) {
    KitPort port;
    {
        // The option keeps the close silent as well, so the empty list of writes afterwards covers
        // the driver's whole life.
        DriverUnderTest driver(kPlugin, port, {.optionText = "0"});
        ASSERT_TRUE(driver.Bound());
        EXPECT_EQ(driver.WriteWord(5, 1, 2, "X"), PROTOCOL_OK);
        EXPECT_EQ(driver.WriteBit(5, 1, 1, "X"), PROTOCOL_OK);
    }
    EXPECT_TRUE(port.Device().Writes().empty());
}

TEST(Pdrv094, TitleGenerationAndList) {
    // Literal copies of the driver's title and captions; both name M-BUS Cyble and must change
    // with it.
    cards::test::ExpectListLook(kPlugin, {"M-BUS Cyble", 7,
                                          {"Station,", "read type,", "start address,", "buf address,",
                                           "read size(M-BUS Cyble)"},
                                          56, 106, 60, 110});
    sensors::test::ExpectHexWrittenStartCell(kPlugin, " 12h");
}

}  // namespace
