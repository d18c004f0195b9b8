// FnS FC410G (pdrv152): command reads by keyword or number, answers of other stations and commands
// dropped, dates and times as three numbers, totaliser resets and the clock writes.
#include <gtest/gtest.h>

#include <string>

#include "drivers/cards/common/tests/list_look.h"
#include "drivers/framework/testkit/kit.h"
#include "drivers/sensors/common/tests/row_look.h"
#include "drivers/framework/testkit/stray_frames.h"

namespace {

using namespace vl::testkit;

// Plays scripted conversations with the pdrv152 driver and compares the outcome with what the
// tables say. A case holds a call, the request expected on the line with the answers given back to
// it, and the result, stored cells or error text that must follow. Line builds the requests and
// Answer the device's side, so a change of frame ending belongs in those two. RunCase plays the
// entries of the read and write tables one after another, and the last test looks at the title and
// the method list instead of the line.
const char* kPlugin = "pdrv152";

// Requests end in CR alone while answers end in CR LF. The quotes mark literal text in the kit's
// byte notation and bare pairs are hex, so I01R07 goes out as six characters and 0Dh.
std::string Line(const std::string& text) { return "'" + text + "' 0D"; }
// The two ending bytes count in the sizes the cases quote: Answer("1") is 3 bytes, which gives the
// "Recv Size = 3" message, and Answer("03,05") is 7, the unread count of the late write answer.
std::string Answer(const std::string& text) { return "'" + text + "' 0D 0A"; }

// A read request is I, two station digits, R and two command digits; the answer repeats station
// and command around a comma and the value follows at once. In 02,12-4.5 the command is 12 and the
// value -4.5, so the command must be taken as exactly two digits and not up to a separator. Type
// texts that name no command (0, 100, ABC) fall back to FLOW, command 01.
TEST(Pdrv152, Reads) {
    // Shared by the cases where the answer is the point and not the request: it asks I01R07 and
    // stores at address 10.
    const Method temp = Method().Station(1).Type("temp").Buffer(10);
    // Station 301 goes out as 45, which is 301 - 256, and station 100 as 00, its last two digits.
    // In the 2.5 s case the good answer comes 4.5 s after the request but only 2 s after the
    // dropped one, so the wait has to count from the dropped answer. A station that keeps sending
    // must not hold the read for ever: the case with answers every 1.5 s expects a time-out with
    // three answers still unread.
    const Case cases[] = {
        {.name = "a keyword asks its command; the value as a number",
         .call = temp,
         .exchanges = {{Line("I01R07"), {Answer("01,07 23.75")}}},
         .result = PROTOCOL_OK,
         .stores = WordDwordFloat(10, 23.75),
         .lineEnds = "SR"},
        {"a number asks itself", Method().Station(2).Type("12").Buffer(3),
         {{Line("I02R12"), {Answer("02,12-4.5")}}}, PROTOCOL_OK, WordDwordFloat(3, -4.5)},
        {"0 asks FLOW", Method().Station(2).Type("0"), {{Line("I02R01"), {Answer("02,01 1")}}}, PROTOCOL_OK,
         WordDwordFloat(0, 1)},
        {"100 asks FLOW", Method().Station(2).Type("100"), {{Line("I02R01"), {Answer("02,01 1")}}}, PROTOCOL_OK,
         WordDwordFloat(0, 1)},
        {"ABC asks FLOW", Method().Station(2).Type("ABC"), {{Line("I02R01"), {Answer("02,01 1")}}}, PROTOCOL_OK,
         WordDwordFloat(0, 1)},
        {"A_CVOL is not CVOL", Method().Station(2).Type("A_CVOL"), {{Line("I02R03"), {Answer("02,03 7")}}},
         PROTOCOL_OK, WordDwordFloat(0, 7)},
        {"station 301 is 45, its answer's station letters in any case", Method().Station(301).Type("PRES"),
         {{Line("I45R08"), {Answer("45,08 2")}}}, PROTOCOL_OK, WordDwordFloat(0, 2)},
        {"station 100 is 00", Method().Station(100).Type("FLOW"), {{Line("I00R01"), {Answer("00,01 2")}}},
         PROTOCOL_OK, WordDwordFloat(0, 2)},
        {"a date as three numbers", Method().Station(1).Type("DATE").Buffer(20),
         {{Line("I01R28"), {Answer("01,282026/5/7")}}}, PROTOCOL_OK,
         [] {
             // The slashes split 2026/5/7 into cells 20, 21 and 22, counted up from the buffer
             // address. The year follows command 28 without a gap, hence 282026 in the answer.
             std::vector<StoreExpect> s;
             for (auto v : {std::pair{20, 2026}, {21, 5}, {22, 7}})
                 for (auto& e : WordDwordFloat(v.first, v.second)) s.push_back(e);
             return s;
         }()},
        {"a time of two fields stores two", Method().Station(1).Type("TIME").Buffer(20),
         {{Line("I01R29"), {Answer("01,2912:30")}}}, PROTOCOL_OK,
         [] {
             // 12:30 has no seconds, so cells 20 and 21 are written and cell 22 must stay
             // untouched; a driver storing a third number would fail here.
             auto s = WordDwordFloat(20, 12);
             for (auto& e : WordDwordFloat(21, 30)) s.push_back(e);
             return s;
         }()},
        {"no digits read 0", temp, {{Line("I01R07"), {Answer("01,07")}}}, PROTOCOL_OK, WordDwordFloat(10, 0)},
        {"answers of another station and command are dropped", temp,
         {{Line("I01R07"), {Answer("02,07 1"), Answer("01,08 2"), Answer("01,07 3")}}}, PROTOCOL_OK,
         WordDwordFloat(10, 3)},
        {"an answer in pieces", temp, {{Line("I01R07"), {"'01,0'", "'7 5' 0D", "0A"}}}, PROTOCOL_OK,
         WordDwordFloat(10, 5)},
        {"an answer too short to check", temp, {{Line("I01R07"), {Answer("1")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Data Size Too Short. Recv Size = 3, Need Size >= 4"},
        {"the device's range message", temp, {{Line("I01R07"), {Answer("01,07Out Of Range")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Out Of Range Error. Please Input Correct Value."},
        {"the device's decimal point message", temp, {{Line("I01R07"), {Answer("01,07Decimal Point Error")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Decimal Point Error. Please Input Correct Value."},
        {"silence", temp, {{Line("I01R07")}}, PROTOCOL_TIMEOUT, {}},
        {"1024 bytes without CR LF", temp, {{Line("I01R07"), {Repeat(0x31, 1024)}}}, PROTOCOL_SIZE_TOO_BIG, {}},
        {"another station's answer at 2.5 s restarts the wait: the answer at 4.5 s is stored", temp,
         {{Line("I01R07"), {After(2500, Answer("02,07 1")), After(4500, Answer("01,07 3"))}}}, PROTOCOL_OK,
         WordDwordFloat(10, 3)},
        {.name = "another station's answers every 1.5 s: time-out after four time-outs",
         .call = temp,
         .exchanges = {{Line("I01R07"), FramesEvery(1500, 15000, Answer("02,07 1"))}},
         .result = PROTOCOL_TIMEOUT,
         .unread = BytesOfFrames(Answer("02,07 1"), 3)},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// A write is I, station, W, command and data. The data comes from the command and not from the
// value passed in: resetting CVOL with a bit of 1 still sends 0 (I03W020), and DATE and TIME send
// a fixed date and 00:00:00 for a value of 0.
TEST(Pdrv152, Writes) {
    // Entries with an empty exchange list are refusals that must happen before anything is sent.
    // The two time-out pairs show which setting rules a write: with read 2 s and write 10 s an
    // answer at 2.5 s is too late, and with write 0 s an answer at 0.9 s is still accepted.
    const Case cases[] = {
        {"a totaliser reset", WriteWord(3, 0, 0, "A_MASS"), {{Line("I03W060"), {Answer("03,06")}}}, PROTOCOL_OK,
         {}},
        {"CVOL in any case", WriteBit(3, 0, 1, "cvol"), {{Line("I03W020"), {Answer("03,02")}}}, PROTOCOL_OK, {}},
        {"the panel's date", WriteWord(1, 0, 0, "DATE"), {{Line("I01W282024/01/01"), {Answer("01,28")}}},
         PROTOCOL_OK, {}},
        {"the panel's time", WriteWord(1, 0, 0, "TIME"), {{Line("I01W2900:00:00"), {Answer("01,29")}}},
         PROTOCOL_OK, {}},
        {"another station's answer is dropped", WriteWord(3, 0, 0, "MASS"),
         {{Line("I03W050"), {Answer("04,05"), Answer("03,05")}}}, PROTOCOL_OK, {}},
        {"another station's answer at 2.5 s restarts the wait: the answer at 4.5 s", WriteWord(3, 0, 0, "MASS"),
         {{Line("I03W050"), {After(2500, Answer("04,05")), After(4500, Answer("03,05"))}}}, PROTOCOL_OK, {}},
        {.name = "another command's answers every 1.5 s: time-out after four time-outs",
         .call = WriteWord(3, 0, 0, "MASS"),
         .exchanges = {{Line("I03W050"), FramesEvery(1500, 15000, Answer("03,06"))}},
         .result = PROTOCOL_TIMEOUT,
         .unread = BytesOfFrames(Answer("03,06"), 3)},
        {"FLOW cannot be written", WriteWord(3, 0, 0, "FLOW"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Command Input Error. Command = CVOL, A_CVOL, MASS, A_MASS, DATE, TIME."},
        {"no command", WriteWord(3, 0, 0, ""), {}, PROTOCOL_REPLY_REJECTED, {}},
        {"the device's range message", WriteWord(1, 0, 0, "DATE"),
         {{Line("I01W282024/01/01"), {Answer("01,28Out Of Range")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Out Of Range Error. Please Input Correct Value."},
        {.name = "the wait is the read time-out",
         .call = WriteWord(3, 0, 0, "MASS"),
         .exchanges = {{Line("I03W050"), {After(2500, Answer("03,05"))}}},
         .result = PROTOCOL_TIMEOUT,
         .timeouts = {.readSec = 2, .writeSec = 10},
         .unread = 7},
        {.name = "an answer within the read time-out",
         .call = WriteWord(3, 0, 0, "MASS"),
         .exchanges = {{Line("I03W050"), {After(900, Answer("03,05"))}}},
         .result = PROTOCOL_OK,
         .timeouts = {.readSec = 2, .writeSec = 0}},
        {"block writes are refused", WriteBlock(1, 0, Bytes{1, 2}, 4), {}, PROTOCOL_DRIVER_ERROR, {},
         "Block Write Array Type Input Error. Use Byte or String Array. \n(Input Array type = ushort)"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv152, TitleGenerationAndList) {
    // The captions stand in column order, and the last one also carries the device name. They are
    // display text, so rewording one in the driver needs the same change here.
    cards::test::ExpectListLook(kPlugin, {"FnS FC410 Series", 9,
                                          {"Station,", "read Command,", "start address,", "buf address,",
                                           "read Size(FnS GAS Flow Computer FC410G)"},
                                          51, 101, 55, 105});
    // The start address column is expected in hex with a trailing h, unlike the decimal command
    // numbers in the frames.
    sensors::test::ExpectHexWrittenStartCell(kPlugin, " 12h");
}

}  // namespace
