// MPS2 inverter: a read polls the inverter (EOT, station byte, ENQ), takes its 06h 15h, asks
// for the data block (STX "00,13" ETX check) and stores the block's 19 hexadecimal fields in 19
// cells. Fields of 4 and 8 digits carry their bytes least significant first. A write reads the
// RS block, polls for a write (WS), and sends the block back with one field changed. The check
// byte is an 8-bit XOR that the inverter's manual calls "CRC".
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/hex_text.h"
#include "drivers/framework/driver.h"

namespace {

constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;
constexpr uint8_t kEot = 0x04;
constexpr uint8_t kEnq = 0x05;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kTrailer = 0x15;
constexpr int kFields = 19;
constexpr int kFirstField = 4;

constexpr int kRmWidths[kFields] = {2, 2, 2, 4, 4, 4, 4, 8, 2, 2, 4, 4, 4, 4, 4, 2, 2, 4, 4};
constexpr int kRsWidths[kFields] = {2, 2, 2, 4, 4, 4, 4, 4, 2, 2, 4, 4, 4, 4, 4, 8, 2, 2, 2};
constexpr int32_t kRmBlock = 73;      // STX, "xx,", 66 characters, ETX, check, 15h
constexpr int32_t kRsBlock = 71;      // STX, "xx,", 64 characters, ETX, check, 15h
constexpr int32_t kWsAnswer = 72;     // STX, "xx,", 66 characters, ETX, check
constexpr int32_t kSavedBlock = 70;   // the RS block without its 15h

enum class Block { Rm, Rs, Ws };

enum Phase : int32_t { kPollSent = 0, kPollAcknowledged = 1, kDataRequested = 2 };

struct PortState {
    int32_t readPhase = kPollSent;
};

uint8_t BccXor8(const uint8_t* p, int32_t n) {
    uint8_t x = 0;
    for (int32_t i = 0; i < n; ++i) x ^= p[i];
    return x;
}

// The bytes of the value, least significant first, in reverse order: the block's order.
uint32_t ReverseBytes(uint32_t value, int bytes) {
    uint32_t out = value;
    for (int i = 0; i < bytes; ++i) {
        out &= ~(0xFFu << (8 * (bytes - 1 - i)));
        out |= ((value >> (8 * i)) & 0xFFu) << (8 * (bytes - 1 - i));
    }
    return out;
}

// A data block starts with STX and has a comma at its fourth byte; either fault ends the wait
// as soon as the byte is in.
constexpr drv::FrameRule kBlockRule{
    .onByte = {[](const uint8_t* area, int32_t count, void*) {
        if ((count == 1 && area[0] != kStx) || (count == 4 && area[3] != ',')) {
            return drv::ByteVerdict::Result(PROTOCOL_CODE_BAD);
        }
        return drv::ByteVerdict::Next();
    }}};
constexpr drv::FrameRule kPairRule{};

int32_t BlockLength(Block b) { return b == Block::Rm ? kRmBlock : b == Block::Rs ? kRsBlock : kWsAnswer; }

// The poll byte is the station's low 8 bits OR its block's mark (60h, E0h, 20h), so station 257
// polls station 1. Only five bits are the station's: a low byte past 31 would run into the mark
// (32 would poll station 0, 128 turn an RM poll into RS) and is refused unsent, named by the low
// byte the poll would carry.
constexpr int32_t kMaxStation = 0x1F;
int32_t RefusePollStation(LOCAL_PORT_STRUCT* port, int32_t station) {
    const int32_t low = station & 0xFF;
    return low <= kMaxStation ? PROTOCOL_OK : drv::RefuseStationNumber(port, low, kMaxStation);
}

int32_t BuildPoll(uint8_t* frame, Block b, int32_t station) {
    const uint8_t mark = b == Block::Rm ? 0x60 : b == Block::Rs ? 0xE0 : 0x20;
    frame[0] = kEot;
    frame[1] = static_cast<uint8_t>(station) | mark;
    frame[2] = kEnq;
    return 3;
}

int32_t BuildDataRequest(uint8_t* frame) {
    std::memcpy(frame, "\x02"
                       "00,13\x03",
                7);
    frame[7] = BccXor8(frame + 1, 6);
    return 8;
}

int32_t CheckPair(const uint8_t* f) { return f[0] == kAck && f[1] == kTrailer ? PROTOCOL_OK : PROTOCOL_CODE_BAD; }

// A block of `length` bytes: ETX before the check byte, the trailer 15h when it has one, and the
// XOR of everything after STX through ETX.
int32_t CheckReplyFrame(LOCAL_PORT_STRUCT* port, const uint8_t* f, int32_t length, bool trailer) {
    const int32_t n = trailer ? length - 1 : length;
    if (f[n - 2] != kEtx) return PROTOCOL_CODE_BAD;
    if (trailer && f[n] != kTrailer) return PROTOCOL_CODE_BAD;
    const uint8_t bcc = BccXor8(f + 1, n - 2);
    if (bcc != f[n - 1]) {
        SetProtocolErrorText(port, "Received CRC Error. Recv CRC = %02X, Need CRC = %02X", f[n - 1], bcc);
        return PROTOCOL_CODE_BAD;
    }
    return PROTOCOL_OK;
}

void StoreReplyValues(LOCAL_PORT_STRUCT* port, Block b, const uint8_t* f, int32_t cell) {
    const int* widths = b == Block::Rm ? kRmWidths : kRsWidths;
    int pos = kFirstField;
    for (int i = 0; i < kFields; ++i) {
        const int w = widths[i];
        uint32_t value = static_cast<uint32_t>(HexToInt(reinterpret_cast<const char*>(f + pos), w));
        if (w >= 4) value = ReverseBytes(value, w / 2);
        PokeWordDwordFloatFromInt(port, cell + i, static_cast<int32_t>(value));
        pos += w;
    }
}

bool ParseBlock(const char* type, Block& b) {
    if (std::strcmp(type, "RM") == 0) {
        b = Block::Rm;
        return true;
    }
    if (std::strcmp(type, "RS") == 0) {
        b = Block::Rs;
        return true;
    }
    return false;
}

// One step of a blocking write: send, then wait for `length` bytes against the write time-out.
int32_t WriteStep(LOCAL_PORT_STRUCT* port, const uint8_t* frame, int32_t n, const drv::FrameRule& rule,
                  int32_t length, bool clearFirst) {
    return drv::Exchange(port, frame, n, rule, drv::PortReply(port),
                         {.clearInputFirst = clearFirst, .minLength = length, .pollMs = 0});
}

int32_t WriteField(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value) {
    const int32_t refused = RefusePollStation(port, station);
    if (refused != PROTOCOL_OK) return refused;
    // The tag's digits, all of them, name the field in decimal. Field 0 shares its bytes with the
    // write mark and there is no field past 18: both are refused rather than writing another field.
    int32_t field = 0;
    if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), field)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    if (field < 1 || field > 18) {
        SetProtocolErrorText(port, "Write Address Error. Field No = %d, Need 1 ~ 18", field);
        return PROTOCOL_BAD_ADDRESS;
    }
    const int w = kRsWidths[field];
    // A value its hexadecimal digits cannot carry would be cut to its first digits: refused, and
    // so is one that is no number at all.
    if (!std::isfinite(value)) {
        SetProtocolErrorText(port, "Write Value Range Error. Value = %g, Field No = %d has %d hex digits", value, field,
                             w);
        return PROTOCOL_BAD_ADDRESS;
    }
    const int64_t number = drv::TruncToInt64(value);
    const int64_t top = int64_t{1} << (4 * w);
    if (number < -(top / 2) || number >= top) {
        SetProtocolErrorText(port, "Write Value Range Error. Value = %lld, Field No = %d has %d hex digits",
                             static_cast<long long>(number), field, w);
        return PROTOCOL_BAD_ADDRESS;
    }
    uint8_t* frame = port->requestFrame;
    const drv::ReplyState reply = drv::PortReply(port);

    int32_t n = BuildPoll(frame, Block::Rs, station);
    int32_t r = WriteStep(port, frame, n, kPairRule, 2, true);
    if (r != drv::kFrameComplete) return r;
    if (CheckPair(reply.area) != PROTOCOL_OK) return PROTOCOL_CODE_BAD;

    n = BuildDataRequest(frame);
    r = WriteStep(port, frame, n, kBlockRule, kRsBlock, false);
    if (r != drv::kFrameComplete) return r;
    r = CheckReplyFrame(port, reply.area, kRsBlock, true);
    if (r != PROTOCOL_OK) return r;
    uint8_t block[kSavedBlock + 1];
    std::memcpy(block, reply.area, kSavedBlock);

    n = BuildPoll(frame, Block::Ws, station);
    r = WriteStep(port, frame, n, kBlockRule, kWsAnswer, true);
    if (r != drv::kFrameComplete) return r;
    r = CheckReplyFrame(port, reply.area, kWsAnswer, false);
    if (r != PROTOCOL_OK) return r;

    // Fields 8-12 and 14-18 are written with the mark C9, the others with ED.
    const bool c9 = (field >= 8 && field <= 12) || (field >= 14 && field <= 18);
    block[4] = c9 ? 'C' : 'E';
    block[5] = c9 ? '9' : 'D';
    int pos = kFirstField;
    for (int32_t i = 0; i < field; ++i) pos += kRsWidths[i];
    uint32_t bits = static_cast<uint32_t>(number) & static_cast<uint32_t>(top - 1);
    if (w >= 4) bits = ReverseBytes(bits, w / 2);
    char digits[12];
    std::snprintf(digits, sizeof digits, "%0*X", w, bits);
    std::memcpy(block + pos, digits, static_cast<size_t>(w));
    block[68] = kEtx;
    block[69] = BccXor8(block + 1, 68);
    block[70] = kTrailer;
    std::memcpy(frame, block, sizeof block);
    r = WriteStep(port, frame, sizeof block, kPairRule, 2, true);
    if (r != drv::kFrameComplete) return r;
    if (CheckPair(reply.area) != PROTOCOL_OK) return PROTOCOL_CODE_BAD;
    const uint8_t eot = kEot;
    drv::SendFrame(port, &eot, 1, true);
    drv::ResetReply(reply, 1);
    return PROTOCOL_OK;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "MPS2_INVERTER"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    Block block;
    // Only the RM and RS blocks are read: a WS poll answers no data block, and any other type
    // text would poll with no station at all.
    if (!ParseBlock(drv::TypeText(m).c_str(), block)) {
        SetProtocolErrorText(port, "Read Type Error. Type = %s, Need RM or RS", drv::TypeText(m).c_str());
        return PROTOCOL_BAD_COMMAND;
    }
    const drv::ReplyState reply = drv::PortReply(port);
    uint8_t* frame = port->requestFrame;
    if (!port->readPending) {
        const int32_t refused = RefusePollStation(port, m->station);
        if (refused != PROTOCOL_OK) return refused;
        st->readPhase = kPollSent;
        return drv::StartRead(port, frame, BuildPoll(frame, block, m->station), reply, 2, true);
    }
    if (st->readPhase == kPollAcknowledged) {
        st->readPhase = kDataRequested;
        return drv::StartRead(port, frame, BuildDataRequest(frame), reply, BlockLength(block));
    }
    if (st->readPhase == kPollSent) {
        const int32_t r = drv::CollectReply(port, kPairRule, reply);
        if (r != drv::kFrameComplete) return r;
        if (CheckPair(reply.area) != PROTOCOL_OK) return PROTOCOL_CODE_BAD;
        st->readPhase = kPollAcknowledged;
        return PROTOCOL_PENDING;
    }
    const int32_t r = drv::CollectReply(port, kBlockRule, reply);
    if (r != drv::kFrameComplete) return r;
    const int32_t checked = CheckReplyFrame(port, reply.area, BlockLength(block), true);
    if (checked != PROTOCOL_OK) return checked;
    StoreReplyValues(port, block, reply.area, m->bufferAddress);
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char*,
                        uint16_t, const char*) {
    if (!DriverStateOf<PortState>(port)) return PROTOCOL_BAD_COMMAND;
    return WriteField(port, station, address, value);
}

// The inverter has no bit or block writes: such a write sends nothing and answers 0, which the
// host reports as a failure of its own.
int32_t DriverWriteBit(LOCAL_PORT_STRUCT*, int32_t, int32_t, uint16_t, const char*, uint16_t, const char*) { return 0; }

int32_t DriverWriteBlock(LOCAL_PORT_STRUCT*, int32_t, int32_t, const void*, int16_t, uint8_t, const char*, uint16_t,
                         const char*) {
    return 0;
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y, "station,  type,  address,  buf address,  read size (MPSII)");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawOneLineRow(dc, x, y, method, drv::OneLineLayout{{2, 8, 14, 22, 32}});
}
