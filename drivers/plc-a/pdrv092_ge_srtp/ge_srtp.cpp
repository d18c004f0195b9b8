// GE Fanuc Series 90 and PACSystems controllers over Ethernet with SRTP. Every request and reply
// begins with a 56-byte message; a read reply carries up to 6 data bytes inside it (from byte 44)
// and more right after it. Three handshake messages open the link, one per read call; then each
// read is a read-system-memory request (service 04h) and each write a write-system-memory request
// (07h), naming the memory by its segment selector and a 0-based offset, least significant byte
// first. A reply must echo the request's byte 2, the sequence number.
//
// Options: "bit" or "BIT" reads discrete memories in decimal groups of ten points, "PAC" speaks
// to a PACSystems CPU with the given code in byte 36, NB_ADDR and NW_ADDR take bit and word write
// addresses as 0-based offsets rather than 1-based references.
#include <cmath>
#include <cstring>
#include <strings.h>

#include "drivers/framework/driver.h"
#include "drivers/plc-a/common/ge_memory.h"

namespace {

constexpr int32_t kMessage = 56;
constexpr int32_t kInlineData = 6;      // data bytes a reply carries inside its message
constexpr int32_t kInlineOffset = 44;
constexpr int32_t kHandshakeSteps = 3;  // step 3: connected

struct PortState {
    int8_t step = 0;
    int8_t width = 1;  // bytes per unit of the read in progress
    bool bitMode = false;
    uint16_t requestCount = 0;
    int32_t firstBit = 0;  // bit-mode reads: where the first group begins in the first byte
    uint8_t sequence = 4;
    bool pac = false;
    uint8_t pacCode = 0x10;
    bool bitAddressAsIs = false;
    bool wordAddressAsIs = false;
    bool isFloat = false;
};

constexpr drv::FrameRule kReplyRule{.end = drv::EndRule::Fixed(), .capacity = LOCAL_PORT_REPLY_BUFFER};

void ParseDriverOptions(LOCAL_PORT_STRUCT* port, PortState* st) {
    const auto text = drv::OptionText(port);
    if (text.empty()) return;
    CommaBlockString t(text.c_str());
    char field[50] = {};
    t.GetToken(field, sizeof field);
    st->bitMode = std::strncmp(field, "bit", 3) == 0 || std::strncmp(field, "BIT", 3) == 0;
    if (t.IsEnd()) return;
    t.GetToken(field, sizeof field);
    st->pac = strncasecmp(field, "PAC", 3) == 0;
    if (t.IsEnd()) return;
    uint8_t code = 0;
    t.GetByte(code);
    if (code <= 15) st->pacCode = static_cast<uint8_t>(code * 16);
    if (t.IsEnd()) return;
    t.GetToken(field, sizeof field);
    st->bitAddressAsIs = strncasecmp(field, "NB_ADDR", 7) == 0;
    if (t.IsEnd()) return;
    t.GetToken(field, sizeof field);
    st->wordAddressAsIs = strncasecmp(field, "NW_ADDR", 7) == 0;
}

bool BeginsWithR(const char* text) { return text[0] == 'R' || text[0] == 'r'; }
bool IsFloatText(const char* text) { return strncasecmp(text, "RF", 2) == 0; }

// The memory of a type text: any text beginning with R is the register memory (RF read and
// written as singles), the others are compared exactly.
ge::GeMemory MemoryOf(const char* text) {
    if (BeginsWithR(text)) return ge::GeMemory{0x08, ge::kNoSelector, true};
    return ge::FindGeMemory(text);
}

// The fields every message but the first handshake shares.
void PutCommon(uint8_t* f, const PortState* st, uint8_t b0, uint8_t b2, uint8_t b30, uint8_t b42) {
    std::memset(f, 0, kMessage);
    f[0] = b0;
    f[2] = b2;
    f[9] = 0x01;
    f[17] = 0x01;
    f[30] = b30;
    f[31] = 0xC0;
    f[36] = st->pac ? st->pacCode : 0x10;
    f[37] = st->pac ? 0xFF : 0x0E;
    f[40] = 0x01;
    f[41] = 0x01;
    f[42] = b42;
}

int32_t BuildHandshake(const PortState* st, uint8_t* f) {
    if (st->step == 0) {
        std::memset(f, 0, kMessage);
    } else if (st->step == 1) {
        PutCommon(f, st, 0x08, 0x01, 0x01, 0x4F);
        f[43] = 0x01;
    } else if (st->pac) {
        PutCommon(f, st, 0x02, 0x01, 0x06, 0x01);
        f[46] = 0x02;
    } else {
        PutCommon(f, st, 0x02, 0x04, 0x02, 0x43);
        f[51] = f[52] = f[54] = f[55] = 0xFF;
    }
    return kMessage;
}

// The request of a read or a write: service, selector, offset and count. An offset or count the
// message's 16-bit fields cannot carry would name another place of the memory: refused unsent.
int32_t PutRequest(LOCAL_PORT_STRUCT* port, const PortState* st, uint8_t* f, uint8_t service, uint8_t selector,
                   int64_t offset, int64_t count) {
    if (offset < 0 || offset > 0xFFFF) return -drv::RefuseTooLong(port, "Offset", offset, 0xFFFF, PROTOCOL_BAD_ADDRESS);
    if (count > 0xFFFF) return -drv::RefuseTooLong(port, "Count", count, 0xFFFF);
    PutCommon(f, st, 0x02, st->sequence, st->pac ? 0x06 : static_cast<uint8_t>(st->sequence - 2), service);
    f[43] = selector;
    drv::PutLittleEndianWord(f + 44, static_cast<uint16_t>(offset));
    drv::PutLittleEndianWord(f + 46, static_cast<uint16_t>(count));
    if (!st->pac) f[51] = f[52] = f[54] = f[55] = 0xFF;
    return kMessage;
}

int32_t ReplyLength(const PortState* st) {
    const int32_t data = st->width * st->requestCount;
    return data <= kInlineData ? kMessage : kMessage + data;
}

int32_t BuildReadRequest(LOCAL_PORT_STRUCT* port, PortState* st, const SCAN_METHOD_STRUCT* m, uint8_t* f) {
    const auto text = drv::TypeText(m);
    const ge::GeMemory memory = MemoryOf(text.c_str());
    st->width = memory.words ? 2 : 1;
    st->isFloat = IsFloatText(text.c_str());
    int64_t offset = m->startAddress, count = m->readSize;
    st->firstBit = 0;
    if (st->isFloat) {
        offset *= 2;
        count *= 2;
    } else if (st->bitMode && !memory.words) {
        const ge::TenBitRange range = ge::TenBitRangeOf(m->startAddress, m->readSize);
        offset = range.startByte;
        count = range.byteCount;
        st->firstBit = range.firstBit;
    }
    // The reply must fit the receive area; the panel sent such a request and then refused its
    // reply, so it is refused before it goes.
    const int64_t reply = kMessage + count * st->width;
    if (reply > LOCAL_PORT_REPLY_BUFFER) {
        return -drv::RefuseTooLong(port, "Reply Length", reply, LOCAL_PORT_REPLY_BUFFER);
    }
    const int32_t length = PutRequest(port, st, f, 0x04, memory.selector, offset, count);
    st->requestCount = static_cast<uint16_t>(count);
    return length;
}

float GetLittleEndianFloat(const uint8_t* p) { return drv::GetFloat(p, drv::ByteOrder::LittleEndian); }

int32_t StoreReadReply(LOCAL_PORT_STRUCT* port, PortState* st, const SCAN_METHOD_STRUCT* m) {
    const int32_t dataBytes = st->width * st->requestCount;
    const uint8_t* data = reinterpret_cast<const uint8_t*>(port->replyBuffer) +
                          (dataBytes <= kInlineData ? kInlineOffset : kMessage);
    const ge::GeMemory memory = MemoryOf(drv::TypeText(m).c_str());
    if (st->bitMode && !memory.words && !st->isFloat) {
        // The last group's last bit goes into the cell after the method's cells, where the next
        // decade begins.
        if (!ge::StoreTenBitGroups(port, m->bufferAddress, data, dataBytes, st->firstBit, m->readSize, true)) {
            return drv::RefuseSize(port, dataBytes, m->readSize * 10 / 8, PROTOCOL_CODE_BAD);
        }
    } else {
        for (int32_t i = 0; i < m->readSize; ++i) {
            const int32_t at = m->bufferAddress + i;
            if (st->isFloat) PokeValueFromDouble(port, m, at, GetLittleEndianFloat(data + 4 * i));
            else if (st->width == 1) PokeValueFromInt64(port, m, at, data[i]);
            else PokeValueFromInt64(port, m, at, drv::GetLittleEndianWord(data + 2 * i));
        }
    }
    ++st->sequence;
    return PROTOCOL_OK;
}

bool EchoesSequence(LOCAL_PORT_STRUCT* port) {
    return static_cast<uint8_t>(port->replyBuffer[2]) == port->requestFrame[2];
}

int32_t WriteSystemMemory(LOCAL_PORT_STRUCT* port, PortState* st, const char* text, int64_t address, double value,
                          bool bit) {
    const ge::GeMemory memory = MemoryOf(text);
    const uint8_t selector = bit ? memory.bitSelector : memory.selector;
    if (selector == ge::kNoSelector || selector == ge::kReadOnlySelector) {
        SetProtocolErrorText(port, "PLC Memory Type Error or Read only(Word Write) Memory.");
        return PROTOCOL_DRIVER_ERROR;
    }
    const bool isFloat = IsFloatText(text);
    // A word is the value's low 16 bits, which a NaN or an infinity has not; a single carries its bits.
    if (!isFloat && !std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    uint8_t* f = port->requestFrame;
    const int32_t length = PutRequest(port, st, f, 0x07, selector, isFloat ? address * 2 : address, isFloat ? 2 : 1);
    if (length < 0) return -length;
    // A single's last byte takes byte 51, which the other requests fill with FFh.
    if (isFloat) {
        drv::PutFloat(f + 48, static_cast<float>(value), drv::ByteOrder::LittleEndian);
    } else {
        drv::PutLittleEndianWord(f + 48, drv::WrapToU16(value));
    }
    const int32_t r = drv::Exchange(port, f, length, kReplyRule, drv::PortReply(port),
                                    {.clearInputFirst = true, .minLength = kMessage});
    if (r != drv::kFrameComplete) return r;
    if (!EchoesSequence(port)) return PROTOCOL_CODE_BAD;
    ++st->sequence;
    return PROTOCOL_OK;
}

// The write address's hexadecimal digits are the decimal reference (1-based unless the option
// says offsets).
bool WriteOffset(LOCAL_PORT_STRUCT* port, int32_t address, bool asIs, int64_t& offset) {
    int32_t reference = 0;
    if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), reference)) {
        drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
        return false;
    }
    offset = asIs ? reference : reference - 1;
    return true;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "GE Ethernet"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    ParseDriverOptions(port, st);
    return 1;
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y, "station, type, address, buf address, read size (GE Ethernet)");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* m) {
    drv::DrawOneLineRow(dc, x, y, m, drv::OneLineLayout{{0, 4, 15, 30, 45}, drv::StartAddressForm::Decimal});
}

int32_t DriverWriteBlock(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const void* block, int16_t count,
                         uint8_t blockType, const char* extra1, uint16_t extra2, const char* addressHex) {
    return WriteBlockProperTypeError(port, station, address, block, count, blockType, extra1, extra2, addressHex);
}

// The first three reads of a port only connect: each completed handshake step answers 1 and
// stores nothing. A time-out starts the handshake again.
int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const bool connecting = st->step < kHandshakeSteps;
    if (!port->readPending) {
        uint8_t* f = port->requestFrame;
        const int32_t length = connecting ? BuildHandshake(st, f) : BuildReadRequest(port, st, m, f);
        if (length < 0) return -length;
        const int32_t expected = connecting ? (st->step == 2 ? 96 : kMessage) : ReplyLength(st);
        return drv::StartRead(port, f, length, drv::PortReply(port), expected, true);
    }
    const int32_t r = drv::CollectReply(port, kReplyRule, drv::PortReply(port));
    if (r == PROTOCOL_TIMEOUT) st->step = 0;
    if (r != drv::kFrameComplete) return r;
    if (!EchoesSequence(port)) return PROTOCOL_CODE_BAD;
    if (connecting) {
        ++st->step;
        return PROTOCOL_OK;
    }
    return StoreReadReply(port, st, m);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, double value, const char* extra1, uint16_t,
                        const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    int64_t offset = 0;
    if (!WriteOffset(port, address, st->wordAddressAsIs, offset)) return PROTOCOL_BAD_ADDRESS;
    return WriteSystemMemory(port, st, extra1 ? extra1 : "", offset, value, false);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, uint16_t value, const char* extra1, uint16_t,
                       const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    int64_t offset = 0;
    if (!WriteOffset(port, address, st->bitAddressAsIs, offset)) return PROTOCOL_BAD_ADDRESS;
    return WriteSystemMemory(port, st, extra1 ? extra1 : "", offset, value ? 255 : 0, true);
}
