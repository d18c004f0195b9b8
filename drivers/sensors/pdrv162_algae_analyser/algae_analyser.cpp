// bbe Algae Online Analyser. Every request is one command letter; the analyser answers with a
// text record that starts with "P", holds tab-separated fields and ends with CR LF. The first
// field ends in two hexadecimal digits: the XOR of every byte after the tab that ends it, up to
// the CR. "d" asks for the current measurement; "h" and "u" answer records kept as texts.
#include <cstring>
#include <string>

#include "common/hex_text.h"
#include "drivers/framework/support/check_codes.h"
#include "drivers/process/common/driver_pattern.h"

namespace {

constexpr int32_t kShortestRecord = 33;  // 32 bytes or fewer hold no record
constexpr int32_t kFieldSize = 80;       // each field at most 79 characters
constexpr int32_t kTrailingFields = 24;
constexpr int32_t kTextFields = 50;

enum Command : uint16_t { kHistory = 0, kUnits = 1, kData = 2, kNone = 3 };

struct PortState {
    uint16_t commandCode = kNone;
};

constexpr drv::FrameRule kRecordRule{.end = drv::EndRule::CrLf(), .limitBeforeTimeout = true};

// The record's text without its CR LF, split at tabs.
class RecordFields {
public:
    RecordFields(const uint8_t* record, int32_t n)
        : text_(reinterpret_cast<const char*>(record), static_cast<size_t>(n - 2)), fields_(text_.c_str()) {
        fields_.SetSeparator('\t');
    }
    std::string Next() {
        char field[kFieldSize] = {};
        fields_.GetToken(field, kFieldSize);
        return field;
    }
    double NextDouble() {
        double v = 0;
        fields_.GetDouble(v);
        return v;
    }
    bool AtEnd() const { return fields_.IsEnd(); }

private:
    std::string text_;
    CommaBlockString fields_;
};

// The checks every record passes before anything of it is stored. On success the first field
// has been taken from `fields`.
int32_t CheckRecord(LOCAL_PORT_STRUCT* port, const uint8_t* record, int32_t n, RecordFields& fields) {
    if (n < kShortestRecord) return PROTOCOL_CODE_BAD;
    if (record[0] != 'P') {
        SetProtocolErrorText(port, "Read Start Code Error. Read Start = %c, Need Start = %c", record[0], 'P');
        return PROTOCOL_DRIVER_ERROR;
    }
    char first[kFieldSize + 1] = {};  // room for the digits a short field lacks (read as 0)
    const std::string head = fields.Next();
    std::memcpy(first, head.data(), head.size());
    int32_t length = static_cast<int32_t>(head.size());
    if (length < 3) length = 3;
    for (int32_t i = static_cast<int32_t>(head.size()); i < length; ++i) first[i] = '0';
    const uint8_t received = HexToByte(first + length - 2);
    const uint8_t need = length + 1 < n - 2 ? drv::XorRange(record, length + 1, n - 2) : 0;
    if (received != need) {
        SetProtocolErrorText(port, "Read Data Check Sum Error. Read Sum = %02X, Need Sum = %02X", received, need);
        return PROTOCOL_DRIVER_ERROR;
    }
    return PROTOCOL_OK;
}

// A field of numbers joined by `separator`, stored at the addresses given in order.
void StoreParts(LOCAL_PORT_STRUCT* port, const std::string& field, char separator, const int32_t (&at)[3]) {
    CommaBlockString parts(field.c_str());
    parts.SetSeparator(separator);
    for (int32_t address : at) {
        double v = 0;
        parts.GetDouble(v);
        PokeWordDwordFloatFromDouble(port, address, v);
    }
}

// The measurement record at address a: two values, the date (day.month.year stored year first),
// the time, then up to 24 further values.
int32_t DecodeMeasurement(LOCAL_PORT_STRUCT* port, const uint8_t* record, int32_t n, int32_t a) {
    RecordFields fields(record, n);
    const int32_t r = CheckRecord(port, record, n, fields);
    if (r != PROTOCOL_OK) return r;
    PokeWordDwordFloatFromDouble(port, a, fields.NextDouble());
    PokeWordDwordFloatFromDouble(port, a + 1, fields.NextDouble());
    StoreParts(port, fields.Next(), '.', {a + 4, a + 3, a + 2});
    StoreParts(port, fields.Next(), ':', {a + 5, a + 6, a + 7});
    for (int32_t i = 0; i < kTrailingFields && !fields.AtEnd(); ++i) {
        PokeWordDwordFloatFromDouble(port, a + 8 + i, fields.NextDouble());
    }
    return PROTOCOL_OK;
}

// Every field after the first as a text, from address a on.
int32_t StoreTexts(LOCAL_PORT_STRUCT* port, const uint8_t* record, int32_t n, int32_t a) {
    RecordFields fields(record, n);
    const int32_t r = CheckRecord(port, record, n, fields);
    if (r != PROTOCOL_OK) return r;
    for (int32_t i = 0; i < kTextFields && !fields.AtEnd(); ++i) PokeString(port, a + i, fields.Next().c_str());
    return PROTOCOL_OK;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, const char* command, double, uint16_t) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    static const char* const kLetters[] = {"h", "u", "d"};
    st->commandCode = kNone;
    for (uint16_t i = 0; i < 3; ++i) {
        if (command && std::strcmp(command, kLetters[i]) == 0) st->commandCode = i;
    }
    if (st->commandCode == kNone) {
        SetProtocolErrorText(port, "Algae Online Command Input Error. Command = h, u, d");
        return PROTOCOL_DRIVER_ERROR;
    }
    port->requestFrame[0] = static_cast<uint8_t>(command[0]);
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::Exchange(port, port->requestFrame, 1, kRecordRule, reply,
                                    {.clearInputFirst = true, .minLength = 2});
    if (r != drv::kFrameComplete) return r;
    if (st->commandCode == kData) return DecodeMeasurement(port, reply.area, *reply.count, address);
    return StoreTexts(port, reply.area, *reply.count, address);
}

drv::ColumnLayout Layout() {
    drv::ColumnLayout layout = drv::ColumnLayout::Widths(12, 12, 17, 12, 40);
    layout.dwordRowShift = 6;
    layout.lastCellStart = 2;
    layout.lastCellEnd = 40;
    return layout;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "bbe Algae Online Analyser"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverConfigOption(VlHostWindow*, intptr_t, intptr_t, intptr_t) { return 1; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!DriverStateOf<PortState>(port) || !m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::ReadStep(port, kRecordRule, reply,
                                    {.frame = port->requestFrame, .minLength = 2, .clearInputFirst = true},
                                    [](uint8_t* frame, int32_t) {
                                        frame[0] = 'd';
                                        return 1;
                                    });
    if (r != drv::kFrameComplete) return r;
    return DecodeMeasurement(port, reply.area, *reply.count, m->bufferAddress);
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

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "Data Type,", "Start Address,", "buf address,",
                                            "read size (bbe Algae Online Analyser)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, Layout());
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, Layout());
}
