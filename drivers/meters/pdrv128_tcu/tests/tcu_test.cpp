// TCU standby-power controller (pdrv128): read and write frames with the inverted-low XOR check,
// the reply's length byte and header alignment, the checks in their order, and the stores.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "drivers/framework/testkit/kit.h"
#include "drivers/meters/common/tests/cells.h"
#include "drivers/framework/testkit/stray_frames.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv128";

// The bytes, then their XOR, inverted when below 20h.
std::string Checked(const std::string& hex) {
    const Bytes b = Hex(hex);
    uint8_t x = 0;
    for (uint8_t v : b) x ^= v;
    if (x < 0x20) x ^= 0xFF;
    char tail[4];
    std::snprintf(tail, sizeof tail, "%02X", x);
    return hex + " " + tail;
}
std::string Reply(const std::string& head, const std::string& data) {
    const int length = static_cast<int>(Hex(data).size()) + 5;  // command, type, device, data, ETX, check
    char l[4];
    std::snprintf(l, sizeof l, "%02X", length);
    return Checked("02 01 " + head.substr(0, 2) + " " + l + " " + head.substr(3) + (data.empty() ? "" : " " + data) +
                   " 03");
}

TEST(Pdrv128, Reads) {
    const Method sts = Method().Station(1).Type("STS").Start(5).Buffer(2);
    const std::string stsRequest = "02 01 01 06 11 01 28 05 03 3A";
    const Case cases[] = {
        {.name = "status bytes, one per cell, after noise and a doubled STX",
         .call = sts,
         .exchanges = {{stsRequest, {"FF 02 02 01 01", Reply("01 11 28 05", "0A 0B 0C 0D").substr(9)}}},
         .result = PROTOCOL_OK,
         .stores = Cells(2, {10, 11, 12, 13}),
         .lineEnds = "SR"},
        {"CURR.F4: 16-bit values, an odd last byte ignored", Method().Station(1).Type("curr.f4").Start(5),
         {{Checked("02 01 01 06 13 01 34 05 03"), {Reply("01 13 34 05", "01 2C 00 05 FF")}}}, PROTOCOL_OK,
         Cells(0, {300, 5})},
        {"SB with an unknown data type reads S8", Method().Station(1).Type("SB.XX").Start(5),
         {{Checked("02 01 01 06 14 01 28 05 03"), {Reply("01 14 28 05", "00 07")}}}, PROTOCOL_OK, Cells(0, {7})},
        {"answers of another TCU and device are passed over", sts,
         {{stsRequest, {Reply("02 11 28 05", "01"), Reply("01 11 28 06", "01"), Reply("01 11 28 05", "09")}}},
         PROTOCOL_OK, Cells(2, {9})},
        {"only another TCU's answer: time-out", sts, {{stsRequest, {Reply("02 11 28 05", "01")}}}, PROTOCOL_TIMEOUT, {}},
        {.name = "another device's answer at 2.5 s starts the wait again: the answer at 4.5 s is stored",
         .call = sts,
         .exchanges = {{stsRequest, {After(2500, Reply("01 11 28 06", "01")), After(4500, Reply("01 11 28 05", "09"))}}},
         .result = PROTOCOL_OK,
         .stores = Cells(2, {9}),
         .lineEnds = "SRR"},
        {.name = "another device's answers every 1.5 s: time-out after four time-outs",
         .call = sts,
         .exchanges = {{stsRequest, FramesEvery(1500, 15000, Reply("01 11 28 06", "01"))}},
         .result = PROTOCOL_TIMEOUT,
         .unread = BytesOfFrames(Reply("01 11 28 06", "01"), 3)},
        {"too short", sts, {{stsRequest, {Checked("02 01 01 03 11 28")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Data Size Too Short. Need Size >= 9, Received Size = 7"},
        {"no ETX", sts, {{stsRequest, {Checked("02 01 01 06 11 28 05 01 04")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received End ETX code Error. Need ETX code = 03h, Received ETX = 04h"},
        {"check byte", sts, {{stsRequest, {"02 01 01 06 11 28 05 01 03 00"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received BCC Data Error. Need BCC = 3Ah, Received BCC = 00h"},
        {"silence", sts, {{stsRequest}}, PROTOCOL_TIMEOUT, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv128, Writes) {
    const char* kCommand = "Please Input Write Command(Extra1). Command = S8, S4, S2, S1, F8, F4, R8, R4.";
    const std::string s4 = Checked("02 01 03 09 10 01 24 07 02 09 2C 03");
    const Case cases[] = {
        {"S4.2 of 300: its low byte, extra2 before it", WriteWord(3, 7, 300, "S4.2", 9),
         {{s4, {Reply("03 10 24 07", "06")}}}, PROTOCOL_OK, {}},
        {"a bit write, count 1 for a short command", WriteBit(3, 0x12, 1, "r8"),
         {{Checked("02 01 03 09 10 01 48 0C 01 00 01 03"), {Reply("03 10 48 0C", "06")}}}, PROTOCOL_OK, {}},
        {"another request's answer first", WriteWord(3, 7, 300, "S4.2", 9),
         {{s4, {Reply("03 11 24 07", "06"), Reply("03 10 24 07", "06")}}}, PROTOCOL_OK, {}},
        {"another request's answer at 2.5 s starts the stopwatch again: the ACK at 4.5 s", WriteWord(3, 7, 300, "S4.2", 9),
         {{s4, {After(2500, Reply("03 11 24 07", "06")), After(4500, Reply("03 10 24 07", "06"))}}}, PROTOCOL_OK, {}},
        {.name = "another request's answers every 1.5 s: time-out after four time-outs",
         .call = WriteWord(3, 7, 300, "S4.2", 9),
         .exchanges = {{s4, FramesEvery(1500, 15000, Reply("03 11 24 07", "06"))}},
         .result = PROTOCOL_TIMEOUT,
         .unread = BytesOfFrames(Reply("03 11 24 07", "06"), 3)},
        {"the whole address turned around: 10007h is device 17h", WriteWord(3, 0x10007, 300, "S4.2", 9),
         {{Checked("02 01 03 09 10 01 24 17 02 09 2C 03"), {Reply("03 10 24 17", "06")}}}, PROTOCOL_OK, {}},
        {"not acknowledged", WriteWord(3, 7, 300, "S4.2", 9), {{s4, {Reply("03 10 24 07", "15")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Write ACK Error. Need ACK = 06h, Received code = 15h"},
        {"NaN is refused unsent", WriteWord(3, 7, std::nan(""), "S4.2", 9), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"-inf is refused unsent", WriteWord(3, 7, -HUGE_VAL, "S8"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = -inf is not a finite number."},
        {"no command", WriteWord(3, 7, 1, ""), {}, PROTOCOL_REPLY_REJECTED, {}, kCommand},
        {"a command not in the table", WriteWord(3, 7, 1, "X4"), {}, PROTOCOL_REPLY_REJECTED, {}, kCommand},
        {"an address with a digit A-F is refused unsent", WriteWord(3, 0x1A, 1, "S8"), {}, PROTOCOL_BAD_ADDRESS},
        {"silence", WriteWord(3, 7, 300, "S4.2", 9), {{s4}}, PROTOCOL_TIMEOUT, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

}  // namespace
