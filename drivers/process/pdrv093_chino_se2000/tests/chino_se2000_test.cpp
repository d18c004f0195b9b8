// CHINO SE2000 (pdrv093): item reads of one address or a range with their field layouts, the
// reply checks in their order, the station carried back in its decimal digits, and the writes with
// their pair read-backs and value texts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "drivers/framework/testkit/kit.h"

namespace {

using namespace vl::testkit;

// The name every test below hands to the kit to pick the driver; the cases then check it by the
// bytes it sends, the result codes and the stored values.
const char* kPlugin = "pdrv093";

// The body (from the byte after STX) with ETX, its sum as two characters low nibble first, CR LF.
std::string Tail(const std::string& body, int delta = 0) {
    // The sum starts at 03h because ETX counts towards it but is not part of body. A nonzero delta
    // spoils the sum while the rest of the frame stays right: 'APV01:03,01 1' gives 6C, and with
    // delta 1 it gives 7C, which CheckReply must refuse as its last check.
    unsigned sum = 0x03 + delta;
    // ENQ or ACK, the station digits and STX lie before the summed bytes, so callers must leave
    // them out of body.
    for (unsigned char c : body) sum += c;
    const char* digits = "0123456789ABCDEF";
    // The masks keep the low 8 bits and the order puts the low nibble first: 'RPV01:03' with ETX
    // adds up to 1F9h, so the two characters are '9F'.
    const char chars[3] = {digits[sum & 0x0F], digits[(sum >> 4) & 0x0F], '\0'};
    return "'" + body + "' 03 '" + chars + "' 0D 0A";
}
// The item in body must have the letters as the method or write spells them, since the driver
// copies its four characters into the frame unchanged: type 'sv22' is matched without regard to
// case but goes out as 'Rsv22:05'. The station is passed as text, in decimal digits here.
std::string Request(const std::string& station, const std::string& body) {
    return "05 '" + station + "' 02 " + Tail(body);
}
// The station is the text the device sends back, so a correct answer from station 12 needs '0C';
// passing '12' makes the driver read 12h, that is 18, and refuse it.
std::string Reply(const std::string& station, const std::string& body, int delta = 0) {
    return "06 '" + station + "' 02 " + Tail(body, delta);
}

// Data begins at byte 13 after ':03,' but at byte 16 after ':03*06,', so both request forms are
// tried. A PV01 field fills three buffer places and moves on by three even when it stores fewer,
// which is why the field after a lone '1' lands at 13 and not at 10. Of three status digits the
// last two count: '101 1.5' stores 0, 1, 1.5. In word buffers -12.5 becomes -12, stored as 65524.
// In the short reply case the bytes 06 0D 0A stay in the buffer, so 0D 0A is later taken for the
// station digits and reads as 00.
TEST(Pdrv093, Reads) {
    // Size 1 selects the single address form ':03'. With the buffer at 10, the status digits are
    // expected at 10 and 11 and the value at 12.
    const Method pv01 = Method().Station(1).Type("PV01").Start(3).Size(1).Buffer(10);
    // Also what station 33 must send, as 33 modulo 32 is 1; its reply is then compared with 33
    // (21h) and so refused.
    const std::string request = Request("01", "RPV01:03");
    // Without field names a case gives name, call, exchanges, result, stores and error text in
    // that order. An empty exchange list belongs to a request refused before sending; several
    // strings in one reply list are pieces arriving one after another.
    const Case cases[] = {
        {.name = "PV01 of one address: status digits and value",
         .call = pv01,
         .exchanges = {{request, {Reply("01", "APV01:03,01 123.5")}}},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_WORD, 10, {0, 1, 123}),
         .lineEnds = "SR"},
        {"PV01 of a range, three addresses a field",
         Method().Station(1).Type("PV01").Start(3).Size(4).Data(DATA_TYPE_FLOAT),
         {{Request("01", "RPV01:03*06"), {Reply("01", "APV01:03*06,101 1.5,02 -2")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_FLOAT, 0, {0, 1, 1.5, 0, 2, -2})},
        {"a PV01 field without a blank stores its digits only", pv01, {{request, {Reply("01", "APV01:03,12")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 10, {1, 2})},
        {"a PV01 field of one character stores nothing, the next goes three further", pv01,
         {{request, {Reply("01", "APV01:03,1,01 7")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 13, {0, 1, 7})},
        {"PV02: two characters and the rest", Method().Station(1).Type("PV02").Start(3).Buffer(0),
         {{Request("01", "RPV02:03"), {Reply("01", "APV02:03,01-12.5,02 3")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {1, 65524, 2, 3})},
        {"a number item", Method().Station(1).Type("sv22").Start(5).Buffer(0).Data(DATA_TYPE_FLOAT),
         {{Request("01", "Rsv22:05"), {Reply("01", "Asv22:05,  1.5,  2.5")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_FLOAT, 0, {1.5, 2.5})},
        {.name = "a text item",
         .call = Method().Station(1).Type("SV25").Start(5).Buffer(2),
         .exchanges = {{Request("01", "RSV25:05"), {Reply("01", "ASV25:05,LINE0007")}}},
         .result = PROTOCOL_OK,
         .stores = {{DATA_TYPE_STRING, 2, 0, "LINE0007"}}},
        {"station 12 is sent as 12 and answers as the hexadecimal byte 0C", Method().Station(12).Type("SV20").Start(1),
         {{Request("12", "RSV20:01"), {Reply("0C", "ASV20:01,42")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {42})},
        {"station 12 answering 12 is another station", Method().Station(12).Type("SV20").Start(1),
         {{Request("12", "RSV20:01"), {Reply("12", "ASV20:01,42")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Station Error. Need Station = 0C, Received = 12"},
        {"station 33 is sent as 01; the reply of station 01 is refused", Method().Station(33).Type("PV01").Start(3),
         {{request, {Reply("01", "APV01:03,01 1")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Station Error. Need Station = 21, Received = 01"},
        // The address fields carry two digits, as the writes' do: a third would malform the frame.
        {"a range whose last address passes 99 is refused unsent", Method().Station(1).Type("PV01").Start(98).Size(3),
         {}, PROTOCOL_SIZE_TOO_BIG, {}, "Request Too Long. Address = 100, Limit = 99"},
        {"a start address past 99 is refused unsent", Method().Station(1).Type("SV20").Start(150), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Request Too Long. Address = 150, Limit = 99"},
        {"a PV01 field that ends at its blank stores its digits only", pv01,
         {{request, {Reply("01", "APV01:03,01 ")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 10, {0, 1})},
        {"no ACK", pv01, {{request, {"15 '01' 02 " + Tail("APV01:03,01 1")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received ACK Code Error. Need= ACK(06h), Received= 15"},
        {"no STX", pv01, {{request, {"06 '01' 03 " + Tail("APV01:03,01 1")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received STX Code Error. Need= STX(02h), Received= 03"},
        {"no A", pv01, {{request, {Reply("01", "BPV01:03,01 1")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Start Response Code Error. Need = A, Received = B"},
        {"another item", pv01, {{request, {Reply("01", "APV02:03,01 1")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Sub Command Error."},
        {"no ETX before the sum", pv01, {{request, {"06 '01' 02 'APV01:03,01 1' 04 '00' 0D 0A"}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received ETX Code Error. Need= ETX(03h), Received= 04"},
        {"a wrong sum", pv01, {{request, {Reply("01", "APV01:03,01 1", 1)}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Sum Code Error. Need= 6C, Received= 7C"},
        {"a reply in pieces", pv01, {{request, {"06 '01' 02 'APV01'", "':03,01 9' 03", "'EC' 0D 0A"}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 10, {0, 1, 9})},
        {"a reply shorter than 8 bytes is not yet complete", pv01,
         {{request, {"06 0D 0A", Reply("01", "APV01:03,01 9")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Station Error. Need Station = 01, Received = 00"},
        {"silence", pv01, {{request}}, PROTOCOL_TIMEOUT, {}},
        {"1024 bytes without CR LF", pv01, {{request, {Repeat(0x06, 1024)}}}, PROTOCOL_SIZE_TOO_BIG, {}},
    };
    // The order of the cases does not matter to the driver: each new read looks up its item code
    // again and clears the request frame before building it.
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The lookup falls back to PV01 for 'XY12', and the driver rewrites the method's text before it
// builds the request. That order matters: the request takes its item from the method text, so
// building first would send 'RXY12:03'.
TEST(Pdrv093, AnUnknownItemReadsPV01FromThenOn) {
    KitPort port;
    int m = port.AddMethod(Method().Station(1).Type("XY12").Start(3).Size(1).Buffer(0));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    ScriptExchanges(port, {{Request("01", "RPV01:03"), {Reply("01", "APV01:03,01 5")}}});
    // One call of the driver starts the read and later ones collect the reply, so the final result
    // is the one that counts.
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    EXPECT_STREQ(port.Record().readMethods[m].typeText, "PV01");
    // '01 5' puts 0 and 1 in words 0 and 1 and the value in word 2.
    EXPECT_EQ(port.Word(2), 5);
}

// Addresses are written in hexadecimal but their digits are read as decimal: 0x12 is address 12,
// 0x105 is 105 and past the limit, 0x1A has no decimal reading. For pair items the last argument
// selects the half to replace, 0 the first and otherwise the second, and the other half comes from
// the read-back: 10,20 with 30 written becomes 30,20. For 1e40 with seven places the text has 49
// characters, a comma and 9 more, hence 59.
TEST(Pdrv093, Writes) {
    // A write is accepted when the four characters after 'A' are zeros, where a read reply repeats
    // the item. In 'A0012,00A3' the 1 fails that test, and the error code is taken from the four
    // characters after the comma.
    const std::string ok = Reply("01", "A0000");
    const Case cases[] = {
        {"SV02 replaces the first of its pair", WriteWord(1, 0x05, 30, "SV02"),
         {{Request("01", "RSV02:05"), {Reply("01", "ASV02:05,10,20")}}, {Request("01", "WSV02:05=30,20"), {ok}}},
         PROTOCOL_OK, {}},
        {"SV22-1 replaces the second with one decimal place", WriteWord(1, 0x05, 12.34, "SV22-1", 1),
         {{Request("01", "RSV22:05"), {Reply("01", "ASV22:05,1.5,2.5")}},
          {Request("01", "WSV22:05=  1.5, 12.3"), {ok}}},
         PROTOCOL_OK, {}},
        {"SV23 without places", WriteWord(1, 0x05, 7, "SV23"),
         {{Request("01", "RSV23:05"), {Reply("01", "ASV23:05,1,2")}}, {Request("01", "WSV23:05=    7,    2"), {ok}}},
         PROTOCOL_OK, {}},
        {"SV30: one digit each", WriteWord(1, 0x05, 3, "SV30", 1),
         {{Request("01", "RSV30:05"), {Reply("01", "ASV30:05,1,2")}}, {Request("01", "WSV30:05=1,3"), {ok}}},
         PROTOCOL_OK, {}},
        {"SV54: each value truncated to its digit", WriteWord(1, 0x05, -0.5, "SV54"),
         {{Request("01", "RSV54:05"), {Reply("01", "ASV54:05,1,9.9")}}, {Request("01", "WSV54:05=0,9"), {ok}}},
         PROTOCOL_OK, {}},
        {"SV30 of two digits is refused before it is sent", WriteWord(1, 0x05, 12, "SV30"),
         {{Request("01", "RSV30:05"), {Reply("01", "ASV30:05,1,2")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Write Value Error. Value = 12, 2 : each 0 ~ 9"},
        // A value that is no finite number has no digits: refused before the pair is read back.
        {"SV30 of NaN is refused unsent", WriteWord(1, 0x05, std::nan(""), "SV30", 1), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"SV22 of +inf too", WriteWord(1, 0x05, HUGE_VAL, "SV22-1"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
        {"SV20 of -inf too", WriteWord(1, 0x12, -HUGE_VAL, "SV20"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = -inf is not a finite number."},
        {"SV53", WriteWord(1, 0x05, -3, "SV53"),
         {{Request("01", "RSV53:05"), {Reply("01", "ASV53:05,10,20")}}, {Request("01", "WSV53:05=-3,20"), {ok}}},
         PROTOCOL_OK, {}},
        {"SV20 as a signed 16-bit number", WriteWord(1, 0x12, 65535, "SV20"), {{Request("01", "WSV20:12=-1"), {ok}}},
         PROTOCOL_OK, {}},
        {"SV21 of a bit", WriteBit(1, 0x12, 1, "sv21"), {{Request("01", "Wsv21:12=1"), {ok}}}, PROTOCOL_OK, {}},
        {"SV25 sends its text", WriteWord(1, 0x01, 0, "SV25=LINE0007X"), {{Request("01", "WSV25:01=LINE0007"), {ok}}},
         PROTOCOL_OK, {}},
        {"SV51 sends a tab in its text as typed", WriteWord(1, 0x01, 0, "SV51=AB\tC"),
         {{Request("01", "WSV51:01=AB\tC"), {ok}}}, PROTOCOL_OK, {}},
        {"an ETX in the text would end the frame: refused unsent", WriteWord(1, 0x01, 0, "SV25=AB\x03" "C"), {},
         PROTOCOL_DRIVER_ERROR, {}, "Write Text Error. CR, LF and ETX end the frame and cannot be sent in the text."},
        {"a stray byte before ACK is dropped", WriteWord(1, 0x12, 1, "SV20"),
         {{Request("01", "WSV20:12= 1"), {"0A " + ok}}},
         PROTOCOL_OK, {}},
        {"the device's error code", WriteWord(1, 0x12, 1, "SV20"),
         {{Request("01", "WSV20:12= 1"), {Reply("01", "A0012,00A3")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Sub Command Error. Error Code = 00A3"},
        {"a read-back with one value", WriteWord(1, 0x05, 30, "SV02"),
         {{Request("01", "RSV02:05"), {Reply("01", "ASV02:05,10")}}}, PROTOCOL_CODE_BAD, {}},
        {"a read-back that is rejected", WriteWord(1, 0x05, 30, "SV02"),
         {{Request("01", "RSV02:05"), {Reply("01", "ASV03:05,10,20")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Sub Command Error."},
        {"a read-back nobody answers", WriteWord(1, 0x05, 30, "SV02"), {{Request("01", "RSV02:05")}}, PROTOCOL_TIMEOUT,
         {}},
        {"PV02 cannot be written", WriteWord(1, 0x05, 30, "PV02"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Command Error. Command = SV02, SV20 ...."},
        {"an unknown item cannot be written", WriteWord(1, 0x05, 30, "XX"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Command Error. Command = SV02, SV20 ...."},
        {"an address past two digits", WriteWord(1, 0x105, 1, "SV20"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Address = 105, Limit = 99"},
        {"an address with a digit A-F", WriteWord(1, 0x1A, 1, "SV20"), {}, PROTOCOL_BAD_ADDRESS, {}},
        {"an address above FFFFh is read whole, past two digits", WriteWord(1, 0x10005, 1, "SV20"), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Request Too Long. Address = 10005, Limit = 99"},
        {"a write answered by another station", WriteWord(12, 0x12, 1, "SV20"),
         {{Request("12", "WSV20:12= 1"), {Reply("12", "A0000")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Station Error. Need Station = 0C, Received = 12"},
        {"station 32 cannot be carried", WriteWord(32, 0x12, 1, "SV20"), {}, PROTOCOL_BAD_STATION, {},
         "Station Number Range Error. Station = 32, Need 0 ~ 31"},
        {"a value text too long for the frame", WriteWord(1, 0x05, 1e40, "SV22-7"),
         {{Request("01", "RSV22:05"), {Reply("01", "ASV22:05,1,2")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Write Value Error. Value Text Length = 59, Limit = 40"},
        {"silence", WriteWord(1, 0x12, 1, "SV20"), {{Request("01", "WSV20:12= 1")}}, PROTOCOL_TIMEOUT, {}},
    };
    // How many exchanges a refused write has follows the order of the driver's checks: item,
    // station, address and finite value come before the pair is read back, the value text after
    // it. So SV30 with NaN sends nothing, while SV30 with 12 has already sent its read request.
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv093, LoadsAsTheBaseGenerationAndDraws) {
    KitPort port;
    int m = port.AddMethod(Method().Station(5).Type("PV01").Start(0x1F, true).Buffer(10).Size(4));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "CHINO SE2000");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw title;
    driver.DrawTitle(title, 0, 0);
    // Stops the test here if nothing was drawn, as the next check indexes the first call.
    ASSERT_EQ(title.Calls().size(), 1u);
    EXPECT_EQ(title.Calls()[0].text,
              "station,     Command,Pattern/Type No,   buf address, Step/Para No (CHINO SE2000 Scanner)");
    RecordingDraw row;  // unit (16 + 2) / 2 = 9
    driver.DrawMethod(row, m, 0, 0);
    // One call for each of the five columns of the driver's row layout; the checks below index up
    // to the fifth.
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[0].text, "  5");
    EXPECT_EQ(row.Calls()[2].text, " 1Fh");  // written in hexadecimal
    // The fourth column starts at character 35 of the layout, so at 315 with a unit of 9.
    EXPECT_EQ(row.Calls()[3].x, 35 * 9);
    EXPECT_EQ(row.Calls()[4].x, 45 * 9);
}

}  // namespace
