// BT-816C CMC reads and block writes through the real plug-in, bound by the real loader.
#include <gtest/gtest.h>

#include <string>

#include "drivers/energy/common/tests/passed_over.h"
#include "drivers/framework/testkit/kit.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv216";

// Frames from STX to EOT, their CRC-16/MODBUS in the usual Modbus order (register low byte first),
// worked out by hand.
const std::string kRequest = "02 01 0C 03 00 00 03 69 55 04";  // station 1, G-ID 12, L-ID 3: register 5569h
const std::string kAnswer = "02 01 0C 03 00 04 11 22 03 44 03 3D 72 04";  // register 723Dh
const std::string kOther = "02 01 0C 03 07 01 55 03 BA 3B 04";            // an answer to command 07h

std::vector<StoreExpect> Cells(int32_t first, std::initializer_list<double> values) {
    std::vector<StoreExpect> out;
    for (double v : values) {
        for (int type : {DATA_TYPE_WORD, DATA_TYPE_DWORD, DATA_TYPE_FLOAT, DATA_TYPE_DOUBLE}) out.push_back({type, first, v});
        ++first;
    }
    return out;
}

TEST(Bt816c, ReadsByTable) {
    const std::string badCrc = "02 01 0C 03 00 04 11 22 03 44 03 00 00 04";
    const std::string other = kOther;
    const Case cases[] = {
        {.name = "the echo of the request is passed over, the answer stored",
         .call = Method().Station(1).Start(1203).Buffer(5),
         .exchanges = {{kRequest, {kRequest, kAnswer}}},
         .result = PROTOCOL_OK,
         .stores = Cells(5, {0x11, 0x22, 0x03, 0x44}),
         .lineEnds = "SRR"},
        {"the first frame is passed over even when it is a valid answer", Method().Station(1).Start(1203).Buffer(0),
         {{kRequest, {"02 01 0C 03 00 01 77 03 A3 EF 04", kAnswer}}}, PROTOCOL_OK, Cells(0, {0x11, 0x22, 0x03, 0x44})},
        {"a lone answer is taken for the echo: time-out", Method().Station(1).Start(1203).Buffer(0),
         {{kRequest, {kAnswer}}}, PROTOCOL_TIMEOUT, {}},
        {"after an answer to another command the next frame is passed over too", Method().Station(1).Start(1203).Buffer(0),
         {{kRequest, {kRequest, other, kAnswer}}}, PROTOCOL_TIMEOUT, {}},
        {"after an answer to another command the second frame is stored", Method().Station(1).Start(1203).Buffer(0),
         {{kRequest, {kRequest, other, kRequest, kAnswer}}}, PROTOCOL_OK, Cells(0, {0x11, 0x22, 0x03, 0x44})},
        {.name = "noise, another equipment and another group are dropped; the answer in pieces",
         .call = Method().Station(1).Start(1203).Buffer(0),
         .exchanges = {{kRequest, {kRequest + " FF 02 05 02 01 0D 02", "01 0C 03 00 04 11", kAnswer.substr(21)}}},
         .stores = Cells(0, {0x11, 0x22, 0x03, 0x44}),
         .results = {2, 2, 2, 1},
         .noErrorText = true},
        {"a data byte 03h and its place: the frame ends at ETX before the EOT", Method().Station(1).Start(1203).Buffer(0),
         {{kRequest, {kRequest, "02 01 0C 03 00 01 03 03 84 EF 04"}}}, PROTOCOL_OK, Cells(0, {0x03})},
        {"a wrong CRC", Method().Station(1).Start(1203).Buffer(0), {{kRequest, {kRequest, badCrc}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received crc code Error. Need crc = 723D, Received crc = 0000"},
        {"an answer whose CRC comes high byte first is refused, both numbers as the register",
         Method().Station(1).Start(1203).Buffer(0),
         {{kRequest, {kRequest, "02 01 0C 03 00 04 11 22 03 44 03 72 3D 04"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received crc code Error. Need crc = 723D, Received crc = 3D72"},
        {"the echo's CRC is not tested", Method().Station(1).Start(1203).Buffer(0), {{kRequest, {badCrc, kAnswer}}},
         PROTOCOL_OK, Cells(0, {0x11, 0x22, 0x03, 0x44})},
        {"silence", Method().Station(1).Start(1203), {{kRequest}}, PROTOCOL_TIMEOUT, {}},
        {"only the echo", Method().Station(1).Start(1203), {{kRequest, {kRequest}}}, PROTOCOL_TIMEOUT, {}},
        {"a G-ID past one byte is refused unsent", Method().Station(1).Start(25600), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. G/L-ID = 25600, Limit = 25599"},
        {"the G/L-ID is the start address's low 16 bits: 66739 asks for 1203",
         Method().Station(1).Start(65536 + 1203).Buffer(0), {{kRequest, {kRequest, kAnswer}}}, PROTOCOL_OK,
         Cells(0, {0x11, 0x22, 0x03, 0x44})},
        {"equipment 257 goes out as its low byte, 01h", Method().Station(257).Start(1203).Buffer(0),
         {{kRequest, {kRequest, kAnswer}}}, PROTOCOL_OK, Cells(0, {0x11, 0x22, 0x03, 0x44})},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The echo and an answer to another command each restart the wait with a full time-out (3 s);
// such frames every 1.5 s end the read at four time-outs (12 s).
TEST(Bt816c, APassedOverFrameRestartsTheWait) {
    const std::string other = kOther;
    const Case cases[] = {
        {"the answer at 4.5 s after the echo at 2.5 s", Method().Station(1).Start(1203).Buffer(0),
         {{kRequest, {After(2500, kRequest), After(4500, kAnswer)}}}, PROTOCOL_OK, Cells(0, {0x11, 0x22, 0x03, 0x44})},
        {.name = "other commands' answers every 1.5 s: a time-out at 12 s",
         .call = Method().Station(1).Start(1203).Buffer(0),
         .exchanges = {{kRequest, energy::test::OtherFramesThen(other, kAnswer)}},
         .result = PROTOCOL_TIMEOUT,
         .unread = Hex(kAnswer).size()},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Bt816c, BlockWritesByTable) {
    Bytes big(300);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i);
    std::string first255 = "02 02 0C 03 00 FF";
    for (int i = 0; i < 255; ++i) first255 += " " + ToHex(Bytes{static_cast<uint8_t>(i)});
    const Case cases[] = {
        {"volt, three bytes", WriteBlock(2, 1203, {1, 2, 3}, BLOCK_WRITE_BYTE, "volt"),
         {{"02 02 0C 03 00 03 01 02 03 03 5F 35 04"}}, PROTOCOL_OK, {}},
        {"command 17", WriteBlock(2, 1203, {0x10}, BLOCK_WRITE_BYTE, "17"), {{"02 02 0C 03 11 01 10 03 BF E3 04"}},
         PROTOCOL_OK, {}},
        {"300 bytes send the first 255", WriteBlock(2, 1203, big, BLOCK_WRITE_BYTE, "0"), {{first255 + " 03 54 80 04"}},
         PROTOCOL_OK, {}},
        {"command 300", WriteBlock(2, 1203, {1}, BLOCK_WRITE_BYTE, "300"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Block write command error. Write command = 0 ~ 255."},
        {"no bytes", WriteBlock(2, 1203, {}, BLOCK_WRITE_BYTE, "1"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Please input writing data for Block Write."},
        {"ushort elements", WriteBlock(2, 1203, {1, 0}, BLOCK_WRITE_USHORT, "1"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Please use 'byte' write data for Block Write."},
        {"a block to equipment 258 goes out as its low byte, 02h", WriteBlock(258, 1203, {1}, BLOCK_WRITE_BYTE, "1"),
         {{"02 02 0C 03 01 01 01 03 B7 73 04"}}, PROTOCOL_OK, {}},
        {"a block address is taken by its low 16 bits as a read's: 66739 is G/L-ID 1203",
         WriteBlock(2, 65536 + 1203, {1}, BLOCK_WRITE_BYTE, "1"), {{"02 02 0C 03 01 01 01 03 B7 73 04"}}, PROTOCOL_OK, {}},
        {"a block address whose G-ID passes one byte is refused unsent",
         WriteBlock(2, 25600, {1}, BLOCK_WRITE_BYTE, "1"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Request Too Long. G/L-ID = 25600, Limit = 25599"},
        {"single values send nothing", WriteWord(2, 1203, 5, "1"), {}, PROTOCOL_OK, {}},
        {"bits send nothing", WriteBit(2, 1203, 1, "1"), {}, PROTOCOL_OK, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Bt816c, TitleVersionAndView) {
    KitPort port;
    port.AddMethod(Method().Station(1).Start(0x4B3, true).Buffer(0).Size(4));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "BT-816C CMC");
    EXPECT_EQ(driver.MinorVersion(), 9);
    RecordingDraw title;
    driver.DrawTitle(title);
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[0].text, "Equip. ID,");
    EXPECT_EQ(title.Calls()[4].text, "Read Size(BT-816C CMC)");
    RecordingDraw row;
    driver.DrawMethod(row, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[2].text, "4B3h");
    EXPECT_EQ(row.Calls()[4].rect.left, (12 + 15 + 12 + 12 + 4) * 9);  // unit 9: 4 units into the cell
    EXPECT_EQ(row.Calls()[4].format, VL_DT_LEFT);
}

}  // namespace
