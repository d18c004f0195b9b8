// MICREX-SX loader protocol through the real plug-in and the kit's scripted controller.
#include <gtest/gtest.h>

#include <cmath>

#include <cstdio>
#include <string>

#include "drivers/framework/testkit/kit.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv077";

std::string Le16(size_t v) {
    char t[8];
    std::snprintf(t, sizeof t, "%02zX %02zX", v & 0xFF, (v >> 8) & 0xFF);
    return t;
}

// An Ethernet frame: the fixed start, the status (FFh in requests), the connection bytes of
// station 1 unless given, the command and mode, and N counted here from the bytes after it.
std::string Eth(const std::string& status, const std::string& command, const std::string& tail,
                const std::string& conn = "7D FD", const std::string& mode = "00") {
    return "FB 80 80 00 " + status + " " + conn + " 00 11 00 00 00 00 00 " + command + " " + mode + " 00 01 " +
           Le16(Hex(tail).size()) + (tail.empty() ? "" : " " + tail);
}
// The same frame in the serial framing: 5A, the length of the rest, the frame from its fifth
// byte, the LRC of everything after 5A.
std::string Serial(const std::string& ethernet) {
    Bytes e = Hex(ethernet);
    Bytes s = {0x5A};
    const size_t rest = e.size() - 4 + 1;
    s.push_back(static_cast<uint8_t>(rest));
    s.push_back(static_cast<uint8_t>(rest >> 8));
    s.insert(s.end(), e.begin() + 4, e.end());
    unsigned sum = 0;
    for (size_t i = 1; i < s.size(); ++i) sum += s[i];
    s.push_back(static_cast<uint8_t>(-sum));
    return ToHex(s);
}
std::string WithLastByte(const std::string& frame, uint8_t last) {
    Bytes b = Hex(frame);
    b.back() = last;
    return ToHex(b);
}

Method Read(const char* type, int32_t start, int size, int station = 1) {
    return Method().Station(station).Type(type).Start(start).Buffer(10).Size(size);
}

// Reads of ten words of MW100 and their reply.
const std::string kMw100 = "FB 80 80 00 FF 7D FD 00 11 00 00 00 00 00 00 00 00 01 06 00 02 64 00 00 0A 00";
const std::string kTenWords = "01 00 02 00 03 00 04 00 05 00 06 00 07 00 08 00 09 00 FF FF";
const std::string kMw100Reply = Eth("00", "00", "02 64 00 00 0A 00 " + kTenWords);
const auto kTenValues = Values(DATA_TYPE_WORD, 10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 65535});

std::string ReadRequest(const std::string& typeAddressCount, const std::string& conn = "7D FD") {
    return Eth("FF", "00", typeAddressCount, conn);
}

TEST(MicrexSx, ReadsByTable) {
    const std::string kSerialMw100 = Serial(kMw100);
    const Case cases[] = {
        {"ten MW words over Ethernet", Read("MW", 100, 10), {{kMw100, {kMw100Reply}}}, PROTOCOL_OK, kTenValues},
        {.name = "reply in pieces",
         .call = Read("MW", 100, 10),
         .exchanges = {{kMw100, {kMw100Reply.substr(0, 3 * 19 - 1), kMw100Reply.substr(3 * 19)}}},
         .stores = kTenValues,
         .results = {2, 2, 1},
         .lineEnds = "SR"},
        {"the serial framing", Read("MW", 100, 10),
         {{"5A 17 00 FF 7D FD 00 11 00 00 00 00 00 00 00 00 01 06 00 02 64 00 00 0A 00 E8", {Serial(kMw100Reply)}}},
         PROTOCOL_OK, kTenValues, "", "1"},
        {"a serial reply's LRC is not examined", Read("MW", 100, 10),
         {{kSerialMw100, {WithLastByte(Serial(kMw100Reply), 0)}}}, PROTOCOL_OK, kTenValues, "", "1"},
        {"a serial reply's start byte is not examined", Read("MW", 100, 10),
         {{kSerialMw100, {"00" + Serial(kMw100Reply).substr(2)}}}, PROTOCOL_OK, kTenValues, "", "1"},
        {"station 0", Read("IW", 0, 1, 0), {{ReadRequest("00 00 00 00 01 00", "7A 00"),
         {Eth("00", "00", "00 00 00 00 01 00 05 00", "7A 00")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 10, {5})},
        {"station 101h", Read("IW", 0, 1, 0x101), {{ReadRequest("00 00 00 00 01 00", "7B FD"),
         {Eth("00", "00", "00 00 00 00 01 00 05 00", "7B FD")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 10, {5})},
        {"MW3 is memory type 04h", Read("mw3", 0, 1), {{ReadRequest("04 00 00 00 01 00"),
         {Eth("00", "00", "04 00 00 00 01 00 05 00")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 10, {5})},
        {"MW10 is 08h", Read("MW10", 0, 1), {{ReadRequest("08 00 00 00 01 00"),
         {Eth("00", "00", "08 00 00 00 01 00 05 00")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 10, {5})},
        {"MW7 is 02h", Read("MW7", 0, 1), {{ReadRequest("02 00 00 00 01 00"),
         {Eth("00", "00", "02 00 00 00 01 00 05 00")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 10, {5})},
        {"a dotted suffix is FFh", Read("QW1.1", 0, 1), {{ReadRequest("FF 00 00 00 01 00"),
         {Eth("00", "00", "FF 00 00 00 01 00 05 00")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 10, {5})},
        {"another text reads words of type 02h", Read("XY", 0, 1), {{ReadRequest("02 00 00 00 01 00"),
         {Eth("00", "00", "02 00 00 00 01 00 05 00")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 10, {5})},
        {"MD asks twice the words and stores double words", Read("MD", 0, 2).Data(DATA_TYPE_DWORD),
         {{ReadRequest("02 00 00 00 04 00"), {Eth("00", "00", "02 00 00 00 04 00 01 00 01 00 FF FF FF FF")}}},
         PROTOCOL_OK, Values(DATA_TYPE_DWORD, 10, {0x10001, 0xFFFFFFFF})},
        {"the start's low 16 bits", Read("IW", 70000, 1), {{ReadRequest("00 70 11 00 01 00"),
         {Eth("00", "00", "00 70 11 00 01 00 05 00")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 10, {5})},
        {"data past the size asked are not stored", Read("IW", 0, 1), {{ReadRequest("00 00 00 00 01 00"),
         {Eth("00", "00", "00 00 00 00 01 00 05 00 06 00")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 10, {5})},
        {"status 11h", Read("MW", 100, 10), {{kMw100, {Eth("11", "00", "")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Operation Status Code Error( Code = 0X11 ). CPU running."},
        {"an unlisted status", Read("MW", 100, 10), {{kMw100, {Eth("99", "00", "")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Operation Status Code Error( Code = 0X99 ). Unknown Error(New Error)."},
        {"a header of another station", Read("MW", 100, 10),
         {{kMw100, {Eth("00", "00", "02 64 00 00 0A 00 " + kTenWords, "7D FE")}}}, PROTOCOL_DRIVER_ERROR, {},
         "SX Load Protocol Header Return Error."},
        {"the header compare ends at a pair of zero bytes", Read("MW", 100, 10),
         {{kMw100, {Eth("00", "77", "02 64 00 00 0A 00 " + kTenWords)}}}, PROTOCOL_OK, kTenValues},
        {"another memory type", Read("MW", 100, 10), {{kMw100, {Eth("00", "00", "04 64 00 00 0A 00 " + kTenWords)}}},
         PROTOCOL_DRIVER_ERROR, {}, "Received Memory Type Code Mismatched. Read Code = 04, Need Code = 02"},
        {"another address", Read("MW", 100, 10), {{kMw100, {Eth("00", "00", "02 65 00 01 0A 00 " + kTenWords)}}},
         PROTOCOL_DRIVER_ERROR, {}, "Received Data Start Address Mismatched. Read Address = 65637, Need Address = 100"},
        {"another size", Read("MW", 100, 10), {{kMw100, {Eth("00", "00", "02 64 00 00 09 00 " + kTenWords)}}},
         PROTOCOL_DRIVER_ERROR, {}, "Received Data Size Mismatched. Read size = 9, Need size = 10"},
        {"a memory reply without its type, address and size", Read("MW", 100, 10), {{kMw100, {Eth("00", "00", "02")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Data Size Error. Recv Size = 21, Need Size = 26"},
        {"silence", Read("MW", 100, 10), {{kMw100}}, PROTOCOL_TIMEOUT, {}},
        {"a length past the receive area", Read("MW", 100, 10),
         {{kMw100, {Eth("00", "00", "02").substr(0, 3 * 18) + "FF FF " + Repeat(0, 2980)}}}, PROTOCOL_SIZE_TOO_BIG,
         {}},
        {"a read whose reply cannot fit is refused unsent", Read("MD", 0, 744), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Read words = 1488, Limit = 1487"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

std::string WriteRequest(const std::string& tail) { return Eth("FF", "01", tail); }
std::string WriteReply(const std::string& tail) { return Eth("00", "01", tail); }

TEST(MicrexSx, WritesByTable) {
    const Case cases[] = {
        {"MW word", WriteWord(1, 0x0100, 0x1234, "MW"), {{WriteRequest("02 64 00 00 01 00 34 12"),
         {WriteReply("02 64 00 00 01 00")}}}, PROTOCOL_OK, {}},
        {"MD double word", WriteWord(1, 0x0100, 0x12345678, "MD3"), {{WriteRequest("04 64 00 00 02 00 78 56 34 12"),
         {WriteReply("04 64 00 00 02 00")}}}, PROTOCOL_OK, {}},
        {"NaN to MW is refused unsent", WriteWord(1, 0x0100, std::nan(""), "MW"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"infinity to MD is refused unsent", WriteWord(1, 0x0100, HUGE_VAL, "MD3"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
        {"IW word value cut to 16 bits", WriteWord(1, 0x0002, 0x12345 + 0.9, "IW"),
         {{WriteRequest("00 02 00 00 01 00 45 23"), {WriteReply("00 02 00 00 01 00")}}}, PROTOCOL_OK, {}},
        {"serial word write", WriteWord(1, 0x0100, 1, "MW"), {{Serial(WriteRequest("02 64 00 00 01 00 01 00")),
         {Serial(WriteReply("02 64 00 00 01 00"))}}}, PROTOCOL_OK, {}, "", "1"},
        {"stop, in lower case", WriteWord(1, 0x1234, 9, "stop"), {{Eth("FF", "04", "", "7D FD", "02"),
         {Eth("00", "04", "", "7D FD", "02")}}}, PROTOCOL_OK, {}},
        {"1RESET", WriteWord(1, 0, 0, "1RESET"), {{Eth("FF", "04", "", "7D FD", "07"),
         {Eth("00", "04", "", "7D FD", "07")}}}, PROTOCOL_OK, {}},
        {"a word write of MX is refused", WriteWord(1, 0x0100, 1, "MX"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Word Write Command Error. Command = MWxx, MDxx, MXxx.1, MDxx.1"},
        {"a word address with a letter is refused unsent", WriteWord(1, 0x010A, 1, "MW"), {}, PROTOCOL_BAD_ADDRESS,
         {}},
        {"address 10005h is word 10005", WriteWord(1, 0x10005, 1, "MW"),
         {{WriteRequest("02 15 27 00 01 00 01 00"), {WriteReply("02 15 27 00 01 00")}}}, PROTOCOL_OK, {}},
        {"address 20000000h is past the 24-bit start address", WriteWord(1, 0x20000000, 1, "MW"), {},
         PROTOCOL_BAD_ADDRESS, {}, "Request Too Long. Write Address = 20000000, Limit = 16777215"},
        {"a refused write", WriteWord(1, 0x0100, 1, "MW"), {{WriteRequest("02 64 00 00 01 00 01 00"),
         {Eth("45", "01", "")}}}, PROTOCOL_DRIVER_ERROR, {}, "Operation Status Code Error( Code = 0X45 ). Memory size over."},
        {"silence", WriteWord(1, 0x0100, 1, "MW"), {{WriteRequest("02 64 00 00 01 00 01 00")}}, PROTOCOL_TIMEOUT, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(MicrexSx, BitWritesByTable) {
    const Case cases[] = {
        {"MW bit 5 of word 100", WriteBit(1, 0x1005, 1, "MW"),
         {{ReadRequest("02 64 00 00 01 00"), {Eth("00", "00", "02 64 00 00 01 00 01 80")}},
          {WriteRequest("02 64 00 00 01 00 21 80"), {WriteReply("02 64 00 00 01 00")}}},
         PROTOCOL_OK, {}},
        {"MX clears a bit", WriteBit(1, 0x1000, 0, "MX"),
         {{ReadRequest("02 64 00 00 01 00"), {Eth("00", "00", "02 64 00 00 01 00 FF FF")}},
          {WriteRequest("02 64 00 00 01 00 FE FF"), {WriteReply("02 64 00 00 01 00")}}},
         PROTOCOL_OK, {}},
        {"MD with an odd Extra2 sets bit 21", WriteBit(1, 0x1005, 1, "MD", 1),
         {{ReadRequest("02 64 00 00 02 00"), {Eth("00", "00", "02 64 00 00 02 00 00 00 00 80")}},
          {WriteRequest("02 64 00 00 02 00 00 00 20 80"), {WriteReply("02 64 00 00 02 00")}}},
         PROTOCOL_OK, {}},
        {"STOP ignores address and value", WriteBit(1, 0x1005, 1, "STOP"), {{Eth("FF", "04", "", "7D FD", "02"),
         {Eth("00", "04", "", "7D FD", "02")}}}, PROTOCOL_OK, {}},
        {"a refused pre-read ends the write", WriteBit(1, 0x1005, 1, "MW"),
         {{ReadRequest("02 64 00 00 01 00"), {Eth("41", "00", "")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Operation Status Code Error( Code = 0X41 ). Inexistent data."},
        {"a pre-read without its word", WriteBit(1, 0x1005, 1, "MW"),
         {{ReadRequest("02 64 00 00 01 00"), {Eth("00", "00", "02 64 00 00 01 00")}}}, PROTOCOL_REPLY_REJECTED, {}},
        {"a pre-read limited to 1024 bytes", WriteBit(1, 0x1005, 1, "MW"),
         {{ReadRequest("02 64 00 00 01 00"), {Eth("00", "00", "02").substr(0, 3 * 18) + "FF 0F " + Repeat(0, 1004)}}},
         PROTOCOL_SIZE_TOO_BIG, {}},
        {"an unknown keyword", WriteBit(1, 0x1005, 1, "ZZ"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Bit Write Command Error. Command = MXxx, MWxx, MDxx, MXxx.1, MWxx.1, MDxx.1"},
        {"a word with a letter is refused unsent", WriteBit(1, 0x0A05, 1, "MW"), {}, PROTOCOL_BAD_ADDRESS, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(MicrexSx, Title) {
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "FUJI MICREX-SX Loader ENET..");
    EXPECT_EQ(driver.MinorVersion(), 7);
}

}  // namespace
