// VISION MODBUS: Unitronics Vision PLCs addressed by operand (MI, ML, MF, O ...) over Modbus TCP
// (the default) or RTU. Operands turn into a register or coil address and a value layout; reads
// use 01h and 03h only, writes 0Fh and 10h only.
#include <cstring>

#include "common/comma_block_string.h"
#include "drivers/framework/driver.h"
#include "drivers/modbus/common/modbus_frames.h"
#include "drivers/modbus/common/modbus_texts.h"
#include "drivers/modbus/common/register_address.h"
#include "drivers/modbus/common/register_shapes.h"
#include "drivers/modbus/common/reply_values.h"
#include "drivers/modbus/common/value_letters.h"
#include "platform/clock.h"

namespace {

struct DriverState {
    uint32_t valueType = 0;
    int32_t expectedDataBytes = 0;
    uint8_t tcp = 1;
    uint16_t transaction = 0;
    uint16_t writeDelayMs = 0;
    mb::Framing Framing() const { return tcp ? mb::Framing::Tcp : mb::Framing::Rtu; }
};

struct Operand {
    const char* prefix;
    uint32_t valueType;
    uint16_t offset;
};

constexpr Operand kOperands[] = {
    {"MB", 0, 0},     {"SB", 0, 3000},  {"I", 0, 4000},   {"O", 0, 5000},   {"TB", 0, 6000},  {"CB", 0, 7000},
    {"MI", 2, 0},     {"SI", 2, 4000},  {"ML", 3, 5100},  {"SL", 3, 6100},  {"DW", 3, 6300},  {"SDW", 3, 6700},
    {"TS", 3, 6900},  {"TC", 3, 7200},  {"CS", 2, 7500},  {"CC", 2, 7600},  {"MF", 8, 7700},
};

const Operand* FindOperand(const char* text) {
    for (const Operand& o : kOperands) {
        if (std::strncmp(text, o.prefix, std::strlen(o.prefix)) == 0) return &o;
    }
    return nullptr;
}

void TypeAndOffset(const char* text, bool write, uint32_t& type, uint32_t& offset) {
    if (const Operand* o = FindOperand(text)) {
        type = o->valueType;
        offset = o->offset;
        return;
    }
    type = mb::ParseValueLetters(text, mb::kVisionLetters, write ? mb::TextUse::Write : mb::TextUse::Read);
    offset = 0;
}

uint8_t* Rx(LOCAL_PORT_STRUCT* port) { return reinterpret_cast<uint8_t*>(port->replyBuffer); }

// Every rejected reply answers 2006 here; the RTU CRC is always checked.
int32_t CheckReply(LOCAL_PORT_STRUCT* port, const DriverState* st, uint8_t station, bool read) {
    mb::ReplyCheck check;
    check.framing = st->Framing();
    check.exception = PROTOCOL_DRIVER_ERROR;
    check.station = station;
    check.transaction = st->transaction;
    if (read) check.length = st->expectedDataBytes + mb::DataAt(check.framing) + (st->tcp ? 0 : 2);
    check.failure = PROTOCOL_DRIVER_ERROR;
    return mb::CheckReply(port, check);
}

// The read request (its length, or minus a refusal).
int32_t BuildReadRequest(LOCAL_PORT_STRUCT* port, DriverState* st, const SCAN_METHOD_STRUCT* method) {
    uint32_t type = 0, offset = 0;
    TypeAndOffset(drv::TypeText(method).c_str(), false, type, offset);
    const mb::ReadShape shape = mb::ReadShapeOf(type, method->readSize, false, mb::ByteReads::TwoPerRegister);
    int64_t address = int64_t{method->startAddress & 0xFFFF} + offset;
    if (address > 0xFFFF) return -mb::RefuseReadAddress(port, address);
    if (shape.quantity > 0xFFFF) return -drv::RefuseTooLong(port, "Read Quantity", shape.quantity, 0xFFFF);
    st->valueType = type;
    st->expectedDataBytes = shape.dataBytes;
    uint8_t* f = port->requestFrame;
    int n = mb::BeginRequest(st->Framing(), st->transaction, f);
    f[n++] = static_cast<uint8_t>(method->station);
    f[n++] = type == mb::kCoils16 ? 0x01 : 0x03;
    drv::PutBigEndianWord(f + n, static_cast<uint16_t>(address));
    drv::PutBigEndianWord(f + n + 2, static_cast<uint16_t>(shape.quantity));
    port->requestLength = mb::FinishRequest(st->Framing(), f, n + 4);
    return port->requestLength;
}

void WriteDelay(const DriverState* st) {
    if (st->writeDelayMs) plat::SleepMs(st->writeDelayMs);
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value,
                         const char* extra1, bool bitWrite) {
    auto* st = DriverStateOf<DriverState>(port);
    uint32_t type = 0, offset = 0;
    TypeAndOffset(extra1 ? extra1 : "", true, type, offset);
    if (bitWrite) type = mb::kCoils16;
    int32_t reg = address + static_cast<int32_t>(offset);
    if (reg > 0xFFFF) return mb::RefuseWriteRegister(port, reg);
    if (mb::NoNumberFor(type, value)) return drv::RefuseNonFiniteValue(port, value);
    // The four-digit groups of M and m are taken from the 64-bit integer, as the device reads them.
    uint8_t data[32];
    int dataBytes = mb::EncodeValue(type, mb::NumberOf(value), mb::DigitGroups::Int64, data);
    if (dataBytes < 0) return drv::RefuseTooLong(port, "Text Value Length", -dataBytes, 16);
    uint8_t* f = port->requestFrame;
    int n = mb::BeginRequest(st->Framing(), st->transaction, f);
    f[n++] = static_cast<uint8_t>(station);
    f[n++] = type == mb::kCoils16 ? 0x0F : 0x10;
    drv::PutBigEndianWord(f + n, static_cast<uint16_t>(reg));
    n += 2;
    mb::WriteShape shape = mb::WriteShapeOf(type);
    drv::PutBigEndianWord(f + n, static_cast<uint16_t>(shape.quantity));
    f[n + 2] = static_cast<uint8_t>(shape.byteCount);
    n += 3;
    std::memcpy(f + n, data, static_cast<size_t>(dataBytes));
    n = mb::FinishRequest(st->Framing(), f, n + dataBytes);
    port->requestLength = n;
    drv::FrameRule echo = mb::ReplyRule(st->Framing(), mb::ReplyEnd::Fixed);
    echo.limitBeforeTimeout = true;
    int32_t r = drv::Exchange(port, f, n, echo, drv::PortReply(port),
                              {.clearInputFirst = true, .minLength = st->tcp ? 12 : 8});
    if (r != drv::kFrameComplete) return r;
    r = CheckReply(port, st, static_cast<uint8_t>(station), false);
    WriteDelay(st);
    return r;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "VISION MODBUS"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<DriverState>(port);
    if (!st) return 0;
    const auto text = drv::OptionText(port);
    if (!text.empty()) {
        CommaBlockString tokens(text.c_str());
        uint16_t framing = 0, delay = 0;
        tokens.GetUShort(framing);
        st->tcp = framing == 1;
        if (!tokens.IsEnd()) {
            tokens.GetUShort(delay);
            st->writeDelayMs = delay <= 3000 ? delay : 0;
        }
    }
    return 1;
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Network ID,", "read type,", "start address,", "buf address,",
                                            "read size(VISION MODBUS)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    // The row shares the caption columns: the read size under its caption, not indented.
    drv::DrawMethodRow(dc, x, y, method, drv::ColumnLayout::Widths(15, 15, 12, 14, 50).LastCellInColumn());
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<DriverState>(port);
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    if (!st || !method) return PROTOCOL_BAD_COMMAND;
    int32_t r = drv::ReadStep(port, mb::ReplyRule(st->Framing(), mb::ReplyEnd::ByteCount), drv::PortReply(port),
                              {.frame = port->requestFrame, .minLength = mb::HeaderLength(st->Framing()),
                               .clearInputFirst = true},
                              [&](uint8_t*, int32_t) { return BuildReadRequest(port, st, method); });
    if (r != drv::kFrameComplete) return r;
    r = CheckReply(port, st, static_cast<uint8_t>(method->station), true);
    if (r != PROTOCOL_OK) return r;
    mb::StoreReadValues(port, method, st->valueType, Rx(port) + mb::DataAt(st->Framing()), method->readSize,
                        method->bufferAddress);
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t, const char*) {
    uint16_t converted = 0;
    if (!DriverStateOf<DriverState>(port)) return PROTOCOL_BAD_COMMAND;
    if (!mb::ConvertWriteAddress(port, address, converted)) return PROTOCOL_BAD_ADDRESS;
    return WriteTransaction(port, station, converted, value ? 65280 : 0, extra1, true);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t, const char*) {
    uint16_t converted = 0;
    if (!DriverStateOf<DriverState>(port)) return PROTOCOL_BAD_COMMAND;
    if (!mb::ConvertWriteAddress(port, address, converted)) return PROTOCOL_BAD_ADDRESS;
    return WriteTransaction(port, station, converted, value, extra1, false);
}
