// ControlCity with ICU (pdrv032) through the real plug-in: list reads with the controller's
// acknowledgement, data packet and the driver's acknowledgement, the packet checks, and value,
// override and release writes. Object lists come from the port's list files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "drivers/cards/common/tests/scan_folder.h"
#include "drivers/framework/testkit/kit.h"
#include "drivers/sensors/common/tests/row_look.h"
#include "drivers/framework/testkit/stray_frames.h"

namespace {

using namespace vl::testkit;
using cards::test::ScanFolder;
using cards::test::WriteScanFile;

const char* kPlugin = "pdrv032";

// RunCase's port is port 0: list 1 names 1.0.1.1, 1.0.1.2, 1.0.1.1 again (an empty field) and
// 2.1.3.4.
class Lists : public ScanFolder {
public:
    void SetUp() override {
        ScanFolder::SetUp();
        WriteScanFile("OBJID000_001.ini", "1.0.1.1,1.0.1.2\r\n,2.1.3.4\r\n");
    }
};
const auto* const kLists = ::testing::AddGlobalTestEnvironment(new Lists);

std::string U32(uint32_t v) {
    char t[16];
    std::snprintf(t, sizeof t, "%02X %02X %02X %02X", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24);
    return t;
}
std::string B(unsigned v) {
    char t[4];
    std::snprintf(t, sizeof t, "%02X", v & 0xFF);
    return t;
}

struct Sent {
    uint32_t source, destination;  // the two codes
    unsigned selector, device, unit;
    unsigned kind, a, b, c, e;
};
constexpr Sent kReadRequest{0xFF, 0x33, 0, 0, 0, 1, 0x01, 0x00, 0xFF, 0};
constexpr Sent kReadAck{0x33, 0xFF, 0, 0, 0, 1, 0x03, 0x00, 0x01, 0};

// A packet of the driver (source id 51 unless told) to a station.
std::string Packet(const Sent& s, unsigned station, unsigned sequence, unsigned tns, const std::string& payload,
                   unsigned sourceId = 51) {
    const std::string destination = "03 " + B(station) + " " + B(s.selector) + " " + B(s.device) + " " + B(s.unit) +
                                    " 00 00 00 " + U32(s.destination);
    auto source = [&](bool first) {
        return "01 " + B(sourceId) + " 00 00 00 00 00 " + B(first ? sequence : 0) + " " + U32(s.source) + " " +
               B(first ? tns : 0) + " 00 00 00";
    };
    const std::string command = "21 00 01 " + B(s.kind) + " 00 00 " + B(s.a) + " " + B(s.b) + " " + B(s.c) + " 00 " +
                                B(s.e) + " 00";
    const size_t length = Hex(payload).size();
    return source(true) + " " + destination + " " + source(false) + " " + destination + " " + command + " " +
           U32(static_cast<uint32_t>(length)) + (length ? " " + payload : "");
}

// A packet of the controller: 03h, its transaction number at 12, byte 64, byte 66, the payload.
std::string Answer(unsigned tns, unsigned byte64, const std::string& payload, unsigned byte66 = 0) {
    const size_t length = Hex(payload).size();
    return "03 " + Repeat(0, 11) + " " + B(tns) + " " + Repeat(0, 51) + " " + B(byte64) + " 00 " + B(byte66) + " 00 " +
           U32(static_cast<uint32_t>(length)) + (length ? " " + payload : "");
}
std::string Ack(unsigned tns = 1) { return Answer(tns, 1, ""); }

// An element: object ID with station, second status word, first status word, value.
std::string Element(uint32_t id, uint16_t second, uint16_t first, const std::string& value) {
    return U32(id) + " " + B(second) + " " + B(second >> 8) + " " + B(first) + " " + B(first >> 8) + " " + value;
}

constexpr uint32_t kStation2 = 2u << 26;
constexpr uint32_t k1011 = 0x200401, k1012 = 0x200402, k2134 = 0x420C04;
const std::string kOnePointFive = "00 00 C0 3F";

Method Read(const char* type, int list) { return Method().Station(2).Type(type).Start(list).Buffer(10); }

std::vector<StoreExpect> operator+(std::vector<StoreExpect> a, const std::vector<StoreExpect>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ControlCity, Reads) {
    const std::string listRequest =
        Packet(kReadRequest, 2, 1, 1, "00 00 00 00 " + U32(k1011 + kStation2) + " " + U32(k1012 + kStation2) + " " +
                                          U32(k1011 + kStation2) + " " + U32(k2134 + kStation2));
    const std::string data = Answer(1, 0, U32(7) + " " + Element(k1012 + kStation2, 5, 6, kOnePointFive) + " " +
                                              Element(0x12345678, 1, 1, kOnePointFive) + " " +
                                              Element(k2134 + kStation2, 8, 9, "00 00 20 41"),
                                     0x5A);
    const std::string readAck = Packet({0x33, 0xFF, 0, 0, 0, 1, 0x03, 0x00, 0x01, 0x5A}, 2, 2, 1, "");
    const Case cases[] = {
        {.name = "status: the first status word, the second and the value per listed object",
         .call = Read("STATUS", 1),
         .exchanges = {{listRequest, {Ack(), data}}, {readAck}},
         .stores = WordDwordFloat(10, 7) + WordDwordFloat(14, 6) + WordDwordFloat(15, 5) +
                   WordDwordFloat(16, 1.5) + WordDwordFloat(20, 9) + WordDwordFloat(21, 8) +
                   WordDwordFloat(22, 10),
         .results = {2, 2, 1},
         .noErrorText = true},
        {"value: one cell per object, any letter case", Read("value", 1), {{listRequest, {Ack(), data}}, {readAck}},
         PROTOCOL_OK, WordDwordFloat(10, 7) + WordDwordFloat(12, 1.5) + WordDwordFloat(14, 10)},
        {"an empty list asks for 1.0.1.1 of station 1 and stores the 32-bit value only", Read("VAL", 0),
         {{Packet(kReadRequest, 2, 1, 1, "00 00 00 00 01 04 20 04"),
           {Ack(), Answer(1, 0, U32(70000) + " " + Element(0x04200401, 0, 0, kOnePointFive))}},
          {Packet(kReadAck, 2, 2, 1, "")}},
         PROTOCOL_OK, WordDwordFloat(10, 70000)},
        {"bytes before 03h and a packet of another transaction are passed over", Read("VAL", 1),
         {{listRequest, {"11 22 " + Ack(9) + " " + Ack(), "44 " + Answer(2, 0, U32(1) + " " + Repeat(0, 12)), data}},
          {readAck}},
         PROTOCOL_OK, WordDwordFloat(10, 7) + WordDwordFloat(12, 1.5) + WordDwordFloat(14, 10)},
        {"another transaction's packet at 2.5 s restarts the wait: the acknowledgement at 4.5 s", Read("value", 1),
         {{listRequest, {After(2500, Ack(9)), After(4500, Ack()), After(4600, data)}}, {readAck}}, PROTOCOL_OK,
         WordDwordFloat(10, 7) + WordDwordFloat(12, 1.5) + WordDwordFloat(14, 10)},
        {.name = "another transaction's packets every 1.5 s: time-out after four time-outs",
         .call = Read("VAL", 1),
         .exchanges = {{listRequest, FramesEvery(1500, 15000, Ack(9))}},
         .result = PROTOCOL_TIMEOUT,
         .unread = BytesOfFrames(Ack(9), 3)},
        {.name = "a data packet without an acknowledgement first",
         .call = Read("VAL", 1),
         .exchanges = {{listRequest, {data}}},
         .result = PROTOCOL_REPLY_REJECTED,
         .errorText = "Packet Receive Error. Does Not Received ACK Packet.",
         .unread = Hex(data).size() - 72},
        {"a data packet of four bytes", Read("VAL", 1), {{listRequest, {Ack(), Answer(1, 0, U32(1))}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Data Size Too Short. Need Size > 76, Received Size = 76."},
        {.name = "a packet past the receive area",
         .call = Read("VAL", 1),
         .exchanges = {{listRequest, {Ack(), Answer(1, 0, Repeat(0, 960))}}},
         .result = PROTOCOL_SIZE_TOO_BIG,
         .unread = 8},
        {"the source id from the option", Read("VAL", 0),
         {{Packet(kReadRequest, 2, 1, 1, "00 00 00 00 01 04 20 04", 63)}}, PROTOCOL_TIMEOUT, {}, "", "63"},
        {"a source id outside 51 to 63 is 51", Read("VAL", 0),
         {{Packet(kReadRequest, 2, 1, 1, "00 00 00 00 01 04 20 04")}}, PROTOCOL_TIMEOUT, {}, "", "70"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(ControlCity, Writes) {
    auto request = [](unsigned selector, unsigned command, const std::string& value) {
        return Packet({0x0C, 0x3B, selector, 1, 1, 2, 0x01, 0x01, 0xFF, 0}, 2, 1, 1,
                      U32(k1011 + kStation2) + " " + U32(command) + " " + value);
    };
    const std::string writeAck = Packet({0x00, 0x00, 3, 1, 1, 2, 0x03, 0x02, 0x01, 0}, 2, 2, 1, "");
    const std::string data = Answer(7, 0, U32(0) + " " + Repeat(0, 12));
    const Case cases[] = {
        {.name = "a value to 1.0.1.1 through selector 3, answered by a data packet of any transaction",
         .call = WriteWord(2, 0x3, 21.5, "1.0.1.1", 1),
         .exchanges = {{request(3, 1, "00 00 AC 41"), {Ack(), data}}, {writeAck}},
         .result = PROTOCOL_OK,
         .noErrorText = true},
        {"selector 10", WriteBit(2, 0x10, 1, "1.0.1.1", 4),
         {{request(10, 4, "00 00 80 3F"), {Ack(), data}},
          {Packet({0x00, 0x00, 10, 1, 1, 2, 0x03, 0x02, 0x01, 0}, 2, 2, 1, "")}},
         PROTOCOL_OK, {}},
        {"any other selector is 1; missing fields are 1.0.1.1's", WriteWord(2, 0x5, 0, "1", 3),
         {{request(1, 3, "00 00 00 00"), {Ack(), data}},
          {Packet({0x00, 0x00, 1, 1, 1, 2, 0x03, 0x02, 0x01, 0}, 2, 2, 1, "")}},
         PROTOCOL_OK, {}},
        {"the whole address is the selector: 10003h is not 3 but 1", WriteWord(2, 0x10003, 0, "1", 3),
         {{request(1, 3, "00 00 00 00"), {Ack(), data}},
          {Packet({0x00, 0x00, 1, 1, 1, 2, 0x03, 0x02, 0x01, 0}, 2, 2, 1, "")}},
         PROTOCOL_OK, {}},
        {"another transaction's packet at 2.5 s restarts the wait: the acknowledgement at 4.5 s",
         WriteWord(2, 0x3, 21.5, "1.0.1.1", 1),
         {{request(3, 1, "00 00 AC 41"), {After(2500, Ack(9)), After(4500, Ack()), After(4600, data)}}, {writeAck}},
         PROTOCOL_OK, {}},
        {.name = "another transaction's packets every 1.5 s: time-out after four time-outs",
         .call = WriteWord(2, 0x3, 21.5, "1.0.1.1", 1),
         .exchanges = {{request(3, 1, "00 00 AC 41"), FramesEvery(1500, 15000, Ack(9))}},
         .result = PROTOCOL_TIMEOUT,
         .unread = BytesOfFrames(Ack(9), 3)},
        {"a short data packet", WriteWord(2, 0x3, 1, "1.0.1.1", 1),
         {{request(3, 1, "00 00 80 3F"), {Ack(), Answer(1, 0, "")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Data Size Too Short. Need Size > 76, Received Size = 72."},
        {"no acknowledgement", WriteWord(2, 0x3, 1, "1.0.1.1", 1), {{request(3, 1, "00 00 80 3F")}}, PROTOCOL_TIMEOUT,
         {}},
        {"no object", WriteWord(2, 3, 1, "", 1), {}, PROTOCOL_DRIVER_ERROR, {},
         "Please Input Object ID(device.module.type.channel) to Extra1. ex) 1.0.1.1"},
        {"command type 5", WriteWord(2, 3, 1, "1.0.1.1", 5), {}, PROTOCOL_DRIVER_ERROR, {},
         "Please Input Proper Command Type to Extra2. \n1 = Value Only,  2 = Override Only,  3 = Override + Value,  "
         "4 = Release."},
        {"command type 257 is refused whole, not taken as 1", WriteWord(2, 3, 1, "1.0.1.1", 257), {},
         PROTOCOL_DRIVER_ERROR, {},
         "Please Input Proper Command Type to Extra2. \n1 = Value Only,  2 = Override Only,  3 = Override + Value,  "
         "4 = Release."},
        {"an address with a digit A-F", WriteWord(2, 0xA, 1, "1.0.1.1", 1), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 000A is not a decimal device number."},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(ControlCity, RowsShowTheListedObjects) {
    KitPort port(0);
    port.AddMethod(Method().Station(2, "2").Type("STATUS").Start(1).Buffer(10).Size(4));
    port.AddMethod(Method().Station(2, "2").Type("VAL").Start(1).Buffer(10).Size(4));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "ControlCity with ICU");
    RecordingDraw status;
    driver.DrawMethod(status, 0);
    ASSERT_EQ(status.Calls().size(), 5u + 12u);
    EXPECT_EQ(status.Calls()[5].text, "2.1.0.1.1 status");
    EXPECT_EQ(status.Calls()[7].text, "2.1.0.1.1 value");
    EXPECT_EQ(status.Calls()[16].text, "2.2.1.3.4 value");
    RecordingDraw values;
    driver.DrawMethod(values, 1);
    ASSERT_EQ(values.Calls().size(), 5u + 4u);
    EXPECT_EQ(values.Calls()[6].text, "2.1.0.1.2 value");
    sensors::test::ExpectHexWrittenStartCell(kPlugin, " 12h");
}

}  // namespace
