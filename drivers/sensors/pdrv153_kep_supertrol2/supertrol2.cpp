// KEP SuperTrol II flow computers, several on one line, over plain ASCII without a check code:
//
//   read      CR "D" st "V" gg "," ii CR              st station, gg group, ii item (two digits)
//   write     CR "D" st "V" gg "," ii vvvvvv CR       the value as "%06.3f", its first 6 characters
//   reply     "D" st "V" ...... value CR              the value text from byte 10
//
// A reply of another station, or one without "V", is dropped while the wait goes on.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "drivers/process/common/driver_pattern.h"

namespace {

constexpr int32_t kShortestReply = 12;
constexpr int32_t kValueStart = 10;
constexpr int32_t kValueWidth = 6;
constexpr uint16_t kDefaultPauseMs = 500;
constexpr uint16_t kLongestPauseMs = 3000;

struct PortState {
    uint16_t group = 0;
    uint16_t requestKind = 1;
    uint16_t writePauseMs = kDefaultPauseMs;
    uint8_t frame[32] = {};  // the request in flight; its station digits are compared with the reply
};

constexpr drv::FrameRule kReplyRule{.start = drv::StartFilter::Bytes('D', 'd'), .end = drv::EndRule::Terminator('\r')};

// The decimal number at the start of a text when it is 0 to 99, else -1.
int32_t GroupNumber(const char* text) {
    const int64_t n = textnum::ReadDecimal(text);
    return n >= 0 && n <= 99 ? static_cast<int32_t>(n) : -1;
}

// CR "D" st "V" gg "," ii, then the value field when there is one, and CR.
int32_t BuildRequest(PortState& st, int32_t station, int32_t item, const char* value) {
    drv::FrameWriter f(st.frame, sizeof st.frame);
    f.RawByte('\r').Text("D").Decimal(((station % 100) + 100) % 100, 2).Text("V").Decimal(st.group, 2).Text(",");
    f.Decimal(item % 100, 2).Text(value).RawByte('\r');
    st.requestKind = 1;
    return f.Length();
}

bool SameLetter(uint8_t a, uint8_t b) { return std::toupper(a) == std::toupper(b); }

// kFrameComplete to keep the reply, kDropFrame for one of another station or without "V", or
// 2007 when a read's value is not a number.
int32_t TakeReply(LOCAL_PORT_STRUCT* port, const PortState& st, const uint8_t* r, int32_t n, bool read) {
    if (!SameLetter(r[1], st.frame[2]) || !SameLetter(r[2], st.frame[3])) return drv::kDropFrame;
    if (r[3] != 'V' && r[3] != 'v') return drv::kDropFrame;
    if (!read) return drv::kFrameComplete;
    const int32_t end = n - 1;  // the final CR
    bool good = end > kValueStart;
    for (int32_t i = kValueStart; i < end; ++i) {
        const uint8_t c = r[i];
        if (!std::isdigit(c) && c != '.' && c != ' ' && c != '\r') good = false;
    }
    if (!good) {
        const std::string data(reinterpret_cast<const char*>(r + kValueStart), static_cast<size_t>(end - kValueStart));
        SetProtocolErrorText(port, "Received Data Code Error. Data = %s", data.c_str());
        return PROTOCOL_REPLY_REJECTED;
    }
    return drv::kFrameComplete;
}

// The value as "%06.3f" cut to its first 6 characters. A value whose whole part needs more than
// those 6 characters would lose digits before the point and reach the device as another number:
// it is refused (false).
bool ValueField(double value, char (&out)[kValueWidth + 1]) {
    if (!std::isfinite(value)) return false;
    char text[64];
    std::snprintf(text, sizeof text, "%06.3f", value);
    const char* point = std::strchr(text, '.');
    if (!point || point - text > kValueWidth) return false;
    std::memcpy(out, text, kValueWidth);
    out[kValueWidth] = '\0';
    return true;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const char* extra1, double value,
                         uint16_t) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const int32_t group = extra1 && extra1[0] ? GroupNumber(extra1) : -1;
    if (group < 0) {
        SetProtocolErrorText(port, "Write command group number input error. Group no. = 0 ~ 99.");
        return PROTOCOL_DRIVER_ERROR;
    }
    // The item field has two digits: item 150 would write item 50.
    if (address > 99) return drv::RefuseTooLong(port, "Item", address, 99);
    char field[kValueWidth + 1];
    if (!ValueField(value, field)) {
        SetProtocolErrorText(port, "Write Value Error. Value = %g does not fit its field of %d characters.", value,
                             kValueWidth);
        return PROTOCOL_DRIVER_ERROR;
    }
    st->group = static_cast<uint16_t>(group);
    const int32_t length = BuildRequest(*st, station, address, field);
    const int32_t r = drv::ExchangeUntil(port, st->frame, length, kReplyRule, drv::PortReply(port),
                                         {.clearInputFirst = true, .minLength = kShortestReply},
                                         drv::AfterDroppedFrame::KeepDeadline,
                                         [&](const uint8_t* reply, int32_t n) {
                                             return TakeReply(port, *st, reply, n, false);
                                         });
    if (r != drv::kFrameComplete) return r;
    plat::SleepMs(st->writePauseMs);
    return PROTOCOL_OK;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "KEP SuperTrol II"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    const auto option = drv::OptionText(port);
    if (!option.empty()) {
        CommaBlockString fields(option.c_str());
        uint16_t pause = 0;
        fields.GetUShort(pause);
        st->writePauseMs = pause <= kLongestPauseMs ? pause : kDefaultPauseMs;
    }
    return 1;
}

int32_t DriverConfigOption(VlHostWindow*, intptr_t, intptr_t, intptr_t) { return 1; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        const int32_t group = GroupNumber(drv::TypeText(m).c_str());
        st->group = static_cast<uint16_t>(group < 0 ? 0 : group);
        const int32_t length = BuildRequest(*st, m->station, ((m->startAddress % 100) + 100) % 100, "");
        return drv::StartRead(port, st->frame, length, reply, kShortestReply, true);
    }
    const int32_t r = drv::CollectReplyUntil(port, kReplyRule, reply, kShortestReply,
                                             drv::AfterDroppedFrame::KeepDeadline,
                                             [&](const uint8_t* frame, int32_t n) {
                                                 return TakeReply(port, *st, frame, n, true);
                                             });
    if (r != drv::kFrameComplete) return r;
    const std::string text(reinterpret_cast<const char*>(reply.area + kValueStart),
                           static_cast<size_t>(*reply.count - 1 - kValueStart));
    PokeWordDwordFloatDoubleInt64FromDouble(port, m->bufferAddress, textnum::ReadDouble(text.c_str()));
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return drv::ForwardWriteBit(port, station, address, value, extra1, extra2, WriteTransaction,
                                drv::AddressForm::HexDigitsAsDecimal);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return drv::ForwardWriteWord(port, station, address, value, extra1, extra2, WriteTransaction,
                                 drv::AddressForm::HexDigitsAsDecimal);
}

int32_t DriverWriteBlock(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const void* block, int16_t count,
                         uint8_t blockType, const char* extra1, uint16_t extra2, const char* addressHex) {
    return WriteBlockArrayTypeError(port, station, address, block, count, blockType, extra1, extra2, addressHex);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"station,", "data type,", "start address,", "buf address,",
                                            "read Size(KEP SuperTrol II)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Widths(15, 15, 12, 12, 50));
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, drv::ColumnLayout::Widths(15, 15, 12, 12, 50));
}
