// Instromet MODBUS ASCII: the Delta family's ASCII framing without device letters (the text
// carries a function code and a layout letter), an option that counts one register per 32- or
// 64-bit value, and the TIME writes that set the device clock.
//
// A read reply of another length than expected is dropped and the wait starts again with a full
// time-out, within four time-outs of the request: a stream of wrong frames cannot keep a read alive.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/comma_block_string.h"
#include "drivers/framework/driver.h"
#include "drivers/modbus/common/ascii_frame.h"
#include "drivers/modbus/common/modbus_texts.h"
#include "drivers/modbus/common/register_address.h"
#include "drivers/modbus/common/value_letters.h"
#include "platform/clock.h"

namespace {

constexpr int kFrameCapacity = 256;

struct DriverState {
    uint8_t function;
    uint32_t code;  // the value code (kAsciiLetters)
    int32_t expectedDataBytes;
    uint8_t oneRegisterPerValue;
    uint8_t station;
    char frame[kFrameCapacity];
};

void ParseText(const char* text, bool write, DriverState* st) {
    uint8_t fn = mb::LeadingFunction(text);
    st->function = fn != 0 ? fn : (write ? 0x10 : 0x03);
    st->code = mb::ParseValueLetters(text, mb::kAsciiLetters, write ? mb::TextUse::Write : mb::TextUse::Read);
}

// The read request line into `frame` (its length, or minus a refusal).
int32_t BuildReadRequest(LOCAL_PORT_STRUCT* port, DriverState* st, const SCAN_METHOD_STRUCT* method, char* frame,
                         int room) {
    ParseText(drv::TypeText(method).c_str(), false, st);
    mb::ReadShape shape =
        mb::ReadShapeOf(st->code, method->readSize, st->oneRegisterPerValue != 0, mb::ByteReads::TwoPerRegister);
    st->expectedDataBytes = shape.dataBytes;
    if (method->startAddress < 0 || method->startAddress > 0xFFFF) {
        return -mb::RefuseReadAddress(port, method->startAddress);
    }
    if (shape.quantity > 0xFFFF) return -drv::RefuseTooLong(port, "Read Quantity", shape.quantity, 0xFFFF);
    st->station = static_cast<uint8_t>(method->station);
    return mb::BuildAsciiRead(frame, room, st->station, st->function, static_cast<uint32_t>(method->startAddress),
                              shape.quantity);
}

int TimeRecord(const char* text) {
    if (std::strncmp(text, "TIME2", 5) == 0) return 2;
    if (std::strncmp(text, "TIME3", 5) == 0) return 3;
    if (std::strncmp(text, "TIME1", 5) == 0) return 1;
    if (std::strncmp(text, "TIME", 4) == 0) return 0;
    return -1;
}

// The data of a TIME record; false when a field cannot be carried by its byte.
bool TimeData(int record, int32_t address, uint16_t extra, uint16_t value, uint8_t* out, int& count) {
    static const uint8_t kTail[] = {0x00, 0x0D, 0x0A, 0x00, 0x30, 0x31, 0x30, 0x30, 0x35};
    int32_t fields[16];
    int n = 0;
    plat::LocalTime t = plat::GetLocalTime();
    switch (record) {
        case 0: {
            int32_t f[] = {address / 100, address % 100, extra / 100, extra % 100, value / 100, value % 100, 2, 2};
            for (int32_t v : f) fields[n++] = v;
            break;
        }
        case 1: {
            int32_t f[] = {t.year % 100, t.month % 100, t.day % 100, t.hour % 100, t.minute % 100, t.second % 100, 2, 2};
            for (int32_t v : f) fields[n++] = v;
            break;
        }
        case 2: {
            int32_t f[] = {t.second & 0xFF, t.minute & 0xFF, t.hour & 0xFF, (t.dayOfWeek + 1) & 0xFF,
                           t.day & 0xFF,    t.month & 0xFF,  t.year % 100};
            for (int32_t v : f) fields[n++] = v;
            break;
        }
        default: {
            int32_t f[] = {value % 100, value / 100, extra % 100, 1, extra / 100, address % 100, address / 100};
            for (int32_t v : f) fields[n++] = v;
            break;
        }
    }
    for (int i = 0; i < n; ++i) {
        if (fields[i] < 0 || fields[i] > 255) return false;
        out[i] = static_cast<uint8_t>(fields[i]);
    }
    count = n;
    if (record >= 2) {
        std::memcpy(out + count, kTail, sizeof kTail);
        count += sizeof kTail;
    }
    return true;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, DriverState* st, int length) {
    st->expectedDataBytes = 3;
    return mb::AsciiWriteTransaction(port, st->frame, length, st->station, st->function, PROTOCOL_DRIVER_ERROR);
}

int32_t Write(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
              uint16_t extra2) {
    auto* st = DriverStateOf<DriverState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const char* text = extra1 ? extra1 : "";
    const int record = TimeRecord(text);
    // TIME2 sends the panel clock to its fixed address: the write's address plays no part in it,
    // so none is refused.
    uint16_t decimal = 0;
    if (record != 2 && !mb::ConvertWriteAddress(port, address, decimal)) return PROTOCOL_BAD_ADDRESS;
    // TIME and TIME3 take minutes and seconds from the value, any other text its digits by the
    // layout letter; TIME1 and TIME2 send the panel clock and leave the value unused.
    const bool valueUsed = record == 0 || record == 3 ||
                           (record < 0 && mb::HoldsInteger(mb::ParseValueLetters(text, mb::kAsciiLetters,
                                                                                 mb::TextUse::Write)));
    if (valueUsed && !std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    ParseText(text, true, st);
    st->station = static_cast<uint8_t>(station);
    mb::AsciiBuilder b(st->frame, kFrameCapacity);
    b.Byte(st->station);
    if (record >= 0) {
        uint8_t data[32];
        int count = 0;
        if (!TimeData(record, decimal, extra2, drv::WrapToU16(value), data, count)) {
            SetProtocolErrorMessage(port, "TIME Write Data Error. A date or time field does not fit its byte.");
            return PROTOCOL_DRIVER_ERROR;
        }
        st->function = 0x10;
        b.Byte(0x10);
        b.Word(record == 0 ? 0xFFFF : record == 1 ? static_cast<uint32_t>(decimal) : 0x01F4);
        b.Word(4);
        b.Byte(8);
        b.Raw(data, count);
    } else {
        mb::PutSingleWrite(b, st->function, st->code, decimal, value);
    }
    return WriteTransaction(port, st, b.Finish());
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "Instromet MODBUS ASCII"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<DriverState>(port);
    if (!st) return 0;
    const auto text = drv::OptionText(port);
    if (!text.empty()) {
        CommaBlockString tokens(text.c_str());
        int16_t v = 0;
        tokens.GetShort(v);
        st->oneRegisterPerValue = v != 0;
    }
    return 1;
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "Data Type,", "Read Address,", "buf address,",
                                            "read size (Instromet MODBUS ASCII)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Widths(12, 12, 12, 12, 40));
}

// The row of the serial PLC masters: the read size starts two units into its column, and the row
// of a DWORD method six units further right.
void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::ColumnLayout layout = drv::ColumnLayout::Widths(12, 12, 12, 12, 40);
    layout.lastCellStart = 2;
    layout.lastCellEnd = 42;
    layout.dwordRowShift = 6;
    drv::DrawMethodRow(dc, x, y, method, layout);
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<DriverState>(port);
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    if (!st || !method) return PROTOCOL_BAD_COMMAND;
    // The received line is ended only for a line of the expected length, just before its checks.
    static constexpr mb::AsciiReading kReading{"Modbus", false};
    int32_t r = mb::AsciiReadStep(port, kReading, 11 + 2 * st->expectedDataBytes, [&](char* frame, int32_t room) {
        return BuildReadRequest(port, st, method, frame, room);
    });
    if (r != drv::kFrameComplete) return r;
    r = mb::CheckAsciiReply(port, st->station, st->function, PROTOCOL_DRIVER_ERROR);
    if (r != PROTOCOL_OK) return r;
    mb::StoreAsciiValues(port, method, st->code, true);  // this device sends bits 8-15 first
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return Write(port, station, address, value, extra1, extra2);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return Write(port, station, address, value ? 1.0 : 0.0, extra1, extra2);
}
