// NAM IL NCT-P3 (pdrv195): read keywords with their groups, sub-codes and phases, the reply checks
// in their order, frames of other stations or commands passed over, and the writes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "drivers/framework/testkit/kit.h"
#include "drivers/framework/testkit/stray_frames.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv195";

// STX, the six bytes, their sum and ETX.
std::string F(const std::string& six) { return WithSum("02 " + six) + " 03"; }

std::vector<StoreExpect> Numbers(int32_t a, std::initializer_list<double> values) {
    std::vector<StoreExpect> s;
    for (double v : values) {
        for (auto& e : WordDwordFloat(a, v)) s.push_back(e);
        s.push_back({DATA_TYPE_DOUBLE, a++, v, ""});
    }
    return s;
}

TEST(Pdrv195, Reads) {
    const std::string it2 = "02 01 01 20 00 00 00 24 03";  // IT, station 1, phase 2
    const Case cases[] = {
        {.name = "IT phase 2 in pieces, the value from bytes 5 and 6",
         .call = Method().Station(1).Type("IT").Start(2).Buffer(3),
         .exchanges = {{it2, {"02 01 01", "20 00 01 2C " + F("01 01 20 00 01 2C").substr(21)}}},
         .result = PROTOCOL_OK,
         .stores = Numbers(3, {300}),
         .results = {2, 1},
         .lineEnds = "SR"},
        {"ITEM is IT, phase 1", Method().Station(1).Type("ITEM").Start(1), {{F("01 01 10 00 00 00"), {F("01 01 10 00 00 05")}}},
         PROTOCOL_OK, Numbers(0, {5})},
        {"TEMP, the group's bit 7 set in the reply", Method().Station(7).Type("temp"),
         {{F("07 01 08 00 00 00"), {F("07 81 08 00 01 02")}}}, PROTOCOL_OK, Numbers(0, {258})},
        {"IT_DX is IT_D: three bytes, no phase for group 2", Method().Station(2).Type("IT_DX").Start(1),
         {{F("02 02 00 00 00 00"), {F("02 02 00 0A 0B 0C")}}}, PROTOCOL_OK, Numbers(0, {10, 11, 12})},
        {"H_HEAT in group 3", Method().Station(2).Type("H_HEAT"), {{F("02 03 04 00 00 00"), {F("02 03 04 00 00 01")}}},
         PROTOCOL_OK, Numbers(0, {1})},
        {"an unknown type text reads IT", Method().Station(2).Type("XX"), {{F("02 01 00 00 00 00"), {F("02 01 00 00 00 01")}}},
         PROTOCOL_OK, Numbers(0, {1})},
        {"frames of another station and sub-code are passed over", Method().Station(1).Type("IT"),
         {{F("01 01 00 00 00 00"), {F("02 01 00 00 00 09"), F("01 01 10 00 00 09"), F("01 01 00 00 00 07")}}},
         PROTOCOL_OK, Numbers(0, {7})},
        {"only another station's frame: time-out", Method().Station(1).Type("IT"),
         {{F("01 01 00 00 00 00"), {F("02 01 00 00 00 09")}}}, PROTOCOL_TIMEOUT, {}},
        {"another station's frame at 2.5 s starts the wait again: the reply at 4.5 s is stored",
         Method().Station(1).Type("IT"),
         {{F("01 01 00 00 00 00"), {After(2500, F("02 01 00 00 00 09")), After(4500, F("01 01 00 00 00 07"))}}},
         PROTOCOL_OK, Numbers(0, {7})},
        {.name = "another station's frames every 1.5 s: time-out after four time-outs",
         .call = Method().Station(1).Type("IT"),
         .exchanges = {{F("01 01 00 00 00 00"), FramesEvery(1500, 15000, F("02 01 00 00 00 09"))}},
         .result = PROTOCOL_TIMEOUT,
         .unread = BytesOfFrames(F("02 01 00 00 00 09"), 3)},
        {"a 10-byte frame ending in ETX", Method().Station(1).Type("IT"),
         {{F("01 01 00 00 00 00"), {"02 01 01 00 00 00 00 04 00 03"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Data Size too Short. Recv Size = 10, Need Size >= 9"},
        {"BCC", Method().Station(1).Type("IT"), {{F("01 01 00 00 00 00"), {"02 01 01 00 00 00 07 00 03"}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received BCC Data Error. Recv BCC = 00h, Need BCC = 0Bh"},
        {"silence", Method().Station(1).Type("IT"), {{F("01 01 00 00 00 00")}}, PROTOCOL_TIMEOUT, {}},
        {"1024 bytes without ETX", Method().Station(1).Type("IT"), {{F("01 01 00 00 00 00"), {"02" + Repeat(0x30, 1023)}}},
         PROTOCOL_SIZE_TOO_BIG, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv195, Writes) {
    const Case cases[] = {
        {"P_I3 phase 1, value 300", WriteWord(5, 1, 300, "P_I3"), {{F("05 05 11 00 01 2C"), {F("05 05 11 00 01 2C")}}},
         PROTOCOL_OK, {}},
        {"FAN by a bit write, a stray frame first", WriteBit(5, 0, 1, "fan"),
         {{F("05 05 04 00 00 01"), {F("06 05 04 00 00 01"), F("05 85 04 00 00 01")}}}, PROTOCOL_OK, {}},
        {"HEAT and PORT phase 2", WriteWord(5, 2, 65537, "PORT"), {{F("05 05 26 00 00 01"), {F("05 05 26 00 00 01")}}},
         PROTOCOL_OK, {}},
        {"a phase address above FFFFh is refused unsent, not cut to phase 1", WriteWord(5, 0x10001, 300, "P_I3"), {},
         PROTOCOL_BAD_ADDRESS, {}, "Request Too Long. Write Address = 65537, Limit = 65535"},
        {"the unit refuses", WriteWord(5, 0, 256, "P_IT"), {{F("05 05 00 00 01 00"), {F("05 05 00 00 01 00")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Write Error Code. Received Error code = 00h"},
        {"NaN is refused unsent", WriteWord(5, 1, std::nan(""), "P_I3"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"-inf is refused unsent", WriteWord(5, 0, -HUGE_VAL, "HEAT"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = -inf is not a finite number."},
        {"another command is refused unsent", WriteWord(5, 0, 1, "SC"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Please Input Write Command(Extra1). Command = P_IT, P_I3, FAN, HEAT, PORT, DATE, TIME."},
        {"silence", WriteWord(5, 0, 1, "HEAT"), {{F("05 05 05 00 00 01")}}, PROTOCOL_TIMEOUT, {}},
        {.name = "another station's frame at 2.5 s does not restart the write's time-out",
         .call = WriteWord(5, 0, 1, "HEAT"),
         .exchanges = {{F("05 05 05 00 00 01"), {After(2500, F("06 05 05 00 00 01")), After(4500, F("05 05 05 00 00 01"))}}},
         .result = PROTOCOL_TIMEOUT,
         .unread = 9},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv195, DateAndTimeFromThePanelClock) {
    plat::ScopedFakeClock clock;
    clock->SetLocalTime({.year = 2011, .month = 3, .day = 23, .hour = 14, .minute = 5, .second = 9});
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    // The write address plays no part for DATE and TIME.
    port.Device().Expect(Hex(F("05 06 00 0B 03 17")), {Hex(F("05 06 00 0B 03 17"))});
    EXPECT_EQ(driver.WriteWord(5, 2, 0, "DATE"), PROTOCOL_OK);
    port.Device().Expect(Hex(F("05 06 01 0E 05 09")), {Hex(F("05 06 01 0E 05 09"))});
    EXPECT_EQ(driver.WriteWord(5, 0x10001, 0, "TIME"), PROTOCOL_OK);
    EXPECT_TRUE(port.Device().Done());
}

}  // namespace
