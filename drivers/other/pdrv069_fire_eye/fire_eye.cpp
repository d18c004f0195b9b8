// Fire Detection Eye: flame-detector channels, a status block, digital inputs and the system's
// alarm (8) and digital (16) outputs on one serial line. ASCII frames ':' command fields 'Z' CR LF,
// no check code.
//   channel  ":ACKcc"  reply ":RPTcc" value(4, scale A) value(4, scale B)
//   status   ":STScc"  reply ":STDcc" A(4) B(4) A(4) digit digit
//   inputs   ":DIAd"   reply ":DIDd" eight '0'/'1' characters, input 1 first
//   alarm    ":ALPaav" digital outputs ":DODg" eight '0'/'1' characters: sent, answer not awaited
// The output state is the driver's: mirrored into two WORD cells and kept in
// SCAN\OldDoVal_Save<port>.ini across restarts.
#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "drivers/framework/driver.h"
#include "drivers/other/common/first_option.h"

namespace {

enum Kind : int32_t { kChannel = 0, kStatus = 1, kInputs = 2, kAlarm = 3, kOutput = 4, kRefused = 5 };

constexpr int32_t kDefaultOutputCell = 100;

struct PortState {
    int32_t commandKind = kChannel;
    uint8_t doGroup1 = 0;
    uint8_t doGroup2 = 0;
    uint8_t alarmBits = 0;
    int32_t outputCell = kDefaultOutputCell;
    int32_t expected = 0;  // the channel (or input group digit) the reply must carry
};

constexpr int32_t kMinReply = 5;
// A lone first byte other than ':' is dropped; a frame ends at CR LF once five bytes are in.
constexpr drv::FrameRule kRule{.start = drv::StartFilter::Byte(':'), .end = drv::EndRule::CrLf()};

std::string SideFile(const LOCAL_PORT_STRUCT* port) {
    return drv::ProjectFilePathFor(drv::ProjectFolderRule::Registry, "SCAN\\OldDoVal_Save%03d.ini", port->portNumber);
}

// The two mirror cells: the digital outputs (group 2 high, group 1 low) and the alarm bits.
void StoreOutputMirror(LOCAL_PORT_STRUCT* port, const PortState& st) {
    PokeWord(port, st.outputCell, static_cast<uint16_t>(st.doGroup2 * 256 + st.doGroup1));
}
void StoreAlarmMirror(LOCAL_PORT_STRUCT* port, const PortState& st) { PokeWord(port, st.outputCell + 1, st.alarmBits); }

// The channel of a read or status write: the low 8 bits, 0 counting as 1. A channel or status
// reply carries it in two digits, so a channel above 99 could never be answered: such a request
// is refused unsent. An input request sends only its group digit and takes any channel.
int32_t Channel(LOCAL_PORT_STRUCT* port, int32_t address, Kind kind, int32_t& channel) {
    // A channel and a status request carry the whole number in two digits (257 cut to its low 8
    // bits would ask channel 1); the inputs request only tells group 2 from group 1.
    channel = kind == kInputs ? address & 0xFF : address;
    if (channel == 0) channel = 1;
    if (kind != kInputs && (channel < 0 || channel > 99)) return drv::RefuseTooLong(port, "Channel", channel, 99);
    return 0;
}

Kind ReadKind(const char* text) {
    if (strncasecmp(text, "STS", 3) == 0) return kStatus;
    if (strncasecmp(text, "DI", 2) == 0) return kInputs;
    return kChannel;
}

// The request of a read kind; st.expected is what the reply must carry.
int32_t BuildRequest(uint8_t* frame, int32_t room, Kind kind, int32_t channel, PortState& st) {
    drv::FrameWriter f(frame, room);
    f.RawByte(':');
    if (kind == kInputs) {
        st.expected = channel == 2 ? 2 : 1;
        f.Text("DIA").Decimal(st.expected, 1);
    } else {
        st.expected = channel;
        f.Text(kind == kStatus ? "STS" : "ACK").Decimal(channel, 2);
    }
    return f.Text("Z\r\n").LengthOr(PROTOCOL_SIZE_TOO_BIG);
}

// Frames of another channel or command word are not the answer: they are passed over.
int32_t Take(LOCAL_PORT_STRUCT* port, const PortState& st, const uint8_t* b, int32_t count) {
    const char* text = reinterpret_cast<const char*>(b);
    const int32_t width = st.commandKind == kInputs ? 1 : 2;
    // The channel field must lie before 'Z' CR LF.
    if (4 + width > count - 3 || drv::ParseLongField(text + 4, width) != st.expected) return drv::kDropFrame;
    if (b[count - 3] != 'Z') {
        SetProtocolErrorText(port, "Received End Code Error. Need End Code = Z, Received Code = %c", b[count - 3]);
        return PROTOCOL_REPLY_REJECTED;
    }
    const char* word = st.commandKind == kStatus ? "STD" : st.commandKind == kInputs ? "DID" : "RPT";
    return strncasecmp(text + 1, word, 3) == 0 ? drv::kFrameComplete : drv::kDropFrame;
}

// A value field of four digits stored as its integer (WORD) and scaled (FLOAT).
void StoreScaled(LOCAL_PORT_STRUCT* port, int32_t cell, const char* text, bool scaleB) {
    const int64_t v = drv::ParseLongField(text, 4);
    PokeWord(port, cell, static_cast<uint16_t>(v));
    const double scaled = scaleB ? static_cast<double>(v) * 780 / 1024 + 320 : static_cast<double>(v) / 10.24;
    PokeFloat(port, cell, static_cast<float>(scaled));
}

// The fields end before 'Z' CR LF; a frame too short for them stores nothing.
int32_t Store(LOCAL_PORT_STRUCT* port, const PortState& st, const uint8_t* b, int32_t count,
              const SCAN_METHOD_STRUCT* method, int32_t cell) {
    const char* text = reinterpret_cast<const char*>(b);
    const int32_t need = st.commandKind == kStatus ? 23 : st.commandKind == kInputs ? 16 : 17;
    if (count < need) return drv::RefuseSize(port, count, need);
    if (st.commandKind == kInputs) {
        int64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            if (b[5 + i] == '1') bits |= int64_t{1} << i;
        PokeValueFromInt64(port, method, cell, bits);
        return PROTOCOL_OK;
    }
    StoreScaled(port, cell, text + 6, false);
    StoreScaled(port, cell + 1, text + 10, true);
    if (st.commandKind != kStatus) return PROTOCOL_OK;
    StoreScaled(port, cell + 2, text + 14, false);
    for (int i = 0; i < 2; ++i) {
        const int64_t digit = drv::ParseLongField(text + 18 + i, 1);
        // A status read stores the digits by the method's data type, a status write into WORD.
        if (method) PokeValueFromInt64(port, method, cell + 3 + i, digit);
        else PokeWord(port, cell + 3 + i, static_cast<uint16_t>(digit));
    }
    return PROTOCOL_OK;
}

int32_t RefuseAddress(LOCAL_PORT_STRUCT* port, int32_t address, int32_t last) {
    SetProtocolErrorText(port, "Write Address Input Error( %01d ). Input Address Range = 1 ~ %d.", address, last);
    return PROTOCOL_REPLY_REJECTED;
}

// '1'/'0' for the eight bits of a group, bit 0 first.
void PutBits(drv::FrameWriter& f, uint8_t bits) {
    for (int i = 0; i < 8; ++i) f.RawByte((bits >> i) & 1 ? '1' : '0');
}

// The state and its mirror cell change before the frame goes, whatever the device answers.
int32_t SendOutput(LOCAL_PORT_STRUCT* port, drv::FrameWriter& f) {
    f.Text("Z\r\n");
    drv::SendFrame(port, port->requestFrame, f.Length(), true);
    drv::ResetReply(drv::PortReply(port), kMinReply);
    return PROTOCOL_OK;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t address, const char* extra1, double value,
                         uint16_t extra2, bool bitWrite) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const char* text = extra1 ? extra1 : "";
    const auto v = static_cast<uint8_t>(drv::WrapToU32(value));
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    if (strncasecmp(text, "ALARM", 5) == 0) {
        st->commandKind = kAlarm;
        if (address < 1 || address > 8) return RefuseAddress(port, address, 8);
        const auto bit = static_cast<uint8_t>(1u << (address - 1));
        st->alarmBits = v == 1 ? (st->alarmBits | bit) : (st->alarmBits & ~bit);
        StoreAlarmMirror(port, *st);
        f.RawByte(':').Text("ALP").Decimal(address, 2).RawByte(v == 1 ? '1' : '0');
        return SendOutput(port, f);
    }
    if (strcasecmp(text, "DO") == 0) {
        // A word write sets a group's eight outputs to the value's bits; one that is no number has
        // none (it switched them all off).
        if (!bitWrite && !std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
        st->commandKind = kOutput;
        const bool second = bitWrite ? address > 8 : address == 2;
        if (bitWrite && (address < 1 || address > 16)) return RefuseAddress(port, address, 16);
        if (!bitWrite && (address < 1 || address > 2)) return RefuseAddress(port, address, 2);
        uint8_t& group = second ? st->doGroup2 : st->doGroup1;
        if (bitWrite) {
            const auto bit = static_cast<uint8_t>(1u << ((address - 1) % 8));
            group = v == 1 ? (group | bit) : (group & ~bit);
        } else {
            group = v;
        }
        StoreOutputMirror(port, *st);
        f.RawByte(':').Text("DOD").RawByte(second ? '2' : '1');
        PutBits(f, group);
        return SendOutput(port, f);
    }
    if (strncasecmp(text, "STS", 3) == 0) {
        st->commandKind = kStatus;
        int32_t channel = 0;
        if (int32_t refused = Channel(port, address, kStatus, channel)) return refused;
        const int32_t length = BuildRequest(port->requestFrame, LOCAL_PORT_REQUEST_FRAME, kStatus, channel, *st);
        const drv::ReplyState reply = drv::PortReply(port);
        // A frame passed over restarts the wait, as in the read.
        int32_t r = drv::ExchangeUntil(port, port->requestFrame, length, kRule, reply,
                                       {.clearInputFirst = true, .minLength = kMinReply,
                                        .timeoutSec = port->readTimeoutSec},
                                       drv::AfterDroppedFrame::RestartTimer,
                                       [&](const uint8_t* b, int32_t n) { return Take(port, *st, b, n); });
        if (r != drv::kFrameComplete) return r;
        return Store(port, *st, reply.area, *reply.count, nullptr, extra2);
    }
    st->commandKind = kRefused;
    SetProtocolErrorText(port, "Write Command Error. Write Command=ALARM, DO, STS");
    return PROTOCOL_REPLY_REJECTED;
}

// The address is the number as typed (12h is output 12), all of its digits, held whole against the
// output or channel range: its low 8 bits would name another output (257 would be alarm 1); a
// digit A-F names none.
int32_t Write(LOCAL_PORT_STRUCT* port, int32_t address, const char* extra1, double value, uint16_t extra2,
              bool bitWrite) {
    int32_t typed = 0;
    if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), typed))
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    return WriteTransaction(port, typed, extra1, value, extra2, bitWrite);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "Fire Detection Eye"); }

// The outputs as the side file left them, then the mirror cells from the option's first field
// (a 16-bit number up to 9999, else 100; the stores take the cell in 16 bits).
int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    if (std::FILE* file = std::fopen(SideFile(port).c_str(), "r")) {
        char line[256] = {};
        if (std::fgets(line, sizeof line, file)) {
            CommaBlockString fields;
            fields.Set(line);
            uint8_t* targets[] = {&st->doGroup1, &st->doGroup2, &st->alarmBits};
            for (uint8_t* t : targets)
                if (!fields.IsEnd()) fields.GetByte(*t);
        }
        std::fclose(file);
    }
    if (int16_t cell = 0; other::FirstOptionShort(port, cell)) st->outputCell = cell <= 9999 ? cell : kDefaultOutputCell;
    StoreOutputMirror(port, *st);
    StoreAlarmMirror(port, *st);
    return 1;
}

int32_t DriverUnInit(LOCAL_PORT_STRUCT* port) {
    if (auto* st = DriverStateOf<PortState>(port)) {
        if (std::FILE* file = std::fopen(SideFile(port).c_str(), "w")) {
            std::fprintf(file, "%03d,%03d,%03d,", st->doGroup1, st->doGroup2, st->alarmBits);
            std::fclose(file);
        }
    }
    FreeDriverState(port);
    return 1;
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "read Command,", "Channel,", "buf address,",
                                            "read Size(Fire Detection Eye)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Standard());
}

// The row in the captions' own cells, the read size under its caption.
void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, drv::ColumnLayout::Standard().LastCellInColumn());
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    if (!st || !method) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        st->commandKind = ReadKind(drv::TypeText(method).c_str());
        int32_t channel = 0;
        if (int32_t refused = Channel(port, method->startAddress, Kind(st->commandKind), channel)) return refused;
        const int32_t length =
            BuildRequest(port->requestFrame, LOCAL_PORT_REQUEST_FRAME, Kind(st->commandKind), channel, *st);
        return drv::StartRead(port, port->requestFrame, length, reply, kMinReply, true);
    }
    // A frame of another channel or command is discarded and the response timer starts again.
    const int32_t r = drv::CollectReplyUntil(port, kRule, reply, kMinReply,
                                             drv::AfterDroppedFrame::RestartTimer,
                                             [&](const uint8_t* b, int32_t n) { return Take(port, *st, b, n); });
    if (r != drv::kFrameComplete) return r;
    return Store(port, *st, reply.area, *reply.count, method, method->bufferAddress);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return Write(port, address, extra1, value, extra2, true);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return Write(port, address, extra1, value, extra2, false);
}
