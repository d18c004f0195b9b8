// The earlier driver for LS (LG) Glofa PLCs over the Cnet computer link: the same frames as the
// newer Glofa Cnet driver, with a device table of its own whose entries the type text must equal
// exactly (upper case, whole text; it goes on the wire as written), write addresses sent as the
// digits typed, no stored-value list and a reply check that only answers 1000.
#include <cmath>
#include <cstdio>

#include "drivers/framework/driver.h"
#include "drivers/plc-a/common/cnet_frame.h"
#include "drivers/plc-a/common/station_field.h"
#include "platform/clock.h"

namespace {

constexpr int32_t kReceiveArea = LOCAL_PORT_REPLY_BUFFER;
constexpr int32_t kMaxWriteDelayMs = 2000;
constexpr int32_t kWriteNakLength = 10;  // a NAK's error code is in once ten bytes are

constexpr drv::Keyword kAreas[] = {
    {"PW", cnet::kWord, 0, true},  {"MW", cnet::kWord, 0, true},  {"LW", cnet::kWord, 0, true},
    {"KW", cnet::kWord, 0, true},  {"FW", cnet::kWord, 0, true},  {"TW", cnet::kWord, 0, true},
    {"CW", cnet::kWord, 0, true},  {"DW", cnet::kWord, 0, true},  {"SW", cnet::kWord, 0, true},
    {"IW", cnet::kWord, 0, true},  {"QW", cnet::kWord, 0, true},  {"PX", cnet::kBit, 0, true},
    {"MX", cnet::kBit, 0, true},   {"LX", cnet::kBit, 0, true},   {"KX", cnet::kBit, 0, true},
    {"FX", cnet::kBit, 0, true},   {"TX", cnet::kBit, 0, true},   {"CX", cnet::kBit, 0, true},
    {"IX", cnet::kBit, 0, true},   {"QX", cnet::kBit, 0, true},   {"PD", cnet::kDword, 0, true},
    {"MD", cnet::kDword, 0, true}, {"LD", cnet::kDword, 0, true}, {"KD", cnet::kDword, 0, true},
    {"FD", cnet::kDword, 0, true}, {"TD", cnet::kDword, 0, true}, {"CD", cnet::kDword, 0, true},
    {"DD", cnet::kDword, 0, true}, {"SD", cnet::kDword, 0, true}, {"ID", cnet::kDword, 0, true},
    {"QD", cnet::kDword, 0, true}, {"MF", cnet::kFloat, 0, true}};
constexpr drv::KeywordTable kAreaTable(kAreas, drv::KeywordCase::Exact);

struct PortState {
    int32_t writeDelayMs = 0;
    cnet::ReplyLengths lengths{};
};

// The one option field: the pause after a good write reply, 0 to 2000 ms.
void ParseDriverOptions(LOCAL_PORT_STRUCT* port, PortState* st) {
    const auto text = drv::OptionText(port);
    if (text.empty()) return;
    CommaBlockString t(text.c_str());
    int32_t ms = 0;
    t.GetInt(ms);
    st->writeDelayMs = ms < 0 ? 0 : (ms > kMaxWriteDelayMs ? kMaxWriteDelayMs : ms);
}

bool IsIoText(const char* text) { return text[0] == 'I' || text[0] == 'Q'; }

// Every byte is kept from the first; the code view's received line is not ended.
drv::FrameRule ReplyRule(PortState* st, bool limitBeforeTimeout) {
    return drv::FrameRule{.end = drv::EndRule::LengthFrom(1, cnet::ReplyLength, &st->lengths),
                          .capacity = kReceiveArea,
                          .limitBeforeTimeout = limitBeforeTimeout,
                          .lineEnd = false};
}

// ACK first, ETX before the BCC, the BCC right: 1, else 1000 without a text.
int32_t CheckReply(LOCAL_PORT_STRUCT* port) {
    const auto* a = reinterpret_cast<const uint8_t*>(port->replyBuffer);
    const int32_t n = port->receivedCount;
    if (a[0] != cnet::kAck || a[n - 3] != cnet::kEtx || cnet::NeedBcc(a, n) != cnet::ReceivedBcc(a, n)) {
        return PROTOCOL_CODE_BAD;
    }
    return PROTOCOL_OK;
}

int32_t RefuseArea(LOCAL_PORT_STRUCT* port, const char* format, const char* text) {
    SetProtocolErrorText(port, format, text);
    return PROTOCOL_DRIVER_ERROR;
}

// The read request: its length, or minus a refusal (nothing is sent). A read whose reply cannot fit
// the receive area is refused unsent (the panel sent it and ended with 2003 at once).
int32_t BuildReadRequest(LOCAL_PORT_STRUCT* port, PortState* st, const SCAN_METHOD_STRUCT* m, const char* text,
                         int32_t kind) {
    if (m->station > plca::kMaxHexStation) return -plca::RefuseStationNumber(port, m->station);
    const int32_t digits = cnet::DigitsPerElement(kind);
    const int32_t limit = (kReceiveArea - cnet::kReadReplyOverhead) / digits;
    if (m->readSize > limit) return -drv::RefuseTooLong(port, "Read Size", m->readSize, limit);
    char name[64];
    if (IsIoText(text)) {
        std::snprintf(name, sizeof name, "%%%s%d.%d.%d", text, static_cast<int32_t>(m->extraParam[0]),
                      static_cast<int32_t>(m->extraParam[1]), m->startAddress);
    } else if (kind == cnet::kFloat) {
        std::snprintf(name, sizeof name, "%%MD%04d", m->startAddress);
    } else {
        std::snprintf(name, sizeof name, "%%%s%04d", text, m->startAddress);
    }
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    cnet::BeginRequest(f, m->station, "rSB");
    cnet::PutName(f, name).Hex(m->readSize, 2);
    st->lengths = {cnet::kReadReplyOverhead + digits * m->readSize, cnet::kReadReplyOverhead + digits * m->readSize};
    return cnet::FinishRequest(f);
}

// Sends the write built in the request frame and waits in the call: a NAK reports its code once
// ten bytes are in, a good reply is followed by the write delay.
int32_t TransactWrite(LOCAL_PORT_STRUCT* port, PortState* st, int32_t length) {
    if (length < 0) return -length;
    st->lengths = {cnet::kWriteReplyLength, kWriteNakLength};
    int32_t r = drv::Exchange(port, port->requestFrame, length, ReplyRule(st, true), drv::PortReply(port),
                              {.clearInputFirst = true, .minLength = 1});
    if (r != drv::kFrameComplete) return r;
    const auto* a = reinterpret_cast<const uint8_t*>(port->replyBuffer);
    if (a[0] == cnet::kNak) return cnet::ReportCnetNak(port, a);
    r = CheckReply(port);
    if (r == PROTOCOL_OK && st->writeDelayMs > 0) plat::SleepMs(static_cast<uint32_t>(st->writeDelayMs));
    return r;
}

const char* Text(const char* extra1) { return extra1 ? extra1 : ""; }

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "Glofa CNET"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    ParseDriverOptions(port, st);
    return 1;
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y, "station, type, address, buf address, read size");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    if (!method) return;
    drv::DrawOneLineRow(dc, x, y, method, drv::OneLineLayout{{0, 4, 10, 16, 20}, drv::StartAddressForm::Decimal});
    if (!IsIoText(method->typeText)) return;
    const int32_t unit = drv::CharacterUnit(dc);
    char text[16];
    std::snprintf(text, sizeof text, "%d", static_cast<int32_t>(method->extraParam[0]));
    drv::TextOutString(dc, x + 25 * unit, y, text);
    std::snprintf(text, sizeof text, "%d", static_cast<int32_t>(method->extraParam[1]));
    drv::TextOutString(dc, x + 30 * unit, y, text);
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const auto text = drv::TypeText(m);
    if (!port->readPending) {
        const drv::Keyword* area = kAreaTable.Find(text.c_str());
        if (!area) return RefuseArea(port, "읽기에서 Glofa-PLC 에서는 없는 영역 (%s)", text.c_str());
        if (area->code == cnet::kBit) {
            return RefuseArea(port, "읽기에서 비트 영역은 읽을 수 없습니다. (%s) ?W, ?D 사용할 것", text.c_str());
        }
        const int32_t length = BuildReadRequest(port, st, m, text.c_str(), area->code);
        if (length < 0) return -length;
        return drv::StartRead(port, port->requestFrame, length, drv::PortReply(port), 1, true);
    }
    int32_t r = drv::CollectReply(port, ReplyRule(st, false), drv::PortReply(port));
    if (r != drv::kFrameComplete) return r;
    // A NAK is not told apart: it fails the checks or never completes.
    r = CheckReply(port);
    if (r != PROTOCOL_OK) return r;
    const int32_t kind = kAreaTable.Lookup(text.c_str(), cnet::kWord);
    const int32_t digits = cnet::DigitsPerElement(kind);
    for (int32_t i = 0; i < m->readSize; ++i) {
        cnet::StoreElement(port, m, m->bufferAddress + i, kind, port->replyBuffer + 10 + digits * i);
    }
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const char* text = Text(extra1);
    const drv::Keyword* area = kAreaTable.Find(text);
    if (!area) return RefuseArea(port, "비트 쓰기에서 Glofa 에서는 없는 영역 (%s)", text);
    if (area->code != cnet::kBit) return RefuseArea(port, "Glofa 비트 쓰기에서 워드 영역은 출력할 수 없음 (%s)", text);
    if (station < 0 || station > plca::kMaxHexStation) return plca::RefuseStationNumber(port, station);
    // The address goes out as its hexadecimal digits, as typed; I and Q take slot and point from
    // its two digit pairs.
    const auto a = static_cast<uint32_t>(address);
    char name[64];
    if (IsIoText(text)) {
        std::snprintf(name, sizeof name, "%%%s%u.%X.%X", text, extra2, a / 256, a % 256);
    } else {
        std::snprintf(name, sizeof name, "%%%s%04X", text, a);
    }
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    cnet::BeginRequest(f, station, "wSS").Text("01");
    cnet::PutName(f, name).Hex(value & 0xFF, 2);
    return TransactWrite(port, st, cnet::FinishRequest(f));
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t, const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const char* text = Text(extra1);
    const drv::Keyword* area = kAreaTable.Find(text);
    if (!area) return RefuseArea(port, "워드 쓰기에서 Glofa 에서는 없는 영역 (%s)", text);
    if (area->code == cnet::kBit) return RefuseArea(port, "Glofa 워드 쓰기에서 비트 영역은 출력할 수 없음 (%s)", text);
    if (station < 0 || station > plca::kMaxHexStation) return plca::RefuseStationNumber(port, station);
    if (cnet::TakesInteger(area->code) && !std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    char name[64];
    if (area->code == cnet::kFloat) {
        std::snprintf(name, sizeof name, "%%MD%04X", static_cast<uint32_t>(address));
    } else {
        std::snprintf(name, sizeof name, "%%%s%04X", text, static_cast<uint32_t>(address));
    }
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    cnet::BeginRequest(f, station, "wSB");
    cnet::PutName(f, name).Text("01");
    cnet::PutValue(f, area->code, value);
    return TransactWrite(port, st, cnet::FinishRequest(f));
}
