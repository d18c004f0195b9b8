// Control board of a small wind turbine (aerogenerator): one 7-byte request, one 32-byte status
// reply, both closed by the exclusive OR of the bytes before it.
//
//   request  B5 station 00 03 04 05 xor          (read)
//            B5 station 01 d3 d4 d5 xor          (write: the command's three data bytes)
//   reply    D5 xx status(2 .. 28) xx xx xor     (32 bytes)
//
// A read stores the 23 status fields in consecutive cells of the method's memory; a write sends
// its command and checks the status reply the board answers with, storing nothing.
#include "drivers/energy/common/command_captions.h"
#include "drivers/framework/driver.h"

namespace {

constexpr uint8_t kRequestStart = 0xB5, kReplyStart = 0xD5;
constexpr int32_t kReplyLength = 32;

struct PortState {
    uint32_t commandCode = 0;  // the write command being sent; 0 for a read
};

constexpr drv::FrameRule kReadRule{.start = drv::StartFilter::Byte(kReplyStart), .end = drv::EndRule::Fixed()};
// A write's wait tests the receive limit before its time-out.
constexpr drv::FrameRule kWriteRule{
    .start = drv::StartFilter::Byte(kReplyStart), .end = drv::EndRule::Fixed(), .limitBeforeTimeout = true};

struct WriteCommand {
    uint8_t data[3];
};
// Codes 1 .. 10 in the order of the keyword table; STOP's first byte depends on the value.
constexpr WriteCommand kCommands[] = {
    {{0x00, 0xFE, 0xFE}}, {{0xFE, 0x10, 0xFE}}, {{0xFE, 0x08, 0xFE}}, {{0xFE, 0x04, 0xFE}}, {{0xFE, 0x02, 0xFE}},
    {{0xFE, 0x01, 0xFE}}, {{0xFE, 0xFE, 0x0B}}, {{0xFE, 0xFE, 0x07}}, {{0xFE, 0xFE, 0x00}}, {{0xBB, 0xFE, 0xFE}},
};
constexpr uint32_t kUnknownCommand = 11;

// Compared case-sensitively over the given leading characters; MORTOR over five, so any text
// that begins with MORTO.
constexpr drv::Keyword kKeywords[] = {
    {"STOP", 1, 4}, {"PR1", 2, 3},   {"PR2", 3, 3},   {"PR3", 4, 3},   {"PR4", 5, 3},
    {"MORTOR", 6, 5}, {"YAW_L", 7, 5}, {"YAW_R", 8, 5}, {"YAW_S", 9, 5}, {"RESET", 10, 5},
};
constexpr drv::KeywordTable kKeywordTable{kKeywords, drv::KeywordCase::Exact};

// The station byte is the station's low 8 bits (259 goes as 03h) in reads and writes; the board's
// answer is not held against it.
int32_t BuildFrame(uint8_t* frame, uint8_t station, uint8_t kind, const uint8_t (&data)[3]) {
    return drv::FrameWriter(frame, LOCAL_PORT_REQUEST_FRAME)
        .RawByte(kRequestStart)
        .RawByte(station)
        .RawByte(kind)
        .Bytes(data, 3)
        .Xor8()
        .LengthOr(PROTOCOL_SIZE_TOO_BIG);
}

int32_t CheckReplyFrame(LOCAL_PORT_STRUCT* port, const uint8_t* a, int32_t n) {
    const uint8_t need = drv::XorBytes(a, n - 1);
    if (a[n - 1] != need) {
        SetProtocolErrorText(port, "Received Check Sum Error. Recv Sum = %02Xh, Need Sum = %02Xh", a[n - 1], need);
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

// Byte fields and 16-bit fields (high byte first) in the order of the cells.
constexpr uint8_t kWordFields[] = {11, 15, 17, 27};
bool IsWordField(int position) {
    for (uint8_t p : kWordFields) {
        if (p == position) return true;
    }
    return false;
}

void StoreBoardStatus(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* method, const uint8_t* a, int32_t n) {
    int32_t cell = method->bufferAddress;
    for (int position = 2; position <= 28 && position < n - 3; ++cell) {
        if (IsWordField(position)) {
            PokeValueFromInt64(port, method, cell, drv::GetBigEndianWord(a + position));
            position += 2;
        } else {
            PokeValueFromInt64(port, method, cell, a[position]);
            position += 1;
        }
    }
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t, const char* extra1, double value, uint16_t) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    st->commandCode = static_cast<uint32_t>(kKeywordTable.Lookup(extra1, kUnknownCommand));
    if (st->commandCode == kUnknownCommand) {
        SetProtocolErrorText(port, "Please Input Write Command. Command = STOP, PR1, PR2, PR3, PR4, MORTOR, YAW_L, YAW_R, "
                                   "YAW_S");
        return PROTOCOL_REPLY_REJECTED;
    }
    WriteCommand c = kCommands[st->commandCode - 1];
    if (st->commandCode == 1 && drv::WrapToU16(value) != 0) c.data[0] = 0xAA;
    const int32_t length = BuildFrame(port->requestFrame, static_cast<uint8_t>(station), 0x01, c.data);
    const drv::ReplyState reply = drv::PortReply(port);
    int32_t r = drv::Exchange(port, port->requestFrame, length, kWriteRule, reply, {.minLength = kReplyLength});
    if (r != drv::kFrameComplete) return r;
    return CheckReplyFrame(port, reply.area, *reply.count);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "Aerogenerator Board"); }

// The option text has no effect.
int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

// The request goes out and the same call goes straight on to take what has arrived.
int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    if (!st || !method) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        st->commandCode = 0;
        const uint8_t data[3] = {0x03, 0x04, 0x05};
        const int32_t length = BuildFrame(port->requestFrame, static_cast<uint8_t>(method->station), 0x00, data);
        drv::StartRead(port, port->requestFrame, length, reply, kReplyLength);
    }
    int32_t r = drv::CollectReply(port, kReadRule, reply);
    if (r != drv::kFrameComplete) return r;
    r = CheckReplyFrame(port, reply.area, *reply.count);
    if (r != PROTOCOL_OK) return r;
    StoreBoardStatus(port, method, reply.area, *reply.count);
    return PROTOCOL_OK;
}

// The write address is not used.
int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return drv::ForwardWriteBit(port, station, address, value, extra1, extra2, WriteTransaction);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return drv::ForwardWriteWord(port, station, address, value, extra1, extra2, WriteTransaction);
}

int32_t DriverWriteBlock(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const void* block, int16_t count,
                         uint8_t blockType, const char* extra1, uint16_t extra2, const char* addressHex) {
    return WriteBlockArrayTypeError(port, station, address, block, count, blockType, extra1, extra2, addressHex);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    energy::DrawCommandCaptions(dc, x, y, "read Size(Aerogenerator Board)", drv::ColumnLayout::Standard());
}
