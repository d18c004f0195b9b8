// Tascon power meter (pdrv193): meter addresses from the station text, the reply's length byte
// and end byte, the checks in their order, offset BCD values, and the ADDR write.
#include <gtest/gtest.h>

#include <string>

#include "drivers/framework/testkit/kit.h"
#include "drivers/framework/testkit/stray_frames.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv193";

std::string Framed(const std::string& body) { return WithSum(body) + " 96"; }
std::string Read(const std::string& address) { return Framed("69 " + address + " 69 01 02 47 14"); }
std::string Answer(const std::string& address, const std::string& data, const std::string& length = "06",
                   const std::string& code = "81", const std::string& id = "47 14") {
    return Framed("69 " + address + " 69 " + code + " " + length + " " + id + " " + data);
}
const std::string kAddrRequest = Framed("69 99 99 99 99 99 99 69 01 02 67 F3");

// One value in every typed memory.
std::vector<StoreExpect> AllTypes(int32_t cell, double v) {
    std::vector<StoreExpect> s = WordDwordFloat(cell, v);
    s.push_back({DATA_TYPE_DOUBLE, cell, v, ""});
    s.push_back({DATA_TYPE_INT64, cell, static_cast<double>(static_cast<int64_t>(v)), ""});
    return s;
}

TEST(Pdrv193, Reads) {
    const std::string a12 = "12 90 78 56 34 12";  // station text 123456789012
    const Method m = Method().Station(0, "123456789012").Type("WATT").Buffer(4);
    const std::string good = Answer(a12, "33 45 67 89");  // pairs 00 12 34 56: 563412.00
    const Case cases[] = {
        {.name = "twelve digits, the last pair first; the value in pieces",
         .call = m,
         .exchanges = {{Read(a12), {"FE FE " + good.substr(0, 20), good.substr(20)}}},
         .result = PROTOCOL_OK,
         .stores = AllTypes(4, 563412.0),
         .lineEnds = "SR"},
        {"a hexadecimal station text", Method().Station(0, "1AH"),
         {{Read("26 00 00 00 00 00"), {Answer("26 00 00 00 00 00", "34 33 33 33")}}}, PROTOCOL_OK,
         AllTypes(0, 0.01)},
        {"a letter in a pair ends it", Method().Station(0, "1"),
         {{Read("01 00 00 00 00 00"), {Answer("01 00 00 00 00 00", "8D 33 DD 33")}}}, PROTOCOL_OK,
         AllTypes(0, 0.05)},
        // Six address bytes carry twelve digits: a longer meter number would reach the meter of
        // its low twelve digits.
        {"a meter number past twelve digits is refused unsent", Method().Station(0, "1123456789012"), {},
         PROTOCOL_BAD_STATION, {}, "Station Number Range Error. Station = 1123456789012, Need 0 ~ 999999999999"},
        {"a hexadecimal meter number past twelve digits too", Method().Station(0, "FFFFFFFFFFFFH"), {},
         PROTOCOL_BAD_STATION, {}, "Station Number Range Error. Station = FFFFFFFFFFFFH, Need 0 ~ 999999999999"},
        {"CURR addresses every meter", Method().Station(0, "5").Type("curr"),
         {{Read("AA AA AA AA AA AA"), {Answer("AA AA AA AA AA AA", "33 34 33 33")}}}, PROTOCOL_OK,
         AllTypes(0, 1.0)},
        {"another meter's frame and another identifier are passed over", m,
         {{Read(a12), {Answer("11 90 78 56 34 12", "33 34 33 33"), Answer(a12, "33 34 33 33", "06", "81", "47 15"),
                       good}}},
         PROTOCOL_OK, AllTypes(4, 563412.0)},
        {"only another meter's frame: time-out", m, {{Read(a12), {Answer("11 90 78 56 34 12", "33 34 33 33")}}},
         PROTOCOL_TIMEOUT, {}},
        {"another meter's frame at 2.5 s starts the wait again: the reply at 4.5 s is stored", m,
         {{Read(a12), {After(2500, Answer("11 90 78 56 34 12", "33 34 33 33")), After(4500, good)}}}, PROTOCOL_OK,
         AllTypes(4, 563412.0)},
        {.name = "another meter's frames every 1.5 s: time-out after four time-outs",
         .call = m,
         .exchanges = {{Read(a12), FramesEvery(1500, 15000, Answer("11 90 78 56 34 12", "33 34 33 33"))}},
         .result = PROTOCOL_TIMEOUT,
         .unread = BytesOfFrames(Answer("11 90 78 56 34 12", "33 34 33 33"), 3)},
        {"code byte", m, {{Read(a12), {Answer(a12, "33 45 67 89", "06", "C1")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Data Code Error. Need Code = 81h, Received Code = C1h"},
        {"no 96h at the length: read on to one, then the length check", m,
         {{Read(a12), {Answer(a12, "33 45 67 89 33")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Data Size Mismatched. Need Size = 18, Received Size = 19"},
        {"a shorter length byte", m, {{Read(a12), {Answer(a12, "33 45 67", "05")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Data Size Mismatched. Need Size = 18, Received Size = 17"},
        {"BCC", m, {{Read(a12), {"69 " + a12 + " 69 81 06 47 14 33 45 67 89 00 96"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received BCC Data Error. Need BCC = D2h, Received BCC = 00h"},
        {"silence", m, {{Read(a12)}}, PROTOCOL_TIMEOUT, {}},
        {"1024 bytes without an end", m, {{Read(a12), {"69 " + a12 + " 69 81 06 " + Repeat(0x33, 1014)}}},
         PROTOCOL_SIZE_TOO_BIG, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv193, Writes) {
    // The meter on the line echoes the wildcard address and carries its own number as data.
    const std::string reply = Answer("99 99 99 99 99 99", "45 C3 AB 89 67 45", "08", "81", "67 F3");
    const std::vector<StoreExpect> number = AllTypes(20, 123456789012.0);
    const Case cases[] = {
        {"ADDR stores the number the answering meter carries at cell 20", WriteWord(1, 0x20, 0, "addr"),
         {{kAddrRequest, {reply}}}, PROTOCOL_OK, number},
        {"an answer under another address than the wildcard is another meter's: passed over",
         WriteWord(1, 0x20, 0, "ADDR"),
         {{kAddrRequest, {Answer("12 90 78 56 34 12", "45 C3 AB 89 67 45", "08", "81", "67 F3")}}}, PROTOCOL_TIMEOUT,
         {}},
        {"ADDR by a bit write after another identifier's frame", WriteBit(1, 0x20, 1, "ADDR"),
         {{kAddrRequest, {Answer("99 99 99 99 99 99", "33 34 33 33"), reply}}}, PROTOCOL_OK, number},
        {"an 18-byte answer fails the length", WriteWord(1, 0x20, 0, "ADDR"),
         {{kAddrRequest, {Answer("99 99 99 99 99 99", "33 34 33 33", "06", "81", "67 F3")}}}, PROTOCOL_REPLY_REJECTED,
         {}, "Received Data Size Mismatched. Need Size = 20, Received Size = 18"},
        {"another command", WriteWord(1, 0x20, 0, "WATT"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Command error. \nCommand = ADDR"},
        {"an address with a digit A-F is refused unsent", WriteWord(1, 0x2A, 0, "ADDR"), {}, PROTOCOL_BAD_ADDRESS},
        {.name = "another identifier's frame at 2.5 s does not restart the write's time-out",
         .call = WriteWord(1, 0x20, 0, "ADDR"),
         .exchanges = {{kAddrRequest, {After(2500, Answer("99 99 99 99 99 99", "33 34 33 33")), After(4500, reply)}}},
         .result = PROTOCOL_TIMEOUT,
         .unread = Hex(reply).size()},
        {.name = "the whole address turned around: 10020h stores at cell 10020",
         .call = WriteWord(1, 0x10020, 0, "ADDR"),
         .exchanges = {{kAddrRequest, {reply}}},
         .result = PROTOCOL_OK,
         .stores = AllTypes(10020, 123456789012.0),
         .sizes = {.words = 10100, .floats = 10100, .dwords = 10100, .doubles = 10100, .int64s = 10100}},
        {"silence", WriteWord(1, 0x20, 0, "ADDR"), {{kAddrRequest}}, PROTOCOL_TIMEOUT, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

}  // namespace
