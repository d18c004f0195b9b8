// GMPC-II driver through the real plug-in and the kit's scripted relays and meters.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"
#include "drivers/meters/common/tests/cells.h"
#include "platform/clock.h"
#include "drivers/framework/testkit/stray_frames.h"
#include "drivers/process/common/tests/project_base.h"

namespace {

using namespace vl::testkit;
using proc::testing::ProjectBase;

// The WDC3000 report parameters are a side file of the project folder.
const auto* const kProject = proc::testing::UseProjectBase("vl-gmpc2");

const char* kPlugin = "pdrv001";

// A frame FF 00 station L body check, L and the check byte worked out here, apart from the driver.
std::string Frame(int station, const std::string& body) {
    Bytes b = Hex(body);
    Bytes f = {0xFF, 0x00, static_cast<uint8_t>(station), static_cast<uint8_t>(b.size())};
    f.insert(f.end(), b.begin(), b.end());
    unsigned sum = 0;
    for (size_t i = 2; i < f.size(); ++i) sum += f[i];
    f.push_back(static_cast<uint8_t>(sum));
    return ToHex(f);
}
// A request's command and parameters with their inner check byte.
std::string Command(const std::string& body) { return Frame(1, WithSum(body)); }
std::string Reply(const std::string& body) { return Frame(1, body); }
std::string WithBadCheck(const std::string& frame) {
    Bytes b = Hex(frame);
    b.back() = static_cast<uint8_t>(b.back() + 1);
    return ToHex(b);
}
// A 21-byte error report: `pairs` AAh 55h pairs (the rest of bytes 4-15 zero), the id, the code.
std::string Report(int station, int pairs, const std::string& idAndCode) {
    std::string body;
    for (int i = 0; i < 6; ++i) body += i < pairs ? "AA 55 " : "00 00 ";
    return Frame(station, body + idAndCode + " 00");
}

Method Block(const char* type, int32_t start, uint32_t x6 = 0, uint32_t x7 = 0) {
    Method m = Method().Station(1).Type(type).Start(start).Buffer(10).Size(1);
    m.m.extraParam[0] = x6;
    m.m.extraParam[1] = x7;
    return m;
}

// GIMAC-IV block 1: one float 1.5.
const std::string kG4Request = Command("11 00 00");
const std::string kG4Reply = Reply("11 00 00 3F C0 00 00 00");

TEST(Gmpc, ReadCycleByTable) {
    const Case cases[] = {
        {.name = "reply in pieces",
         .call = Block("gimac4", 1),
         .exchanges = {{kG4Request, {kG4Reply.substr(0, 2), kG4Reply.substr(3, 5), kG4Reply.substr(9)}}},
         .stores = Cells(10, {1.5}),
         .results = {2, 2, 2, 1},
         .lineEnds = "SR"},
        {"a second FFh starts the frame again", Block("GIMAC4", 1), {{kG4Request, {"FF " + kG4Reply}}}, PROTOCOL_OK,
         Cells(10, {1.5})},
        {"noise before the frame is dropped", Block("GIMAC4", 1), {{kG4Request, {"12 FF 34 " + kG4Reply}}},
         PROTOCOL_OK, Cells(10, {1.5})},
        {"another station's reply is dropped, ours taken", Block("GIMAC4", 1),
         {{kG4Request, {Frame(5, "11 00 00 3F C0 00 00 00"), kG4Reply}}}, PROTOCOL_OK, Cells(10, {1.5})},
        {"another command's reply is dropped", Block("GIMAC4", 1), {{kG4Request, {Reply("12 00 00 3F C0 00 00 00")}}},
         PROTOCOL_TIMEOUT, {}},
        {"a reply to other parameters is dropped", Block("GIMAC4", 1),
         {{kG4Request, {Reply("11 01 00 3F C0 00 00 00")}}}, PROTOCOL_TIMEOUT, {}},
        {.name = "bad check byte: 1000 without a text",
         .call = Block("GIMAC4", 1),
         .exchanges = {{kG4Request, {WithBadCheck(kG4Reply)}}},
         .result = PROTOCOL_CODE_BAD,
         .noErrorText = true},
        {"silence", Block("GIMAC4", 1), {{kG4Request}}, PROTOCOL_TIMEOUT, {}},
        {"another station's reply at 2.5 s starts the wait again: ours at 4.5 s is taken", Block("GIMAC4", 1),
         {{kG4Request, {After(2500, Frame(5, "11 00 00 3F C0 00 00 00")), After(4500, kG4Reply)}}}, PROTOCOL_OK,
         Cells(10, {1.5})},
        // Each dropped reply restarts the wait, yet a stream of them ends the read within four time-outs.
        {.name = "replies of another station every 1.5 s: time-out after four time-outs",
         .call = Block("GIMAC4", 1),
         .exchanges = {{kG4Request, FramesEvery(1500, 15000, Frame(5, "11 00 00 00"))}},
         .result = PROTOCOL_TIMEOUT,
         .unread = BytesOfFrames(Frame(5, "11 00 00 00"), 3)},
        {"noise never fills the receive area", Block("GIMAC4", 1), {{kG4Request, {Repeat(0x00, 1100)}}},
         PROTOCOL_TIMEOUT, {}},
        {"FFh 01h pairs are dropped too", Block("GIMAC4", 1), {{kG4Request, {"FF 01 FF 01 " + kG4Reply}}},
         PROTOCOL_OK, Cells(10, {1.5})},
        {"a keyword with more after it reads as a GIPAM", Block("GIMAC4X", 1), {{Reply("11"),
         {Reply("11 3F C0 00 00")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 10, {1})},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Gmpc, ErrorReportsByTable) {
    const std::string g2200 = Command("10 00 00");
    const Case cases[] = {
        {"DPR: bit 0400h before 0004h", Block("DPR", 1), {{Reply("11"), {Report(1, 6, "03 04 04")}}},
         PROTOCOL_DRIVER_ERROR, {}, "DPR Remote/Local Error. Error ID = 03, ErrorCode = 0404"},
        {"DPR: id 4", Block("DPR", 1), {{Reply("11"), {Report(1, 6, "04 00 01")}}}, PROTOCOL_DRIVER_ERROR, {},
         "DPR Check Sum Error. Error ID = 04, ErrorCode = 0001"},
        {"GIPAM-2200: C000h", Block("PAM2200F", 0), {{g2200, {Report(1, 6, "03 C0 00")}}}, PROTOCOL_DRIVER_ERROR, {},
         "GIPAM-2200 Shared Memory Access Error. Error ID = 03, ErrorCode = C000"},
        {"GIPAM-2200: 4000h", Block("PAM2200T", 0), {{g2200, {Report(1, 6, "03 40 00")}}}, PROTOCOL_DRIVER_ERROR, {},
         "GIPAM-2200 Shared Memory Write Error. Error ID = 03, ErrorCode = 4000"},
        {"GIPAM-2200: no listed bit", Block("PAM2200F", 0), {{g2200, {Report(1, 6, "03 00 04")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Error Received from GIPAM-2200. Error ID = 03, ErrorCode = 0004"},
        {"GIMAC-IV: id 7", Block("GIMAC4", 0), {{g2200, {Report(1, 6, "07 00 00")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Error Received from GIMAC-IV. Error ID = 07, ErrorCode = 0000"},
        {"GIMAC-II Plus: the same report is a rejected reply", Block("GIMAC2P", 0),
         {{g2200, {Report(1, 6, "07 00 00")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Error Received from GIMAC-II Plus. Error ID = 07, ErrorCode = 0000"},
        {"GIMAC-II Plus: 0004h", Block("GIMAC2P", 0), {{g2200, {Report(1, 6, "03 00 04")}}}, PROTOCOL_REPLY_REJECTED,
         {}, "GIMAC-II Plus Device Busy Command. Error. ID = 03, ErrorCode = 0004"},
        {"GIPAM-115N: 0004h", Block("PAM115N", 0), {{g2200, {Report(1, 6, "03 00 04")}}}, PROTOCOL_DRIVER_ERROR, {},
         "GIPAM-115N Device Busy. Error. ID = 03, ErrorCode = 0004"},
        {"GIPAM-115FI: id 2", Block("PAM115FI", 0), {{g2200, {Report(1, 6, "02 FF FF")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Error Received from GIPAM-115FI. Error ID = 02, ErrorCode = FFFF"},
        // Five marker pairs and AAh 54h: data of block 10 (bytes 7 to 18).
        {"a sixth pair AAh 54h is data", Block("PAM115FI", 10), {{Command("1A 00 00"),
         {Reply("AA 55 AA 55 AA 55 AA 55 AA 55 AA 54 03 04 04 00")}}}, PROTOCOL_OK,
         Cells(10, {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x54, 3, 4, 4})},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Gmpc, DprReadsByTable) {
    const Case cases[] = {
        {"block 0: command only, bytes from 5", Block("DPR", 0), {{Reply("10"), {Reply("10 0A 0B 0C 99")}}},
         PROTOCOL_OK, Cells(10, {0x0A, 0x0B, 0x0C})},
        {"block 1: floats from 5", Block("dpr", 1), {{Reply("11"), {Reply("11 3F C0 00 00 C0 20 00 00 99")}}},
         PROTOCOL_OK, Cells(10, {1.5, -2.5})},
        {"block 9: the fault time split", Block("DPR", 9), {{Command("19 00"),
         {Reply("19 00 00 00 36 EE 80 07 08 00")}}}, PROTOCOL_OK, Cells(10, {1, 0, 0, 0, 7, 8})},
        {"block 9: a reply for another sub-block is dropped", Block("DPR", 9, 1), {{Command("19 01"),
         {Reply("19 02 00 00 36 EE 80 07 08 00")}}}, PROTOCOL_TIMEOUT, {}},
        {"block 13: Extra2 33 reads panel 1", Block("DPR", 13, 33), {{Command("1D 01"),
         {Reply("1D 01 00 11 22 01 02 03 04 33 44 55 00")}}}, PROTOCOL_OK,
         Cells(10, {0x11, 0x22, 0x0102, 0x0304, 0x33, 0x44, 0x55})},
        {"block 13: panel 2 leads with byte 6", Block("DPR", 13, 2), {{Command("1D 02"),
         {Reply("1D 02 09 01 02 03 04 05 06 00")}}}, PROTOCOL_OK, Cells(10, {9, 0x0102, 0x0304, 5, 6})},
        {"block 13: panel 2 too short", Block("DPR", 13, 2), {{Command("1D 02"), {Reply("1D 02 09 01 02 03 04 05 00")}}},
         PROTOCOL_OK, {}},
        {"block 15: Extra2 2 sends 82h, the text from byte 7", Block("DPR", 15, 2), {{Command("1F 82"),
         {Reply("1F 02 00 41 42 43 00")}}}, PROTOCOL_OK, {{DATA_TYPE_STRING, 10, 0, "ABC"}}},
        {"block 15: an echo of 82h matches too", Block("DPR", 15, 2), {{Command("1F 82"),
         {Reply("1F 82 00 41 42 00 43 00")}}}, PROTOCOL_OK, {{DATA_TYPE_STRING, 10, 0, "AB"}}},
        {"block 15: a reply too short for text stores an empty one", Block("DPR", 15, 1), {{Command("1F 81"),
         {Reply("1F 01 41")}}}, PROTOCOL_OK, {{DATA_TYPE_STRING, 10, 0, ""}}},
        {"block 15: Extra2 0", Block("DPR", 15), {{Command("1F 80"), {Reply("1F 00 01 00 02 00 03 00 04 00 05 00 06 00")}}},
         PROTOCOL_OK, Cells(10, {1, 2, 3, 4, 5, 6})},
        {"block 10: up to the inner check byte", Block("DPR", 10), {{Command("1A 00"), {Reply("1A 00 05 06")}}},
         PROTOCOL_OK, Cells(10, {0, 5, 6})},
        {"block 14: floats from 7", Block("DPR", 14), {{Command("1E 00"), {Reply("1E 00 00 3F C0 00 00 00")}}},
         PROTOCOL_OK, Cells(10, {1.5})},
        {"block 2: bytes from 6", Block("DPR", 2, 3), {{Command("12 03"), {Reply("12 03 07 08 00")}}}, PROTOCOL_OK,
         Cells(10, {7, 8})},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Gmpc, MeterReadsByTable) {
    const Case cases[] = {
        {"GIMAC-II Plus block 9: Extra3 modulo 48", Block("GIMAC2P", 9, 0, 50), {{Command("19 00 02"),
         {Reply("19 00 02 3F C0 00 00 00")}}}, PROTOCOL_OK, Cells(10, {1.5})},
        {"GIMAC-IV block 9: Extra3 modulo 32", Block("GIMAC4", 9, 0, 50), {{Command("19 00 12"),
         {Reply("19 00 12 3F C0 00 00 00")}}}, PROTOCOL_OK, Cells(10, {1.5})},
        {"GIMAC-II Plus block 8 sends no Extra3", Block("GIMAC2P", 8, 1, 7), {{Command("18 01 00"),
         {Reply("18 01 00 40 00 00 00 00")}}}, PROTOCOL_OK, Cells(10, {2})},
        {"GIMAC-IV block 8 sends Extra3", Block("GIMAC4", 8, 1, 7), {{Command("18 01 07"),
         {Reply("18 01 07 40 00 00 00 00")}}}, PROTOCOL_OK, Cells(10, {2})},
        {"GIMAC-II Plus block 6, Extra2 3: a float and BCD bytes", Block("GIMAC2P", 6, 3), {{Command("16 03 00"),
         {Reply("16 03 00 3F C0 00 00 59 12 5A A5 00")}}}, PROTOCOL_OK, Cells(10, {1.5, 59, 12, 5, 0})},
        {"GIMAC-II Plus block 11, Extra3 0: BCD bytes", Block("GIMAC2P", 11, 2, 0), {{Command("1B 02 00"),
         {Reply("1B 02 00 12 34 56 78 00")}}}, PROTOCOL_OK, Cells(10, {12, 34, 56, 78})},
        {"GIMAC-II Plus block 11, Extra3 1: double words", Block("GIMAC2P", 11, 2, 1), {{Command("1B 02 01"),
         {Reply("1B 02 01 12 34 56 78 00")}}}, PROTOCOL_OK, Cells(10, {0x12345678})},
        {"GIMAC-II Plus block 13: BCD words", Block("GIMAC2P", 13, 5), {{Command("1D 05 00"),
         {Reply("1D 05 00 0A 12 00 12 00")}}}, PROTOCOL_OK, Cells(10, {0, 12})},
        {"GIMAC-IV block 13, Extra2 2, Extra3 1: 19 bytes", Block("GIMAC4", 13, 2, 1), {{Command("1D 02 01"),
         {Reply("1D 02 01 01 02 3F C0 00 00 03 04 40 00 00")}}}, PROTOCOL_OK, Cells(10, {1, 2, 1.5})},
        {"GIMAC-IV block 13, Extra2 2, Extra3 1: 21 bytes", Block("GIMAC4", 13, 2, 1), {{Command("1D 02 01"),
         {Reply("1D 02 01 01 02 3F C0 00 00 03 04 40 00 00 00 00")}}}, PROTOCOL_OK, Cells(10, {1, 2, 1.5, 3, 4, 2})},
        {"GIMAC-IV block 10, Extra2 1", Block("GIMAC4", 10, 1), {{Command("1A 01 00"),
         {Reply("1A 01 00 59 12 3F C0 00 00 40 00 00 00 00")}}}, PROTOCOL_OK, Cells(10, {59, 12, 1.5, 2})},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Gmpc, RelayReadsByTable) {
    const Case cases[] = {
        {"GIPAM-115FI block 12: command 33h, a reply command 13h matches", Block("PAM115FI", 12),
         {{Command("33 00 00"), {Reply("13 00 00 00 01 00 02 0A 00 EA 60 00")}}}, PROTOCOL_OK,
         Cells(10, {1, 2, 1, 9, 20, 14, 432})},
        {"GIPAM-115FI block 15: command 31h, Extra3", Block("PAM115FI", 15, 0, 1), {{Command("31 00 01"),
         {Reply("31 00 01 3F C0 00 00 00")}}}, PROTOCOL_OK, Cells(10, {1.5})},
        {"GIPAM-115FI block 7: command 17h, no Extra2", Block("PAM115FI", 7, 3, 4), {{Command("17 00 04"),
         {Reply("17 00 04 3F C0 00 00 00")}}}, PROTOCOL_OK, Cells(10, {1.5})},
        {"GIPAM-115FI block 14, Extra2 34: 19 bytes are too few", Block("PAM115FI", 14, 34), {{Command("1E 02 00"),
         {Reply("1E 02 00 01 02 03 04 05 06 07 08 09 0A 00")}}}, PROTOCOL_OK, {}},
        {"GIPAM-115FI block 14, Extra2 7", Block("PAM115FI", 14, 7), {{Command("1E 07 00"),
         {Reply("1E 07 00 01 00 02 00 03 00 04 00 05 06 00")}}}, PROTOCOL_OK, Cells(10, {1, 2, 3, 4, 5, 6})},
        {"GIPAM-115FI block 13", Block("PAM115FI", 13), {{Command("1D 00 00"),
         {Reply("1D 00 00 01 02 00 03 04 00 01 00 00 05 00")}}}, PROTOCOL_OK, Cells(10, {1, 2, 3, 4, 65536, 5})},
        {"GIPAM-115N block 9: the fault time of 25 h 1 min 1 s 1 ms", Block("PAM115N", 9, 3), {{Command("19 03 00"),
         {Reply("19 03 00 05 5E 38 C9 07 00")}}}, PROTOCOL_OK, Cells(10, {25, 1, 1, 1, 7})},
        {"GIPAM-115N block 0 from byte 6", Block("PAM115N", 0), {{Command("10 00 00"), {Reply("10 AA 0B 0C 00")}}},
         PROTOCOL_OK, Cells(10, {0x0B, 0x0C})},
        {"GIPAM-115N block 10 from byte 5", Block("PAM115N", 10), {{Command("1A 00 00"), {Reply("1A 0A 0B 0C 00")}}},
         PROTOCOL_OK, Cells(10, {0x0A, 0x0B, 0x0C})},
        {"GIPAM-115N block 3: floats from 5", Block("PAM115N", 3), {{Command("13 00 00"), {Reply("13 3F C0 00 00 00")}}},
         PROTOCOL_OK, Cells(10, {1.5})},
        {"GIPAM-2200 F block 8, Extra2 9: a double word, a word", Block("PAM2200F", 8, 9, 0), {{Command("18 09 00"),
         {Reply("18 09 00 00 01 00 00 00 05 00")}}}, PROTOCOL_OK, Cells(10, {65536, 5})},
        {"GIPAM-2200 T block 8, Extra2 9: a word, a double word", Block("PAM2200T", 8, 9, 0), {{Command("18 09 00"),
         {Reply("18 09 00 00 05 00 01 00 00 00")}}}, PROTOCOL_OK, Cells(10, {5, 65536})},
        {"GIPAM-2200 F block 3, Extra 0 0: floats", Block("PAM2200F", 3), {{Command("13 00 00"),
         {Reply("13 00 00 3F C0 00 00 00")}}}, PROTOCOL_OK, Cells(10, {1.5})},
        {"GIPAM-2200 T block 3: bytes", Block("PAM2200T", 3), {{Command("13 00 00"), {Reply("13 00 00 3F C0 00 00 00")}}},
         PROTOCOL_OK, Cells(10, {0x3F, 0xC0, 0, 0})},
        {"GIPAM-2200 T block 1 sends Extra2 and Extra3", Block("PAM2200T", 1, 3, 36), {{Command("11 03 04"),
         {Reply("11 03 04 3F C0 00 00 00")}}}, PROTOCOL_OK, Cells(10, {1.5})},
        {"GIPAM-2200 F block 1 sends neither", Block("PAM2200F", 1, 3, 4), {{Command("11 00 00"),
         {Reply("11 00 00 3F C0 00 00 00")}}}, PROTOCOL_OK, Cells(10, {1.5})},
        {"GIPAM-2200 F block 13, Extra3 7: bytes and words", Block("PAM2200F", 13, 0, 7), {{Command("1D 00 07"),
         {Reply("1D 00 07 01 00 02 00 03 04 00 05 00")}}}, PROTOCOL_OK, Cells(10, {1, 2, 3, 4, 5})},
        {"GIPAM-2200 F block 11, Extra2 0: two floats, a double word", Block("PAM2200F", 11), {{Command("1B 00 00"),
         {Reply("1B 00 00 3F C0 00 00 40 00 00 00 00 00 00 07 00")}}}, PROTOCOL_OK, Cells(10, {1.5, 2, 7})},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The select and operate frames of the breaker, and their 9-byte answers.
const std::string kAck9 = Reply("A0 00 00 00");
const Exchange kBreakerOn[] = {{Command("2E AA 60 96"), {kAck9}}, {Command("2D 55 9F 69"), {Reply("A0")}}};
const Exchange kBreakerOff[] = {{Command("2E AA 61 69"), {kAck9}}, {Command("2D 55 9E 96"), {Reply("A0")}}};
std::vector<Exchange> On() { return {std::begin(kBreakerOn), std::end(kBreakerOn)}; }
std::vector<Exchange> Off() { return {std::begin(kBreakerOff), std::end(kBreakerOff)}; }

TEST(Gmpc, BitWritesByTable) {
    const Case cases[] = {
        // The generic command goes unanswered.
        {"uRTU, Extra2 1: a pulse", WriteBit(1, 3, 1, "uRTU", 1), {{Reply("20 83")}}, PROTOCOL_OK, {}},
        {"uRTU on", WriteBit(1, 3, 1, "urtu"), {{Reply("20 43")}}, PROTOCOL_OK, {}},
        {"uRTU off", WriteBit(1, 3, 0, "uRTU"), {{Reply("20 03")}}, PROTOCOL_OK, {}},
        {"GIPAM: the point only", WriteBit(1, 3, 1, "GIPAM", 1), {{Reply("20 03")}}, PROTOCOL_OK, {}},
        {"DPR: the generic command", WriteBit(1, 0x105, 1, "DPR"), {{Reply("20 05")}}, PROTOCOL_OK, {}},
        {"any other text", WriteBit(7, 2, 1, "XYZ"), {{Frame(7, "20 02")}}, PROTOCOL_OK, {}},
        // The breaker: select, then operate.
        {"CB on", WriteBit(1, 0, 1, "CB"), On(), PROTOCOL_OK, {}},
        {"CB off", WriteBit(1, 0, 0, "cb"), Off(), PROTOCOL_OK, {}},
        {"CBON", WriteBit(1, 9, 0, "CBON"), On(), PROTOCOL_OK, {}},
        {"CBOFF", WriteBit(1, 9, 1, "CBOFF"), Off(), PROTOCOL_OK, {}},
        {"select refused: no operate", WriteBit(1, 0, 1, "CB"), {{Command("2E AA 60 96"), {Reply("A1 00 00 00")}}},
         PROTOCOL_CODE_BAD, {}},
        {"operate refused", WriteBit(1, 0, 1, "CB"), {{Command("2E AA 60 96"), {kAck9}},
         {Command("2D 55 9F 69"), {Reply("A1 02")}}}, PROTOCOL_CODE_BAD, {}},
        {"select silent", WriteBit(1, 0, 1, "CB"), {{Command("2E AA 60 96")}}, PROTOCOL_TIMEOUT, {}},
        {"GIPAM2 address 0: breaker on", WriteBit(1, 0, 0, "GIPAM2"), On(), PROTOCOL_OK, {}},
        {"GIPAM2 address 1: breaker off", WriteBit(1, 1, 1, "GIPAM2"), Off(), PROTOCOL_OK, {}},
        {"GIPAM2 address 5: reset", WriteBit(1, 5, 1, "GIPAM2"), {{Command("20 05"), {kAck9}}}, PROTOCOL_OK, {}},
        {"GIPAM2 reset refused", WriteBit(1, 5, 1, "GIPAM2"), {{Command("20 05"), {Reply("A1 00 00 00")}}},
         PROTOCOL_CODE_BAD, {}},
        {"PAM115N address 0: breaker on", WriteBit(1, 0, 1, "PAM115N"), On(), PROTOCOL_OK, {}},
        {"PAM115N address 98h", WriteBit(1, 0x98, 1, "PAM115N"), {{Command("19 02 00"), {Reply("09 00 00 00")}}},
         PROTOCOL_OK, {}},
        {"PAM115N address 99h", WriteBit(1, 0x99, 1, "PAM115N"), {{Command("19 03 00"), {Reply("09 00 00 00")}}},
         PROTOCOL_OK, {}},
        {"PAM115N other points", WriteBit(1, 7, 1, "PAM115N"), {{Command("28 07 00"), {Reply("A0 07 00 00")}}},
         PROTOCOL_OK, {}},
        // Select then operate through the command transaction.
        {"GIMAC4, Extra2 0", WriteBit(1, 7, 1, "GIMAC4"), {{Command("2A AA 07"), {Reply("2A AA 07 00")}},
         {Command("2A 00 07"), {Reply("2A 00 07 00")}}}, PROTOCOL_OK, {}},
        {"GIMAC4: a select answered with another command ends the write", WriteBit(1, 7, 1, "GIMAC4"),
         {{Command("2A AA 07"), {Reply("20 AA 07 00")}}}, PROTOCOL_CODE_BAD, {}},
        {"GIMAC2P, Extra2 1: one command", WriteBit(1, 7, 0, "GIMAC2P", 1), {{Command("20 00 07"),
         {Reply("20 00 07 00")}}}, PROTOCOL_OK, {}},
        {"PAM2200T, Extra2 1", WriteBit(1, 0x1C, 0, "PAM2200T", 1), {{Command("20 00 1C"), {Reply("20 00 1C 00")}}},
         PROTOCOL_OK, {}},
        {"PAM2000: the same select and operate", WriteBit(1, 4, 1, "PAM2000"), {{Command("2A AA 04"),
         {Reply("2A AA 04 00")}}, {Command("2A 00 04"), {Reply("2A 00 04 00")}}}, PROTOCOL_OK, {}},
        {"PAM115FI address 1: point 2 selected and operated", WriteBit(1, 1, 1, "PAM115FI"),
         {{Command("2A AA 02"), {Reply("2A AA 02 00")}}, {Command("2A 00 02"), {Reply("2A 00 02 00")}}},
         PROTOCOL_OK, {}},
        {"PAM115FI address 7: one command", WriteBit(1, 7, 1, "PAM115FI"), {{Command("20 00 07"),
         {Reply("20 00 07 00")}}}, PROTOCOL_OK, {}},
        // The transaction's checks.
        {"a GIPAM-2000 report ends the write", WriteBit(1, 4, 1, "PAM2000"), {{Command("2A AA 04"),
         {Report(1, 1, "03 00 00")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Error Received from GIPAM-2000. Error ID = 03, ErrorCode = 0000"},
        {"GIPAM-2000 bit 8000h", WriteBit(1, 4, 1, "PAM2000"), {{Command("2A AA 04"), {Report(1, 1, "03 80 01")}}},
         PROTOCOL_DRIVER_ERROR, {}, "GIPAM-2000 Shared Memory Access Error. Error ID = 03, ErrorCode = 8001"},
        {"GIPAM-2000 id 4", WriteBit(1, 4, 1, "PAM2000"), {{Command("2A AA 04"), {Report(1, 1, "04 00 00")}}},
         PROTOCOL_DRIVER_ERROR, {}, "GIPAM-2000 Check Sum Error. Error ID = 04, ErrorCode = 0000"},
        {"a GIMAC-IV report in a write", WriteBit(1, 4, 1, "GIMAC4"), {{Command("2A AA 04"),
         {Report(1, 6, "03 00 20")}}}, PROTOCOL_DRIVER_ERROR, {},
         "GIMAC-IV Remote/Local Error. Error ID = 03, ErrorCode = 0020"},
        {"another station answers", WriteBit(1, 7, 1, "GIMAC4"), {{Command("2A AA 07"), {Frame(2, "2A AA 07 00")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Station No Error. Need = 01h, Received = 02h"},
        {"bad check byte", WriteBit(1, 7, 1, "GIMAC4"), {{Command("2A AA 07"), {WithBadCheck(Reply("2A AA 07 00"))}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Crc Error. Need = E0h, Received = E1h"},
        {"transaction silent", WriteBit(1, 7, 1, "GIMAC4"), {{Command("2A AA 07")}}, PROTOCOL_TIMEOUT, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Gmpc, WordWritesByTable) {
    const std::string panel4 = Reply("1D 04 00 01 00 02 00 03 00 04 00 05 06 00");
    const Case cases[] = {
        {"DPR panel 2, setting 1 = 25", WriteWord(1, 1, 25, "DPR", 2),
         {{Command("1D 02"), {Reply("1D 02 00 01 02 03 04 05 06 00")}},
          {Command("2D 02 01 02 00 19 05 06"), {Reply("A0")}}}, PROTOCOL_OK, {}},
        {"DPR panel 4, setting 5 keeps the others", WriteWord(1, 5, 9.7, "dpr", 4),
         {{Command("1D 04"), {panel4}}, {Command("2D 04 01 00 02 00 03 00 04 00 05 09"), {Reply("A0")}}},
         PROTOCOL_OK, {}},
        {"DPR panel 0, setting 2: a word", WriteWord(1, 2, 0x1234, "DPR", 0),
         {{Command("1D 00"), {Reply("1D 00 00 01 02 00 03 00 04 05 06 07 00")}},
          {Command("2D 00 01 02 12 34 00 04 05 06 07"), {Reply("A0")}}}, PROTOCOL_OK, {}},
        {"DPR panel 255: a command without reading", WriteWord(1, 0, 0, "DPR", 255),
         {{Command("2C 1A 02 10 04"), {Reply("A0")}}}, PROTOCOL_OK, {}},
        {"DPR: an answer for another panel is dropped", WriteWord(1, 5, 9, "DPR", 4),
         {{Command("1D 04"), {Reply("1D 03 00 01 00 02 00 03 00 04 00 05 06 00"), panel4}},
          {Command("2D 04 01 00 02 00 03 00 04 00 05 09"), {Reply("A0")}}}, PROTOCOL_OK, {}},
        {"DPR: the device's error number", WriteWord(1, 5, 9, "DPR", 4),
         {{Command("1D 04"), {panel4}}, {Command("2D 04 01 00 02 00 03 00 04 00 05 09"), {Reply("A1 03")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Data Error. Error No = 03h"},
        {"DPR: an unknown error number", WriteWord(1, 5, 9, "DPR", 4),
         {{Command("1D 04"), {panel4}}, {Command("2D 04 01 00 02 00 03 00 04 00 05 09"), {Reply("A1 09")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Unknown(New) Error. Error No = 09h"},
        {"DPR: another answer", WriteWord(1, 5, 9, "DPR", 4),
         {{Command("1D 04"), {panel4}}, {Command("2D 04 01 00 02 00 03 00 04 00 05 09"), {Reply("2D")}}},
         PROTOCOL_CODE_BAD, {}},
        {"DPR: settings answer too short", WriteWord(1, 1, 25, "DPR", 2),
         {{Command("1D 02"), {Reply("1D 02 00 01 02 03 04 05 00")}}}, PROTOCOL_CODE_BAD, {}},
        {"DPR: settings answered with a report", WriteWord(1, 1, 25, "DPR", 2), {{Command("1D 02"),
         {Report(1, 6, "03 00 01")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Command No Error. Need = 1Dh, Received = AAh"},
        {"DPR: settings answer from another station", WriteWord(1, 1, 25, "DPR", 2), {{Command("1D 02"),
         {Frame(3, "1D 02 00 01 02 03 04 05 06 00")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Station No Error. Need = 01h, Received = 03h"},
        {"DPR: settings answer not framed", WriteWord(1, 1, 25, "DPR", 2), {{Command("1D 02"), {"FE 00 01 02"}}},
         PROTOCOL_REPLY_REJECTED, {}, "Start Byte Code Error. Need = FFh, Received = FEh"},
        {"DPR: settings read silent", WriteWord(1, 1, 25, "DPR", 2), {{Command("1D 02")}}, PROTOCOL_TIMEOUT, {}},
        {"DPR: an answer for another panel at 2.5 s starts the settings read again: panel 4 at 4.5 s",
         WriteWord(1, 5, 9, "DPR", 4),
         {{Command("1D 04"), {After(2500, Reply("1D 03 00")), After(4500, panel4)}},
          {Command("2D 04 01 00 02 00 03 00 04 00 05 09"), {Reply("A0")}}},
         PROTOCOL_OK, {}},
        {.name = "DPR: answers for other panels every 1.5 s: the settings read times out after four time-outs",
         .call = WriteWord(1, 5, 9, "DPR", 4),
         .exchanges = {{Command("1D 04"), FramesEvery(1500, 15000, Reply("1D 03 00"))}},
         .result = PROTOCOL_TIMEOUT,
         .unread = BytesOfFrames(Reply("1D 03 00"), 3)},
        {"DPR panel 0, address 10005 (the whole address) is refused unsent", WriteWord(1, 0x10005, 1, "DPR", 0), {},
         PROTOCOL_DRIVER_ERROR, {}, "Write Address Input Error. Address = 0 ~ 6"},
        {"DPR: the write silent", WriteWord(1, 5, 9, "DPR", 4),
         {{Command("1D 04"), {panel4}}, {Command("2D 04 01 00 02 00 03 00 04 00 05 09")}}, PROTOCOL_TIMEOUT, {}},
        // Refused before anything is sent.
        {"DPR panel 0, address 7", WriteWord(1, 7, 1, "DPR", 0), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Address Input Error. Address = 0 ~ 6"},
        {"DPR panel 1, address 10 (10h)", WriteWord(1, 0x10, 1, "DPR", 1), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Address Input Error. Address = 0 ~ 6"},
        {"DPR panel 2, address 4", WriteWord(1, 4, 1, "DPR", 2), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Address Input Error. Address = 0 ~ 3"},
        {"DPR panel 5, address 6", WriteWord(1, 6, 1, "DPR", 5), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Address Input Error. Address = 0 ~ 5"},
        {"DPR panel 6", WriteWord(1, 0, 1, "DPR", 6), {}, PROTOCOL_DRIVER_ERROR, {},
         "DPR Sub Command( pannel ) Input Error.  Sub Command = Pannel 0 ~ 5"},
        {"DPR Extra2 1FEh is no panel", WriteWord(1, 0, 1, "DPR", 0x1FE), {}, PROTOCOL_DRIVER_ERROR, {},
         "DPR Sub Command( pannel ) Input Error.  Sub Command = Pannel 0 ~ 5"},
        // The panel is Extra2 as given: its low byte would take 105h as panel 5 and 1FFh as the
        // panel-255 command. Address 6 is past panel 5's, yet the panel is what is refused.
        {"DPR Extra2 105h is no panel 5: refused unsent", WriteWord(1, 6, 1, "DPR", 0x105), {}, PROTOCOL_DRIVER_ERROR,
         {}, "DPR Sub Command( pannel ) Input Error.  Sub Command = Pannel 0 ~ 5"},
        {"DPR Extra2 1FFh is no panel 255: refused unsent", WriteWord(1, 0, 0, "DPR", 0x1FF), {},
         PROTOCOL_DRIVER_ERROR, {}, "DPR Sub Command( pannel ) Input Error.  Sub Command = Pannel 0 ~ 5"},
        {"DPR panel 4, NaN: refused before the panel is read", WriteWord(1, 5, std::nan(""), "DPR", 4), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = nan is not a finite number."},
        {"DPR panel 0, -inf", WriteWord(1, 2, -HUGE_VAL, "DPR", 0), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = -inf is not a finite number."},
        {"DPR address with a letter", WriteWord(1, 0x1A, 1, "DPR", 0), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 001A is not a decimal device number."},
        {"a model without analog output", WriteWord(1, 1, 1, "GIPAM"), {}, PROTOCOL_DRIVER_ERROR, {},
         "GMPC 에서 설정한 기종은 아날로그 출력이 없습니다."},
        {"an empty keyword", WriteWord(1, 1, 1, ""), {}, PROTOCOL_DRIVER_ERROR, {},
         "GMPC 에서 설정한 기종은 아날로그 출력이 없습니다."},
        {"IMC2 in lower case selects its settings write", WriteWord(1, 1, 1, "imc2"), {{Reply("1D 00")}},
         PROTOCOL_TIMEOUT, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Gmpc, IsAVersion7DriverTitledGmpcII) {
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "GMPC II");
    EXPECT_EQ(driver.MinorVersion(), 7);
    EXPECT_EQ(driver.Table().writeBlock, nullptr);
}

TEST(Gmpc, DrawsSevenColumns) {
    KitPort port;
    Method dword = Block("DPR", 0x1F, 2, 3).Data(DATA_TYPE_DWORD);
    dword.m.hexFlags[1] = 1;
    int m = port.AddMethod(dword);
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());

    RecordingDraw title;  // unit 9
    driver.DrawTitle(title, 10, 20);
    const char* captions[] = {"Station,", "Data Type,", "Read Address,", "buf address,", "read size", "Extra2",
                              "Extra3 (GMPC-II)"};
    ASSERT_EQ(title.Calls().size(), 7u);
    for (int i = 0; i < 7; ++i) {
        const auto& c = title.Calls()[i];
        EXPECT_EQ(c.text, captions[i]);
        EXPECT_EQ(c.rect.left, 10 + i * 108);
        EXPECT_EQ(c.rect.right, 10 + (i < 6 ? (i + 1) * 108 : 6 * 108 + 360));
        EXPECT_EQ(c.format, i < 6 ? VL_DT_CENTER : VL_DT_LEFT);
    }

    RecordingDraw row;
    driver.DrawMethod(row, m, 10, 20);
    const char* texts[] = {"1", "DPR", " 1Fh", " 10", "  1", "  2", "  3"};
    ASSERT_EQ(row.Calls().size(), 7u);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(row.Calls()[i].text, texts[i]);
    EXPECT_EQ(row.Calls()[0].rect.left, 10 + 54);  // a DWORD row starts 6 units right
    EXPECT_EQ(row.Calls()[6].rect.left, 10 + 54 + 6 * 108 + 18);
    EXPECT_EQ(row.Calls()[6].format, VL_DT_LEFT);
}

// ---- uRTU, uRTU2, GIPAM, GIMAC3 and IMC-II: values by the method's data type ---------------------

Method Typed(const char* type, int32_t start, int dataType, int size = 1, uint32_t x6 = 0) {
    return Block(type, start, x6).Size(size).Data(dataType);
}
const int W = DATA_TYPE_WORD, F = DATA_TYPE_FLOAT;

TEST(Gmpc, OlderModelReadsByTable) {
    const std::string kReals = "3F C0 00 00 40 20 00 00 C0 00 00 00";  // 1.5, 2.5, -2
    const std::string kImc13 = "1D 00 00 05 81 02 " + Repeat(9, 9) + " 00";
    const Case cases[] = {
        {"uRTU start 0: the counters least significant byte first", Typed("uRTU", 0, W),
         {{Reply("10"), {Reply("10 00 01 02 03 78 56 34 12")}}}, PROTOCOL_OK, Values(W, 10, {1, 2, 3, 0x5678, 0x1234})},
        {"uRTU other starts: four words", Typed("urtu", 0x25, W), {{Reply("15"), {Reply("15 00 00 01 00 02 00 03 00 04")}}},
         PROTOCOL_OK, Values(W, 10, {1, 2, 3, 4})},
        {"uRTU values past the reply keep their cells", Typed("uRTU", 5, W), {{Reply("15"), {Reply("15 00 00 01 00")}}},
         PROTOCOL_OK, Values(W, 10, {1})},
        {"uRTU2 start 0: six bytes", Typed("uRTU2", 0, W), {{Reply("10"), {Reply("10 00 01 02 03 04 05 06")}}},
         PROTOCOL_OK, Values(W, 10, {1, 2, 3, 4, 5, 6})},
        {"uRTU2 other starts: a byte and four words", Typed("uRTU2", 3, DATA_TYPE_DWORD),
         {{Reply("13"), {Reply("13 00 07 00 01 00 02 00 03 FF FF")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_DWORD, 10, {7, 1, 2, 3, 65535})},
        {"uRTU2 error number", Typed("uRTU2", 1, W), {{Reply("11"), {Reply("A1 05")}}}, PROTOCOL_DRIVER_ERROR, {},
         "uRU2 Error Code Reply. Error Code = 5."},
        {"uRTU2: an A1h reply to another command is dropped", Typed("uRTU2", 2, W), {{Reply("12"), {Reply("A1 05")}}},
         PROTOCOL_TIMEOUT, {}},
        {"GIPAM start 0: 14 bytes at the most", Typed("GIPAM", 0, W, 20),
         {{Reply("10"), {Reply("10 00 " + Repeat(7, 16))}}}, PROTOCOL_OK, SameValues(W, 10, 14, 7)},
        {"GIPAM start 0: the read size", Typed("GIPAM", 0, W, 4), {{Reply("10"), {Reply("10 00 " + Repeat(7, 16))}}},
         PROTOCOL_OK, SameValues(W, 10, 4, 7)},
        {"GIPAM start 20: command 1Dh without an inner check", Typed("GIPAM", 20, W),
         {{Reply("1D 00"), {Reply("1D 00 01 02 03 04 00 05 00 06 00 07 08")}}}, PROTOCOL_OK,
         Values(W, 10, {1, 2, 3, 4, 5, 6, 7, 8})},
        {"GIPAM start 21: decimal fields", Typed("GIPAM", 21, F),
         {{Reply("1D 01"), {Reply("1D 01 57 12 05 12 34 50 34 0F 01 99 07")}}}, PROTOCOL_OK,
         Values(F, 10, {5.7, 12, 5, 2.34, 0.5, 3.4, 15, 1.99, 7})},
        {"GIPAM start 22", Typed("GIPAM", 22, F), {{Reply("1D 02"), {Reply("1D 02 01 25 12 50 03 75 99 01 04")}}},
         PROTOCOL_OK, Values(F, 10, {1.25, 12.5, 3, 0.75, 99.01, 4})},
        {"GIPAM other starts: reals from byte 5", Typed("GIPAM", 5, F, 2), {{Reply("15"), {Reply("15 " + kReals)}}},
         PROTOCOL_OK, Values(F, 10, {1.5, 2.5})},
        {"GIPAM start 16 asks sub-block FCh", Typed("GIPAM", 16, F, 1), {{Reply("1D FC"), {Reply("1D " + kReals)}}},
         PROTOCOL_OK, Values(F, 10, {1.5})},
        {"any other text reads as a GIPAM", Typed("RELAY", 5, F, 3), {{Reply("15"), {Reply("15 " + kReals)}}},
         PROTOCOL_OK, Values(F, 10, {1.5, 2.5, -2})},
        {"GIMAC3 start 2: reals", Typed("GIMAC3", 2, F, 3), {{Reply("12"), {Reply("12 " + kReals)}}}, PROTOCOL_OK,
         Values(F, 10, {1.5, 2.5, -2})},
        {"GIMAC3 start 12: group 80h, five words", Typed("GIMAC3", 12, W), {{Reply("1F 80"),
         {Reply("1F 80 00 00 01 00 02 00 03 00 04 00 05")}}}, PROTOCOL_OK, Values(W, 10, {1, 2, 3, 4, 5})},
        {"GIMAC3 start 9: group 81h, thirteen bytes", Typed("GIMAC3", 9, W), {{Reply("1F 81"),
         {Reply("1F 81 00 " + Repeat(3, 13))}}}, PROTOCOL_OK, SameValues(W, 10, 13, 3)},
        {"GIMAC3 start 13: sub-block 0", Typed("GIMAC3", 13, W), {{Reply("1D 00"),
         {Reply("1D 00 00 01 02 03 04 05 06 07 00 08 00 09 00 0A")}}}, PROTOCOL_OK,
         Values(W, 10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10})},
        {"GIMAC3 start 14: sub-block 1", Typed("GIMAC3", 14, F), {{Reply("1D 01"),
         {Reply("1D 01 00 07 01 00 3F C0 00 00 00 09")}}}, PROTOCOL_OK, Values(F, 10, {7, 256, 1.5, 9})},
        {"GIMAC3: another group stores nothing", Typed("GIMAC3", 12, W), {{Reply("1F 80"),
         {Reply("1F 84 00 00 01")}}}, PROTOCOL_OK, {}},
        {"IMC2 start 0", Typed("IMC2", 0, W), {{Reply("10"), {Reply("10 00 01 02 03 04 05 06 00")}}}, PROTOCOL_OK,
         Values(W, 10, {1, 2, 3, 4, 5, 6})},
        {"IMC2 start 13, Extra2 0: the top bit apart", Typed("IMC2", 13, W, 1, 0), {{Reply("1D 00"),
         {Reply(kImc13)}}}, PROTOCOL_OK, Values(W, 10, {5, 1, 0x0102, 9, 9, 9, 9, 9, 9, 9, 9, 9})},
        {"IMC2 start 13, Extra2 0, one byte short", Typed("IMC2", 13, W, 1, 0), {{Reply("1D 00"),
         {Reply(kImc13.substr(0, kImc13.size() - 3))}}}, PROTOCOL_OK, {}},
        {"IMC2 start 14, Extra2 1", Typed("IMC2", 14, F, 1, 1), {{Reply("1E 01"),
         {Reply("1E 01 00 3F C0 00 00 80 05 06 00")}}}, PROTOCOL_OK, Values(F, 10, {1.5, 1, 5, 6})},
        {"IMC2 start 5: every byte up to the check", Typed("IMC2", 5, W), {{Reply("15"), {Reply("15 01 02 03 04 05 00")}}},
         PROTOCOL_OK, Values(W, 10, {1, 2, 3, 4, 5})},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Gmpc, Pam2000AndWdc3000ReadsByTable) {
    const std::string kThree = "3F C0 00 00 40 20 00 00 C0 00 00 00";
    const Case cases[] = {
        {"PAM2000 start 0, Extra2 1", Block("PAM2000", 0, 1), {{Command("10 01 00"),
         {Reply("10 01 00 05 06 07 08 09 00")}}}, PROTOCOL_OK, Cells(10, {5, 6, 7, 8, 9})},
        {"PAM2000 start 29, Extra2 15, Extra3 1: three reals", Block("PAM2000", 29, 15, 1), {{Command("1D 0F 01"),
         {Reply("1D 0F 01 " + kThree + " 00")}}}, PROTOCOL_OK, Cells(10, {1.5, 2.5, -2})},
        {"PAM2000 block 8, Extra2 9: 23 bytes", Block("PAM2000", 8, 9), {{Command("18 09 00"),
         {Reply("18 09 00 00 01 00 02 00 01 00 00 12 34 56 78 00 00 00")}}}, PROTOCOL_OK,
         Cells(10, {1, 2, 65536, 0x12345678})},
        {"PAM2000 block 8, Extra2 9: 22 bytes store nothing", Block("PAM2000", 8, 9), {{Command("18 09 00"),
         {Reply("18 09 00 00 01 00 02 00 01 00 00 12 34 56 78 00 00")}}}, PROTOCOL_OK, {}},
        {"PAM2000 block 10: a real and six fields", Block("PAM2000", 10), {{Command("1A 00 00"),
         {Reply("1A 00 00 3F C0 00 00 0C 4E 3B 7B 00")}}}, PROTOCOL_OK, Cells(10, {1.5, 3, 1, 7, 3, 45, 59})},
        {"PAM2000 block 11, Extra3 1", Block("PAM2000", 11, 0, 1), {{Command("1B 00 01"),
         {Reply("1B 00 01 3F C0 00 00 40 20 00 00 00 00 00 07 00 00 00")}}}, PROTOCOL_OK, Cells(10, {1.5, 2.5, 7})},
        {"PAM2000 block 14, Extra2 5, Extra3 1", Block("PAM2000", 14, 5, 1), {{Command("1E 05 01"),
         {Reply("1E 05 01 00 03 3F C0 00 00 00 04 00")}}}, PROTOCOL_OK, Cells(10, {3, 1.5, 4})},
        {"PAM2000 error report before any store", Block("PAM2000", 1), {{Command("11 00 00"),
         {Report(1, 1, "03 00 00")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Error Received from GIPAM-2000. Error ID = 03, ErrorCode = 0000"},
        // The request carries Extra2 33 as sub-block 1; the decoding knows no Extra2 33 and stores nothing.
        {"WDC3000 start 14, Extra2 33, Extra3 5", Block("WDC3000", 14, 33, 5), {{Command("1E 01 05"),
         {Reply("1E 01 07 00 08 09 00")}}}, PROTOCOL_OK, {}},
        {"WDC3000 start 14, Extra2 1, Extra3 5", Block("WDC3000", 14, 1, 5), {{Command("1E 01 05"),
         {Reply("1E 01 07 00 08 09 00")}}}, PROTOCOL_OK, Cells(10, {7, 8, 9})},
        // Extra2 25 asks sub-block 9 but is not the 9 layout: three reals.
        {"PAM2000 block 8, Extra2 25: reals", Block("PAM2000", 8, 25), {{Command("18 09 00"),
         {Reply("18 09 00 3F C0 00 00 40 20 00 00 C0 00 00 00 00")}}}, PROTOCOL_OK, Cells(10, {1.5, 2.5, -2})},
        {"WDC3000: a reply for another panel is dropped", Block("WDC3000", 14, 33, 5), {{Command("1E 01 05"),
         {Reply("1E 02 07 00 08 09 00")}}}, PROTOCOL_TIMEOUT, {}},
        {"WDC3000 start 13, Extra2 8: 17 bytes store nothing", Block("WDC3000", 13, 8), {{Command("1D 08 00"),
         {Reply("1D 08 00 00 00 01 00 02 03 04 05 00")}}}, PROTOCOL_OK, {}},
        {"WDC3000 start 13, Extra2 8", Block("WDC3000", 13, 8), {{Command("1D 08 00"),
         {Reply("1D 08 00 00 00 01 00 02 03 04 05 06 00")}}}, PROTOCOL_OK, Cells(10, {1, 2, 3, 4, 5, 6})},
        {"WDC3000 start 1: reals from byte 5", Block("WDC3000", 1), {{Command("11 00 00"),
         {Reply("11 3F C0 00 00 00")}}}, PROTOCOL_OK, Cells(10, {1.5})},
        {"WDC3000 start 0: bytes from 5", Block("WDC3000", 0), {{Command("10 00 00"), {Reply("10 01 02 03 00")}}},
         PROTOCOL_OK, Cells(10, {1, 2, 3})},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Gmpc, OlderModelWritesByTable) {
    const std::string kA0 = Reply("A0 00 00 00");  // nine bytes
    const Case cases[] = {
        {"uRTU2 address 10: DCh 02h, then 23h 02h", WriteBit(1, 10, 1, "uRTU2"),
         {{Command("2E DC 02"), {kA0}}, {Command("2D 23 02"), {kA0}}}, PROTOCOL_OK, {}},
        {"uRTU2 address 3, Extra2 2", WriteBit(1, 3, 0, "uRTU2", 2),
         {{Command("2E DF 93"), {kA0}}, {Command("2D 20 93"), {kA0}}}, PROTOCOL_OK, {}},
        {"uRTU2 address 3 on", WriteBit(1, 3, 1, "urtu2"), {{Command("2E DF 43"), {kA0}}, {Command("2D 20 43"), {kA0}}},
         PROTOCOL_OK, {}},
        {"uRTU2 address 12", WriteBit(1, 12, 0, "uRTU2"), {{Command("2E DC F0"), {kA0}}, {Command("2D 23 F0"), {kA0}}},
         PROTOCOL_OK, {}},
        {"uRTU2: a refused select is not operated", WriteBit(1, 3, 0, "uRTU2"), {{Command("2E DF 03"),
         {Reply("A1 00 00 00")}}}, PROTOCOL_CODE_BAD, {}},
        {"GIMAC3 reset of point Bh, unanswered", WriteBit(1, 0x0B, 1, "GIMAC3"), {{Command("20 0B")}}, PROTOCOL_OK, {}},
        {"GIMAC3 reset of point 5 is refused unsent", WriteBit(1, 5, 1, "GIMAC3"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Reset Command Error.\n3,4:Act/Re Energy, A:Reverse Energy, B:Power Demand, C,D,E:Ampere Demand1~3, F:System."},
        // The point is the address as given: its low byte would reset point 3 for 103h.
        {"GIMAC3 reset of address 103h is no reset of point 3: refused unsent", WriteBit(1, 0x103, 1, "GIMAC3"), {},
         PROTOCOL_DRIVER_ERROR, {},
         "Reset Command Error.\n3,4:Act/Re Energy, A:Reverse Energy, B:Power Demand, C,D,E:Ampere Demand1~3, F:System."},
        {"IMC2 forward on", WriteBit(1, 0, 1, "IMC2"), {{Command("20 01"), {Reply("A0")}}}, PROTOCOL_OK, {}},
        {"IMC2 reverse off", WriteBit(1, 1, 0, "IMC2"), {{Command("20 04"), {Reply("A0")}}}, PROTOCOL_OK, {}},
        {"IMC2 reset whatever the value", WriteBit(1, 2, 0, "IMC2"), {{Command("20 08"), {Reply("A0")}}}, PROTOCOL_OK,
         {}},
        {"IMC2 answer not A0h", WriteBit(1, 2, 1, "IMC2"), {{Command("20 08"), {Reply("A1 01")}}}, PROTOCOL_CODE_BAD,
         {}},
        {"IMC2 address 3 is refused unsent", WriteBit(1, 3, 1, "IMC2"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Moter Operation Command Error. 0 : Forward On/Off, 1 : Reverse On/Off, 3 : Reset"},
        // The command is picked by the address as given: its low byte would run the motor forward
        // for 100h.
        {"IMC2 address 100h is no forward command: refused unsent", WriteBit(1, 0x100, 1, "IMC2"), {},
         PROTOCOL_DRIVER_ERROR, {}, "Moter Operation Command Error. 0 : Forward On/Off, 1 : Reverse On/Off, 3 : Reset"},
        {"WDC3000 point on", WriteBit(1, 5, 1, "WDC3000"), {{Command("28 FF 05"), {Reply("A0 FF 05 00")}}},
         PROTOCOL_OK, {}},
        {"WDC3000, Extra2 1", WriteBit(1, 5, 1, "WDC3000", 1), {{Command("29 00 00"), {Reply("A0 00 00 00")}}},
         PROTOCOL_OK, {}},
        {"WDC3000 error number", WriteBit(1, 5, 0, "WDC3000"), {{Command("28 00 05"), {Reply("A1 03")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Data Error. Error No = 03h"},
        {"WDC3000 error number of another station", WriteBit(1, 5, 0, "WDC3000"),
         {{Command("28 00 05"), {Frame(2, "A1 03")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Station No Error. Need = 01h, Received = 02h"},
        {"WDC3000 silence", WriteBit(1, 5, 0, "WDC3000"), {{Command("28 00 05")}}, PROTOCOL_TIMEOUT, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Gmpc, SettingsWritesByTable) {
    const std::string kImcPanel0 = Reply("1D 00 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 00");
    const Case cases[] = {
        // The settings read ends only the received line; the settings go unanswered.
        {.name = "GIMAC3 setting 2, address 2: the real's bytes",
         .call = WriteWord(1, 2, 1.5, "GIMAC3", 3),
         .exchanges = {{Reply("1D 01"), {Reply("1D 01 00 07 00 08 40 00 00 00 00 09")}},
                       {Command("2D 01 00 07 00 08 3F C0 00 00 00 09")}},
         .result = PROTOCOL_OK,
         .lineEnds = "R"},
        {"GIMAC3 setting 1, address 0", WriteWord(1, 0, 300.7, "gimac3"),
         {{Reply("1D 00"), {Reply("1D 00 AA BB CC 01 02 03 04 05 00 06 00 07 00 08")}},
          {Command("2D 00 01 0A 2C 02 03 04 05 00 06 00 07 00 08")}},
         PROTOCOL_OK, {}},
        {"GIMAC3 settings answer too short", WriteWord(1, 0, 1, "GIMAC3"),
         {{Reply("1D 00"), {Reply("1D 00 AA BB CC 01 02")}}}, PROTOCOL_CODE_BAD, {}},
        {"GIMAC3 settings answer with a bad check byte", WriteWord(1, 2, 1, "GIMAC3", 1),
         {{Reply("1D 01"), {WithBadCheck(Reply("1D 01 00 07 00 08 40 00 00 00 00 09"))}}}, PROTOCOL_CODE_BAD, {}},
        {"GIMAC3 setting 1, address 8", WriteWord(1, 8, 1, "GIMAC3"), {}, PROTOCOL_DRIVER_ERROR, {},
         "GIMAC3 Setting 1 Address Error. Address = 0 ~ 7"},
        {"GIMAC3 setting 2, address 4", WriteWord(1, 4, 1, "GIMAC3", 1), {}, PROTOCOL_DRIVER_ERROR, {},
         "GIMAC3 Setting 2 Address Error. Address = 0 ~ 3"},
        {"IMC2 panel 0, address 10: byte 11", WriteWord(1, 0x10, 0x1234, "IMC2"),
         {{Reply("1D 00"), {kImcPanel0}}, {Command("2D 00 01 02 03 04 05 06 07 08 09 0A 0B 34"), {Reply("A0")}}},
         PROTOCOL_OK, {}},
        {.name = "IMC2 panel 0, address 1: bytes 1 and 2",
         .call = WriteWord(1, 1, 0x1234, "IMC2"),
         .exchanges = {{Reply("1D 00"), {kImcPanel0}},
                       {Command("2D 00 01 12 34 04 05 06 07 08 09 0A 0B 0C"), {Reply("A0")}}},
         .result = PROTOCOL_OK,
         .lineEnds = "SRSR"},
        {"IMC2 panel 1, address 9: bytes 9 and 10", WriteWord(1, 9, 0x1234, "IMC2", 1),
         {{Reply("1D 01"), {Reply("1D 01 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 00")}},
          {Command("2D 01 01 02 03 04 05 06 07 08 09 12 34 0C"), {Reply("A0")}}},
         PROTOCOL_OK, {}},
        {"IMC2 panel 2, address 1", WriteWord(1, 1, 0x0102, "IMC2", 2),
         {{Reply("1D 02"), {Reply("1D 02 00 0A 0B 0C 0D 0E 0F 00")}}, {Command("2D 02 0A 0B 01 02 0E 0F"), {Reply("A0")}}},
         PROTOCOL_OK, {}},
        {"IMC2 answer not A0h", WriteWord(1, 1, 0x0102, "IMC2", 2),
         {{Reply("1D 02"), {Reply("1D 02 00 0A 0B 0C 0D 0E 0F 00")}}, {Command("2D 02 0A 0B 01 02 0E 0F"),
          {Reply("A1 01")}}},
         PROTOCOL_CODE_BAD, {}},
        {"IMC2 panel 3", WriteWord(1, 1, 1, "IMC2", 3), {}, PROTOCOL_DRIVER_ERROR, {},
         "IMC-II Setting Range Input Error.  Setting Range = Pannel 0 ~ 2 : Setting 1 ~ 3"},
        {"IMC2 panel 2, address 3", WriteWord(1, 3, 1, "IMC2", 2), {}, PROTOCOL_DRIVER_ERROR, {},
         "IMC-II Setting 3 Address Error. Address = 0 ~ 2"},
        {"IMC2 panel 0, address 11", WriteWord(1, 0x11, 1, "IMC2"), {}, PROTOCOL_DRIVER_ERROR, {},
         "IMC-II Setting 1, 2 Address Error. Address = 0 ~ 10"},
        {"IMC2 address 000Ah names no setting", WriteWord(1, 0x0A, 1, "IMC2"), {}, PROTOCOL_BAD_ADDRESS, {}},
        // The integer settings have no NaN or infinity: refused before the settings are read back.
        {"GIMAC3 setting 1, NaN", WriteWord(1, 0, std::nan(""), "GIMAC3"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"GIMAC3 setting 2, address 3, -inf", WriteWord(1, 3, -HUGE_VAL, "GIMAC3", 1), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = -inf is not a finite number."},
        {"IMC2 panel 2, +inf", WriteWord(1, 1, HUGE_VAL, "IMC2", 2), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// WDC3000 panel settings: read back, one value changed, the panel sent whole.
TEST(Gmpc, Wdc3000SettingsByTable) {
    const std::string kPanel9 = Command("1D 09 0A 0B 00 01 00 02 00 03");
    const Case cases[] = {
        {"panel 8, address 0, 70000: a 32-bit value", WriteWord(1, 0, 70000, "WDC3000", 8),
         {{Command("1D 08 00"), {Command("1D 08 00 00 00 01 00 02 03 04 05 06")}},
          {Command("2D 08 00 01 11 70 00 02 03 04 05 06"), {Reply("A0")}}},
         PROTOCOL_OK, {}},
        {"panel 9, address 2, 300: the other values as read", WriteWord(1, 2, 300, "wdc3000", 9),
         {{Command("1D 09 00"), {kPanel9}}, {Command("2D 09 0A 0B 01 2C 00 02 00 03"), {Reply("A0")}}}, PROTOCOL_OK,
         {}},
        {"panel 0, address 1: the reals as read, one changed", WriteWord(1, 1, 1.5, "WDC3000", 0),
         {{Command("1D 00 00"), {Command("1D 00 40 00 00 00 3F 80 00 00 41 20 00 00")}},
          {Command("2D 00 40 00 00 00 3F C0 00 00 41 20 00 00"), {Reply("A0")}}},
         PROTOCOL_OK, {}},
        {"panel 16, address 11 (decimal 11h)", WriteWord(1, 0x11, 258, "WDC3000", 16),
         {{Command("1D 10 00"), {Command("1D 10 01 02 03 04 05 06 07 08 09 0A 0B 0C")}},
          {Command("2D 10 01 02 03 04 05 06 07 08 09 0A 0B 02"), {Reply("A0")}}},
         PROTOCOL_OK, {}},
        {"an answer for another panel is passed over", WriteWord(1, 2, 300, "WDC3000", 9),
         {{Command("1D 09 00"), {Command("1D 03 0A 0B 00 01 00 02 00 03"), kPanel9}},
          {Command("2D 09 0A 0B 01 2C 00 02 00 03"), {Reply("A0")}}},
         PROTOCOL_OK, {}},
        {"an answer for another panel at 2.5 s starts the wait again: panel 9 at 4.5 s", WriteWord(1, 2, 300, "WDC3000", 9),
         {{Command("1D 09 00"), {After(2500, Command("1D 03 0A 0B 00 01 00 02 00 03")), After(4500, kPanel9)}},
          {Command("2D 09 0A 0B 01 2C 00 02 00 03"), {Reply("A0")}}},
         PROTOCOL_OK, {}},
        {.name = "answers for other panels every 1.5 s: the settings read times out after four time-outs",
         .call = WriteWord(1, 2, 300, "WDC3000", 9),
         .exchanges = {{Command("1D 09 00"), FramesEvery(1500, 15000, Command("1D 03 0A 0B 00 01 00 02 00 03"))}},
         .result = PROTOCOL_TIMEOUT,
         .unread = BytesOfFrames(Command("1D 03 0A 0B 00 01 00 02 00 03"), 3)},
        {"a settings answer too short for its panel", WriteWord(1, 2, 300, "WDC3000", 9),
         {{Command("1D 09 00"), {Command("1D 09 0A 0B 00 01")}}}, PROTOCOL_CODE_BAD, {}},
        {"a settings answer of another command", WriteWord(1, 2, 300, "WDC3000", 9),
         {{Command("1D 09 00"), {Command("1C 09 0A 0B 00 01 00 02 00 03")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Command No Error. Need = 1Dh, Received = 1Ch"},
        {"a settings answer with a bad check byte", WriteWord(1, 2, 300, "WDC3000", 9),
         {{Command("1D 09 00"), {WithBadCheck(kPanel9)}}}, PROTOCOL_REPLY_REJECTED, {}},
        {"the device's error number", WriteWord(1, 2, 300, "WDC3000", 9),
         {{Command("1D 09 00"), {kPanel9}}, {Command("2D 09 0A 0B 01 2C 00 02 00 03"), {Reply("A1 03")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Data Error. Error No = 03h"},
        {"an answer neither A0h nor A1h", WriteWord(1, 2, 300, "WDC3000", 9),
         {{Command("1D 09 00"), {kPanel9}}, {Command("2D 09 0A 0B 01 2C 00 02 00 03"), {Reply("2D")}}},
         PROTOCOL_CODE_BAD, {}},
        {"silence after the write", WriteWord(1, 2, 300, "WDC3000", 9),
         {{Command("1D 09 00"), {kPanel9}}, {Command("2D 09 0A 0B 01 2C 00 02 00 03")}}, PROTOCOL_TIMEOUT, {}},
        {"panel 12 is refused unsent", WriteWord(1, 0, 1, "WDC3000", 12), {}, PROTOCOL_DRIVER_ERROR, {},
         "WDC 3000 Sub Command( pannel ) Input Error.  Sub Command = Pannel 0 ~ 9, 16, 17, 18, 255"},
        // The panel is Extra2 as given: its low byte would take 105h as panel 5 and 1FFh as the
        // report request.
        {"Extra2 105h is no panel 5: refused unsent", WriteWord(1, 0, 1, "WDC3000", 0x105), {}, PROTOCOL_DRIVER_ERROR,
         {}, "WDC 3000 Sub Command( pannel ) Input Error.  Sub Command = Pannel 0 ~ 9, 16, 17, 18, 255"},
        {"Extra2 1FFh is no report request: refused unsent", WriteWord(1, 0, 0, "WDC3000", 0x1FF), {},
         PROTOCOL_DRIVER_ERROR, {},
         "WDC 3000 Sub Command( pannel ) Input Error.  Sub Command = Pannel 0 ~ 9, 16, 17, 18, 255"},
        {"panel 0, address 3", WriteWord(1, 3, 1, "WDC3000", 0), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Address Input Error. Address = 0 ~ 2"},
        {"panel 18, address 8", WriteWord(1, 8, 1, "WDC3000", 18), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Address Input Error. Address = 0 ~ 7"},
        {"panel 8, address 6", WriteWord(1, 6, 1, "WDC3000", 8), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Address Input Error. Address = 0 ~ 5"},
        {"panel 9, NaN: refused before the panel is read", WriteWord(1, 2, std::nan(""), "WDC3000", 9), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = nan is not a finite number."},
        {"panel 16, +inf", WriteWord(1, 0, HUGE_VAL, "WDC3000", 16), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// A WDC3000 error number comes from the answer of this write: a write that times out after one
// that was refused answers the time-out, not the earlier refusal still in the receive area.
TEST(Gmpc, Wdc3000ErrorNumberOnlyFromItsOwnAnswer) {
    plat::ScopedFakeClock clock;
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    ScriptExchanges(port, {{Command("28 00 05"), {Reply("A1 03")}}, {Command("28 00 06")}});
    EXPECT_EQ(driver.WriteBit(1, 5, 0, "WDC3000"), PROTOCOL_REPLY_REJECTED);
    EXPECT_EQ(driver.ErrorText(), "Data Error. Error No = 03h");
    EXPECT_EQ(driver.WriteBit(1, 6, 0, "WDC3000"), PROTOCOL_TIMEOUT);
}

// Panel 255: the report request with the parameters of SCAN\commNNN.ini, read and deleted.
TEST(Gmpc, Wdc3000ReportRequest) {
    const auto file = ProjectBase::Scan() / "comm000.ini";
    auto writeFile = [&](const char* line) { std::ofstream(file) << line << "\r\n9,9,9,9,9\r\n"; };
    const std::string kRequest = Command("1A 00 0A 01 02 03 04");
    const char* kName = "\\Flash Disk\\Drovanique\\Project\\SCAN\\comm000.ini";

    writeFile("10,1,2,3,4");
    std::vector<StoreExpect> report = Cells(20, {0x1234, 1, 2, 3, 4, 1.0, 2.0});
    RunCase(kPlugin, {"seven values from the write's cell", WriteWord(1, 0x20, 0, "WDC3000", 255),
                      {{kRequest, {Command("1A 12 34 01 02 03 04 3F 80 00 00 40 00 00 00")}}}, PROTOCOL_OK, report});
    EXPECT_FALSE(std::filesystem::exists(file));

    writeFile("10,1,2,3,4");
    RunCase(kPlugin, {"a shorter answer stores nothing", WriteWord(1, 0x20, 0, "WDC3000", 255),
                      {{kRequest, {Reply("1A 12 34 01 02 03 04")}}}, PROTOCOL_OK, {}});
    writeFile("10,1,2,3,4");
    RunCase(kPlugin, {"an answer of another command", WriteWord(1, 0x20, 0, "WDC3000", 255),
                      {{kRequest, {Reply("1B 12 34 01 02 03 04")}}}, PROTOCOL_REPLY_REJECTED, {}});

    writeFile("10,1,2,3");
    RunCase(kPlugin, {"four parameters: refused, the file deleted", WriteWord(1, 0, 0, "WDC3000", 255), {},
                      PROTOCOL_REPLY_REJECTED, {},
                      std::string("WDC 3000 Report Data Read Parameter Items are < 5. \nFilename = ") + kName});
    EXPECT_FALSE(std::filesystem::exists(file));
    RunCase(kPlugin, {"no file", WriteWord(1, 0, 0, "WDC3000", 255), {}, PROTOCOL_REPLY_REJECTED, {},
                      std::string("WDC 3000 Report Data Read Parameter File Does Not Exist. \nFilename = ") + kName});
}

}  // namespace
