#include "drivers/cards/pdrv016_cim1000/cim1000_link.h"

#include <cstring>
#include <string>

#include "common/text_number.h"

namespace cim {
namespace {

constexpr uint8_t kSoh = 0x01, kStx = 0x02, kEtx = 0x03, kEnq = 0x05, kAck = 0x06, kNak = 0x15;
constexpr int32_t kShortestReply = 12;

constexpr drv::Keyword kReadKeywords[] = {
    {"C11", kC11}, {"C12", kC12}, {"C13", kC13}, {"C16", kC16}, {"C52", kC52},
    {"C21", kC21}, {"C23", kC23}, {"C24", kC24}, {"M31", kM31}, {"M35", kM35},
    {"I21", kI21}, {"R31", kR31}, {"R36", kR36}, {"R61", kR61}, {"U31", kU31}, {"U41", kU41},
};
constexpr drv::KeywordTable kReadTable(kReadKeywords, drv::KeywordCase::Exact);

// The machine's result codes; each text ends in " Error Code = %04Xh".
constexpr drv::CodeText kDeviceErrors[] = {
    {0x2001, "Not Defined Command.", nullptr},
    {0x2002, "Unavailable Command.", nullptr},
    {0x2003, "Invalid Communication Frame.", nullptr},
    {0x2004, "Card is Jammed.", nullptr},
    {0x2005, "No Card.", nullptr},
    {0x2006, "Card Presend. Please Eject Card.", nullptr},
    {0x2007, "Machine is Busy.", nullptr},
    {0x2008, "RTC Time Error.", nullptr},
    {0x2009, "Two or More Card Exist.", nullptr},
    {0x200B, "Card Error(MSRW...).", nullptr},
    {0x2100, "Dispenser Error.", nullptr},
    {0x2101, "Dispenser Communication Error.", nullptr},
    {0x2104, "No Cards at Stacker.", nullptr},
    {0x2200, "The MS Reader/Writer That Cannot Use in This Model.", nullptr},
    {0x2201, "MSRW Communication Error.", nullptr},
    {0x2202, "MSRW Write Error.", nullptr},
    {0x2203, "MSRW Read Error.", nullptr},
    {0x2204, "IC Card Contact Error.", nullptr},
    {0x2209, "No Data on The Magnetic Card.", nullptr},
    {0x2300, "Unavailable RF Module.", nullptr},
    {0x2301, "RF Module Communication Error.", nullptr},
    {0x2302, "RF Module Authentication Error.", nullptr},
    {0x2303, "RF Card Write Error.", nullptr},
    {0x2304, "RF Card Read Error.", nullptr},
    {0x2305, "RF Card Detect Error.", nullptr},
    {0x2306, "RF Card Value Error.", nullptr},
    {0x2400, "Unavailable FLASH Memory.", nullptr},
};
constexpr drv::CodeText kUnknownDeviceError{0, "Received Unknown Error From CIM1000.", nullptr};

// The ACK of a request is answered with ENQ, which asks for the reply (it restarts the read's
// time-out; a write's own timer runs on). A NAK ends the exchange. The ENQ stays on the request's
// line of the code view: the machine's whole exchange reads as one request and one reply.
drv::ByteVerdict OnFirstByte(const uint8_t* area, int32_t count, void* context) {
    if (count != 1) return drv::ByteVerdict::Next();
    if (area[0] == kNak) return drv::ByteVerdict::Result(kNakReceived);
    if (area[0] != kAck) return drv::ByteVerdict::Next();
    auto* port = static_cast<LOCAL_PORT_STRUCT*>(context);
    const uint8_t enq = kEnq;
    CallPlcDeviceClear(&port->device);
    CallPlcDeviceWriteContinue(&port->device, &enq, 1);
    if (port->responseTimer) port->responseTimer->Reset();
    return drv::ByteVerdict::DropLeading(0);
}

int32_t ReportDeviceError(LOCAL_PORT_STRUCT* port, uint16_t code) {
    const char* text = drv::CodeTextFor(kDeviceErrors, code, kUnknownDeviceError);
    SetProtocolErrorText(port, "%s Error Code = %04Xh", text, code);
    return PROTOCOL_REPLY_REJECTED;
}

// Judges a complete frame: 1 accepted, PROTOCOL_CODE_BAD for a frame of another request, else
// 2007 with its text.
int32_t CheckReply(LOCAL_PORT_STRUCT* port, const PortState& st, const uint8_t* rx, int32_t count) {
    if (count < kShortestReply) {
        SetProtocolErrorText(port, "Received Data Size Too Short. Recv Size = %d, Need Size >= 12", count);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (rx[4] != kStx) {
        SetProtocolErrorText(port, "Start STX Receive Error. Recv Code = %02Xh, Need Code = 02h", rx[4]);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (rx[count - 2] != kEtx) {
        SetProtocolErrorText(port, "End ETX Receive Error. Recv Code = %02Xh, Need Code = 03h", rx[count - 2]);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (std::memcmp(rx + 5, st.request + 5, 3) != 0) return PROTOCOL_CODE_BAD;
    const uint8_t bcc = BccXorSkipFirst(rx, count - 1);
    if (bcc != rx[count - 1]) {
        SetProtocolErrorText(port, "Received BCC Data Error. Need BCC = %02Xh, Recevice BCC = %02Xh", bcc,
                             rx[count - 1]);
        return PROTOCOL_REPLY_REJECTED;
    }
    const uint16_t result = drv::GetBigEndianWord(rx + 8);
    if (result != 0) return ReportDeviceError(port, result);
    // The RF replies echo the block or sector they answer; data bytes the frame does not hold (it
    // ends at its ETX) cannot echo anything, so such a frame is not this request's reply either.
    const int32_t dataEnd = count - 2;
    auto echoes = [&](int32_t at, int32_t parameter) {
        return at < dataEnd && rx[at] == st.request[8 + parameter];
    };
    switch (st.commandType) {
        case kR31: return echoes(11, 0) && echoes(12, 1) ? PROTOCOL_OK : PROTOCOL_CODE_BAD;
        case kR36:
        case kU31: return echoes(11, 0) ? PROTOCOL_OK : PROTOCOL_CODE_BAD;
        default: return PROTOCOL_OK;
    }
}

// The data of an accepted reply, read only between offset 11 and its ETX.
class ReplyData {
public:
    ReplyData(LOCAL_PORT_STRUCT* port, const uint8_t* rx, int32_t count)
        : port_(port), rx_(rx), end_(count - 2) {}

    bool Holds(int32_t at, int32_t n = 1) const { return at >= 0 && at + n <= end_; }
    uint8_t Byte(int32_t at) const { return rx_[at]; }
    // The text from offset at up to the first zero byte or the ETX, into STRING cell.
    std::string Text(int32_t at) const {
        if (!Holds(at)) return std::string();
        const char* p = reinterpret_cast<const char*>(rx_) + at;
        return std::string(p, strnlen(p, static_cast<size_t>(end_ - at)));
    }
    void StoreText(int32_t cell, int32_t at) const { PokeString(port_, cell, Text(at).c_str()); }
    // The text and its leading decimal number (a signed 32-bit value).
    void StoreTextAndNumber(int32_t cell, int32_t at) const {
        const std::string text = Text(at);
        PokeString(port_, cell, text.c_str());
        StoreNumber(port_, cell, static_cast<int32_t>(textnum::ReadDecimal(text.c_str())));
    }
    // Up to n bytes from offset at, one a cell from cell; answers the offset reached.
    int32_t StoreRun(int32_t cell, int32_t at, int32_t n) const {
        for (int32_t i = 0; i < n && Holds(at); ++i, ++at) StoreNumber(port_, cell + i, rx_[at]);
        return at;
    }
    // The position just after the first zero byte from at on, before the ETX; 0 when none.
    int32_t AfterNextZero(int32_t at) const {
        for (; Holds(at); ++at) {
            if (rx_[at] == 0) return at + 1;
        }
        return 0;
    }

private:
    LOCAL_PORT_STRUCT* port_;
    const uint8_t* rx_;
    int32_t end_;
};

int32_t StoreReply(LOCAL_PORT_STRUCT* port, const PortState& st, const uint8_t* rx, int32_t count, int32_t d) {
    if (count <= 13) return PROTOCOL_OK;
    const ReplyData data(port, rx, count);
    const uint8_t firstParameter = st.request[8];
    switch (st.commandType) {
        case kC11:
        case kC12:
        case kC52: data.StoreText(d, 11); break;
        case kC13:
        case kC16: StoreNumber(port, d, data.Byte(11)); break;
        case kC23:
        case kC24:
            if (firstParameter == 2) StoreNumber(port, d, data.Byte(11));
            break;
        case kC21:
            // BCD: century, year, month, day, hour, minute, second.
            if (firstParameter == 2 && data.Holds(11, 7)) {
                StoreNumber(port, d, drv::DecodeBcdByte(data.Byte(11)) * 100 + drv::DecodeBcdByte(data.Byte(12)));
                for (int32_t i = 1; i <= 5; ++i) StoreNumber(port, d + i, drv::DecodeBcdByte(data.Byte(12 + i)));
            }
            break;
        case kM31: data.StoreTextAndNumber(d, 11); break;
        case kM35:
            // The track texts are the zero-separated texts after the first zero byte.
            for (int32_t i = 0, at = 11; i < 3; ++i) {
                at = data.AfterNextZero(at);
                if (at == 0) break;
                data.StoreTextAndNumber(d + i, at);
            }
            break;
        case kR31:
            data.StoreText(d, 13);
            data.StoreRun(d, 13, 16);
            break;
        case kR36:
            // Three blocks, the byte before each skipped.
            for (int32_t j = 0, at = 12; j < 3; ++j) {
                ++at;
                if (!data.Holds(at)) break;
                data.StoreText(d + 16 * j, at);
                at = data.StoreRun(d + 16 * j, at, 16);
            }
            break;
        case kR61:
            data.StoreText(d, 11);
            if (data.Holds(11, 4)) StoreNumber(port, d, drv::GetBigEndianDword(rx + 11));
            break;
        case kU31:
            data.StoreText(d, 12);
            data.StoreRun(d, 12, 16);
            break;
        case kU41:
            data.StoreText(d, 11);
            data.StoreRun(d, 11, 7);
            break;
        case kI21:
            // A count of bytes announced; only those the frame carries are stored.
            if (data.Holds(11, 2)) {
                data.StoreText(d, 13);
                data.StoreRun(d, 13, drv::GetBigEndianWord(rx + 11));
            }
            break;
        default: break;
    }
    return PROTOCOL_OK;
}

uint8_t TrackParameter(uint8_t p) { return p >= 1 && p <= 3 ? p : 1; }

}  // namespace

void StoreNumber(LOCAL_PORT_STRUCT* port, int32_t cell, double value) { PokeWordDwordFloatFromDouble(port, cell, value); }

uint32_t ReadCommandCode(const char* text, bool forRead) {
    const int32_t code = kReadTable.Lookup(text, -1);
    if (code >= 0) return static_cast<uint32_t>(code);
    if (!forRead) return kNotCommand;
    return std::strlen(text) < 3 ? kM31 : kUnknownRead;
}

Request::Request(PortState& st, const char* command) : st_(st), writer_(st.request, kRequestRoom) {
    writer_.RawByte(kSoh).RawByte(0).RawByte(0).RawByte(0).RawByte(kStx).Bytes(command, 3);
}

int32_t Request::Finish(LOCAL_PORT_STRUCT* port) {
    const int32_t n = writer_.Length() - 5;
    writer_.RawByte(kEtx);
    if (!writer_.Ok()) {
        st_.requestLength = 0;
        return -drv::RefuseTooLong(port, "Request bytes", kRequestRoom + 1, kRequestRoom);
    }
    drv::PutBigEndianWord(st_.request + 2, static_cast<uint16_t>(n));
    writer_.Xor8(1);
    st_.requestLength = writer_.Length();
    return st_.requestLength;
}

int32_t BuildReadRequest(LOCAL_PORT_STRUCT* port, PortState& st, const char* upperText, uint8_t p) {
    st.commandType = ReadCommandCode(upperText, true);
    // A text of fewer than three characters reads a track as M31 does, so it goes out as M31
    // and its reply's echo is that of M31.
    Request request(st, std::strlen(upperText) < 3 ? "M31" : upperText);
    drv::FrameWriter& f = request.Put();
    switch (st.commandType) {
        case kC52: f.RawByte(p == 1 || p == 2 ? p : 0); break;
        case kC21:
        case kC23:
        case kC24: f.RawByte(2); break;
        case kM31: f.RawByte(TrackParameter(p)); break;
        case kR31:
            if (p < 64) f.RawByte(p / 4).RawByte(p % 4);
            else f.RawByte(0).RawByte(0);
            break;
        case kR36: f.RawByte(p < 16 ? p : 0); break;
        case kU31: f.RawByte(p); break;
        default: break;
    }
    return request.Finish(port);
}

drv::FrameRule ReplyRule(LOCAL_PORT_STRUCT* port) {
    drv::FrameRule rule;
    rule.start = drv::StartFilter::Bytes(kSoh, kAck, kNak);
    rule.end = drv::EndRule::LengthField(4, 2, 2, true, 7);
    rule.onByte = drv::ByteHook{OnFirstByte, port};
    return rule;
}

int32_t TakeReply(LOCAL_PORT_STRUCT* port, const PortState& st, int32_t s, const uint8_t* rx, int32_t count) {
    const int32_t r = CheckReply(port, st, rx, count);
    // The result code stands at offsets 8-9; a frame too short to carry it stores none.
    if (count >= 10) StoreNumber(port, s + 1, drv::GetBigEndianWord(rx + 8));
    if (r == PROTOCOL_CODE_BAD) return drv::kDropFrame;
    return r == PROTOCOL_OK ? drv::kFrameComplete : r;
}

int32_t Conclude(LOCAL_PORT_STRUCT* port, const PortState& st, int32_t collected, int32_t s) {
    if (collected == kNakReceived) {
        StoreNumber(port, s, 1);
        StoreNumber(port, s + 1, 1);
        SetProtocolErrorText(port, "NAK Code Received from CIM1000. Check Command or Card Machine");
        return PROTOCOL_REPLY_REJECTED;
    }
    if (collected != drv::kFrameComplete) {
        StoreNumber(port, s, 1);
        return collected;
    }
    StoreNumber(port, s, 0);
    return StoreReply(port, st, reinterpret_cast<const uint8_t*>(port->replyBuffer), port->receivedCount, s + 2);
}

}  // namespace cim
