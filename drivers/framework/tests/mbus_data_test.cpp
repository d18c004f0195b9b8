// The M-Bus data record values of the toolkit, from frames of the standard's coding.
#include <gtest/gtest.h>

#include "drivers/framework/support/mbus_data.h"

namespace {

TEST(MbusData, FieldCodesAndLengths) {
    EXPECT_EQ(drv::MbusDataFieldCode(0x84), 4);
    EXPECT_EQ(drv::MbusDataFieldCode(0x0F), 15);
    const int lengths[16] = {0, 1, 2, 3, 4, 4, 6, 8, 0, 1, 2, 3, 4, -1, 6, -1};
    for (int code = 0; code < 16; ++code) EXPECT_EQ(drv::MbusDataLength(code), lengths[code]) << code;
    EXPECT_EQ(drv::MbusDataLength(16), -1);
    for (uint8_t ci : {0x73, 0x77}) EXPECT_EQ(drv::MbusDataStructureType(ci), 1);
    for (uint8_t ci : {0x72, 0x76}) EXPECT_EQ(drv::MbusDataStructureType(ci), 2);
    for (uint8_t ci : {0x00, 0x71, 0x74, 0x78}) EXPECT_EQ(drv::MbusDataStructureType(ci), 0);
}

TEST(MbusData, ExtensionChainsStopAtTenAndAtTheEnd) {
    const uint8_t plain[] = {0x04, 0x13};
    EXPECT_EQ(drv::MbusSkipExtensions(plain, 0, 2), 1);
    const uint8_t two[] = {0x84, 0x80, 0x40, 0x13};
    EXPECT_EQ(drv::MbusSkipExtensions(two, 0, 4), 3);
    uint8_t chain[14];
    for (uint8_t& b : chain) b = 0x80;
    EXPECT_EQ(drv::MbusSkipExtensions(chain, 0, 14), 11);  // the DIF and ten extensions
    EXPECT_EQ(drv::MbusSkipExtensions(chain, 0, 3), 4);    // past the end: nothing beyond it is read
}

TEST(MbusData, Codings) {
    const uint8_t binary[] = {0x78, 0x56, 0x34, 0x12, 0xFF};
    EXPECT_EQ(drv::MbusBinaryToDouble(binary, 4), 0x12345678);
    EXPECT_EQ(drv::MbusBinaryToDouble(binary, 0), 0x78);  // n below 1 is one byte
    const uint8_t wide[9] = {1, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(drv::MbusBinaryToDouble(wide, 9), 1);  // at most 8 bytes
    const uint8_t bcd[] = {0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(drv::MbusBcdToDouble(bcd, 4), 12345678);
    const uint8_t odd[] = {0x1A};
    EXPECT_EQ(drv::MbusBcdToDouble(odd, 1), 10);  // A modulo 10
    const uint8_t many[7] = {1, 0, 0, 0, 0, 0, 0x99};
    EXPECT_EQ(drv::MbusBcdToDouble(many, 7), 1);  // at most 6 bytes

    // 31.12.(20)07 as type G: day 31, month 12, year 7 = bits 12-15 0, bits 5-7 7.
    const drv::MbusDate date = drv::MbusDateOf(0x0CFF);
    EXPECT_EQ(date.day, 31);
    EXPECT_EQ(date.month, 12);
    EXPECT_EQ(date.year, 7);
    EXPECT_EQ(drv::MbusDateOf(0xF1E1).year, 127);
    const drv::MbusTime time = drv::MbusTimeOf(0x173B);
    EXPECT_EQ(time.minute, 59);
    EXPECT_EQ(time.hour, 23);
}

}  // namespace
