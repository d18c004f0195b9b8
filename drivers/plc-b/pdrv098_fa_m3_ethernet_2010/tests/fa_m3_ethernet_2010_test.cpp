// The 2010 build of the FA-M3 Ethernet driver (pdrv098): the frames are the current build's
// (tested with pdrv090); here what differs: no device F, the old framework without block write,
// and stores that reach cells 0 to 65535 only.
#include <gtest/gtest.h>

#include <cmath>

#include <string>

#include "drivers/framework/testkit/kit.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv098";

TEST(FaM3Ethernet2010, WithoutDeviceF) {
    PortSizes big;
    big.words = 70000;
    const Case cases[] = {
        {"F reads D", Method().Type("F").Start(7).Size(1),
         {{"11 01 00 08 00 04 00 00 00 07 00 01", {"91 00 00 02 00 05"}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {5})},
        {"x at 20 for 2: the last byte in the cell after the range", Method().Type("x").Start(20).Size(2),
         {{"01 01 00 08 00 18 00 00 00 C9 00 14", {"81 00 00 14 " + Repeat(1, 20)}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {0x3FE, 0x3FF, 1})},
        {.name = "the cell after a bit read's range past 65535 is not stored onto cell 0",
         .call = Method().Type("x").Start(20).Buffer(65534).Size(2),
         .exchanges = {{"01 01 00 08 00 18 00 00 00 C9 00 14", {"81 00 00 14 " + Repeat(1, 20)}}},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_WORD, 65534, {0x3FE, 0x3FF}),
         .sizes = big},
        {.name = "cells past 65535 are not stored onto cell 0",
         .call = Method().Type("D").Start(1).Buffer(65534).Size(3),
         .exchanges = {{"11 01 00 08 00 04 00 00 00 01 00 03", {"91 00 00 06 00 01 00 02 00 03"}}},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_WORD, 65534, {1, 2}),
         .sizes = big},
        {"infinity has no 16 bits for D: refused unsent", WriteWord(1, 1, HUGE_VAL, "D"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
        {"F cannot be written", WriteWord(1, 1, 1, "F"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Device Error. Device = B, CI, CP, CU, D, E, I, L, M, R, TI, TP, TU, V, W, Y, Z"},
        {"nor a bit of it", WriteBit(1, 0x13, 1, "f"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Device Error. Device = B, CI, CP, CU, D, E, I, L, M, R, TI, TP, TU, V, W, Y, Z"},
        {"a bit of D", WriteBit(1, 0x13, 1, "D"),
         {{"11 01 00 08 00 04 00 00 00 01 00 01", {"91 00 00 02 00 00"}},
          {"12 01 00 0A 00 04 00 00 00 01 00 01 00 08", {"92 00 00 00"}}},
         PROTOCOL_OK},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(FaM3Ethernet2010, OldFramework) {
    plat::ScopedFakeClock clock;
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "YOKOGAWA FA-M3 Ethernet");
    EXPECT_EQ(driver.MinorVersion(), 7);
    const uint8_t block[2] = {0, 1};
    EXPECT_EQ(driver.WriteBlock(1, 1, block, 2, 1), 10002);
}

}  // namespace
