// KILO power meter reads and writes through the real plug-in, bound by the real loader.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "drivers/framework/testkit/frames.h"
#include "drivers/framework/testkit/kit.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv213";

Method Read(int station, const char* function, int start, int size, uint32_t format, int buffer = 0, int type = 0) {
    Method m = Method().Station(station).Type(function).Start(start).Size(size).Buffer(buffer).Data(type);
    m.m.extraParam[0] = format;
    return m;
}

TEST(Kilo, Reads) {
    const Case cases[] = {
        {"function 3, default format: count 2n, 4n + 5 bytes", Read(1, "3", 1, 4, 0, 10, 1),
         {{WithCrc("01 03 00 00 00 08"),
           {WithCrc("01 03 10 01 23 FF FE 01 23 00 14 81 00 00 00 00 05 00 10")}}},
         PROTOCOL_OK, Values(1, 10, {1.23, 123, 100, 5})},
        {"format 2 in pieces; a digit A-F ends the number", Read(2, "4", 10, 2, 2, 0),
         {{WithCrc("02 04 00 09 00 02"), {"02 04 04 47", WithCrc("02 04 04 47 21 99 9A").substr(12)}}},
         PROTOCOL_OK, Values(0, 0, {4721, 999})},
        {"format 1: two digits", Read(1, "3", 0, 2, 1, 0), {{WithCrc("01 03 00 00 00 02"), {WithCrc("01 03 02 12 3A")}}},
         PROTOCOL_OK, Values(0, 0, {12, 3})},
        {"format 6: integer and fraction, bit 7 left out", Read(1, "3", 1, 1, 6, 0, 4),
         {{WithCrc("01 03 00 00 00 03"), {WithCrc("01 03 06 86 53 20 19 47 05")}}}, PROTOCOL_OK,
         Values(4, 0, {6532019.4705})},
        {"function 7: the status byte", Read(1, "7", 0, 1, 0, 5), {{WithCrc("01 07"), {WithCrc("01 07 3C")}}},
         PROTOCOL_OK, Values(0, 5, {0x3C})},
        {"function 17: two bytes and a word", Read(1, "17", 0, 1, 0, 5),
         {{WithCrc("01 11"), {WithCrc("01 11 04 0A 0B 12 34")}}}, PROTOCOL_OK, Values(0, 5, {10, 11, 0x1234})},
        {"exception at its fifth byte", Read(1, "3", 1, 1, 2), {{WithCrc("01 03 00 00 00 01"), {WithCrc("01 83 02")}}},
         PROTOCOL_DRIVER_ERROR, {}, "KILO return Error Code(02h) - Illegal data address"},
        {"unknown exception code", Read(1, "3", 1, 1, 2), {{WithCrc("01 03 00 00 00 01"), {WithCrc("01 83 09")}}},
         PROTOCOL_DRIVER_ERROR, {}, "KILO return Error Code(09h) - New Error 책자 Exception"},
        {"bad CRC", Read(1, "3", 1, 1, 2), {{WithCrc("01 03 00 00 00 01"), {"01 03 02 12 34 00 00"}}},
         PROTOCOL_CODE_BAD, {}},
        {"silence", Read(1, "3", 1, 1, 2), {{WithCrc("01 03 00 00 00 01")}}, PROTOCOL_TIMEOUT, {}},
        {"short reply: time-out", Read(1, "3", 1, 2, 2), {{WithCrc("01 03 00 00 00 02"), {"01 03 04 12"}}},
         PROTOCOL_TIMEOUT, {}},
        {"reply past the receive area is refused unsent", Read(1, "3", 1, 300, 6), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Reply Size = 1805, Limit = 1024"},
        {"register past 16 bits is refused unsent", Read(1, "3", 0x10002, 1, 2), {}, PROTOCOL_SIZE_TOO_BIG, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Kilo, Writes) {
    const Case cases[] = {
        {"word 4721 to address 10: register 9", WriteWord(1, 0x10, 4721),
         {{WithCrc("01 06 00 09 47 21"), {WithCrc("01 06 00 09 47 21")}}}, PROTOCOL_OK, {}},
        {"bit 1 to address 12", WriteBit(3, 0x12, 1), {{WithCrc("03 05 00 0B FF 00"), {WithCrc("03 05 00 0B FF 00")}}},
         PROTOCOL_OK, {}},
        {"bit 0 to address 0: register 0", WriteBit(3, 0, 0), {{WithCrc("03 05 00 00 00 00"), {"03 05 00 00 00 00 00 00"}}},
         PROTOCOL_OK, {}},
        {"four-digit address read as typed", WriteWord(1, 0x1234, 0), {{WithCrc("01 06 04 D1 00 00"),
         {WithCrc("01 06 04 D1 00 00")}}}, PROTOCOL_OK, {}},
        {"the whole address read as typed: 10010 writes register 10009", WriteWord(1, 0x10010, 0),
         {{WithCrc("01 06 27 19 00 00"), {WithCrc("01 06 27 19 00 00")}}}, PROTOCOL_OK, {}},
        {"an address past register 65535 refused unsent", WriteWord(1, 0x65538, 0), {}, PROTOCOL_SIZE_TOO_BIG, {}},
        {"exception", WriteWord(1, 0x10, 5), {{WithCrc("01 06 00 09 00 05"), {WithCrc("01 86 03")}}},
         PROTOCOL_DRIVER_ERROR, {}, "KILO return Error Code(03h) - Illegal Read Size"},
        {"no echo", WriteWord(1, 0x10, 5), {{WithCrc("01 06 00 09 00 05")}}, PROTOCOL_TIMEOUT, {}},
        {"value past four digits refused unsent", WriteWord(1, 0x10, 10000), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Value Range Error. Value = 10000, Need 0 ~ 9999"},
        {"negative value refused unsent", WriteWord(1, 0x10, -1), {}, PROTOCOL_DRIVER_ERROR, {}},
        {"NaN refused unsent", WriteWord(1, 0x10, std::nan("")), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Value Range Error. Value = nan, Need 0 ~ 9999"},
        {"+inf refused unsent by its own name", WriteWord(1, 0x10, HUGE_VAL), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Value Range Error. Value = inf, Need 0 ~ 9999"},
        {"address with a digit A-F refused unsent", WriteWord(1, 0x1A, 1), {}, PROTOCOL_BAD_ADDRESS, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Kilo, TitleVersionAndView) {
    KitPort port;
    port.AddMethod(Method().Station(4).Type("3").Start(0x1F, true).Buffer(3).Size(2));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "KILO Power Meter");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw title;
    driver.DrawTitle(title);
    ASSERT_EQ(title.Calls().size(), 1u);
    EXPECT_EQ(title.Calls()[0].text, "station, type, address, buf address, read size (KILO Power Meter)");
    RecordingDraw row;
    driver.DrawMethod(row, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[2].text, " 31");
}

}  // namespace
