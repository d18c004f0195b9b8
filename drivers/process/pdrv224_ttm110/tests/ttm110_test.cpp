// TTM-110 (pdrv224): reads by identifier into the method's memory, the hexadecimal form of start
// address 1, NAK answers with their texts, the bcc, and writes with their value characters.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "drivers/framework/testkit/kit.h"
#include "drivers/process/common/tests/row_look.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv224";

std::string Request(const std::string& text) { return WithXor("02 '" + text + "' 03"); }
std::string Answer(const std::string& idAndValue) { return WithXor("02 '01' 06 '" + idAndValue + "' 03"); }

TEST(Pdrv224, Reads) {
    const Method pv = Method().Station(1).Type("-PV").Buffer(10).Data(DATA_TYPE_WORD);
    const std::string q = Request("01R PV");
    const std::string sv = Answer("SV100007");
    const Case cases[] = {
        {.name = "a leading - goes as a blank; no received line end",
         .call = pv,
         .exchanges = {{q, {Answer(" PV00235")}}},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_WORD, 10, {235}),
         .lineEnds = "S"},
        {"start address 1 reads the digits as hexadecimal", Method().Station(1).Type("-PV").Start(1).Buffer(3),
         {{q, {Answer(" PV00101")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 3, {257})},
        {"a negative value into FLOAT", Method().Station(1).Type("-PV").Buffer(4).Data(DATA_TYPE_FLOAT),
         {{q, {Answer(" PV-0012")}}}, PROTOCOL_OK, Values(DATA_TYPE_FLOAT, 4, {-12})},
        {"a negative value into INT64", Method().Station(1).Type("-PV").Buffer(4).Data(DATA_TYPE_INT64),
         {{q, {Answer(" PV-0012")}}}, PROTOCOL_OK, Values(DATA_TYPE_INT64, 4, {-12})},
        {"the answer in pieces", Method().Station(1).Type("SV1").Buffer(0),
         {{Request("01RSV1"), {sv.substr(0, 8), sv.substr(8)}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {7})},
        // "%02d" of 101 takes three characters and shifts the command out of its place.
        {"station 101 is refused unsent", Method().Station(101).Type("SV1"), {}, PROTOCOL_BAD_STATION, {},
         "Station Number Range Error. Station = 101, Need 0 ~ 99"},
        // Only the bcc is checked: an answer of another station and identifier is stored.
        {"only the bcc is checked", pv, {{q, {WithXor("02 '07' 06 'XYZ00009' 03")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 10, {9})},
        {"a NAK with code 1", pv, {{q, {"02 '01' 15 '1' 03"}}}, PROTOCOL_DRIVER_ERROR, {},
         "TTM-100 (addr-1, type--PV) error(code=1) numeric data out of setting range"},
        {.name = "a NAK with an unknown code is known at six bytes",
         .call = pv,
         .exchanges = {{q, {"02 '01' 15 'x' 03 00"}}},
         .result = PROTOCOL_DRIVER_ERROR,
         .errorText = "TTM-100 (addr-1, type--PV) error(code=x) undefined error",
         .unread = 1},
        {"a bad bcc", pv, {{q, {"02 '01' 06 ' PV00235' 03 00"}}}, PROTOCOL_CODE_BAD, {}},
        {"silence", pv, {{q}}, PROTOCOL_TIMEOUT, {}},
        {"13 bytes", pv, {{q, {"02 '01' 06 ' PV00235' 03"}}}, PROTOCOL_TIMEOUT, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv224, Writes) {
    const std::string ack = "02 '01' 06 'SV'";
    const Case cases[] = {
        {"-5.7 as - and four digits", WriteWord(1, 0, -5.7, "SV1"), {{Request("01WSV1-0005"), {ack}}}, PROTOCOL_OK,
         {}},
        {"70000 as its low 16 bits", WriteWord(1, 0, 70000, "SV1"), {{Request("01WSV104464"), {ack}}}, PROTOCOL_OK,
         {}},
        {"a bit, a leading - and a short text", WriteBit(1, 7, 1, "-A"), {{Request("01W A 00001"), {ack}}},
         PROTOCOL_OK, {}},
        {"no ACK", WriteWord(1, 0, 1, "SV1"), {{Request("01WSV100001"), {"02 '01' 07 'SV'"}}}, PROTOCOL_CODE_BAD, {}},
        {"a NAK", WriteWord(1, 0, 1, "SV1"), {{Request("01WSV100001"), {"02 '01' 15 '2' 03"}}}, PROTOCOL_DRIVER_ERROR,
         {}, "TTM-100 (addr-1, type-SV1) error(code=2) change of an item prohibited, or no item to be read out"},
        {"silence", WriteWord(1, 0, 1, "SV1"), {{Request("01WSV100001")}}, PROTOCOL_TIMEOUT, {}},
        // "-" and five digits would push the ETX out of its place.
        {"-10000 does not fit", WriteWord(1, 0, -10000, "SV1"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Setting Value Error. Value = -10000 does not fit its field of 5 characters."},
        {"+inf has no digits", WriteWord(1, 0, HUGE_VAL, "SV1"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Setting Value Error. Value = inf does not fit its field of 5 characters."},
        {"-inf has no digits", WriteWord(1, 0, -HUGE_VAL, "SV1"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Setting Value Error. Value = -inf does not fit its field of 5 characters."},
        {"station 100 is refused unsent", WriteWord(100, 0, 1, "SV1"), {}, PROTOCOL_BAD_STATION, {},
         "Station Number Range Error. Station = 100, Need 0 ~ 99"},
        {"a block write", WriteBlock(1, 0, Bytes{1, 2}, 0), {}, PROTOCOL_DRIVER_ERROR, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv224, WriteEndsNoCodeViewLine) {
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    ScriptExchanges(port, {{Request("01WSV100001"), {"02 '01' 06 'SV'"}}});
    EXPECT_EQ(driver.WriteWord(1, 0, 1, "SV1"), PROTOCOL_OK);
    EXPECT_FALSE(port.Code().empty());
    for (const CodeEvent& e : port.Code()) {
        EXPECT_TRUE(e.kind == CodeEvent::SentByte || e.kind == CodeEvent::RecvByte) << "a line end";
    }
}

TEST(Pdrv224, MethodRowOfFourCells) {
    const auto row =
        proc::testing::RowOf(kPlugin, Method().Station(1).Type("-PV").Start(0x1F, true).Buffer(10).Size(4));
    EXPECT_EQ(row.Texts(), (std::vector<std::string>{"  1", "-PV", " 31", " 10"}));  // decimal, no read size
    const int units[] = {0, 4, 7, 11};
    for (size_t i = 0; i < row.calls.size() && i < 4; ++i) EXPECT_EQ(row.calls[i].x, units[i] * 9);
}

}  // namespace
