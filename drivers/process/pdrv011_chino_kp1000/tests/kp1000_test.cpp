// CHINO KP1000 (pdrv011): selection, read requests of each kind, the low-nibble-first sum, reply
// checks with their texts, device error codes, reply fields and times, and the side file of kept
// setting values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "drivers/framework/testkit/kit.h"
#include "drivers/process/common/tests/project_base.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;
namespace fs = std::filesystem;

const char* kPlugin = "pdrv011";

// The call matters more than the pointer: initialising this constant runs it during static
// initialisation, ahead of the TEST registrations below, because definitions in one file are
// initialised in order. SideFile later builds its paths from ProjectBase::Scan().
const auto* const kProject = proc::testing::UseProjectBase("vl-kp1000");
using proc::testing::ProjectBase;

// STX, text, ETX, the 8-bit sum of text and ETX as two characters low nibble first, CR LF.
std::string Data(const std::string& text, uint8_t start = 0x02) {
    // The sum starts at 03h because ETX is counted while the start byte is not, so a reply opening
    // with ACK carries the same sum as one opening with STX. For " 1, 1," the text adds up to FAh,
    // and ETX makes it FDh.
    unsigned sum = 0x03;
    // Taking each character as unsigned keeps bytes above 7Fh from being sign-extended into the
    // sum.
    for (unsigned char c : text) sum += c;
    const char* digits = "0123456789ABCDEF";
    // Only the low eight bits are used, and the low nibble goes first. FDh becomes "DF"; " 1, 3,
    // 1, 2," adds up to 1FAh, the carry is dropped, and the result is "AF".
    char check[3] = {digits[sum & 0xF], digits[(sum >> 4) & 0xF], 0};
    // Exactly enough for two hex digits, the space and the terminator; start is a uint8_t, so the
    // digits can never be more than two.
    char lead[4];
    std::snprintf(lead, sizeof lead, "%02X ", start);
    // The result is kit notation, not raw bytes: bare pairs are hex and quoted runs are literal
    // characters, and Hex() turns it into bytes where a test needs them. A quote inside text would
    // end the run early.
    return lead + ("'" + text + "' 03 '") + check + "' 0D 0A";
}
// The selection has neither STX nor a sum: ENQ, the station as two ASCII digits, CR LF. The
// controller answers with ACK and the same two digits, and a different number there is rejected.
const std::string kSelect7 = "05 '07' 0D 0A";
const std::string kAck7 = "06 '07' 0D 0A";

TEST(Pdrv011, Reads) {
    // An empty type asks for kind 1, the same request as "1-1". Station 0 needs no selection, so
    // these rows begin with the data request itself.
    const Method kind1 = Method().Station(0).Type("").Buffer(20);
    // Values() names the first buffer address and the words expected from there. The reply's first
    // field is never stored, so " 1," leaves nothing, and nine further fields, one of them the
    // time 012.30 split into 12 and 30, fill addresses 20 to 29. "Eighth field" counts from one,
    // but "field 4" of kind 3 counts from zero: in 2,5,6,7,003.15,9 it is 003.15. With step kind 1
    // the same field is a plain word, 3. Where lineEnds is given, it has one SR for each exchange.
    const Case cases[] = {
        {"kind 1 at station 0: the request at once", kind1, {{"02 ' 1, 1,' 03 'DF' 0D 0A", {Data(" 1, 1,")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 20, {1})},
        {"the eighth field is a time of two addresses", kind1,
         {{Data(" 1, 1,"), {Data(" 1,0,1,2,3,4,5,6,012.30,8,")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 20, {0, 1, 2, 3, 4, 5, 6, 12, 30, 8})},
        {"fields by the method's data type", Method().Type("1-1").Data(DATA_TYPE_FLOAT),
         {{Data(" 1, 1,"), {Data(" 1,10.5,-2,")}}}, PROTOCOL_OK, Values(DATA_TYPE_FLOAT, 0, {10.5, -2})},
        {"kind 3: pattern and step; step kind 2 makes field 4 a time", Method().Type("1-3").Start(1).Size(2),
         {{"02 ' 1, 3, 1, 2,' 03 'AF' 0D 0A", {Data(" 1,2,5,6,7,003.15,9,")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {2, 5, 6, 7, 3, 15, 9})},
        {"kind 3 of another step kind", Method().Type("1-3").Start(1).Size(2),
         {{Data(" 1, 3, 1, 2,"), {Data(" 1,1,5,6,7,003.15,9,")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {1, 5, 6, 7, 3, 9})},
        {"kind 4 fields modulo 100", Method().Type("1-4").Start(112).Size(205),
         {{Data(" 1, 4,12, 5,"), {Data(" 1,")}}}, PROTOCOL_OK, {}},
        {"kind 5 takes the start address only", Method().Type("1-5").Start(105).Size(9),
         {{Data(" 1, 5, 5,"), {Data(" 1,")}}}, PROTOCOL_OK, {}},
        {"other kinds modulo 10", Method().Type("1-12"), {{Data(" 1, 2,"), {Data(" 1,")}}}, PROTOCOL_OK, {}},
        {.name = "station 7 is selected first, the request follows in the read",
         .call = Method().Station(7).Type("1-2").Buffer(3),
         .exchanges = {{kSelect7, {kAck7}}, {Data(" 1, 2,"), {Data(" 1,42,")}}},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_WORD, 3, {42}),
         .noErrorText = true,
         .lineEnds = "SRSR"},
        {"station 256 is station 0", Method().Station(256).Type("1-2"), {{Data(" 1, 2,"), {Data(" 1,")}}},
         PROTOCOL_OK, {}},
        {"a station two digits cannot carry is refused unsent", Method().Station(150).Type("1-2"), {},
         PROTOCOL_DRIVER_ERROR, {}, "Station Number Error. Station = 150, Need Station = 0 ~ 99"},
        {"another station answers the selection", Method().Station(7), {{kSelect7, {"06 '08' 0D 0A"}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Station Code Error. Need= 07, Received= 08"},
        {"the selection answered without ACK", Method().Station(7), {{kSelect7, {"15 '07' 0D 0A"}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received ACK Code Error. Need= ACK(06h), Received= 15"},
        {"the selection reply's CR", Method().Station(7), {{kSelect7, {"06 '07' 0A 0D 0A"}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received CR Code Error. Need= CR(0Dh), Received= 0A"},
        {"the sum high nibble first", kind1, {{Data(" 1, 1,"), {"02 ' 1, 1,' 03 'FD' 0D 0A"}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Sum Code Error. Need= DF, Received= FD"},
        {"no ETX before the sum", kind1, {{Data(" 1, 1,"), {"02 ' 1, 1,' 04 'DF' 0D 0A"}}}, PROTOCOL_REPLY_REJECTED,
         {}, "Received ETX Code Error. Need= ETX(03h), Received= 04"},
        {"a stray byte before the reply is kept", kind1, {{Data(" 1, 1,"), {"00 " + Data(" 1, 1,")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received STX/ACK Code Error. Need= STX(02h) or ACK(06h), Received= 00"},
        {"an ACK reply is data too", kind1, {{Data(" 1, 1,"), {Data(" 1,5,", 0x06)}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 20, {5})},
        {"a device error", kind1, {{Data(" 1, 1,"), {"15 '04' 0D 0A"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Check Sum Error. Error Code =  4"},
        {"an error code outside the table", kind1, {{Data(" 1, 1,"), {"15 '42' 0D 0A"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Unknown (New) Error. Error Code = 42"},
        {.name = "no such pattern to read ends the read with nothing stored",
         .call = kind1,
         .exchanges = {{Data(" 1, 1,"), {"15 '54' 0D 0A"}}},
         .result = PROTOCOL_OK,
         .noErrorText = true},
        {"silence", kind1, {{Data(" 1, 1,")}}, PROTOCOL_TIMEOUT, {}},
        {"a silent controller after its selection", Method().Station(7), {{kSelect7, {kAck7}}, {Data(" 1, 1,")}},
         PROTOCOL_TIMEOUT, {}},
        {"1024 bytes without CR LF", kind1, {{Data(" 1, 1,"), {"02 " + Repeat('1', 1023)}}}, PROTOCOL_SIZE_TOO_BIG,
         {}},
        {.name = "a reply in pieces",
         .call = kind1,
         .exchanges = {{Data(" 1, 1,"), {"02 ' 1, 1,'", "03 'DF' 0D", "0A"}}},
         .stores = Values(DATA_TYPE_WORD, 20, {1}),
         .results = {2, 2, 2, 1}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The default method reads kind 1 at station 0, so a single exchange brings out each text. Code 54
// is missing from the rows because a read takes it as "nothing to read" and ends with PROTOCOL_OK;
// a write that gets 54 is rejected instead.
TEST(Pdrv011, DeviceErrorTexts) {
    struct Row {
        // Serves both as the case's name and as the two ASCII digits after NAK in the reply. The
        // text shows the number right-aligned in two places, so "01" is expected as " 1".
        const char* code;
        const char* text;
    } rows[] = {
        {"01", "Framing Error. Error Code =  1"},          {"11", "Format Error. Error Code = 11"},
        {"13", "Unknown (New) Error. Error Code = 13"},    {"16", "Numeric Error. Error Code = 16"},
        {"25", "Data Error. Error Code = 25"},             {"35", "External Drive OP Error. Error Code = 35"},
        {"42", "Unknown (New) Error. Error Code = 42"},    {"46", "Pattern Setting Error. Error Code = 46"},
        {"53", "Pattern Clear Error. Error Code = 53"},    {"61", "RUN : Step Repeat Error. Error Code = 61"},
        {"67", "AT Start Not Available Error. Error Code = 67"},
    };
    for (const Row& row : rows) {
        RunCase(kPlugin, {row.code, Method(), {{Data(" 1, 1,"), {"15 '" + std::string(row.code) + "' 0D 0A"}}},
                          PROTOCOL_REPLY_REJECTED, {}, row.text});
    }
}

// Unlike the answer to a selection, this one carries no station number: just ACK, CR and LF.
const std::string kOk = "06 0D 0A";  // a command accepted

// The arguments are station, address, value, command and the second extra number. For "13-95" with
// address 1, extra 2 and value 0.5, the line holds 13,95 and then each of the three padded to its
// own field width. Numbers that stand for times are split at the hundreds, so 230 goes out as
// 002.30 and 1234 as 012.34.
TEST(Pdrv011, Writes) {
    // Blocks with several values are read back, changed at the addressed place and sent whole:
    // alarm address 2 turns 10,20,30,40 into 10,20,35,40. The values begin after two leading
    // fields in the 2-2 and alarm replies, but after one in the key lock reply. A read-back
    // answered with error 55 ends with PROTOCOL_OK and no command. In the late read-back, the 36
    // unread bytes are the whole reply: 30 characters of text plus STX, ETX, two sum digits, CR
    // and LF. A stray byte ahead of the answer is dropped here, whereas a read keeps it and
    // rejects the reply.
    const Case cases[] = {
        {.name = "a PID setting: the sub-command in two digits",
         .call = WriteWord(0, 0x0001, 0.5, "13-95", 2),
         .exchanges = {{Data("13,95,    1,    2,  0.5,"), {kOk}}},
         .result = PROTOCOL_OK,
         .noErrorText = true,
         .lineEnds = "SR"},
        {"clear all patterns", WriteBit(0, 0, 1, "3-8-0"), {{Data(" 3, 8, 0,"), {kOk}}}, PROTOCOL_OK, {}},
        {"a step: value and time", WriteWord(0, 0, 12.5, "3-2-5-10", 230), {{Data(" 3, 2, 5,10,   12.5,002.30,"), {kOk}}},
         PROTOCOL_OK, {}},
        {"an end step", WriteWord(0, 0, 2.5, "3-3-1-99", 107), {{Data(" 3, 3, 1,99,07,2.5,"), {kOk}}}, PROTOCOL_OK, {}},
        {"a step repeat", WriteWord(0, 0x0002, 3, "3-5-4", 7), {{Data(" 3, 5, 4, 2, 7,03,"), {kOk}}}, PROTOCOL_OK, {}},
        {"a time signal", WriteWord(0, 0, 1234, "19-2", 130), {{Data("19,2,001.30,012.34,"), {kOk}}}, PROTOCOL_OK, {}},
        {"two numbers and the value", WriteWord(0, 0x0003, 1.25, "21", 40), {{Data("21,3,    40,  1.25,"), {kOk}}},
         PROTOCOL_OK, {}},
        {"an on/off setting", WriteBit(0, 0, 1, "31"), {{Data("31,1,"), {kOk}}}, PROTOCOL_OK, {}},
        {"the address's digits are the number: 0010h is 10", WriteWord(0, 0x0010, 3, "30"), {{Data("30,10,3,"), {kOk}}},
         PROTOCOL_OK, {}},
        {"an operation command", WriteWord(0, 0, 3, "2-1", 12), {{Data(" 2, 1,3,12,"), {kOk}}}, PROTOCOL_OK, {}},
        {.name = "station 7 is selected before the command",
         .call = WriteWord(7, 0, 1, "20"),
         .exchanges = {{kSelect7, {kAck7}}, {Data("20,    1,"), {kOk}}},
         .result = PROTOCOL_OK,
         .lineEnds = "SRSR"},
        {"another station answers the selection", WriteWord(7, 0, 1, "20"), {{kSelect7, {"06 '08' 0D 0A"}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Station Code Error. Need= 07, Received= 08"},
        {"a stray byte before the answer is dropped", WriteWord(0, 0, 1, "20"), {{Data("20,    1,"), {"00 " + kOk}}},
         PROTOCOL_OK, {}},
        {"the controller's error", WriteWord(0, 0, 1, "20"), {{Data("20,    1,"), {"15 '54' 0D 0A"}}},
         PROTOCOL_REPLY_REJECTED, {}, "Pattern Read Error. Error Code = 54"},
        {"silence", WriteWord(0, 0, 1, "20"), {{Data("20,    1,")}}, PROTOCOL_TIMEOUT, {}},
        {"execution parameters: read back, one changed, all sent", WriteWord(0, 0, 12.5, "2-2"),
         {{Data(" 1, 2,"), {Data(" 1, 2,1,2,3,4,5,6,7,8,9,10,11,")}},
          {Data(" 2, 2, 12.5,    2,    3,     4,     5,     6,     7,    8,    9,   10,    11,"), {kOk}}},
         PROTOCOL_OK, {}},
        {.name = "a read-back waits the read time-out, the command the write time-out",
         .call = WriteWord(0, 0, 12.5, "2-2"),
         .exchanges = {{Data(" 1, 2,"), {After(500, Data(" 1, 2,1,2,3,4,5,6,7,8,9,10,11,"))}},
                       {Data(" 2, 2, 12.5,    2,    3,     4,     5,     6,     7,    8,    9,   10,    11,"),
                        {After(2500, kOk)}}},
         .result = PROTOCOL_OK,
         .timeouts = {.readSec = 1, .writeSec = 5}},
        {.name = "a read-back later than the read time-out",
         .call = WriteWord(0, 0, 12.5, "2-2"),
         .exchanges = {{Data(" 1, 2,"), {After(2500, Data(" 1, 2,1,2,3,4,5,6,7,8,9,10,11,"))}}},
         .result = PROTOCOL_TIMEOUT,
         .timeouts = {.readSec = 1, .writeSec = 5},
         .unread = 36},
        {"no such block to read back: nothing sent", WriteWord(0, 0, 12.5, "2-2"),
         {{Data(" 1, 2,"), {"15 '55' 0D 0A"}}}, PROTOCOL_OK, {}},
        {"a failed read-back", WriteWord(0, 0, 12.5, "2-2"), {{Data(" 1, 2,"), {"15 '04' 0D 0A"}}},
         PROTOCOL_REPLY_REJECTED, {}, "Check Sum Error. Error Code =  4"},
        {"key locks: read back, one changed", WriteBit(0, 0x0001, 1, "2-7"),
         {{Data(" 1, 7,"), {Data(" 1,1,0,1,0,0,0,0,0,0,0,")}}, {Data(" 2, 7,1,1,1,0,0,0,0,0,0,0,"), {kOk}}},
         PROTOCOL_OK, {}},
        {.name = "an alarm at station 7: selected, selected again for the read-back, the command after its reply",
         .call = WriteWord(7, 0x0002, 35, "12-3"),
         .exchanges = {{kSelect7, {kAck7}},
                       {kSelect7, {kAck7}},
                       {Data(" 1, 4,12, 3,"), {Data(" 1, 4,10,20,30,40,")}},
                       {Data("12,3,    10,    20,    35,    40,"), {kOk}}},
         .result = PROTOCOL_OK,
         .lineEnds = "SRSRSRSR"},
        {"the write's selection refused: no read-back", WriteWord(7, 0, 1, "2-2"), {{kSelect7, {"06 '08' 0D 0A"}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Station Code Error. Need= 07, Received= 08"},
        {"a value too long for its field is refused unsent", WriteWord(0, 0, 999999, "20"), {}, PROTOCOL_DRIVER_ERROR,
         {}, "Setting Value Error. Value = 999999 does not fit its field of 5 characters."},
        {"an address with a digit A-F is refused unsent", WriteWord(0, 0x001A, 1, "13-1"), {}, PROTOCOL_BAD_ADDRESS, {}},
        {"an address with a digit A-F is ignored by a command without one", WriteWord(0, 0x001A, 1, "20"),
         {{Data("20,    1,"), {kOk}}}, PROTOCOL_OK, {}},
        {"an address above FFFFh is read whole", WriteWord(0, 0x10005, 1, "38", 7),
         {{Data("38,10005,    7,  1,"), {kOk}}}, PROTOCOL_OK, {}},
        {"an address its five digits cannot carry is refused unsent", WriteWord(0, 0x100005, 1, "38", 7), {},
         PROTOCOL_DRIVER_ERROR, {}, "Setting Value Error. Value = 100005 does not fit its field of 5 characters."},
        {"a station two digits cannot carry is refused unsent", WriteWord(150, 0, 1, "20"), {}, PROTOCOL_DRIVER_ERROR,
         {}, "Station Number Error. Station = 150, Need Station = 0 ~ 99"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The rows use station 7 with no exchanges, so a refusal must come before the selection as well as
// before the command. A check moved behind the selection would put bytes on the line and break
// every row.
TEST(Pdrv011, WritesRefusedUnsent) {
    const struct {
        const char* command;
        // Wider than 16 bits on purpose: 10002h must be refused for "12-0", though its low 16 bits
        // alone would give the valid address 2. That row has extra2 at 0, so the address is
        // checked even when the value would only be kept.
        int32_t address;
        // Its meaning depends on the command. In "3-5-2" it is the end step, so address 5 with 3
        // here is a start after the end. For "2-3", "12-0" and "3-4-?-n", 0 keeps the value for
        // later and 1 sends the whole group.
        uint16_t extra2;
        const char* text;
    } rows[] = {
        {"29-1", 0, 0, "Setting Address Error. Extra2 = 2-?, 3-? , 12 ~ 28,  30 ~ 49, 51 ~ 52."},
        {"4-1", 0, 0, "Setting Address Error. Extra2 = 2-?, 3-? , 12 ~ 28,  30 ~ 49, 51 ~ 52."},
        {"", 0, 0, "Setting Address Error. Extra2 = 2-?, 3-? , 12 ~ 28,  30 ~ 49, 51 ~ 52."},
        {"2-9", 0, 0, "Command Error. 2 Command  = 2-?   ? = 1 ~ 8"},
        {"2-3", 4, 1, "AUTO/MAN Switching Address Error. \nAddress = 0 : MV1 Auto/Man, 1 : MV1 Setting Value,  "
                      "2 : MV2 Auto/Man, 3 : MV2 Setting Value."},
        {"3-9", 0, 0, "Command Error. 3 Command  = 3-?   ? = 1 ~ 8"},
        {"3-5-2", 5, 3, "Start Step ( Address )  >  End Step ( Extra2 )  Error."},
        {"3-2-20-1", 0, 0, "Step N Setting Parameter Error. \nExtra2 = 3-2-?-n  ,  ? = Pattern No.( 1 ~ 19 ),  "
                           "n = Step No. ( 0 ~ 99 )."},
        {"3-4-1-10", 0, 0, "Parameter Step No. Setting Parameter Error. \nExtra2 = 3-4-?-n  ,  ? = Pattern No.( 1 ~ "
                           "19 ),  n = Step No. ( 0 ~ 9 )."},
        {"12-9", 0, 1, "Alarm No. Setting Value Error. \nExtra2 = 12-? , ? : 0 ~ 8,  0 = Copy To No. 1 ~ 8."},
        {"12-1", 4, 1, "Alarm Setting Value Address Error. \nAddress = 0 ~ 3 : AL1 ~ 4."},
        {"12-0", 0x10002, 0, "Alarm Setting Value Address Error. \nAddress = 0 ~ 3 : AL1 ~ 4."},
        {"13-9", 0, 0, "PID No. Setting Value Error. \nExtra2 = 13-? , ? : 0 ~ 8, 90 ~ 98,  0 = Copy To No. 1 ~ 8, "
                       "90 = Copy To No. 91 ~ 98."},
        {"35-5", 0, 0, "Alarm Mode/Deadband Setting Value Error. \nExtra2 = 35-? , ? : 0 ~ 4,  0 = Copy To No. 1 ~ 4."},
        {"46-0", 0, 0, "SV Range Setting Range Error. \nExtra2 = 46-? , ? : 1 ~ 7."},
    };
    for (const auto& row : rows) {
        RunCase(kPlugin, {row.command, WriteWord(7, row.address, 1, row.command, row.extra2), {}, PROTOCOL_DRIVER_ERROR,
                          {}, row.text});
    }
}

// A value that is no finite number has digits for no field: every command that sends it, keeps it
// or reads its block back first is refused before anything goes on the line.
TEST(Pdrv011, NonFiniteValuesRefusedUnsent) {
    // A quiet NaN, which the refusal text prints as "nan". HUGE_VAL supplies the infinities,
    // printed as "inf" and "-inf".
    const double nan = std::nan("");
    const struct {
        const char* command;
        // Picks the field, and with it the width named in the text. In "2-2" address 3 is a field
        // of 6 characters, while the first field of that block has 5; in "3-4-1-0" address 8 falls
        // among the two-character fields, the lower ones having one.
        int32_t address;
        uint16_t extra2;
        double value;
        const char* text;
    } rows[] = {
        {"2-1", 0, 12, nan, "Setting Value Error. Value = nan does not fit its field of 1 characters."},
        {"2-2", 3, 0, HUGE_VAL, "Setting Value Error. Value = inf does not fit its field of 6 characters."},
        {"2-3", 1, 0, nan, "Setting Value Error. Value = nan does not fit its field of 3 characters."},
        {"2-6", 0, 0, -HUGE_VAL, "Setting Value Error. Value = -inf does not fit its field of 1 characters."},
        {"3-4-1-0", 8, 0, nan, "Setting Value Error. Value = nan does not fit its field of 2 characters."},
        {"3-5-4", 2, 7, nan, "Setting Value Error. Value = nan does not fit its field of 2 characters."},
        {"3-6", 0, 0, HUGE_VAL, "Setting Value Error. Value = inf does not fit its field of 4 characters."},
        {"12-0", 0, 0, nan, "Setting Value Error. Value = nan does not fit its field of 6 characters."},
        {"12-3", 2, 0, nan, "Setting Value Error. Value = nan does not fit its field of 6 characters."},
        {"19-2", 0, 130, nan, "Setting Value Error. Value = nan does not fit its field of 6 characters."},
        {"36", 0, 0, -HUGE_VAL, "Setting Value Error. Value = -inf does not fit its field of 3 characters."},
    };
    for (const auto& row : rows) {
        // Station 7 with an empty exchange list again: neither a selection nor a read-back may go
        // out before the value is checked.
        RunCase(kPlugin, {row.command, WriteWord(7, row.address, row.value, row.command, row.extra2), {},
                          PROTOCOL_DRIVER_ERROR, {}, row.text});
    }
}

// ---- The side file of kept setting values ------------------------------------------------------

constexpr char kHeader[] = "KP1000 Write Old Value Data.";
// Bytes of setting values between the header and the sum. With the 28-character header and the two
// sum bytes a whole file is 2222 bytes, so a change to the tables kept in it changes this number
// too.
constexpr size_t kKept = 2192;

// The port number, padded to three digits, is part of the name, so port 11 uses KP1000011.old.
// Tests on different ports therefore don't disturb each other's files.
std::string SideFile(int port) {
    char name[32];
    std::snprintf(name, sizeof name, "KP1000%03d.old", port);
    return (ProjectBase::Scan() / name).string();
}

// Binary mode matters because the contents are compared byte for byte. A file that can't be opened
// gives an empty string, which then fails the comparison with an expected file.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, so it is flushed and closed when this statement ends, before a driver
// opens the same file. An existing file is cut to nothing first.
void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Header, the kept bytes, their 16-bit sum little-endian (a wrong sum when sumDelta is not 0).
std::string FileOf(const std::string& kept, int sumDelta = 0) {
    // Only the kept bytes are summed; the header isn't part of it.
    unsigned sum = 0;
    for (unsigned char c : kept) sum += c;
    sum += static_cast<unsigned>(sumDelta);
    // The array's size includes the terminating zero, which doesn't belong in the file, hence one
    // less.
    std::string out = std::string(kHeader, sizeof kHeader - 1) + kept;
    // Low byte first. 2192 bytes of 05h add up to 10960, or 2AD0h, and are followed by D0 and 2A.
    out += static_cast<char>(sum & 0xFF);
    out += static_cast<char>((sum >> 8) & 0xFF);
    return out;
}

// The driver is declared after the port and so is destroyed first, while its port still exists.
// The file is compared after this returns, when both are gone. ASSERT_TRUE needs a void function
// and leaves only this helper; the calling test goes on.
void OpenAndClose(int portNumber) {
    KitPort port(portNumber);
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
}

TEST(Pdrv011, SideFileKeepsItsValuesAcrossRestarts) {
    std::string kept(kKept, '\0');
    kept[0] = '\x01';  // a little of each table: MV1 auto/manual's low byte, a parameter, AL4's high byte
    // The three marked bytes are the only ones that aren't zero, so the sum is 01h + 07h + 42h =
    // 4Ah, stored as 4A 00.
    kept[16 + 100] = 7;
    // The very last kept byte, so a table loaded or saved short of its full length would show up
    // in the comparison.
    kept[kKept - 1] = '\x42';
    const std::string written = FileOf(kept);
    WriteAll(SideFile(11), written);
    OpenAndClose(11);
    EXPECT_EQ(ReadAll(SideFile(11)), written);

    // Removing a file that isn't there is no error, so this also works on a first run. The
    // comparison below shows that opening and closing creates the file even when no value was ever
    // written.
    fs::remove(SideFile(12));  // none yet: a zeroed file is written
    OpenAndClose(12);
    EXPECT_EQ(ReadAll(SideFile(12)), FileOf(std::string(kKept, '\0')));
}

TEST(Pdrv011, SideFileThatDoesNotHoldTogetherIsIgnored) {
    // Every byte is non-zero, so anything taken over from a bad file would show against the zeroed
    // one expected below.
    std::string kept(kKept, '\x05');
    const std::string good = FileOf(kept);
    const std::string zeroed = FileOf(std::string(kKept, '\0'));
    // Each row spoils one thing. The other header differs only in its 28th and last character, and
    // the cut file lacks just the high byte of its sum.
    struct Row {
        const char* name;
        std::string bytes;
    } rows[] = {
        {"wrong sum", FileOf(kept, 1)},
        {"another header", "KP1000 Write Old Value Data!" + good.substr(28)},
        {"cut short", good.substr(0, good.size() - 1)},
        {"empty", ""},
    };
    for (const Row& row : rows) {
        // Written afresh for each row, since the previous round left a valid zeroed file behind.
        WriteAll(SideFile(13), row.bytes);
        OpenAndClose(13);
        // The bad file is not merely skipped: after the close, a complete file of zeros with a
        // matching sum stands in its place.
        EXPECT_EQ(ReadAll(SideFile(13)), zeroed) << row.name;
    }
}

TEST(Pdrv011, LoadsAsTheBaseGenerationAndDrawsOneLine) {
    KitPort port;
    // The method is added before the driver is bound to the port, and the returned index is what
    // DrawMethod is given later. The second argument of Start makes the address appear in hex, as
    // " 1Fh" in the third column.
    int m = port.AddMethod(Method().Station(7).Type("1-3").Start(0x1F, true).Buffer(10).Size(2));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "CHINO KP1000");
    EXPECT_EQ(driver.MinorVersion(), 7);
    EXPECT_EQ(driver.Table().writeBlock, nullptr);

    RecordingDraw title;
    driver.DrawTitle(title, 4, 8);
    // An assertion rather than an expectation, because the next line indexes the list and must not
    // run when it is empty.
    ASSERT_EQ(title.Calls().size(), 1u);
    EXPECT_EQ(title.Calls()[0].text,
              "station,     Command,Pattern/Type No,   buf address, Step/Para No (CHINO KP1000)");
    RecordingDraw row;  // unit 9
    driver.DrawMethod(row, m, 4, 8);
    ASSERT_EQ(row.Calls().size(), 5u);
    const char* texts[] = {"  7", "1-3", " 1Fh", " 10", "  2"};
    const int units[] = {0, 10, 20, 35, 45};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(row.Calls()[i].text, texts[i]);
        // The columns start at 0, 10, 20, 35 and 45 units from the origin given to DrawMethod.
        // With a unit of 9, the third is expected at 4 + 20 * 9 = 184.
        EXPECT_EQ(row.Calls()[i].x, 4 + units[i] * 9);
        EXPECT_EQ(row.Calls()[i].y, 8);
    }
}

// Values only kept are sent with a later write of their group, also after a restart.
TEST(Pdrv011, KeptValuesAreSentWithTheirGroup) {
    // Declared first so that the fake clock is in place before the port and both drivers, and
    // outlives them.
    plat::ScopedFakeClock clock;
    // One port serves both drivers below, so the second finds the side file the first one left
    // under number 21.
    KitPort port(21);
    // Starts the groups from zeros; values left by an earlier run would otherwise appear in the
    // commands expected below.
    std::filesystem::remove(SideFile(21));
    {
        DriverUnderTest driver(kPlugin, port);
        ASSERT_TRUE(driver.Bound());
        // A last argument of 0 keeps the value without sending it. Kept values aren't tied to a
        // station: the alarm value given for station 7 below goes out later in a command for
        // station 0.
        EXPECT_EQ(driver.WriteWord(7, 0x0001, 50, "2-3", 0), PROTOCOL_OK);  // MV1 setting value kept
        EXPECT_EQ(driver.WriteWord(7, 0x0001, std::nan(""), "2-3", 0), PROTOCOL_DRIVER_ERROR);  // refused: 50 stays kept
        EXPECT_EQ(driver.WriteWord(7, 0x0000, 2, "12-0", 0), PROTOCOL_OK);  // AL1 copy value kept
        EXPECT_EQ(driver.WriteWord(0, 0x0003, 7, "3-4-19-0", 0), PROTOCOL_OK);  // pattern 19: this session only
        // Checked before the first expected exchange is queued: none of the four calls may have
        // sent even a selection.
        EXPECT_TRUE(port.Device().Writes().empty());

        // The exchange must be queued before the write that uses it. Address 2 puts 2.5 in the
        // third place, the kept 2 fills the first, and the two never set go out as 0.
        port.Device().Expect(Hex(Data("12,0,     2,     0,   2.5,     0,")), std::vector<Bytes>{Hex(kOk)});
        EXPECT_EQ(driver.WriteWord(0, 0x0002, 2.5, "12-0", 1), PROTOCOL_OK);
        // The address's hex digits are read as a decimal number, so 0011h is 11 and the 9 lands in
        // the twelfth place as "09". The 7 kept under address 3 stands in the fourth.
        port.Device().Expect(Hex(Data(" 3, 4,19, 0,0,0,0,7,0,0,0,00,00,00,00,09,")), std::vector<Bytes>{Hex(kOk)});
        EXPECT_EQ(driver.WriteWord(0, 0x0011, 9, "3-4-19-0", 1), PROTOCOL_OK);
        EXPECT_TRUE(port.Device().Done());
        EXPECT_TRUE(port.Device().Faults().empty());
    }
    {
        // A new driver on the same port stands for the restart; the first was destroyed at the end
        // of its block, so what it kept can now come only from the side file.
        DriverUnderTest driver(kPlugin, port);
        ASSERT_TRUE(driver.Bound());
        // The 50 was kept by the first driver and has survived both the refused NaN and the
        // restart. Address 3 adds the new 20, and the two places never set stay 0.
        port.Device().Expect(Hex(Data(" 2, 3,0, 50,0, 20,")), std::vector<Bytes>{Hex(kOk)});
        EXPECT_EQ(driver.WriteWord(0, 0x0003, 20, "2-3", 1), PROTOCOL_OK);
        // The 7 kept for pattern 19 is gone and its place is 0 again, because this pattern's
        // values don't go into the side file.
        port.Device().Expect(Hex(Data(" 3, 4,19, 0,0,0,0,0,0,0,0,00,00,00,00,05,")), std::vector<Bytes>{Hex(kOk)});
        EXPECT_EQ(driver.WriteWord(0, 0x0011, 5, "3-4-19-0", 1), PROTOCOL_OK);
        // Checks that every queued exchange was used up; the next line checks that the device
        // noted no faults on the way.
        EXPECT_TRUE(port.Device().Done());
        EXPECT_TRUE(port.Device().Faults().empty());
    }
}

}  // namespace
