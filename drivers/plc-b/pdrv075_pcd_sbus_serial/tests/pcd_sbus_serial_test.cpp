// PCD S-Bus serial driver (pdrv075) through the real plug-in: reads of bits, registers and
// floating-point registers in data, parity and break mode, the escapes of data mode on the way
// out and back, the reply checks in their order, the acknowledge codes; bit, register and
// floating-point writes, their refusals, and the line steps of parity and break mode.
#include <gtest/gtest.h>

#include <cmath>

#include <cstdio>
#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"
#include "drivers/plc-b/common/tests/sbus_test_crc.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

// Checks the driver against telegrams built here on their own: PutEscaped and Data make the
// data-mode form, Plain the form of parity and break mode, and the expected bytes are scripted
// through the kit. Most tests hand tables of cases to RunCase. The line-step tests instead put
// their own host callbacks between driver and kit, which note parity changes, breaks and writes
// with the time of each, since the bytes alone do not show the pauses. That record is global and
// belongs to one LineSteps run at a time.
const char* kPlugin = "pdrv075";

using sbus::testing::Crc;

// B5h becomes C5h 00h and C5h becomes C5h 01h, so a bare B5h can only be a frame start. It must
// mirror StuffByte in the driver.
void PutEscaped(Bytes& out, uint8_t b) {
    if (b == 0xB5 || b == 0xC5) {
        out.push_back(0xC5);
        out.push_back(b == 0xB5 ? 0x00 : 0x01);
    } else {
        out.push_back(b);
    }
}

// A data-mode telegram: B5h, the attribute, the body escaped, the CRC of all that, escaped.
std::string Data(uint8_t attribute, const std::string& body) {
    // Start and attribute stay unescaped; the driver finds the frame by the one and tells an
    // acknowledge by the other.
    Bytes out{0xB5, attribute};
    for (uint8_t b : Hex(body)) PutEscaped(out, b);
    // Taken after the body is escaped and before the CRC bytes join, because the CRC covers the
    // bytes as they travel. Taking it over the plain body would differ as soon as the body holds
    // B5h or C5h.
    const uint16_t crc = Crc(out);
    PutEscaped(out, static_cast<uint8_t>(crc >> 8));
    PutEscaped(out, static_cast<uint8_t>(crc));
    return ToHex(out);
}
std::string Request(const std::string& body) { return Data(0x00, body); }
std::string Response(const std::string& body) { return Data(0x01, body); }
// The code travels high byte first. With code 2 the telegram is B5 02 00 02 and two CRC bytes, the
// six bytes DataModeByte waits for once it sees attribute 02h.
std::string Acknowledge(uint16_t code) {
    char body[8];
    std::snprintf(body, sizeof body, "%02X %02X", code >> 8, code & 0xFF);
    return Data(0x02, body);
}

// Parity and break mode: the bytes and their CRC, nothing escaped.
std::string Plain(const std::string& body) {
    // No start byte and no attribute either: in these modes the station comes first in a request,
    // and a reply starts with its data.
    Bytes out = Hex(body);
    const uint16_t crc = Crc(out);
    out.push_back(static_cast<uint8_t>(crc >> 8));
    out.push_back(static_cast<uint8_t>(crc));
    return ToHex(out);
}

// A register value whose data-mode response has a CRC byte equal to B5h or C5h (high or low).
std::string RegisterWithCrcByte(bool high, uint8_t want) {
    for (uint32_t v = 0;; ++v) {
        char body[16];
        std::snprintf(body, sizeof body, "%02X %02X 00 00", v >> 8 & 0xFF, v & 0xFF);
        Bytes b{0xB5, 0x01};
        // The trial must escape just as Data does, or the CRC found would not be the one the
        // finished response carries.
        for (uint8_t x : Hex(body)) PutEscaped(b, x);
        const uint16_t crc = Crc(b);
        if ((high ? crc >> 8 : crc & 0xFF) == want) return body;
    }
}

// A 64-bit buffer type lets the signed 32-bit register values be compared whole; cases about words
// or floating point replace it.
Method Read(const char* type, int start, int size = 1, int station = 1) {
    return Method().Station(station).Type(type).Start(start).Size(size).Data(DATA_TYPE_INT64);
}

// 31C3h is the known check value of CRC-16/XMODEM for these nine digits. It ties the helper's CRC
// to the standard, so the telegrams below do not merely agree with the driver.
TEST(PcdSbusSerial, CrcOfTheTest) { EXPECT_EQ(Crc(Hex("'123456789'")), 0x31C3); }

// The third request byte is the count less one: 01 for two registers, 0F for one group of sixteen
// bits, 1F for two. Bit groups are addressed by their first bit, so F 2 asks from 32, or 20h. Bits
// arrive low byte first, 78 56 being 5678h, while registers arrive high byte first.
TEST(PcdSbusSerial, DataModeReads) {
    // An escaped CRC byte moves the end of the reply, and CheckReply has a branch for each place.
    // With the high byte escaped it finds C5h third from the end, with the low byte escaped second
    // from the end. DataModeByte must also have raised the awaited length, or the reply would be
    // cut short.
    const std::string highB5 = RegisterWithCrcByte(true, 0xB5), lowC5 = RegisterWithCrcByte(false, 0xC5);
    // ToHex uses three characters a byte, so substr(24) drops the eight bytes already sent in the
    // first two pieces. The floating-point values are a 24-bit fraction and a byte with sign and
    // exponent: C0 00 00 41 is 0.75 x 2 = 1.5, and A0 00 00 C3 is -(0.625 x 8) = -5.
    const Case cases[] = {
        {.name = "two registers in pieces, one received line",
         .call = Read("R", 0, 2),
         .exchanges = {{Request("01 06 01 00 00"),
                        {"B5 01 00 00", "00 07 80 00", Response("00 00 00 07 80 00 00 01").substr(24)}}},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_INT64, 0, {7, -2147483647.0}),
         .lineEnds = "SR"},
        {"register 00B5h goes out escaped", Read("R", 0xB5),
         {{Request("01 06 00 00 B5"), {Response("00 00 01 00")}}}, PROTOCOL_OK, Values(DATA_TYPE_INT64, 0, {256})},
        {"flags: sixteen bits a group, the first byte low", Read("F", 2),
         {{Request("01 02 0F 00 20"), {Response("78 56")}}}, PROTOCOL_OK, Values(DATA_TYPE_INT64, 0, {0x5678})},
        {"inputs, outputs, timers, counters and other letters",
         Read("I", 1, 2).Data(DATA_TYPE_WORD).Buffer(5),
         {{Request("01 03 1F 00 10"), {Response("01 80 FF FF")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 5, {0x8001, 0xFFFF})},
        {"O", Read("O", 0), {{Request("01 05 0F 00 00"), {Response("01 00")}}}, PROTOCOL_OK, Values(DATA_TYPE_INT64, 0, {1})},
        {"T", Read("T", 3), {{Request("01 07 00 00 03"), {Response("00 00 00 09")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_INT64, 0, {9})},
        {"C", Read("C", 3), {{Request("01 00 00 00 03"), {Response("FF FF FF FE")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_INT64, 0, {-2})},
        {"lower-case r is no letter: registers", Read("r", 3), {{Request("01 06 00 00 03"), {Response("00 00 00 02")}}},
         PROTOCOL_OK, Values(DATA_TYPE_INT64, 0, {2})},
        {"rf in either case: floating point", Read("rf", 4).Data(DATA_TYPE_FLOAT),
         {{Request("01 06 00 00 04"), {Response("C0 00 00 41")}}}, PROTOCOL_OK, Values(DATA_TYPE_FLOAT, 0, {1.5})},
        {"negative floating point", Read("RF", 4).Data(DATA_TYPE_DOUBLE),
         {{Request("01 06 00 00 04"), {Response("A0 00 00 C3")}}}, PROTOCOL_OK, Values(DATA_TYPE_DOUBLE, 0, {-5})},
        {"station B5h and C5h escaped", Read("R", 0, 1, 0xC5),
         {{Request("C5 06 00 00 00"), {Response("00 00 00 05")}}}, PROTOCOL_OK, Values(DATA_TYPE_INT64, 0, {5})},
        {"data bytes B5h and C5h arrive escaped", Read("R", 0),
         {{Request("01 06 00 00 00"), {Response("B5 C5 00 01")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_INT64, 0, {static_cast<double>(static_cast<int32_t>(0xB5C50001))})},
        {"CRC high byte B5h escaped", Read("R", 0), {{Request("01 06 00 00 00"), {Response(highB5)}}}, PROTOCOL_OK,
         Values(DATA_TYPE_INT64, 0, {static_cast<double>(Hex(highB5)[0] << 24 | Hex(highB5)[1] << 16)})},
        {"CRC low byte C5h escaped", Read("R", 0), {{Request("01 06 00 00 00"), {Response(lowC5)}}}, PROTOCOL_OK,
         Values(DATA_TYPE_INT64, 0, {static_cast<double>(Hex(lowC5)[0] << 24 | Hex(lowC5)[1] << 16)})},
        {"noise before the frame start, a stray byte right before it", Read("R", 0),
         {{Request("01 06 00 00 00"), {"11 22", "33 " + Response("00 00 00 04")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_INT64, 0, {4})},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// One register needs a reply of eight bytes: start, attribute, four data bytes and the CRC. The
// CRC is checked before the attribute is looked at, so an acknowledge must carry a valid one too.
TEST(PcdSbusSerial, DataModeReplyChecks) {
    Bytes bad = Hex("B5 01 00 00 00 01");
    const uint16_t good = Crc(bad);
    bad.push_back(static_cast<uint8_t>(good >> 8));
    // Flipping the lowest bit keeps the length right, so only the CRC comparison can refuse this
    // reply.
    bad.push_back(static_cast<uint8_t>(good ^ 1));
    const std::string badCrc = ToHex(bad);
    char crcText[80];
    // The received value comes first and the computed one second, in the driver's own wording.
    std::snprintf(crcText, sizeof crcText, "Received CRC Data Error. Recv CRC = %04X, Need CRC = %04X", good ^ 1, good);
    // Acknowledge 0 gives PROTOCOL_OK but stores nothing, as no data came. In the endless-escape
    // case every C5h raises the awaited length by one, so after 1024 bytes the end is still as far
    // away as before and the read stops because the area is full.
    const Case cases[] = {
        {"acknowledge 0 answers a read without data", Read("R", 0), {{Request("01 06 00 00 00"), {Acknowledge(0)}}},
         PROTOCOL_OK},
        {"acknowledge 2: password", Read("R", 0), {{Request("01 06 00 00 00"), {Acknowledge(2)}}},
         PROTOCOL_DRIVER_ERROR, {}, "NAK because of password. Recv Code = 02h"},
        {"acknowledge 1", Read("R", 0), {{Request("01 06 00 00 00"), {Acknowledge(1)}}}, PROTOCOL_DRIVER_ERROR, {},
         "NAK Code Received. Recv Code = 01h"},
        {"acknowledge 3", Read("R", 0), {{Request("01 06 00 00 00"), {Acknowledge(3)}}}, PROTOCOL_DRIVER_ERROR, {},
         "NAK because the port is configured with the reduced protocol. Recv Code = 03h"},
        {"acknowledge 4", Read("R", 0), {{Request("01 06 00 00 00"), {Acknowledge(4)}}}, PROTOCOL_DRIVER_ERROR, {},
         "NAK because PGU is active (involve from full to reduced protocol). Recv Code = 04h"},
        {"acknowledge 9", Read("R", 0), {{Request("01 06 00 00 00"), {Acknowledge(9)}}}, PROTOCOL_DRIVER_ERROR, {},
         "new Error Code Received. Recv Code = 09h"},
        {"CRC differs", Read("R", 0), {{Request("01 06 00 00 00"), {badCrc}}}, PROTOCOL_DRIVER_ERROR, {},
         crcText},
        // C5h C5h 00h: two escapes counted, one taken out, so the telegram is a byte too long.
        {"a doubled escape leaves the size wrong", Read("R", 0),
         {{Request("01 06 00 00 00"), {[] {
               // Written by hand, since Data would escape both C5h bytes. Two escapes raise the
               // awaited length from 8 to 10, and these ten bytes arrive; UnstuffFrame turns the
               // pair C5 C5 into one byte, which leaves nine against the eight needed.
               Bytes b = Hex("B5 01 C5 C5 00 00 00 00");
               uint16_t crc = Crc(b);
               b.push_back(static_cast<uint8_t>(crc >> 8));
               b.push_back(static_cast<uint8_t>(crc));
               return ToHex(b);
           }()}}},
         PROTOCOL_DRIVER_ERROR, {}, "Received Read Data Size Mismatch( Real Data ). Recv Size = 9, Need Size = 8"},
        {"silence", Read("R", 0), {{Request("01 06 00 00 00")}}, PROTOCOL_TIMEOUT},
        {"half a reply", Read("R", 0), {{Request("01 06 00 00 00"), {"B5 01 00 00"}}}, PROTOCOL_TIMEOUT},
        {"escapes without end fill the receive area", Read("R", 0),
         {{Request("01 06 00 00 00"), {"B5 01 " + Repeat(0xC5, 1022)}}}, PROTOCOL_SIZE_TOO_BIG},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The limits follow from the telegram and the receive area. Sixteen groups are 256 bits, which as
// count less one just fits a byte as FFh. 255 registers are the driver's kMaxRegisters, as 255 x 4
// + 4 = 1024 bytes. Group 4095 starts at bit 65520, while 4096 would start at 65536, past a 16-bit
// address.
TEST(PcdSbusSerial, ReadsRefusedUnsent) {
    const Case cases[] = {
        {"station past one byte", Read("R", 0, 1, 256), {}, PROTOCOL_BAD_STATION, {},
         "Station Number Range Error. Station = 256, Need 0 ~ 255"},
        {"a read size of 0 has no count byte", Read("R", 0, 0), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Read Size Range Error. Read Size = 0, Need 1 ~ 255"},
        {"17 bit groups", Read("F", 0, 17), {}, PROTOCOL_SIZE_TOO_BIG, {}, "Request Too Long. Read Size = 17, Limit = 16"},
        {"256 registers", Read("R", 0, 256), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Read Size = 256, Limit = 255"},
        {"bit group 4096", Read("O", 4096), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Start Address = 4096, Limit = 4095"},
        {"register 65536", Read("R", 65536), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Start Address = 65536, Limit = 65535"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The scripted request is the whole telegram, even in parity mode, where the driver sends the
// station byte on its own and the rest later.
TEST(PcdSbusSerial, ParityAndBreakModeReads) {
    // B5h goes out bare here, as there is no frame start to confuse it with. For the data 00 00 00
    // 01 the CRC is 1021h; the two substr calls pick its digits from behind the four data bytes,
    // skipping the space between them. Option 3 lies outside 0 to 2 and falls back to the default
    // mode.
    const Case cases[] = {
        {"parity mode: register 00B5h as it is", Read("R", 0xB5),
         {{Plain("01 06 00 00 B5"), {Plain("00 00 00 0A")}}}, PROTOCOL_OK, Values(DATA_TYPE_INT64, 0, {10}), "", "1,50"},
        {"break mode: flags", Read("F", 2), {{Plain("01 02 0F 00 20"), {Plain("78 56")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_INT64, 0, {0x5678}), "", "2"},
        {"break mode: floating point", Read("RF", 0).Data(DATA_TYPE_FLOAT),
         {{Plain("01 06 00 00 00"), {Plain("C0 00 00 41")}}}, PROTOCOL_OK, Values(DATA_TYPE_FLOAT, 0, {1.5}), "", "2"},
        {"parity mode CRC", Read("R", 0), {{Plain("01 06 00 00 00"), {"00 00 00 01 00 00"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received CRC Data Error. Recv CRC = 0000, Need CRC = " +
             Plain("00 00 00 01").substr(12, 2) + Plain("00 00 00 01").substr(15, 2), "1"},
        {"option 3 is data mode", Read("R", 0), {{Request("01 06 00 00 00"), {Response("00 00 00 01")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_INT64, 0, {1}), "", "3"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// Write addresses are decimal digits in hexadecimal form: 123h is output 123, sent as 7Bh, and
// 197h is register 197, sent as C5h and therefore escaped. The third byte counts address and value
// bytes less one, 03 for a bit and 05 for a 32-bit value. Data mode is answered by an acknowledge
// telegram, the other modes by one byte, where only 06h means success.
TEST(PcdSbusSerial, Writes) {
    // 70000 is 00011170h and goes out in full, as registers have 32 bits. 9.9 loses its fraction
    // and becomes 9. The sign of a floating-point value is the top bit of the last byte, so 1.5
    // and -1.5 differ only in 41h and C1h.
    const Case cases[] = {
        {"flag 0010h at station 5 is flag 10", WriteBit(5, 0x10, 1, "F"),
         {{Request("05 0B 03 00 0A 00 01"), {Acknowledge(0)}}}, PROTOCOL_OK},
        {"output", WriteBit(1, 0x123, 0, "O"), {{Request("01 0D 03 00 7B 00 00"), {Acknowledge(0)}}}, PROTOCOL_OK},
        {"register 70000", WriteWord(1, 0x20, 70000, "R"), {{Request("01 0E 05 00 14 00 01 11 70"), {Acknowledge(0)}}},
         PROTOCOL_OK},
        {"timer, negative", WriteWord(1, 0x1, -2, "T"), {{Request("01 0F 05 00 01 FF FF FF FE"), {Acknowledge(0)}}},
         PROTOCOL_OK},
        {"counter, fraction cut", WriteWord(1, 0x1, 9.9, "C"), {{Request("01 0A 05 00 01 00 00 00 09"), {Acknowledge(0)}}},
         PROTOCOL_OK},
        {"NaN to a register is refused unsent", WriteWord(1, 0x20, std::nan(""), "R"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"RF 1.5", WriteWord(1, 0x10, 1.5, "RF"), {{Request("01 0E 05 00 0A C0 00 00 41"), {Acknowledge(0)}}},
         PROTOCOL_OK},
        {"rf -1.5", WriteWord(1, 0x10, -1.5, "rf"), {{Request("01 0E 05 00 0A C0 00 00 C1"), {Acknowledge(0)}}},
         PROTOCOL_OK},
        {"station B5h, address and value bytes escaped", WriteWord(0xB5, 0x197, 0xC5, "R"),
         {{Request("B5 0E 05 00 C5 00 00 00 C5"), {Acknowledge(0)}}}, PROTOCOL_OK},
        {"NAK", WriteBit(1, 0x10, 1, "O"), {{Request("01 0D 03 00 0A 00 01"), {Acknowledge(1)}}}, PROTOCOL_DRIVER_ERROR,
         {}, "NAK Code Received. Recv Code = 01h"},
        {"silence", WriteBit(1, 0x10, 1, "O"), {{Request("01 0D 03 00 0A 00 01")}}, PROTOCOL_TIMEOUT},
        {"parity mode: ACK", WriteWord(2, 0x10, 1, "R"), {{Plain("02 0E 05 00 0A 00 00 00 01"), {"06"}}}, PROTOCOL_OK, {},
         "", "1"},
        {"break mode: no ACK", WriteWord(2, 0x10, 1, "R"), {{Plain("02 0E 05 00 0A 00 00 00 01"), {"15"}}},
         PROTOCOL_CODE_BAD, {}, "", "2"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// Writes are stricter about the keyword than reads: a read takes an unknown letter as registers,
// whereas a write refuses it, so nothing lands in a register by mistake.
TEST(PcdSbusSerial, WritesRefusedUnsent) {
    const std::string memoryText = "PCD SBUS Memory Type Error. Memory Type = BIT : O,F  DWORD = R,T,C.";
    // 1Ah is no decimal number, so it is refused as an address, while 70000h is one and fails on
    // the 16-bit limit with another code.
    const Case cases[] = {
        {"inputs", WriteBit(1, 0x10, 1, "I"), {}, PROTOCOL_DRIVER_ERROR, {}, memoryText},
        {"no letter", WriteWord(1, 0x10, 1, ""), {}, PROTOCOL_DRIVER_ERROR, {}, memoryText},
        {"lower-case f", WriteBit(1, 0x10, 1, "f"), {}, PROTOCOL_DRIVER_ERROR, {}, memoryText},
        {"address with a digit A-F", WriteWord(1, 0x1A, 1, "R"), {}, PROTOCOL_BAD_ADDRESS},
        {"address past 16 bits", WriteWord(1, 0x70000, 1, "R"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Write Address = 70000, Limit = 65535"},
        {"station past one byte", WriteWord(300, 0x10, 1, "R"), {}, PROTOCOL_BAD_STATION},
        {"a float past the format's exponent", WriteWord(1, 0x10, 1e30, "RF"), {}, PROTOCOL_DRIVER_ERROR, {},
         "PCD Float Range Error. Value = 1e+30"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// ---- The line steps of parity and break mode ----------------------------------------------------

// The kit port whose scripted device carries the bytes, behind the port's device.
struct LineShim {
    // Not owned; it must be set before the first callback, as PortOf follows it unchecked.
    KitPort* port = nullptr;
};
// Global because the host callbacks are plain functions without a context of their own; LineSteps
// empties it before each run.
std::vector<std::string> g_line;

KitPort& PortOf(DEVICE_STRUCT* d) { return *static_cast<LineShim*>(d->state)->port; }
// The time is added to each step, so a pause shows up as the difference between two entries.
// Arguments the format does not use are ignored.
void Note(const char* format, int a = 0, int b = 0, int c = 0, int e = 0) {
    char text[80];
    std::snprintf(text, sizeof text, format, a, b, c, e);
    g_line.push_back(std::string(text) + " @" + std::to_string(plat::TickCount()));
}
// Not noted: the tests compare only what the driver does to send.
int32_t LineRead(DEVICE_STRUCT* d, char* buffer, int32_t n) {
    return PortOf(d).Device().Read(reinterpret_cast<uint8_t*>(buffer), n);
}
int32_t LineWrite(DEVICE_STRUCT* d, const char* data, int32_t n) {
    Note("write %d bytes", n);
    return PortOf(d).Device().Write(reinterpret_cast<const uint8_t*>(data), n);
}
// LeadTelegram clears the device before each telegram; this drops the input as asked but leaves no
// entry, so the expected lists do not start with a clear.
int32_t LineClear(DEVICE_STRUCT* d) {
    PortOf(d).Device().DiscardInput();
    return 1;
}
// Notes all four settings, so a change to speed, byte size or stop bits would show next to the
// parity.
int32_t LineState(DEVICE_STRUCT*, int32_t baud, int8_t parity, int8_t bits, int8_t stop) {
    Note("line %d %d %d %d", baud, parity, bits, stop);
    return 1;
}
int32_t BreakOn(DEVICE_STRUCT*) {
    Note("break on");
    return 1;
}
int32_t BreakOff(DEVICE_STRUCT*) {
    Note("break off");
    return 1;
}

// Runs one read or write of station 3 under the given option and answers the noted steps with
// times counted from the start. The clock is a fake one, so the driver's pauses appear as exact
// milliseconds.
std::vector<std::string> LineSteps(const char* option, bool write) {
    plat::ScopedFakeClock clock;
    KitPort port;
    LineShim shim;
    shim.port = &port;
    // Starts as the kit's own table, so that only the six line calls are replaced. It is declared
    // ahead of the driver, which is given its address and must not outlive it.
    HostCallbackTable table = KitHostCallbacks();
    table.PlcDeviceReadContinue = LineRead;
    table.PlcDeviceWriteContinue = LineWrite;
    table.PlcDeviceClear = LineClear;
    table.PlcDeviceSetCommState = LineState;
    table.PlcDeviceSetCommBreak = BreakOn;
    table.PlcDeviceClearCommBreak = BreakOff;
    g_line.clear();
    std::vector<std::string> steps;
    {
        DriverUnderTest driver(kPlugin, port, {.optionText = option, .callbacks = &table});
        void* kitState = port.Record().device.state;
        // The callbacks find the kit's port through this pointer, so it is swapped before the
        // first transaction, and the kit's own state is put back before the driver goes out of
        // scope.
        port.Record().device.state = &shim;
        const uint32_t start = plat::TickCount();
        // Marks where the transaction begins; a line step taken while the driver was being set up
        // would stand before it and break the comparison.
        g_line.push_back("start @" + std::to_string(start));
        if (write) {
            // Nine bytes with the CRC: in parity mode one station byte and then eight.
            port.Device().Expect(Hex(Plain("03 0B 03 00 01 00 01")), {Hex("06")});
            EXPECT_EQ(driver.WriteBit(3, 1, 1, "F"), PROTOCOL_OK);
        } else {
            port.Device().Expect(Hex(Plain("03 06 00 00 07")), {Hex(Plain("00 00 00 01"))});
            port.AddMethod(Read("R", 7, 1, 3));
            // A read takes more than one call, the first sending and later ones collecting, so the
            // last result is the one that counts.
            EXPECT_EQ(driver.Read(0, 10).back(), PROTOCOL_OK);
        }
        // The shim passes the bytes on to the scripted device, so this also proves that the
        // separate writes add up to the expected telegram.
        EXPECT_TRUE(port.Device().Done());
        port.Record().device.state = kitState;
        // Times relative to the start.
        for (std::string s : g_line) {
            const size_t at = s.find('@');
            // Everything up to and including the @ stays; the absolute tick after it is replaced
            // by its distance from the start.
            steps.push_back(s.substr(0, at + 1) + std::to_string(std::stoul(s.substr(at + 1)) - start));
        }
    }
    return steps;
}

// The parity alone changes: speed, byte size and stop bits stay the line's own (-1, VL_COMM_KEEP).
TEST(PcdSbusSerial, ParityModeSendsTheStationAloneUnderMarkParity) {
    const std::vector<std::string> expected = {"start @0", "line -1 3 -1 -1 @0", "write 1 bytes @0",
                                               "line -1 4 -1 -1 @50", "write 6 bytes @50"};
    EXPECT_EQ(LineSteps("1,50", false), expected);
    // A write leads in the same way; only the length of the rest differs, eight bytes instead of
    // six.
    EXPECT_EQ(LineSteps("1,50", true), (std::vector<std::string>{"start @0", "line -1 3 -1 -1 @0", "write 1 bytes @0",
                                                                  "line -1 4 -1 -1 @50", "write 8 bytes @50"}));
}

// The break is held for the pause and the telegram follows at once in a single write, with no
// change of parity.
TEST(PcdSbusSerial, BreakModeBreaksBeforeTheTelegram) {
    // ",0" is no pause: 30 ms.
    const std::vector<std::string> expected = {"start @0", "break on @0", "break off @30", "write 7 bytes @30"};
    EXPECT_EQ(LineSteps("2,0", false), expected);
}

TEST(PcdSbusSerial, TitleAndColumns) {
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    EXPECT_EQ(driver.Title(), "PCD S-BUS");
    EXPECT_EQ(driver.MinorVersion(), 7);
    // The flag on the start address asks for hexadecimal display, hence 20h in the row and not 32.
    port.AddMethod(Method().Station(7, "7").Type("RF").Start(0x20, true).Buffer(3).Size(2));
    RecordingDraw draw;
    driver.DrawTitle(draw);
    driver.DrawMethod(draw, 0);
    std::vector<std::string> texts;
    for (const auto& call : draw.Calls()) texts.push_back(call.text);
    const std::vector<std::string> expected = {"Station,", "read type,", "start address,", "buf address,",
                                               "read size(PCD S-BUS)", "7", "RF", " 20h", "  3", "  2"};
    EXPECT_EQ(texts, expected);
    // The row in the caption columns of 15, 15, 12, 14 and 50 units: the read size under its
    // caption, from 56 to 106 units.
    EXPECT_EQ(RowOffsetsFromCaptions(driver, 0), (std::vector<int32_t>{0, 0, 0, 0, 0}));
    // Guards the index below: five captions and five cells, the last being the read size.
    ASSERT_EQ(draw.Calls().size(), 10u);
    // The left edge is the sum of the first four widths, 15 + 15 + 12 + 14 = 56, at nine pixels a
    // unit in the recording.
    EXPECT_EQ(draw.Calls()[9].rect.left, 56 * 9);
    EXPECT_EQ(draw.Calls()[9].rect.right, 106 * 9);
}

}  // namespace
