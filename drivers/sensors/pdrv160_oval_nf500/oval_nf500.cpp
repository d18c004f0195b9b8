// OVAL NF500 series flow meters, several on one serial line. Every exchange selects the meter
// with "ID<n>" CR, waits a pause the meter needs to wake up, sends the command (the read method's
// type text, or a write's command with its value) and CR, and receives two CR LF lines: the
// meter's number as its echo, then the answer. The answer is split at blanks and every item
// stored as a number: dates (with '/') and times (with ':') as their parts.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "drivers/process/common/answer_characters.h"
#include "drivers/process/common/driver_pattern.h"

namespace {

constexpr int32_t kMaxSelectDelayMs = 2000;
constexpr int32_t kShortestLine = 2;  // CR LF

struct PortState {
    int32_t lineCount = 0;      // lines received in the exchange in progress
    int32_t linesExpected = 2;  // the echo and the answer
    int32_t stationEcho = -1;   // the number the echo line named; -1 when it was garbled
    int32_t selectDelayMs = 50;
};

// An answer line starts at its first digit or decimal point: signs, blanks and letters before it
// are dropped as they come.
drv::ByteVerdict DropNonNumericLineStart(const uint8_t* area, int32_t count, void*) {
    const uint8_t c = area[0];
    if (count == 1 && !((c >= '0' && c <= '9') || c == '.')) return drv::ByteVerdict::DropLeading(0);
    return drv::ByteVerdict::Next();
}

// The received line of the code view is ended once, after the answer line.
constexpr drv::FrameRule kLineRule{.end = drv::EndRule::CrLf(), .onByte = {DropNonNumericLineStart, nullptr},
                                   .lineEnd = false};
// A write tests the full receive area before its time-out.
constexpr drv::FrameRule kWriteLineRule{.end = drv::EndRule::CrLf(),
                                        .limitBeforeTimeout = true,
                                        .onByte = {DropNonNumericLineStart, nullptr},
                                        .lineEnd = false};

// Only the setting commands MF and SP carry a value, and only in capitals.
bool IsValueCommand(const char* command) { return std::strcmp(command, "MF") == 0 || std::strcmp(command, "SP") == 0; }

// Selects the meter and sends the command. Both frames are made before anything is sent, so a
// command too long for the transmit area is refused with nothing on the line.
int32_t SendStationRequest(LOCAL_PORT_STRUCT* port, PortState& st, int32_t station, const char* command,
                           const double* value) {
    char valueText[512] = "";
    if (value && IsValueCommand(command)) {
        // The value goes as decimal text: one that is no finite number would send nan or inf.
        if (!std::isfinite(*value)) return drv::RefuseNonFiniteValue(port, *value);
        std::snprintf(valueText, sizeof valueText, "%f", *value);
    }
    const size_t needed = std::strlen(command) + std::strlen(valueText) + 1;
    if (needed > LOCAL_PORT_REQUEST_FRAME) {
        return drv::RefuseTooLong(port, "Command Length", static_cast<int64_t>(needed), LOCAL_PORT_REQUEST_FRAME);
    }
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    f.Text(command).Text(valueText).RawByte('\r');
    char select[8];
    const int selectLength = std::snprintf(select, sizeof select, "ID%d\r", station & 0xFF);

    CallPlcDeviceClear(&port->device);
    CallPlcDeviceWriteContinue(&port->device, select, selectLength);
    plat::SleepMs(static_cast<uint32_t>(st.selectDelayMs));
    drv::SendFrame(port, f.Data(), f.Length());
    st.lineCount = 0;
    return PROTOCOL_OK;
}

// Stores the parts of an item split at separator, part k at index + offsets[k], as far as the
// item has parts.
void StoreParts(LOCAL_PORT_STRUCT* port, const char* item, char separator, int32_t index, const int* offsets,
                int count) {
    CommaBlockString parts(item);
    parts.SetSeparator(separator);
    for (int k = 0; k < count && !parts.IsEnd(); ++k) {
        char part[50] = {};
        parts.GetToken(part, sizeof part);
        PokeWordDwordFloatFromDouble(port, index + offsets[k], textnum::ReadDouble(part));
    }
}

void StoreItem(LOCAL_PORT_STRUCT* port, const char* item, int32_t& index) {
    static const int kDateOffsets[] = {2, 1, 0};  // day/month/year lands year first
    static const int kTimeOffsets[] = {0, 1};
    if (std::strchr(item, '/')) {
        StoreParts(port, item, '/', index, kDateOffsets, 3);
        index += 3;
    } else if (std::strchr(item, ':')) {
        StoreParts(port, item, ':', index, kTimeOffsets, 2);
        index += 2;
    } else {
        PokeString(port, index, item);
        PokeWordDwordFloatFromDouble(port, index, textnum::ReadDouble(item));
        index += 1;
    }
}

// The echo line names the meter that answers; a garbled one names none.
void ParseStationEcho(PortState& st, const uint8_t* line, int32_t n) {
    st.stationEcho = -1;
    if (!proc::CheckAnswerCharacters(line, n - 2)) return;
    std::string text(reinterpret_cast<const char*>(line), static_cast<size_t>(n - 2));
    st.stationEcho = static_cast<int32_t>(std::clamp<int64_t>(textnum::ReadDecimal(text.c_str()), 0, INT32_MAX));
}

int32_t DecodeValueLine(LOCAL_PORT_STRUCT* port, const PortState& st, const uint8_t* line, int32_t n,
                        int32_t station, int32_t firstIndex) {
    const int32_t need = station & 0xFF;
    if (st.stationEcho == -1 || (st.stationEcho & 0xFF) != need) {
        SetProtocolErrorText(port, "Selection Station Error. Need Station = %02d, Received Station = %02d", need,
                             st.stationEcho);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (!proc::CheckAnswerCharacters(line, n - 2)) {
        SetProtocolErrorText(port, "Received Packet Error. All Code does not ASCII.");
        return PROTOCOL_REPLY_REJECTED;
    }
    // The line up to its first CR, every run of blanks made one.
    std::string text;
    for (int32_t i = 0; i < n && line[i] != '\r'; ++i) {
        if (line[i] == ' ' && !text.empty() && text.back() == ' ') continue;
        text += static_cast<char>(line[i]);
    }
    CommaBlockString items(text.c_str());
    items.SetSeparator(' ');
    int32_t index = firstIndex;
    while (!items.IsEnd()) {
        char item[50] = {};
        items.GetToken(item, sizeof item);
        StoreItem(port, item, index);
    }
    return PROTOCOL_OK;
}

// One complete line of the exchange: the echo, then the answer, which is decoded into memory
// from firstIndex on. A read gives each line the full read time-out; a write's time-out covers
// the whole exchange.
int32_t TakeLine(LOCAL_PORT_STRUCT* port, PortState& st, const uint8_t* line, int32_t n, int32_t station,
                 int32_t firstIndex) {
    if (st.lineCount == 0) ParseStationEcho(st, line, n);
    if (++st.lineCount < st.linesExpected) return drv::kDropFrame;
    CallDisplayRecvCodeNextLine(port->portNumber);
    return DecodeValueLine(port, st, line, n, station, firstIndex);
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const char* command, double value,
                         uint16_t) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    // The write's time-out runs from before the selection: the pause after it is part of the wait.
    SecondTimer timer;
    timer.Reset();
    int32_t r = SendStationRequest(port, *st, station, command, &value);
    if (r != PROTOCOL_OK) return r;
    const drv::Deadline deadline = drv::Deadline::Seconds(&timer, port->writeTimeoutSec);
    const drv::ReplyState reply = drv::PortReply(port);
    for (;;) {
        drv::ResetReply(reply, kShortestLine);
        r = drv::AwaitFrame(drv::PortBytes(port), kWriteLineRule, reply, deadline);
        if (r != drv::kFrameComplete) return r;
        r = TakeLine(port, *st, reply.area, *reply.count, station, address);
        if (r != drv::kDropFrame) return r;
    }
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "OVAL NF500 Series"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    auto option = drv::OptionText(port);
    if (!option.empty()) {
        CommaBlockString fields(option.c_str());
        uint16_t delay = 0;
        fields.GetUShort(delay);
        st->selectDelayMs = std::min<int32_t>(delay, kMaxSelectDelayMs);
    }
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        int32_t r = SendStationRequest(port, *st, m->station, drv::TypeText(m).c_str(), nullptr);
        if (r != PROTOCOL_OK) return r;
        return drv::StartListening(port, reply, kShortestLine);  // the request has gone: now the lines
    }
    return drv::CollectReplyUntil(port, kLineRule, reply, kShortestLine, drv::AfterDroppedFrame::RestartTimer,
                                  [&](const uint8_t* line, int32_t n) {
                                      return TakeLine(port, *st, line, n, m->station, m->bufferAddress);
                                  });
}

// The write address's digits, read as decimal, are the memory index of the answer's first item.
// A bit write's 16-bit value goes on as it stands (SP with 5 sends 5.000000).
int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return drv::ForwardWriteWord(port, station, address, static_cast<double>(value), extra1, extra2,
                                 WriteTransaction, drv::AddressForm::HexDigitsAsDecimal);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return drv::ForwardWriteWord(port, station, address, value, extra1, extra2, WriteTransaction,
                                 drv::AddressForm::HexDigitsAsDecimal);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "read type,", "start address,", "buf address,",
                                            "read size(OVAL NF500 Series)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}
