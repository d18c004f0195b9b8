// PCD S-Bus over Ethernet (pdrv176) through the real plug-in: the packets of reads and writes
// with their length, transaction number and CRC, the reply checks in their order, the stores of
// every memory letter and the refusals of what a packet cannot carry.
#include <gtest/gtest.h>

#include <cmath>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"
#include "drivers/plc-b/common/tests/sbus_test_crc.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

// Builds complete S-Bus packets with Packet and plays them against the plug-in, mostly as tables
// of cases run by RunCase. Request, Response and Acknowledge fix the attribute, and the
// transaction number is 1 unless a test says otherwise, the number a new driver sends first. A
// case without exchanges must be refused before anything is sent. Two tests keep one driver over
// several calls, because only then can the transaction number be seen to count. One of them also
// hands the sent packets to an outside decoder, as a check that does not rest on the packet
// builder used here.
const char* kPlugin = "pdrv176";

using sbus::testing::Crc;

// A packet: total length, 00h 00h, transaction number, attribute, body, CRC. lengthField < 0:
// the real length.
std::string Packet(uint16_t tns, uint8_t attribute, const std::string& body, int64_t lengthField = -1) {
    Bytes b = Hex(body);
    // The header takes 9 bytes and the CRC 2. A read telegram of 5 bytes therefore makes a packet
    // of 16, with the length field 00 00 00 10.
    const uint32_t length = lengthField < 0 ? static_cast<uint32_t>(b.size() + 11) : static_cast<uint32_t>(lengthField);
    Bytes out{static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 8),
              static_cast<uint8_t>(length), 0, 0, static_cast<uint8_t>(tns >> 8), static_cast<uint8_t>(tns), attribute};
    out.insert(out.end(), b.begin(), b.end());
    // Taken before its own two bytes are appended, so it covers everything from the length field
    // to the end of the body.
    const uint16_t crc = Crc(out);
    out.push_back(static_cast<uint8_t>(crc >> 8));
    out.push_back(static_cast<uint8_t>(crc));
    return ToHex(out);
}
// The number is fixed at 1, so this fits only the first packet of a driver. Later packets have to
// be built with Packet and their own number.
std::string Request(const std::string& telegram) { return Packet(1, 0x00, telegram); }
std::string Response(const std::string& data, uint16_t tns = 1) { return Packet(tns, 0x01, data); }
std::string Acknowledge(uint16_t code, uint16_t tns = 1) {
    // Two pairs of digits, a space and the terminating null take 6 of the 8 characters. The code
    // is two bytes, high byte first, which makes every acknowledge 9 + 2 + 2 = 13 bytes long.
    char body[8];
    std::snprintf(body, sizeof body, "%02X %02X", code >> 8, code & 0xFF);
    return Packet(tns, 0x02, body);
}

// Values are stored as 64-bit integers by default, so a register of FF FF FF FE shows up as -2 and
// its sign can be checked.
Method Read(const char* type, int start, int size = 1, int station = 2) {
    return Method().Station(station).Type(type).Start(start).Size(size).Data(DATA_TYPE_INT64);
}

// A letter picks the command byte, and an unknown text falls back to registers, command 06. The
// count byte is one less than the number of elements: 4 registers give 03, and 2 flag groups of 16
// bits give 32 - 1 = 1Fh. Bit addresses are group times 16, so group 3 starts at flag 48, 30h.
TEST(PcdSbusEthernet, Reads) {
    // The first request is written out by hand except for its CRC: 14 bytes at three characters
    // each make the 42 that substr skips. Its reply is cut after 30 characters, 10 bytes, so the
    // packet must be joined from two pieces by its length field. Registers arrive high byte first
    // but bit groups low byte first, so 01 80 is 8001h. In C0 00 00 41 the first three bytes are
    // the fraction 0.75 and 41h is an exponent of 1, giving 1.5.
    const Case cases[] = {
        {"four registers from 100 at station 2", Read("R", 100, 4),
         {{"00 00 00 10 00 00 00 01 00 02 06 03 00 64 " + Request("02 06 03 00 64").substr(42),
           {Response("00 00 00 01 FF FF FF FE 80 00 00 00 7F FF FF FF").substr(0, 30),
            Response("00 00 00 01 FF FF FF FE 80 00 00 00 7F FF FF FF").substr(30)}}},
         PROTOCOL_OK, Values(DATA_TYPE_INT64, 0, {1, -2, -2147483648.0, 2147483647})},
        {"two flag groups from 3", Read("F", 3, 2).Data(DATA_TYPE_WORD),
         {{Request("02 02 1F 00 30"), {Response("01 80 34 12")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {0x8001, 0x1234})},
        {"inputs", Read("I", 0), {{Request("02 03 0F 00 00"), {Response("FF 00")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_INT64, 0, {0xFF})},
        {"outputs", Read("O", 1), {{Request("02 05 0F 00 10"), {Response("00 01")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_INT64, 0, {0x100})},
        {"timers", Read("T", 1), {{Request("02 07 00 00 01"), {Response("00 00 01 00")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_INT64, 0, {256})},
        {"counters", Read("C", 1), {{Request("02 00 00 00 01"), {Response("00 00 00 03")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_INT64, 0, {3})},
        {"rf: floating point", Read("rf", 16).Data(DATA_TYPE_FLOAT), {{Request("02 06 00 00 10"), {Response("C0 00 00 41")}}},
         PROTOCOL_OK, Values(DATA_TYPE_FLOAT, 0, {1.5})},
        {"another text reads registers", Read("x", 1), {{Request("02 06 00 00 01"), {Response("00 00 00 04")}}},
         PROTOCOL_OK, Values(DATA_TYPE_INT64, 0, {4})},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(PcdSbusEthernet, ReplyChecks) {
    const std::string r = Request("02 06 00 00 00");
    std::string badCrc = Response("00 00 00 01");
    const Bytes good = Hex(badCrc);
    // Only the last CRC byte is changed, to 00 or, if it already was 00, to 01, so the packet is
    // sure to differ whatever the right CRC is.
    badCrc = ToHex(Bytes(good.begin(), good.end() - 1)) + " " + (good.back() == 0 ? "01" : "00");
    char crcText[96];
    // The needed CRC comes first and the received one second; the high bytes are equal because
    // only the low byte was altered.
    std::snprintf(crcText, sizeof crcText, "Received Crc Code Error. Need Crc = %02X%02Xh, Received Crc = %02X%02Xh",
                  good[good.size() - 2], good.back(), good[good.size() - 2], good.back() == 0 ? 1 : 0);
    // Each faulty reply is right in whatever is checked earlier, so that the intended check is the
    // one that answers. Acknowledge 0 is no NAK, so it passes the code check and fails on its
    // attribute. The acknowledge of 10 bytes lacks half its code, which needs 11, and goes to the
    // attribute check too. Two registers need 9 + 8 + 2 = 19 bytes, one gives 15. The length 0800h
    // is 2048, more than the receive area holds. The half packet announces 15 bytes and brings 9.
    const Case cases[] = {
        {"a read answered by NAK 1", Read("R", 0), {{r, {Acknowledge(1)}}}, PROTOCOL_DRIVER_ERROR, {},
         "NAK Code Received. Recv Code = 01h"},
        {"a read answered by acknowledge 0: wrong attribute", Read("R", 0), {{r, {Acknowledge(0)}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received PCD Attribute Char Error. Need Char = 01h, Received Char = 02h"},
        {"an acknowledge too short for its code", Read("R", 0), {{r, {"00 00 00 0A 00 00 00 01 02 00"}}}, PROTOCOL_REPLY_REJECTED,
         {}, "Received PCD Attribute Char Error. Need Char = 01h, Received Char = 02h"},
        {"CRC", Read("R", 0), {{r, {badCrc}}}, PROTOCOL_REPLY_REJECTED, {}, crcText},
        {"size", Read("R", 0, 2), {{Request("02 06 01 00 00"), {Response("00 00 00 01")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Packet Size Mismatched. Need Size = 19, Received Size = 15"},
        {"an older transaction", Read("R", 0), {{r, {Response("00 00 00 01", 0)}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Tns Code Error. Need Tns = 0001h, Received Tns = 0000h"},
        {"a length field of 8", Read("R", 0), {{r, {"00 00 00 08 00 00 00 01"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Packet Size is Too Short. Need Size >= 10, Received Size = 8"},
        {"a length field of 0 ends at the header", Read("R", 0), {{r, {"00 00 00 00"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Packet Size is Too Short. Need Size >= 10, Received Size = 4"},
        {"a length past the receive area", Read("R", 0), {{r, {"00 00 08 00 " + Repeat(0, 1020)}}},
         PROTOCOL_SIZE_TOO_BIG},
        {"silence", Read("R", 0), {{r}}, PROTOCOL_TIMEOUT},
        {"half a packet", Read("R", 0), {{r, {"00 00 00 0F 00 00 00 01 01"}}}, PROTOCOL_TIMEOUT},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(PcdSbusEthernet, ReadsRefusedUnsent) {
    // 253 registers answer with 253 x 4 + 11 = 1023 bytes, while 254 would need 1027. The count
    // byte holds elements minus one: 16 groups give 255, 17 would give 271, and 0 would give -1.
    // Group 4096 would start at bit 65536, just past a two-byte address, and station 256 does not
    // fit one byte.
    const Case cases[] = {
        {"254 registers do not fit the receive area", Read("R", 0, 254), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Read Size = 254, Limit = 253"},
        {"17 bit groups do not fit the count byte", Read("O", 0, 17), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Read Size = 17, Limit = 16"},
        {"a read size of 0 has no count byte", Read("F", 0, 0), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Read Size Range Error. Read Size = 0, Need 1 ~ 16"},
        {"station 256", Read("R", 0, 1, 256), {}, PROTOCOL_BAD_STATION},
        {"bit group 4096", Read("F", 4096), {}, PROTOCOL_SIZE_TOO_BIG},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// A write address is given in hexadecimal but its digits are read as decimal: 0x10 is register 10,
// 0x123 is flag 123 (7Bh), and 0x10005 is 10005 (2715h). A digit A to F is therefore refused, and
// 0x70000 means 70000, beyond 65535.
TEST(PcdSbusEthernet, Writes) {
    const std::string memoryText = "PCD SBUS Memory Type Error. Memory Type = BIT : O,F  DWORD = R,T,C.";
    // The byte after the command is one less than the number of bytes that follow it: two of
    // address and four of data give 05, and the bit writes with two of address and two more give
    // 03. The value 70000 is sent as 00 01 11 70. In the NAK case the packet itself is in order,
    // so the refusal comes from the code inside the acknowledge.
    const Case cases[] = {
        {"RF 1.5 at 0010h is register 10", WriteWord(2, 0x10, 1.5, "RF"),
         {{Request("02 0E 05 00 0A C0 00 00 41"), {Acknowledge(0)}}}, PROTOCOL_OK},
        {"flag bit", WriteBit(2, 0x123, 1, "F"), {{Request("02 0B 03 00 7B 00 01"), {Acknowledge(0)}}}, PROTOCOL_OK},
        {"output bit", WriteBit(2, 0x1, 0, "O"), {{Request("02 0D 03 00 01 00 00"), {Acknowledge(0)}}}, PROTOCOL_OK},
        {"register 70000", WriteWord(2, 0x1, 70000, "R"), {{Request("02 0E 05 00 01 00 01 11 70"), {Acknowledge(0)}}},
         PROTOCOL_OK},
        {.name = "timer",
         .call = WriteWord(2, 0x1, 5, "T"),
         .exchanges = {{Request("02 0F 05 00 01 00 00 00 05"), {Acknowledge(0)}}},
         .result = PROTOCOL_OK,
         .lineEnds = "SR"},
        {"timer at address 10005h is 10005", WriteWord(2, 0x10005, 5, "T"),
         {{Request("02 0F 05 27 15 00 00 00 05"), {Acknowledge(0)}}}, PROTOCOL_OK},
        {"address 70000h past the two address bytes", WriteWord(2, 0x70000, 5, "T"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Write Address = 70000, Limit = 65535"},
        {"a counter of minus infinity is refused unsent", WriteWord(2, 0x1, -HUGE_VAL, "C"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = -inf is not a finite number."},
        {"counter", WriteWord(2, 0x1, -1, "C"), {{Request("02 0A 05 00 01 FF FF FF FF"), {Acknowledge(0)}}},
         PROTOCOL_OK},
        {"NAK 2", WriteWord(2, 0x1, 5, "T"), {{Request("02 0F 05 00 01 00 00 00 05"), {Acknowledge(2)}}},
         PROTOCOL_DRIVER_ERROR, {}, "NAK because of password. Recv Code = 02h"},
        {"a response where the acknowledge belongs", WriteWord(2, 0x1, 5, "T"),
         {{Request("02 0F 05 00 01 00 00 00 05"), {Response("00 00")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received PCD Attribute Char Error. Need Char = 02h, Received Char = 01h"},
        {"an older transaction", WriteWord(2, 0x1, 5, "T"),
         {{Request("02 0F 05 00 01 00 00 00 05"), {Acknowledge(0, 0)}}}, PROTOCOL_REPLY_REJECTED},
        {"silence", WriteWord(2, 0x1, 5, "T"), {{Request("02 0F 05 00 01 00 00 00 05")}}, PROTOCOL_TIMEOUT},
        {"inputs refused", WriteBit(2, 0x1, 1, "I"), {}, PROTOCOL_DRIVER_ERROR, {}, memoryText},
        {"address with a digit A-F", WriteBit(2, 0xA, 1, "O"), {}, PROTOCOL_BAD_ADDRESS},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The transaction number counts up over reads and writes alike.
TEST(PcdSbusEthernet, TransactionNumbersCountOverReadsAndWrites) {
    // One driver serves all three calls, since the count lives in its port state and would start
    // again at 1 with a new one.
    plat::ScopedFakeClock clock;
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    port.AddMethod(Read("C", 0));
    // The replies carry 1, 2 and 3 like their requests; a reply with any other number would be
    // rejected.
    port.Device().Expect(Hex(Packet(1, 0, "02 00 00 00 00")), {Hex(Response("00 00 00 01", 1))});
    port.Device().Expect(Hex(Packet(2, 0, "02 0A 05 00 00 00 00 00 07")), {Hex(Acknowledge(0, 2))});
    port.Device().Expect(Hex(Packet(3, 0, "02 00 00 00 00")), {Hex(Response("00 00 00 02", 3))});
    EXPECT_EQ(driver.Read(0).back(), PROTOCOL_OK);
    EXPECT_EQ(driver.WriteWord(2, 0, 7, "C"), PROTOCOL_OK);
    EXPECT_EQ(driver.Read(0).back(), PROTOCOL_OK);
    EXPECT_TRUE(port.Device().Done());
    // The first read stored 1, so a 2 here shows that the second read's reply was stored as well.
    EXPECT_EQ(port.Int64(0), 2);
}

// The packets the driver sends, as a decoder no one here wrote reads them: tshark's S-Bus
// dissector over UDP port 5050 (skipped where tshark is not installed).
std::string RunCommand(const std::string& command) {
    // Only the standard output is given back. The exit status is dropped and a command that cannot
    // be started yields an empty text, so a failing tool shows up as a mismatch in the decoded
    // text.
    std::string out;
    if (std::FILE* p = popen(command.c_str(), "r")) {
        // Longer lines simply arrive in several pieces, which are appended in order.
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
        pclose(p);
    }
    return out;
}

TEST(PcdSbusEthernet, PacketsAsTsharkDecodesThem) {
    // Both tools are needed, one to make the capture and one to decode it; if either is absent the
    // shell answers nonzero and the test is skipped.
    if (std::system("command -v tshark >/dev/null 2>&1 && command -v text2pcap >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "tshark and text2pcap are not installed";
    }
    plat::ScopedFakeClock clock;
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    port.Device().AcceptAnyRequest(true);  // the requests are checked by the decoder below
    port.AddMethod(Read("R", 100, 4));
    port.AddMethod(Read("F", 3, 2));
    // The 00 is only a placeholder, as requests are not compared here. The replies still have to
    // carry 1 to 5 in the order of the calls below and the right data size, 16 bytes for four
    // registers and 4 for two flag groups, or the driver would reject them.
    port.Device().Expect(Hex("00"), {Hex(Response("00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 04", 1))});
    port.Device().Expect(Hex("00"), {Hex(Response("00 00 00 00", 2))});
    port.Device().Expect(Hex("00"), {Hex(Acknowledge(0, 3))});
    port.Device().Expect(Hex("00"), {Hex(Acknowledge(0, 4))});
    port.Device().Expect(Hex("00"), {Hex(Acknowledge(0, 5))});
    EXPECT_EQ(driver.Read(0).back(), PROTOCOL_OK);
    EXPECT_EQ(driver.Read(1).back(), PROTOCOL_OK);
    EXPECT_EQ(driver.WriteBit(2, 0x123, 1, "O"), PROTOCOL_OK);
    EXPECT_EQ(driver.WriteWord(2, 0x1, 70000, "T"), PROTOCOL_OK);
    EXPECT_EQ(driver.WriteWord(2, 0x10, 1.5, "RF"), PROTOCOL_OK);

    // A writable array, because mkdtemp replaces the X characters in place.
    char folder[] = "/tmp/vl-sbus-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // Built after mkdtemp, so both paths hold the final folder name.
    const std::string dump = std::string(folder) + "/sent.txt", capture = std::string(folder) + "/sent.pcap";
    {
        // The inner block closes the stream at its end, so the whole dump is on disk before
        // text2pcap opens it.
        std::ofstream text(dump);
        // Offset 0000 at the start of a line tells text2pcap that a new packet begins, so each
        // sent packet becomes one of its own.
        for (const Bytes& packet : port.Device().Writes()) text << "0000 " << ToHex(packet) << "\n";
    }
    // The -u option wraps every packet in a made-up UDP header; destination port 5050 is what
    // leads tshark to its S-Bus dissector.
    RunCommand("text2pcap -q -u 40000,5050 " + dump + " " + capture + " 2>/dev/null");
    const std::string decoded = RunCommand(
        "tshark -r " + capture +
        " -T fields -E separator=, -e sbus.len -e sbus.seq -e sbus.destination -e sbus.cmd -e sbus.rcount"
        " -e sbus.addr_RTC -e sbus.addr_IOF -e sbus.wcount -e sbus.data_rtc -e sbus.data_iof -e sbus.crc.status"
        " 2>/dev/null");
    // Removed before the comparison; the decoded text is already in memory, so a mismatch leaves
    // no files behind.
    std::filesystem::remove_all(folder);
    // One line per packet, with the columns in the order of the -e options and nothing between the
    // commas where a field does not occur. The second column counts 1 to 5 over reads and writes,
    // and the final 1 means that the decoder found the CRC good. C0 00 00 41 read as one unsigned
    // number is 3221225537.
    EXPECT_EQ(decoded,
              "16,1,2,0x06,4,100,,,,,1\n"      // four registers from 100
              "16,2,2,0x02,32,,48,,,,1\n"      // two groups of 16 flags from flag 48
              "18,3,2,0x0d,,,123,3,,1,1\n"     // output 123 set
              "20,4,2,0x0f,,1,,5,70000,,1\n"   // timer 1 to 70000
              "20,5,2,0x0e,,10,,5,3221225537,,1\n");  // register 10: C0 00 00 41
}

TEST(PcdSbusEthernet, TitleAndColumns) {
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    EXPECT_EQ(driver.Title(), "PCD S-BUS Ethernet");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw draw;
    driver.DrawTitle(draw);
    std::vector<std::string> texts;
    // Comparing whole lists also fails on a missing or an extra caption, not only on a wrong one.
    for (const auto& call : draw.Calls()) texts.push_back(call.text);
    const std::vector<std::string> expected = {"Station,", "Command,", "start address,", "buf address,",
                                               "read size(PCD S-BUS Ethernet)"};
    EXPECT_EQ(texts, expected);
}

}  // namespace
