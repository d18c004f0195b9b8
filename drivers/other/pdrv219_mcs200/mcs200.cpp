// MCS 200 series units: a short ASCII poll per station and a reply with the unit's mode and its
// readings. Reads only; writes are accepted and send nothing.
//
//   request  $ R Q st st . sum sum sum CR LF       st: station mod 100, sum: byte sum of "$RQst."
//   reply    $ R P st st mode readings... sum sum sum CR LF
//            mode C or D: one digit; mode T: two five-digit tenths and one digit
#include <cstring>

#include "common/text_number.h"
#include "drivers/framework/driver.h"

namespace {

struct PortState {};

constexpr int32_t kMinReply = 13;
// Any frame ends at its CR LF: one shorter than the shortest reply is refused with its size.
constexpr int32_t kShortestFrame = 2;
constexpr int32_t kRequestLength = 11;

// The first n characters (at most 5) as a decimal number; the reading stops at the first
// character that is not part of one.
int32_t DecimalFieldValue(const uint8_t* text, int32_t n) {
    if (n <= 0) return 0;
    char field[6] = {};
    std::memcpy(field, text, static_cast<size_t>(n > 5 ? 5 : n));
    return static_cast<int32_t>(textnum::ReadDecimal(field));
}

uint8_t ByteSum(const uint8_t* bytes, int32_t n) {
    if (n <= 0 || n > LOCAL_PORT_REPLY_BUFFER) return 0;
    return Checksum8(bytes, n);
}

// A reply ends in CR LF; bytes before its '$' are dropped. A frame shorter than the shortest
// reply still ends at its CR LF, so it is refused with its size instead of running into the next.
constexpr drv::FrameRule kReplyRule{.start = drv::StartFilter::Byte('$'), .end = drv::EndRule::CrLf()};

int32_t BuildRequest(uint8_t* frame, int32_t room, uint16_t station) {
    if (room < kRequestLength) return -PROTOCOL_SIZE_TOO_BIG;
    char text[8];
    std::snprintf(text, sizeof text, "$RQ%02d.", (station & 0xFF) % 100);
    std::memcpy(frame, text, 6);
    std::snprintf(text, sizeof text, "%03d", ByteSum(frame, 6));
    std::memcpy(frame + 6, text, 3);
    frame[9] = '\r';
    frame[10] = '\n';
    return kRequestLength;
}

// kFrameComplete for our reply, kDropFrame for one of another kind or station, else the refusal.
int32_t CheckReply(LOCAL_PORT_STRUCT* port, const uint8_t* reply, int32_t count) {
    if (count < kMinReply) {
        SetProtocolErrorText(port, "Received Data Size Too Short. Needed Size >= 13, Received Size = %d", count);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (reply[1] != 'R' || reply[2] != 'P') return drv::kDropFrame;
    if (reply[3] != port->requestFrame[3] || reply[4] != port->requestFrame[4]) return drv::kDropFrame;
    const int32_t computed = ByteSum(reply, count - 5);
    const int32_t received = DecimalFieldValue(reply + count - 5, 3);
    if (computed != received) {
        SetProtocolErrorText(port, "Received bcc code Error. Need bcc = %03d, Received bcc = %03d", computed, received);
        return PROTOCOL_REPLY_REJECTED;
    }
    return drv::kFrameComplete;
}

int32_t StoreReply(LOCAL_PORT_STRUCT* port, const uint8_t* reply, int32_t count, int32_t b) {
    switch (reply[5]) {
    case 'C':
    case 'D':
        PokeWordDwordFloatDoubleFromDword(port, b, reply[5] == 'C' ? 2 : 3);
        PokeWordDwordFloatDoubleFromDword(port, b + 1, static_cast<uint32_t>(DecimalFieldValue(reply + 6, 1)));
        break;
    case 'T': {
        // The mode is stored whatever follows it. The readings end before the sum digits: one
        // that the reply does not carry whole is left out, never read from the sum and line end.
        const int32_t readingsEnd = count - 5;
        PokeWordDwordFloatDoubleFromDword(port, b, 1);
        if (6 + 5 <= readingsEnd) PokeWordDwordFloatDoubleFromDouble(port, b + 1, DecimalFieldValue(reply + 6, 5) / 10.0);
        if (11 + 5 <= readingsEnd) PokeWordDwordFloatDoubleFromDouble(port, b + 2, DecimalFieldValue(reply + 11, 5) / 10.0);
        if (16 + 1 <= readingsEnd)
            PokeWordDwordFloatDoubleFromDword(port, b + 3, static_cast<uint32_t>(DecimalFieldValue(reply + 16, 1)));
        break;
    }
    default:
        break;  // other modes are accepted and store nothing
    }
    return PROTOCOL_OK;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "MCS 200 Series"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    if (!st || !method) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        const int32_t length = BuildRequest(port->requestFrame, LOCAL_PORT_REQUEST_FRAME, method->station);
        if (length < 0) return -length;
        return drv::StartRead(port, port->requestFrame, length, reply, kShortestFrame, true);
    }
    // A reply of another kind or station is skipped and the response timer starts again.
    int32_t r = drv::CollectReplyUntil(port, kReplyRule, reply, kShortestFrame, drv::AfterDroppedFrame::RestartTimer, [&](const uint8_t* frame, int32_t count) {
        return CheckReply(port, frame, count);
    });
    if (r != drv::kFrameComplete) return r;
    return StoreReply(port, reply.area, *reply.count, method->bufferAddress);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT*, int32_t, int32_t, uint16_t, const char*, uint16_t, const char*) {
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT*, int32_t, int32_t, double, const char*, uint16_t, const char*) {
    return PROTOCOL_OK;
}

int32_t DriverWriteBlock(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const void* block, int16_t count,
                         uint8_t blockType, const char* extra1, uint16_t extra2, const char* addressHex) {
    return WriteBlockProperTypeError(port, station, address, block, count, blockType, extra1, extra2, addressHex);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "Command,", "Address,", "Buf address,",
                                            "Read Size(MCS 200 Series)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Standard());
}
