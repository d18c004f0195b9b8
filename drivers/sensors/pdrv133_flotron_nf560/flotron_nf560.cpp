// Flotron NF560 batch controllers on a shared line, with their two-letter ASCII commands:
//
//   request  "ID" nn CR  query CR        nn: the controller number, two digits
//            "ID" CR                     the identification query, without selection
//   answer   nn item item ... CR LF      blank-separated items after the controller number
//   write    "ID" nn CR "BV" dddddddd CR (answered "... OK" CR LF), or "BH", "BR", "BC"
//
// A read passes over answers of other controllers and waits again with a full time-out; a write
// passes them over while its one time-out runs.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "drivers/process/common/driver_checks.h"
#include "drivers/process/common/driver_pattern.h"

namespace {

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr int32_t kEndTestFrom = 2;
constexpr size_t kLongestItem = 49;
constexpr int kMostItems = 20;
constexpr int kValueWidth = 8;

enum Class : int32_t { kIdentify = 0, kSetValue = 8, kRefused = 12 };

struct PortState {
    int32_t commandClass = 3;
};

struct Query {
    const char* text;
    int32_t commandClass;
};
constexpr Query kQueries[] = {{"ID", 0}, {"BS", 1}, {"T?", 2}, {"R?", 3}, {"O?", 4}, {"B?", 5}, {"C?", 6}, {"P?", 7}};

bool BeginsWith(const char* text, const char* two) {
    return text && std::toupper(static_cast<unsigned char>(text[0])) == two[0] && text[0] != '\0' &&
           std::toupper(static_cast<unsigned char>(text[1])) == two[1];
}

const Query& ClassifyQuery(const char* type) {
    for (const Query& q : kQueries)
        if (BeginsWith(type, q.text)) return q;
    return kQueries[3];
}

drv::ByteVerdict DropLeadingLineEnd(const uint8_t* a, int32_t count, void*) {
    if (count == 1 && (a[0] == kCr || a[0] == kLf)) return drv::ByteVerdict::DropLeading(0);
    return drv::ByteVerdict::Next();
}

constexpr drv::FrameRule kAnswer{.end = drv::EndRule::CrLf(), .onByte = {DropLeadingLineEnd, nullptr}};
// A write tests the full receive area before its time-out.
constexpr drv::FrameRule kWriteAnswer{.end = drv::EndRule::CrLf(),
                                      .limitBeforeTimeout = true,
                                      .onByte = {DropLeadingLineEnd, nullptr}};

// `controller` is the number the request selected (its two digits).
int32_t CheckFlotronAnswer(LOCAL_PORT_STRUCT* port, int32_t commandClass, const uint8_t* a, int32_t n,
                           int32_t controller) {
    if (commandClass != kIdentify) {
        int number = 0;
        if (n < 4 || a[1] == ' ') {
            number = std::isdigit(a[0]) ? a[0] - '0' : 0;
        } else {
            const char digits[3] = {static_cast<char>(a[0]), static_cast<char>(a[1]), '\0'};
            number = static_cast<int>(textnum::ReadDecimal(digits));
        }
        if (number != controller) return drv::kDropFrame;
    }
    if (commandClass == kSetValue && !(n >= 4 && a[n - 4] == 'O' && a[n - 3] == 'K')) {
        SetProtocolErrorText(port, "Write Setting Error. Check Setting Parameter or Control Status.");
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

void StoreItem(LOCAL_PORT_STRUCT* port, int64_t cell, const std::string& text) {
    if (!proc::CellInRange(cell)) return;
    const auto at = static_cast<int32_t>(cell);
    PokeString(port, at, text.c_str());
    PokeWordDwordFloatDoubleFromDouble(port, at, textnum::ReadDouble(text.c_str()));
}

void StoreFlotronAnswer(LOCAL_PORT_STRUCT* port, int32_t commandClass, int32_t cell, const uint8_t* a, int32_t n) {
    const char* begin = reinterpret_cast<const char*>(a);
    const void* cr = std::memchr(a, kCr, static_cast<size_t>(n));
    const std::string text(begin, cr ? static_cast<const char*>(cr) - begin : n);
    if (commandClass == kIdentify) {
        if (proc::CellInRange(cell)) {
            PokeWordDwordFloatDoubleFromDouble(port, cell, textnum::ReadDouble(text.c_str()));
            PokeString(port, cell, text.c_str());
        }
        return;
    }
    int64_t i = cell;
    bool numberSkipped = false;
    size_t at = 0;
    for (int k = 0; k < kMostItems && at < text.size(); ++k) {
        while (at < text.size() && text[at] == ' ') ++at;
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        const std::string item = text.substr(at, std::min(end - at, kLongestItem));
        at = end;
        if (item.empty()) continue;
        if (!numberSkipped) {
            numberSkipped = true;
            continue;
        }
        StoreItem(port, i++, item);
    }
}

// The controller number on the line is the station modulo 100 (a read takes the station's low
// 8 bits first): station 105 selects and answers as controller 05.
int32_t ReadController(int32_t station) { return (station & 0xFF) % 100; }

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, double value, const char* extra1) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    static const char* const kWrites[] = {"BV", "BH", "BR", "BC"};
    st->commandClass = kRefused;
    for (int k = 0; k < 4; ++k)
        if (BeginsWith(extra1, kWrites[k])) st->commandClass = kSetValue + k;
    if (st->commandClass == kRefused) {
        SetProtocolErrorText(port, "Please Input Write Command. Command = BV, BH, BR, BC");
        return PROTOCOL_REPLY_REJECTED;
    }
    const int32_t controller = station % 100;
    char frame[48];
    int n = std::snprintf(frame, sizeof frame, "ID%02d\r", static_cast<int>(controller));
    if (st->commandClass == kSetValue) {
        const char* point = std::strchr(extra1, '.');
        int64_t decimals = point ? textnum::ReadDecimal(point + 1) : 2;
        decimals = decimals < 0 ? 0 : decimals > 5 ? 5 : decimals;
        char digits[400];
        const int length = std::snprintf(digits, sizeof digits, "%0*.*f", kValueWidth, static_cast<int>(decimals), value);
        // The controller takes the first eight characters: decimals that do not fit are cut, but
        // a whole number of more than eight characters would set another value than the one
        // written (12345678 for 123456789), so it is refused.
        const char* dot = length > 0 ? std::strchr(digits, '.') : nullptr;
        const int whole = dot ? static_cast<int>(dot - digits) : length;
        if (length < 0 || whole > kValueWidth || !std::isfinite(value))
            return proc::RefuseValueField(port, value, kValueWidth, PROTOCOL_REPLY_REJECTED);
        n += std::snprintf(frame + n, sizeof frame - static_cast<size_t>(n), "BV%.*s\r", kValueWidth, digits);
    } else {
        n += std::snprintf(frame + n, sizeof frame - static_cast<size_t>(n), "%s\r", kWrites[st->commandClass - kSetValue]);
    }
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t commandClass = st->commandClass;
    const int32_t r = drv::ExchangeUntil(port, frame, n, kWriteAnswer, reply, {.minLength = kEndTestFrom},
                                         drv::AfterDroppedFrame::KeepDeadline,
                                         [&](const uint8_t* a, int32_t count) {
                                             return CheckFlotronAnswer(port, commandClass, a, count, controller);
                                         });
    return r == drv::kFrameComplete ? PROTOCOL_OK : r;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "Flotron NF560 Batch Controller"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

// The request and the answer in one call when the answer is there already.
int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        const Query& q = ClassifyQuery(drv::TypeText(m).c_str());
        st->commandClass = q.commandClass;
        char frame[16];
        int n = 0;
        if (q.commandClass == kIdentify) {
            n = std::snprintf(frame, sizeof frame, "ID\r");
        } else {
            n = std::snprintf(frame, sizeof frame, "ID%02d\r%s\r", static_cast<int>(ReadController(m->station)), q.text);
        }
        drv::StartRead(port, frame, n, reply, kEndTestFrom);
    }
    const int32_t r = drv::CollectReplyUntil(port, kAnswer, reply, kEndTestFrom, drv::AfterDroppedFrame::RestartTimer,
                                             [&](const uint8_t* a, int32_t n) {
                                                 return CheckFlotronAnswer(port, st->commandClass, a, n,
                                                                           ReadController(m->station));
                                             });
    if (r != PROTOCOL_OK) return r;
    StoreFlotronAnswer(port, st->commandClass, m->bufferAddress, reply.area, *reply.count);
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t, uint16_t value, const char* extra1, uint16_t,
                       const char*) {
    return WriteTransaction(port, station, value, extra1);
}

// The write address plays no part: the first extra text is the command.
int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t, double value, const char* extra1, uint16_t,
                        const char*) {
    return WriteTransaction(port, station, value, extra1);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"station,", "read Command,", "Serial Number,", "buf address,",
                                            "read Size(Flotron NF560 Batch Controller)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Widths(12, 15, 12, 12, 50));
}
