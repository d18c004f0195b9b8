// DEESYS D2K-ED receivers (pdrv139): the channel, fault-number and fault-record requests, the
// reply checks in their order with their texts, the acknowledging first frame of a fault record,
// and the writes that wait for their answer.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "drivers/cards/common/tests/cell_stores.h"
#include "drivers/cards/common/tests/list_look.h"
#include "drivers/framework/testkit/kit.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;
using namespace cards::test;

const char* kPlugin = "pdrv139";

std::string Q(const std::string& s) { return "'" + s + "'"; }
Stores Ns(int32_t first, std::initializer_list<double> v) { return Numbers(first, v, kWordDwordFloat); }
Method Read(int station, const char* type, int start) { return Method().Station(station).Type(type).Start(start).Buffer(10); }

TEST(D2kEd, ChannelReads) {
    const std::string req = Q("<DEEEBM04>");  // station 12, channel 5
    const Method m = Read(12, "M", 5);
    const Case cases[] = {
        {"three values", m, {{req, {Q("<DEEEbM04123456 789>")}}}, PROTOCOL_OK, Ns(10, {123, 456, 789})},
        {"in pieces after noise", m, {{req, {"0D 3E " + Q("<DEE"), Q("EBM04 12"), Q("3.5"), Q("6789>")}}}, PROTOCOL_OK,
         Ns(10, {12, 3.5, 6789})},
        {"only the values held in full before '>' are stored", m, {{req, {Q("<DEEEBM0412345>")}}}, PROTOCOL_OK,
         Ns(10, {123})},
        {"a type text other than M, FS or F reads a channel", Read(12, "X", 5), {{req, {Q("<DEEEBM04>")}}},
         PROTOCOL_OK},
        {"channel 33 is 00; another channel number", Read(1, "m", 33), {{Q("<DEEE0M00>"), {Q("<DEEE0M01>")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Recv Channel No Error. Recv Channel No = 01"},
        {"identifier", m, {{req, {Q("<DEFEBM04>")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Recv ID Code Error. Recv ID Code = DEFE"},
        {"station", m, {{req, {Q("<DEEECM04>")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Recv Station Code Error. Recv Station Code = C"},
        {"control code", m, {{req, {Q("<DEEEBS04>")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Recv Control Code Error. Recv Control Code = S"},
        {"a '>' before the ninth byte does not end the frame", m, {{req, {Q("<DEE>EBM04>")}}}, PROTOCOL_DRIVER_ERROR,
         {}, "Recv ID Code Error. Recv ID Code = DEE>"},
        {"silence", m, {{req}}, PROTOCOL_TIMEOUT},
        {"receive area full", m, {{req, {"3C " + Repeat('1', 1023)}}}, PROTOCOL_SIZE_TOO_BIG},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(D2kEd, Faults) {
    const Stores cleared = Ns(10, {0});
    const Case cases[] = {
        {"fault number 5 is the character 4; station 0 is 0", Read(0, "FS", 0), {{Q("<DEEE0FS>"), {Q("<DEEE0FS4>")}}},
         PROTOCOL_OK, Ns(10, {5})},
        {"fault number past '?' is 0", Read(1, "fs", 0), {{Q("<DEEE0FS>"), {Q("<DEEE0FSZ>")}}}, PROTOCOL_OK,
         Ns(10, {0})},
        {"fault number ':' is 11", Read(1, "FS", 0), {{Q("<DEEE0FS>"), {Q("<DEEE0FS:>")}}}, PROTOCOL_OK,
         Ns(10, {11})},
        {"fault number control code", Read(1, "FS", 0), {{Q("<DEEE0FS>"), {Q("<DEEE0FA0>")}}}, PROTOCOL_DRIVER_ERROR,
         {}, "Recv Control Code Error. Recv Control Code = FA"},
        {"a record", Read(2, "F", 3), {{Q("<DEEE1FA2>"), {Q("<DEEE1FA2071234501020304050>")}}}, PROTOCOL_OK,
         cleared + Ns(10, {1, 7, 12345, 1, 2, 3, 4, 5})},
        {"no record: the first cell stays 0", Read(2, "F", 3), {{Q("<DEEE1FA2>"), {Q("<DEEE1FAE>")}}}, PROTOCOL_OK,
         cleared},
        {"a record shorter than 26 bytes stores nothing", Read(2, "F", 3), {{Q("<DEEE1FA2>"), {Q("<DEEE1FA20712>")}}},
         PROTOCOL_OK, cleared},
        // The buffer examined holds both frames from the first '<' on, so the fields fall where the
        // two frames put them.
        {.name = "the acknowledging frame is kept with the next, on one received line",
         .call = Read(2, "F", 3),
         .exchanges = {{Q("<DEEE1FA2>"), {Q("<DEEE1FA2A>"), Q("<DEEE1FA207123450102030405>")}}},
         .result = PROTOCOL_OK,
         .stores = cleared + Ns(10, {1, 0, 0, 1, 0, 7, 12, 34}),
         .lineEnds = "SR"},
        {"fault 11 is ':'", Read(2, "F", 11), {{Q("<DEEE1FA:>"), {Q("<DEEE1FAE>")}}}, PROTOCOL_OK, cleared},
        {"another fault number", Read(2, "F", 3), {{Q("<DEEE1FA2>"), {Q("<DEEE1FA3>")}}}, PROTOCOL_DRIVER_ERROR,
         cleared, "Recv Fault No Error. Recv Fault No = 3"},
        {"F control code", Read(2, "F", 3), {{Q("<DEEE1FA2>"), {Q("<DEEE1MA2>")}}}, PROTOCOL_DRIVER_ERROR, cleared,
         "Recv Control Code Error. Recv Control Code = M"},
        {"A control code", Read(2, "F", 3), {{Q("<DEEE1FA2>"), {Q("<DEEE1FS2>")}}}, PROTOCOL_DRIVER_ERROR, cleared,
         "Recv Control Code ( A ) Error. Recv Control Code = S"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(D2kEd, Writes) {
    const Case cases[] = {
        {"a setting acknowledged", WriteWord(3, 0x12, 7, "S", 4), {{Q("<DEEE2S11206>"), {Q("<DEEE2S11A>")}}},
         PROTOCOL_OK},
        {"a setting without acknowledgement", WriteWord(3, 0x12, 7, "s", 1), {{Q("<DEEE2S11006>"), {Q("<DEEE2S11N>")}}},
         PROTOCOL_CODE_BAD},
        {"a setting answered by a bare frame", WriteBit(3, 0x1, 0, "S"), {{Q("<DEEE2S00000>"), {Q("<DEEE2S00>")}}},
         PROTOCOL_CODE_BAD},
        {"a channel into the cells from Extra2", WriteWord(1, 0x2, 0, "M", 20), {{Q("<DEEE0M01>"), {Q("<DEEE0M01001002>")}}},
         PROTOCOL_OK, Ns(20, {1, 2})},
        {.name = "a fault record clears its first cell; its two frames end one received line",
         .call = WriteWord(1, 0x1, 0, "FA", 30),
         .exchanges = {{Q("<DEEE0FA0>"), {Q("<DEEE0FA0A>"), Q("<DEEE0FAE>")}}},
         .result = PROTOCOL_OK,
         .stores = Ns(30, {0}),
         .lineEnds = "SR"},
        // All the address's digits: channel 10033, sent as (10033 - 1) modulo 32.
        {"a channel write to 10033h is channel 10033", WriteWord(1, 0x10033, 0, "M", 20),
         {{Q("<DEEE0M16>"), {Q("<DEEE0M16001002>")}}}, PROTOCOL_OK, Ns(20, {1, 2})},
        // The address is a 16-bit number: cut, 70005 would be fault 4469.
        {"a fault-record write to 70005h is refused unsent", WriteWord(1, 0x70005, 0, "F", 30), {},
         PROTOCOL_BAD_ADDRESS, {}, "Request Too Long. Write Address = 70005, Limit = 65535"},
        {"another station", WriteWord(1, 0x2, 0, "M", 20), {{Q("<DEEE0M01>"), {Q("<DEEE1M01>")}}}, PROTOCOL_DRIVER_ERROR,
         {}, "Recv Station Code Error. Recv Station Code = 1"},
        {"a command X is refused unsent", WriteWord(1, 1, 1, "X"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Command ( Control Code ) Error. Command = S, FS, F, M"},
        {"an address with a digit A-F is refused unsent", WriteWord(1, 0x1A, 1, "S"), {}, PROTOCOL_BAD_ADDRESS},
        {"a setting that is no number is refused unsent", WriteWord(3, 0x12, std::nan(""), "S", 4), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = nan is not a finite number."},
        {"silence", WriteWord(1, 0x2, 0, "M", 20), {{Q("<DEEE0M01>")}}, PROTOCOL_TIMEOUT},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// A write empties the device before it judges its command: a refused one has done so too, and
// sends nothing.
TEST(D2kEd, RefusedWriteHasClearedTheDevice) {
    plat::ScopedFakeClock clock;
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.WriteWord(1, 1, 1, "X"), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(port.Device().clears, 1);
    EXPECT_TRUE(port.Device().Writes().empty());
}

TEST(D2kEd, PresentsItselfAndItsList) {
    ExpectListLook(kPlugin, {"DEESYS D2K-ED Series", 7,
                             {"Station,", "Data Type,", "Channel/Fault No,", "buf address,",
                              "read size (DEESYS D2K-ED Series)"},
                             53, 93, 53, 93});
    // The row is drawn in the same columns as the captions.
    ExpectRowInCaptionCells(kPlugin);
}

}  // namespace
