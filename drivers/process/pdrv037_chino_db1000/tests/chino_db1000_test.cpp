// CHINO DB1000 (pdrv037): reads over the CHINO link with its one-letter replies and stray-byte
// dropping, and the setting and operation writes with their blank members and refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "drivers/framework/testkit/kit.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv037";

// STX, text, ETX, the 8-bit sum of text and ETX as two characters low nibble first, CR LF.
std::string Data(const std::string& text) {
    unsigned sum = 0x03;
    for (unsigned char c : text) sum += c;
    const char* digits = "0123456789ABCDEF";
    const char check[3] = {digits[sum & 0xF], digits[(sum >> 4) & 0xF], 0};
    return "02 '" + text + "' 03 '" + check + "' 0D 0A";
}
std::string Letter(char c) { return std::string("'") + c + "' 0D 0A"; }
const std::string kSelect7 = "05 '07' 0D 0A";
const std::string kAck7 = "06 '07' 0D 0A";

TEST(Pdrv037, Reads) {
    const Method kind1 = Method().Type("1-1").Buffer(20);
    const std::string request = Data(" 1, 1,");
    const Case cases[] = {
        {.name = "kind 1 at station 0",
         .call = kind1,
         .exchanges = {{request, {Data(" 1,5,6,")}}},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_WORD, 20, {5, 6}),
         .noErrorText = true,
         .lineEnds = "SR"},
        {"station 7 is selected first", Method().Station(7).Type("1-3").Start(2).Size(3),
         {{kSelect7, {kAck7}}, {Data(" 1, 3, 2, 3,"), {Data(" 1,4,")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {4})},
        {"a read answered A: nothing to store", kind1, {{request, {Letter('A')}}}, PROTOCOL_OK, {}},
        {"a read answered with a refusing letter", kind1, {{request, {Letter('N')}}}, PROTOCOL_REPLY_REJECTED, {},
         "Communication Error."},
        {"a stray byte before the reply is dropped", kind1, {{request, {"00 " + Data(" 1,5,")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 20, {5})},
        {"a stray A before a longer reply is kept", kind1, {{request, {"'A' " + Data(" 1,5,")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received STX/ACK Code Error. Need= STX(02h) or ACK(06h), Received= 41"},
        {"the selection refused by a letter", Method().Station(7), {{kSelect7, {Letter('L')}}}, PROTOCOL_REPLY_REJECTED,
         {}, "Computer sets parameters while the DB units is not locked."},
        {"the selection answered otherwise", Method().Station(7), {{kSelect7, {"15 '07' 0D 0A"}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received ACK Code Error. Need= ACK(06h), Received= 15"},
        {"no such pattern to read", kind1, {{request, {"15 '55' 0D 0A"}}}, PROTOCOL_OK, {}},
        {"a device error", kind1, {{request, {"15 '16' 0D 0A"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Numeric Error. Error Code = 16"},
        {"silence", kind1, {{request}}, PROTOCOL_TIMEOUT, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// A setting write whose text is accepted with 'A'.
Case Accepted(const char* name, Call call, const std::string& text) {
    return Case{name, std::move(call), {{Data(text), {Letter('A')}}}, PROTOCOL_OK, {}};
}

TEST(Pdrv037, Writes) {
    const Case cases[] = {
        Accepted("PID: the addressed member, the others blank", WriteWord(0, 0x0001, 12.5, "13-1"),
                 "13,1,     ,12.5,    ,"),
        Accepted("an alarm", WriteWord(0, 0x0002, 10, "12-3"), "12,3,      ,      ,    10,      ,"),
        Accepted("the transmission type", WriteWord(0, 0, 2, "23-0"), "23,2,      ,      ,"),
        Accepted("the transmission scale", WriteWord(0, 0x0001, 100, "23-0"), "23, ,   100,      ,"),
        Accepted("auto/manual", WriteWord(0, 0, 1, "2-1"), " 2, 1,1,   ,   ,"),
        Accepted("an operation number in full", WriteWord(0, 0, 1234, "2-4"), " 2, 4,1234,"),
        Accepted("an operation without data", WriteBit(0, 0, 1, "2-2"), " 2, 2,"),
        Accepted("a flag", WriteBit(0, 0, 1, "31"), "31,1,"),
        Accepted("a second member", WriteWord(0, 0x0005, 1.5, "20"), "20,    , 1.5,"),
        Accepted("feedback gain", WriteWord(0, 0x0002, 1.5, "38"), "38,     ,     ,1.5,"),
        Accepted("alarm mode", WriteWord(0, 0x0003, 2.25, "35-1"), "35,1,3, 2.25,"),
        Accepted("two numbers only: a third is ignored", WriteWord(0, 0, 3, "11-2-9"), "11,2,     3,"),
        {.name = "station 7 is selected before the command",
         .call = WriteWord(7, 0, 1, "16"),
         .exchanges = {{kSelect7, {kAck7}}, {Data("16,     1,"), {Letter('A')}}},
         .result = PROTOCOL_OK,
         .lineEnds = "SRSR"},
        {"a stray byte before the answer is dropped", WriteWord(0, 0, 1, "16"), {{Data("16,     1,"), {"00 'A' 0D 0A"}}},
         PROTOCOL_OK, {}},
        {"an STX answer", WriteWord(0, 0, 1, "16"), {{Data("16,     1,"), {Data("x")}}}, PROTOCOL_OK, {}},
        {"not locked", WriteWord(0, 0, 1, "16"), {{Data("16,     1,"), {Letter('L')}}}, PROTOCOL_REPLY_REJECTED, {},
         "Computer sets parameters while the DB units is not locked."},
        {"a setting error", WriteWord(0, 0, 1, "16"), {{Data("16,     1,"), {Letter('D')}}}, PROTOCOL_REPLY_REJECTED, {},
         "Setting Error."},
        {"a device error", WriteWord(0, 0, 1, "16"), {{Data("16,     1,"), {"15 '54' 0D 0A"}}}, PROTOCOL_REPLY_REJECTED,
         {}, "Pattern Read Error. Error Code = 54"},
        {"an unknown letter and its line end are dropped", WriteWord(0, 0, 1, "16"),
         {{Data("16,     1,"), {Letter('Z')}}}, PROTOCOL_TIMEOUT, {}},
        {"a value too long for its field is refused unsent", WriteWord(0, 0, 1234567, "16"), {}, PROTOCOL_DRIVER_ERROR,
         {}, "Setting Value Error. Value = 1.23457e+06 does not fit its field of 6 characters."},
        {"an address with a digit A-F is refused unsent", WriteWord(0, 0x000A, 1, "13-1"), {}, PROTOCOL_BAD_ADDRESS, {}},
        // A value that is no finite number has no whole number for these fields: nothing is sent.
        {"an operation number that is no number", WriteWord(0, 0, std::nan(""), "2-4"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Setting Value Error. Value = nan does not fit its field of 5 characters."},
        {"a transmission type of +inf", WriteWord(0, 0, HUGE_VAL, "23-0"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Setting Value Error. Value = inf does not fit its field of 1 characters."},
        {"a setting digit of -inf", WriteWord(0, 0x0002, -HUGE_VAL, "30"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Setting Value Error. Value = -inf does not fit its field of 1 characters."},
        {"a setting digit that is no number", WriteWord(0, 0, std::nan(""), "33"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Setting Value Error. Value = nan does not fit its field of 1 characters."},
        Accepted("an address with a digit A-F is ignored by a command without one", WriteWord(0, 0x000A, 1, "16"),
                 "16,     1,"),
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv037, WritesRefusedUnsent) {
    const struct {
        const char* command;
        int32_t address;
        const char* text;
    } rows[] = {
        {"26-1", 0, "Setting Address Error. Extra1 = 2-?, 11 ~ 25,  30 ~ 41."},
        {"3-1", 0, "Setting Address Error. Extra1 = 2-?, 11 ~ 25,  30 ~ 41."},
        {"2-1", 3, "AUTO/MAN Switching Address Error. \nAddress = 0 : MV1 Setting Value,  1 : MV2 Setting Value."},
        {"2-6", 0, "Command Error. 2 Command  = 2-?   ? = 1 ~ 5"},
        {"12-1", 4, "Alarm Setting Value Address Error. \nAddress = 0 ~ 3 : AL1 ~ 4."},
        {"13-1", 3, "PID Setting Value Address Error. \nAddress = 0 : P, 1 : I, 2 : D."},
        {"13-1", 0x10001, "PID Setting Value Address Error. \nAddress = 0 : P, 1 : I, 2 : D."},  // 10001, not 1
        {"14-9", 0, "Output Variables Limit Setting Parameter Error. \nExtra1 = 14-? , ? : 0 ~ 8,  0 = Copy To No. 1 ~ 8."},
        {"15-9", 5, "Output Higher/Lower Limit Setting Parameter Error. \nExtra1 = 15-? , ? : 0 ~ 8,  0 = Copy To No. 1 ~ 8."},
        {"15-1", 2, "Output Higher/Lower Limit Setting Value Address Error. \nAddress = 0 : L, 1 : H."},
        {"23-0", 3, "Transmission Type/Scale Setting Address Error. \nAddress = 0 : Type, 1 : MIN, 2 : MAX."},
        {"35-5", 0, "Alarm Mode/Deadband Setting Value Error. \nExtra1 = 35-? , ? : 0 ~ 4,  0 = Copy To No. 1 ~ 4 = Alarm "
                    "No."},
        {"38", 3, "FB Zero, Span, Gain Setting Value Address Error. \nAddress = 0 : Zero, 1 : Span, 2 : Gain."},
    };
    for (const auto& row : rows) {
        RunCase(kPlugin, {row.command, WriteWord(7, row.address, 1, row.command), {}, PROTOCOL_DRIVER_ERROR, {}, row.text});
    }
}

TEST(Pdrv037, LoadsAsTheBaseGenerationAndDrawsItsColumns) {
    KitPort port;
    const int m = port.AddMethod(Method().Station(3, "3").Type("1-2").Start(0x1F, true).Buffer(3));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "CHINO DB1000/1000F");
    EXPECT_EQ(driver.MinorVersion(), 7);
    EXPECT_EQ(driver.Table().writeBlock, nullptr);
    RecordingDraw title;  // unit 9
    driver.DrawTitle(title, 0, 0);
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[1].text, "read type,");
    EXPECT_EQ(title.Calls()[4].text, "read size(CHINO DB1000/1000F)");
    EXPECT_EQ(title.Calls()[4].rect.left, (15 + 15 + 12 + 14) * 9);
    RecordingDraw row;
    driver.DrawMethod(row, m, 0, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[0].text, "3");
    EXPECT_EQ(row.Calls()[2].text, " 1Fh");  // written in hexadecimal
}

}  // namespace
