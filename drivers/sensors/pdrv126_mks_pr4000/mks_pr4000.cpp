// MKS PR4000 series units over their ASCII commands, every line ending with CR:
//
//   query    ["@" nn] text [",d"] CR        answer  field,field,... CR   (or "#E" code CR)
//   setting  ["@" nn] keyword [",value"] CR  answer  CR or "#E" code CR
//
// The "@" and two station digits are sent when the port's option text is 1 (addressed mode).
// The command set names its two channels by keywords ending in 1 and 2.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "drivers/process/common/driver_checks.h"
#include "drivers/process/common/driver_pattern.h"

namespace {

constexpr int32_t kOtherCommand = 55;
constexpr int32_t kMostFields = 100;
constexpr int kFieldCharacters = 80;  // 79 and the terminator
constexpr int kErrorDigits = 29;

struct PortState {
    bool addressedMode = false;
    int32_t commandClass = kOtherCommand;
    int32_t requestLength = 0;  // of the read request in flight, whose echo the answer may be
};

// Queries that take a channel digit from the start address.
constexpr drv::Keyword kQueries[] = {{"?DP1", 18, 0, true}, {"?DP2", 19, 0, true}, {"?LN1", 41, 0, true},
                                     {"?LN2", 42, 0, true}};
constexpr drv::KeywordTable kQueryTable(kQueries, drv::KeywordCase::IgnoreCase);

enum class Form { Word5, OnOffValue, AcOnOff, Fixed2, OnOffWord, Range, Fixed4, Int3 };
struct Setting {
    drv::Keyword keyword;
    Form form;
};
constexpr Setting kSettings[] = {
    {{"DG", 2, 0, true}, Form::Word5},       {{"AD", 53, 0, true}, Form::Word5},
    {{"RT", 4, 0, true}, Form::OnOffValue},  {{"RS", 54, 0, true}, Form::OnOffValue},
    {{"AC1", 5, 0, true}, Form::AcOnOff},    {{"AC2", 6, 0, true}, Form::AcOnOff},
    {{"AV1", 7, 0, true}, Form::Fixed2},     {{"AV2", 8, 0, true}, Form::Fixed2},
    {{"SP1", 9, 0, true}, Form::Fixed2},     {{"SP2", 10, 0, true}, Form::Fixed2},
    {{"VL0", 13, 0, true}, Form::OnOffWord}, {{"VL1", 14, 0, true}, Form::OnOffWord},
    {{"VL2", 15, 0, true}, Form::OnOffWord}, {{"RL1", 16, 0, true}, Form::OnOffWord},
    {{"RL2", 17, 0, true}, Form::OnOffWord}, {{"DP1", 18, 0, true}, Form::OnOffWord},
    {{"DP2", 19, 0, true}, Form::OnOffWord}, {{"DP4", 20, 0, true}, Form::OnOffWord},
    {{"RG1", 21, 0, true}, Form::Range},     {{"RG2", 22, 0, true}, Form::Range},
    {{"GN1", 23, 0, true}, Form::Fixed4},    {{"GN2", 24, 0, true}, Form::Fixed4},
    {{"SC1", 39, 0, true}, Form::Fixed4},    {{"SC2", 40, 0, true}, Form::Fixed4},
    {{"DB1", 47, 0, true}, Form::Fixed4},    {{"DB2", 48, 0, true}, Form::Fixed4},
    {{"UL1", 49, 0, true}, Form::Fixed4},    {{"UL2", 50, 0, true}, Form::Fixed4},
    {{"LL1", 51, 0, true}, Form::Fixed4},    {{"LL2", 52, 0, true}, Form::Fixed4},
    {{"OF1", 25, 0, true}, Form::Int3},      {{"OF2", 26, 0, true}, Form::Int3},
    {{"RO1", 27, 0, true}, Form::Int3},      {{"RO2", 28, 0, true}, Form::Int3},
    {{"IN1", 29, 0, true}, Form::Int3},      {{"IN2", 30, 0, true}, Form::Int3},
    {{"OT1", 31, 0, true}, Form::Int3},      {{"OT2", 32, 0, true}, Form::Int3},
    {{"EI1", 33, 0, true}, Form::Int3},      {{"EI2", 34, 0, true}, Form::Int3},
    {{"EO1", 35, 0, true}, Form::Int3},      {{"EO2", 36, 0, true}, Form::Int3},
    {{"SM1", 37, 0, true}, Form::Int3},      {{"SM2", 38, 0, true}, Form::Int3},
    {{"LS1", 43, 0, true}, Form::Int3},      {{"LS2", 44, 0, true}, Form::Int3},
    {{"LM1", 45, 0, true}, Form::Int3},      {{"LM2", 46, 0, true}, Form::Int3},
};

const Setting* FindSetting(const char* text) {
    for (const Setting& s : kSettings) {
        if (strcasecmp(text, s.keyword.text) == 0) return &s;
    }
    return nullptr;
}

constexpr drv::FrameRule kLine{.end = drv::EndRule::Terminator('\r')};
constexpr drv::FrameRule kWriteLine{.end = drv::EndRule::Terminator('\r'), .limitBeforeTimeout = true};

// The request line: the address prefix in addressed mode, the text as typed and its tail, CR. A
// text whose CR or LF would end the line early, or one the frame cannot hold, is refused unsent.
int32_t PutLine(LOCAL_PORT_STRUCT* port, const PortState& st, int32_t station, const std::string& text,
                const std::string& tail) {
    if (!proc::IsOneLine(text.c_str())) return -proc::RefuseSplitLine(port, PROTOCOL_REPLY_REJECTED);
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    if (st.addressedMode) f.Text("@").Decimal(static_cast<uint8_t>(station) % 100, 2);
    f.Text(text.c_str()).Text(tail.c_str()).RawByte('\r');
    if (!f.Ok()) {
        return -drv::RefuseTooLong(port, "Command Length", static_cast<int64_t>(text.size() + tail.size()),
                                   LOCAL_PORT_REQUEST_FRAME - 4);
    }
    return f.Length();
}

std::string Printed(const char* format, auto... values) {
    char text[400];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

std::string SettingTail(const Setting& s, double value, uint16_t extraNumber) {
    const char* onOff = value != 0.0 ? ",ON" : ",OFF";
    switch (s.form) {
        case Form::Word5: return Printed(",%05d", static_cast<int>(drv::WrapToU16(value)));
        case Form::OnOffValue: return onOff;
        case Form::AcOnOff: return Printed(",%06.2f,%s", value, extraNumber != 0 ? "ON" : "OFF");
        case Form::Fixed2: return Printed(",%06.2f", value);
        case Form::OnOffWord: return drv::WrapToU16(value) != 0 ? ",ON" : ",OFF";
        case Form::Range: return Printed(",%06.4f,%05d", value, static_cast<int>(extraNumber));
        case Form::Fixed4: return Printed(",%06.4f", value);
        case Form::Int3: return Printed(",%03d", static_cast<int>(drv::WrapToI32(value)));
    }
    return "";
}

// The forms that send the value as a number; the on/off ones only ask whether it is 0.
bool SendsNumber(Form f) { return f != Form::OnOffValue && f != Form::OnOffWord; }

// "#E" and a code: the unit refused the request.
int32_t CheckErrorReply(LOCAL_PORT_STRUCT* port, const uint8_t* a, int32_t n) {
    if (n < 3 || a[0] != '#' || (a[1] != 'E' && a[1] != 'e')) return PROTOCOL_OK;
    // Up to 29 digits: counted in unsigned arithmetic, which wraps where a signed count would
    // overflow; only the low byte is shown.
    uint32_t code = 0;
    for (int32_t i = 2; i < n && i < 2 + kErrorDigits && a[i] >= '0' && a[i] <= '9'; ++i) {
        code = code * 10u + static_cast<uint32_t>(a[i] - '0');
    }
    const auto shown = static_cast<uint8_t>(code);
    const char* format = code == 10u  ? "PR 4000 Syntax Error. Code=%02d"
                         : code == 20u ? "PR 4000 Fail of Command Execution. Code=%02d"
                                      : "PR 4000 Returned Error Command(Unknown Error). Code=%02d";
    SetProtocolErrorText(port, format, shown);
    return PROTOCOL_REPLY_REJECTED;
}

// The answer's comma-separated fields from the method's first cell on, at most 100 of them. A
// first field that repeats the beginning of the request is the line's echo: nothing is stored.
void StoreFields(LOCAL_PORT_STRUCT* port, int32_t base, const uint8_t* a, int32_t n, const uint8_t* request,
                 int32_t requestLength) {
    if (n <= 1) return;
    const std::string text(reinterpret_cast<const char*>(a), static_cast<size_t>(n - 1));
    CommaBlockString fields(text.c_str());
    for (int32_t i = 0; i < kMostFields && !fields.IsEnd(); ++i) {
        char field[kFieldCharacters] = {};
        fields.GetToken(field, kFieldCharacters);
        const size_t length = std::strlen(field);
        if (i == 0 && length <= static_cast<size_t>(requestLength) && std::memcmp(field, request, length) == 0) return;
        const int32_t cell = base + i;
        if (!proc::CellInRange(cell)) return;
        const double value = strncasecmp(field, "OFF", 3) == 0 ? 0.0
                             : strncasecmp(field, "ON", 2) == 0 ? 1.0
                                                                : textnum::ReadDouble(field);
        PokeWordDwordFloatFromDouble(port, cell, value);
        PokeString(port, cell, field);
    }
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, double value, const char* extra1,
                         uint16_t extraNumber) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const std::string keyword = extra1 ? extra1 : "";
    const Setting* setting = FindSetting(keyword.c_str());
    // A number that is no finite number would go out as nan, inf or 0.
    if (setting && SendsNumber(setting->form) && !std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    st->commandClass = setting ? setting->keyword.code : kOtherCommand;
    const int32_t length =
        PutLine(port, *st, station, keyword, setting ? SettingTail(*setting, value, extraNumber) : std::string());
    if (length < 0) return -length;
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::Exchange(port, port->requestFrame, length, kWriteLine, reply, {.clearInputFirst = true});
    if (r != drv::kFrameComplete) return r;
    return CheckErrorReply(port, reply.area, *reply.count);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "PR4000 Series"); }

// The option text's first field: 1 selects the addressed mode, anything else leaves it off.
int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    st->addressedMode = proc::FirstOptionField(port) == 1;
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::ReadStep(port, kLine, reply, {.frame = port->requestFrame, .clearInputFirst = true},
                                    [&](uint8_t*, int32_t) {
                                        const auto type = drv::TypeText(m);
                                        st->commandClass = kQueryTable.Lookup(type.c_str(), kOtherCommand);
                                        const std::string tail =
                                            st->commandClass == kOtherCommand
                                                ? std::string()
                                                : Printed(",%01d", static_cast<uint16_t>(m->startAddress) % 10);
                                        st->requestLength = PutLine(port, *st, m->station, type.c_str(), tail);
                                        return st->requestLength;
                                    });
    if (r != drv::kFrameComplete) return r;
    const int32_t result = CheckErrorReply(port, reply.area, *reply.count);
    if (result != PROTOCOL_OK) return result;
    StoreFields(port, m->bufferAddress, reply.area, *reply.count, port->requestFrame, st->requestLength);
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return WriteTransaction(port, station, value != 0 ? 1.0 : 0.0, extra1, extra2);
}

// The write address is not used: the keyword names the setting.
int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return WriteTransaction(port, station, value, extra1, extra2);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "Device,", "Read Start,", "buf address,",
                                            "read size(MKS PR4000 Series)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}
