// UFL-20 ultrasonic flow meters. Frames are STX, text, ETX and the XOR of everything after the STX
// up to the ETX; the meter is not addressed. A query ("CQQ", "CFI" ...) is preceded by an ACK and
// answered with a comma-separated line of numbers, units, status flags or NAME=value items, which
// the driver acknowledges. A setting command is answered with a single ACK, or NAK. Any NAK
// received ends the exchange. Some settings take their values from a setting data file the
// project editor writes ("SCAN\data<port>_<number>.ini").
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "drivers/process/common/driver_checks.h"
#include "drivers/process/common/driver_pattern.h"
#include "drivers/process/common/text_fields.h"

namespace {

constexpr uint8_t kStx = 0x02, kEtx = 0x03, kAck = 0x06, kNak = 0x15;
constexpr int32_t kShortestAnswer = 4;
constexpr int kMaxFileFields = 20;
constexpr drv::ProjectFolderRule kFolder = drv::ProjectFolderRule::Registry;

enum Query : int32_t { kErr = 31, kCqq = 32, kCfi = 33, kCbi = 34, kCid = 35, kCcd = 36, kBasicDat = 37, kCheck = 38 };

constexpr drv::Keyword kQueries[] = {
    {"BASICDAT", kBasicDat}, {"CHECK", kCheck}, {"ERR", kErr}, {"CQQ", kCqq},
    {"CFI", kCfi},           {"CBI", kCbi},     {"CID", kCid}, {"CCD", kCcd},
};
constexpr drv::KeywordTable kQueryTable{kQueries, drv::KeywordCase::IgnoreCase};

const char* const kFlowUnits[] = {"m3/D", "m3/h", "m3/m", "m3/s", "L/h",  "L/m",  "L/s",
                                  "t/D",  "t/h",  "t/m",  "t/s",  "kg/h", "kg/m", "kg/s"};
const char* const kTotalUnits[] = {"NONE",  "x10000m3", "x1000m3", "x100m3", "x10m3", "x1m3", "x100L", "x10L",
                                   "x1L",   "x100mL",   "x10mL",   "x100kt", "x10kt", "x1kt", "x100t", "x10t",
                                   "x1t",   "x100kg",   "x10kg",   "x1kg",   "x100g", "x10g", "x1g"};
const char* const kExponents[] = {"E-6", "E-3", "1", "E+3", "E+6", "E+9"};
const char* const kStatusNames[] = {"FS", "AGC", "LOW", "ROFF", "ABN", "OVER", "WAGC", "RESE", "LB", "ARM", "ITG"};
const char* const kErrorNames[] = {"COMMAND", "DATA", "ITG", "KEY"};

struct PortState {
    int32_t command = kCqq;  // of the last query sent: it chooses how the answer is stored
};

// Every byte is tested for NAK, also inside an answer; a lone first byte other than STX is
// dropped (after the NAK test, so a NAK first is still the meter's refusal).
drv::ByteVerdict AnswerByte(const uint8_t* area, int32_t count, void*) {
    if (area[count - 1] == kNak) return drv::ByteVerdict::Result(PROTOCOL_DRIVER_ERROR);
    if (count == 1 && area[0] != kStx) return drv::ByteVerdict::DropLeading(0);
    return drv::ByteVerdict::Next();
}
drv::ByteVerdict SettingByte(const uint8_t* area, int32_t count, void*) {
    return area[count - 1] == kNak ? drv::ByteVerdict::Result(PROTOCOL_DRIVER_ERROR) : drv::ByteVerdict::Next();
}

// An answer ends with the ETX at or after its fourth byte and the check byte after it.
constexpr drv::FrameRule kReadAnswer{.end = drv::EndRule::TerminatorPlusCheck(kEtx, 1), .onByte = {AnswerByte, nullptr}};
constexpr drv::FrameRule kWriteAnswer{.end = drv::EndRule::TerminatorPlusCheck(kEtx, 1),
                                      .limitBeforeTimeout = true,
                                      .onByte = {AnswerByte, nullptr}};
constexpr drv::FrameRule kSettingAnswer{.end = drv::EndRule::Fixed(),
                                        .limitBeforeTimeout = true,
                                        .onByte = {SettingByte, nullptr}};

int32_t RefuseNak(LOCAL_PORT_STRUCT* port) {
    SetProtocolErrorText(port, "Received NAK Code from UFL-20 Series Controller. Check Command or Device Status.");
    return PROTOCOL_DRIVER_ERROR;
}

void SendAck(LOCAL_PORT_STRUCT* port) {
    const uint8_t ack = kAck;
    drv::SendFrame(port, &ack, 1, true);
}

// STX, text, ETX, XOR check into the request frame. The text goes as it stands; only an ETX in it
// would end the frame early, so a text holding one, or one the transmit area cannot carry, is
// refused and nothing is sent.
int32_t BuildFrame(LOCAL_PORT_STRUCT* port, std::string_view text) {
    if (proc::FirstFrameEnd(text, std::string_view("\x03", 1)) >= 0) {
        SetProtocolErrorText(port, "Write Command Error. ETX (03h) ends the frame and cannot be sent inside it.");
        return -PROTOCOL_DRIVER_ERROR;
    }
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    f.RawByte(kStx).Bytes(text.data(), static_cast<int32_t>(text.size())).RawByte(kEtx).Xor8(1);
    if (!f.Ok()) {
        return -drv::RefuseTooLong(port, "Command Length", static_cast<int64_t>(text.size()), LOCAL_PORT_REQUEST_FRAME - 3);
    }
    return f.Length();
}

// ---- Answers -----------------------------------------------------------------------------------

int32_t CheckAnswer(LOCAL_PORT_STRUCT* port, int32_t command, const uint8_t* a, int32_t n) {
    const uint8_t need = drv::XorRange(a, 1, n - 1);
    if (a[n - 1] != need) {
        SetProtocolErrorText(port, "Received BCC Data Error. Need BCC = %02X, Received BCC = %02X", need, a[n - 1]);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (command == kErr && (n < 6 || strncasecmp(reinterpret_cast<const char*>(a + 1), "ERROR", 5) != 0)) {
        char header[6] = {};
        for (int i = 0; i < 5; ++i) header[i] = static_cast<char>(1 + i < n ? a[1 + i] : 0);
        SetProtocolErrorText(port, "Received Header Code Error. Need Header = ERROR, Received Header = %c%c%c%c%c",
                             header[0], header[1], header[2], header[3], header[4]);
        return PROTOCOL_DRIVER_ERROR;
    }
    return PROTOCOL_OK;
}

bool StartsWithNoCase(const char* text, const char* prefix) {
    return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

template <size_t N>
int UnitIndex(const char* field, const char* const (&table)[N]) {
    for (size_t i = 0; i < N; ++i) {
        if (StartsWithNoCase(field, table[i])) return static_cast<int>(i);
    }
    return static_cast<int>(N);
}

// The stores of one answer field at index k: its value as a number, and the field as text.
struct FieldStores {
    LOCAL_PORT_STRUCT* port;
    void Number(int32_t k, const char* field) const {
        PokeWordDwordFloatFromDouble(port, k, textnum::ReadDouble(field));
        PokeString(port, k, field);
    }
    void Keyed(int32_t k, const char* field) const {
        const char* equals = std::strchr(field, '=');
        if (equals && equals[1]) {
            const std::string value = std::string(equals + 1).substr(0, 19);
            PokeWordDwordFloatFromDouble(port, k, textnum::ReadDouble(value.c_str()));
        }
        PokeString(port, k, field);
    }
    void Flag(int32_t k, const char* field, const char* name) const {
        PokeWordDwordFloatFromDouble(port, k, StartsWithNoCase(field, name) ? 1 : 0);
        PokeString(port, k, field);
    }
    template <size_t N>
    void Unit(int32_t k, const char* field, const char* const (&table)[N], bool dropBlanks) const {
        std::string text = std::string(field).substr(0, 19);
        if (dropBlanks) proc::RemoveSpaces(text.data());
        PokeWordDwordFloatFromDouble(port, k, UnitIndex(dropBlanks ? text.c_str() : field, table));
        PokeString(port, k, field);
    }
};

void StoreAnswer(LOCAL_PORT_STRUCT* port, int32_t command, const uint8_t* a, int32_t n, int32_t k) {
    // The text between STX and ETX.
    const std::string text(reinterpret_cast<const char*>(a + 1), static_cast<size_t>(n > 3 ? n - 3 : 0));
    CommaBlockString fields(text.c_str());
    char field[260] = {};
    auto next = [&] {
        if (fields.IsEnd()) return false;
        fields.GetToken(field, sizeof field);
        return true;
    };
    const FieldStores s{port};
    switch (command) {
        case kErr:
            if (!next()) return;  // the header
            for (int i = 0; i < 4 && next(); ++i) s.Flag(k + i, field, kErrorNames[i]);
            return;
        case kCqq:
            if (next()) s.Number(k, field); else return;
            if (next()) s.Number(k + 1, field); else return;
            if (next()) s.Unit(k + 2, field, kFlowUnits, false); else return;
            for (int i = 0; i < 11 && next(); ++i) s.Flag(k + 3 + i, field, kStatusNames[i]);
            return;
        case kCfi:
        case kCbi:
            if (next()) s.Number(k, field); else return;
            if (next()) s.Unit(k + 1, field, kTotalUnits, true); else return;
            for (int i = 0; i < 11 && next(); ++i) s.Number(k + 2 + i, field);
            return;
        default: {
            const int items = command == kCid ? 33 : command == kCcd ? 29 : command == kBasicDat ? 14 : 9;
            for (int i = 0; i < items && next(); ++i) {
                s.Keyed(k + i, field);
                if (!next()) return;  // the second of each pair is not kept
            }
            return;
        }
    }
}

// ---- Settings ----------------------------------------------------------------------------------

std::string SettingFilePanelPath(const LOCAL_PORT_STRUCT* port, uint16_t number) {
    return drv::ProjectPanelPathFor(kFolder, "SCAN\\data%03d_%03d.ini", port->portNumber, number % 1000);
}

// Appends the first `count` fields of the setting data file, each after a comma.
int32_t AppendFileFields(LOCAL_PORT_STRUCT* port, std::string& text, int count, uint16_t number) {
    const std::string panel = SettingFilePanelPath(port, number);
    std::FILE* f = std::fopen(drv::HostFilePath(panel).c_str(), "rb");
    if (!f) {
        SetProtocolErrorText(port, "UFL-20 Series Setting Value Data File Does Not Exist. \nFilename = %s",
                             panel.c_str());
        return PROTOCOL_DRIVER_ERROR;
    }
    char line[260] = {};
    bool found = false;
    while (!found && ReadTextLine(f, line, sizeof line)) found = line[0] != '\0';
    std::fclose(f);
    int have = 0;
    std::string fields;
    if (found) {
        CommaBlockString tokens(line);
        for (; have < std::min(count, kMaxFileFields) && !tokens.IsEnd(); ++have) {
            char field[50] = {};
            tokens.GetToken(field, sizeof field);
            fields += ',';
            fields += field;
        }
    }
    if (have < count) {
        SetProtocolErrorText(port, "UFL-20 Series Setting Value Data is Needed  %d Item. \nFilename = %s", count,
                             panel.c_str());
        return PROTOCOL_DRIVER_ERROR;
    }
    text += fields;
    return PROTOCOL_OK;
}

// The keywords that send V as a number or pick a text by V as integer; the on/off ones only test
// V against 0, and ISTPMOD by hand does not use V.
bool UsesNumber(std::string_view k, uint16_t n) {
    static constexpr std::string_view kNumbered[] = {"BCDINTRVL", "SMOOTH", "INTUNIT", "DENSITY", "ROFFOPE", "RANGE",
                                                     "MULTI",     "UNIT",   "AOUT",    "AGC",     "AGA"};
    if (k == "ISTPMOD") return n != 0;
    return std::find(std::begin(kNumbered), std::end(kNumbered), k) != std::end(kNumbered);
}

// The setting text of a keyword, from the value V (and its whole number), the Extra number N and
// the setting data file. Answers 1, or a refusal.
int32_t SettingText(LOCAL_PORT_STRUCT* port, const char* keyword, const char* extra, double v, uint16_t n,
                    std::string& text) {
    // A value that is no number has no digits and picks no entry: refused before anything is sent.
    if (!std::isfinite(v) && UsesNumber(keyword, n)) return drv::RefuseNonFiniteValue(port, v);
    // V as integer: truncated and cut to its low 16 bits, 0 to 65535 (-1 is 65535).
    const int whole = drv::WrapToU16(v);
    const auto onOff = [&](const char* name) { text = std::string(name) + (v == 0 ? ",OFF" : ",ON"); };
    char buffer[64];
    const std::string_view k(keyword);
    if (k == "BCDINTRVL" || k == "SMOOTH") {
        std::snprintf(buffer, sizeof buffer, "%s,%01d", keyword, whole);
        text = buffer;
    } else if (k == "REMOTEHL") {
        text = v == 0 ? "REMOTEHL,CONTACT" : "REMOTEHL,RS232C";
    } else if (k == "AOUTFNSH") {
        text = extra;
    } else if (k == "INTUNIT") {
        text = std::string("INTUNIT,") + kTotalUnits[n >= 1 && n <= 22 ? n : 0] + "," +
               kTotalUnits[whole >= 0 && whole < 23 ? whole : 0];
    } else if (k == "ISTPMOD") {
        if (n == 0) {
            text = "ISTPMOD,MAN";
        } else {
            const int32_t t = drv::WrapToI32(v);
            std::snprintf(buffer, sizeof buffer, "ISTPMOD,TIM,%02d%02d%02d", (t / 10000) % 100, ((t % 10000) / 100) % 60,
                          (t % 100) % 60);
            text = buffer;
        }
    } else if (k == "DENSITY") {
        std::snprintf(buffer, sizeof buffer, "DENSITY,%5.3f", std::clamp(v, 0.1, 9.0));
        text = buffer;
    } else if (k == "ROFFALM" || k == "FWBWOPE" || k == "LMTALM") {
        onOff(keyword);
    } else if (k == "ROFFOPE") {
        text = std::string("ROFFOPE,") + (whole == 0 ? "Z" : whole == 1 ? "H" : "F");
    } else if (k == "RANGE") {
        text = std::string("RANGE,") + (whole == 0 ? "FINISH" : whole == 1 ? "HI" : "LO");
    } else if (k == "MULTI" || k == "AGA") {
        if (k == "MULTI" && whole == 0) {
            text = "MULTI,FINISH";
        } else {
            std::snprintf(buffer, sizeof buffer, "%s,%d", keyword, whole % 5);
            text = buffer;
        }
    } else if (k == "FUNC") {
        text = v == 0 ? "FUNC,FLOW" : "FUNC,VELO";
    } else if (k == "UNIT") {
        text = std::string("UNIT,") + kExponents[n <= 5 ? n : 2] + "," + kFlowUnits[whole >= 0 && whole < 14 ? whole : 1];
    } else if (k == "AOUT") {
        // The whole number, however long: the frame refuses a text the transmit area cannot carry
        // instead of sending the first digits of it as another value.
        char wide[400];  // the widest finite double with one decimal is about 312 characters
        std::snprintf(wide, sizeof wide, "AOUT,%s,%05.1f", n == 0 ? "1" : "2", v);
        text = wide;
    } else if (k == "AGC") {
        text = whole != 0 ? "AGC,ON" : "AGC,OFF";
    } else {
        // The commands without data, and those whose fields come from the setting data file.
        struct FileSetting {
            const char* keyword;
            int fields;
        };
        static const FileSetting kFileSettings[] = {{"FAOTYP", 7}, {"VAOTYP", 7}, {"LMTVAL", 4}, {"Z_SFT", 2},
                                                    {"Z_CUT", 2},  {"SPAN", 2},   {"GAIN", 3}};
        text = keyword;
        for (const FileSetting& s : kFileSettings) {
            if (k == s.keyword) return AppendFileFields(port, text, s.fields, n);
        }
    }
    return PROTOCOL_OK;
}

const char* const kSettings[] = {"BCDINTRVL", "REMOTEHL", "AOUTFNSH", "INTUNIT", "ISTPMOD", "DENSITY", "ROFFALM",
                                 "FWBWOPE",   "ROFFOPE",  "FAOTYP",   "VAOTYP",  "LMTALM",  "LMTVAL",  "SMOOTH",
                                 "Z_SFT",     "Z_CUT",    "RANGE",    "MULTI",   "FUNC",    "UNIT",    "SPAN",
                                 "AOUT",      "GAIN",     "STP",      "RUN",     "ISP",     "IST",     "RGH",
                                 "RGL",       "AGC",      "AGA"};

// A setting write: at address 0 by its keyword; at any other address, or without a known keyword,
// the Extra text goes to the meter as it stands.
int32_t BuildSetting(LOCAL_PORT_STRUCT* port, int32_t address, const char* extra, double v, uint16_t n) {
    std::string text = extra;
    if (address == 0) {
        for (const char* keyword : kSettings) {
            if (StartsWithNoCase(extra, keyword)) {
                const int32_t r = SettingText(port, keyword, extra, v, n, text);
                if (r != PROTOCOL_OK) return -r;
                break;
            }
        }
    }
    return BuildFrame(port, text);
}

// ---- Exchanges ---------------------------------------------------------------------------------

int32_t BuildQuery(LOCAL_PORT_STRUCT* port, PortState& st, int32_t command) {
    st.command = command;
    for (const drv::Keyword& q : kQueries) {
        if (q.code == command) return BuildFrame(port, q.text);
    }
    return -PROTOCOL_BAD_COMMAND;
}

// A checked answer is acknowledged, then stored from index k.
int32_t TakeAnswer(LOCAL_PORT_STRUCT* port, const PortState& st, int32_t collected, int32_t k) {
    if (collected == PROTOCOL_DRIVER_ERROR) return RefuseNak(port);
    if (collected != drv::kFrameComplete) return collected;
    const drv::ReplyState reply = drv::PortReply(port);
    SendAck(port);
    const int32_t r = CheckAnswer(port, st.command, reply.area, *reply.count);
    if (r != PROTOCOL_OK) return r;
    StoreAnswer(port, st.command, reply.area, *reply.count, k);
    return PROTOCOL_OK;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, const char* extra, double value,
                         uint16_t extra2) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t query = kQueryTable.Lookup(extra);
    if (query >= 0) {
        const int32_t length = BuildQuery(port, *st, query);
        if (length < 0) return -length;
        SendAck(port);
        const int32_t r = drv::Exchange(port, port->requestFrame, length, kWriteAnswer, reply,
                                        {.clearInputFirst = true, .minLength = kShortestAnswer});
        return TakeAnswer(port, *st, r, extra2);  // stored from the Extra number
    }
    const int32_t length = BuildSetting(port, address, extra, value, extra2);
    if (length < 0) return -length;
    const int32_t r = drv::Exchange(port, port->requestFrame, length, kSettingAnswer, reply,
                                    {.clearInputFirst = true, .minLength = 1});
    if (r == PROTOCOL_DRIVER_ERROR) return RefuseNak(port);
    if (r != drv::kFrameComplete) return r;
    if (reply.area[0] != kAck) {
        SetProtocolErrorText(port, "Write Command Error. Need Code = ACK(06h), Received Code = %02Xh", reply.area[0]);
        return PROTOCOL_DRIVER_ERROR;
    }
    SendAck(port);
    return PROTOCOL_OK;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "UFL-20 Flow Meter Series"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    if (!NewDriverState<PortState>(port)) return 0;
    drv::ProjectFolder(kFolder);  // worked out once per load
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        // Any other type text reads the flow values.
        const int32_t length = BuildQuery(port, *st, kQueryTable.Lookup(drv::TypeText(m).c_str(), kCqq));
        if (length < 0) return -length;
        SendAck(port);
        return drv::StartRead(port, port->requestFrame, length, reply, kShortestAnswer, true);
    }
    const int32_t r = drv::CollectReply(port, kReadAnswer, reply);
    if (r == PROTOCOL_PENDING) return r;
    return TakeAnswer(port, *st, r, m->bufferAddress);
}

// A query's answer is stored from the Extra number and its address plays no part; a setting's
// address chooses between the keyword and the raw-command form, so one with a digit A-F is refused.
drv::AddressForm AddressFormOf(const char* extra1) {
    return kQueryTable.Lookup(extra1 ? extra1 : "") >= 0 ? drv::AddressForm::AsGiven
                                                          : drv::AddressForm::HexDigitsAsDecimal;
}

// A bit write hands its 16-bit value on as it stands (3 selects MULTI,3), not cut to 0 or 1.
int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return drv::ForwardWriteWord(port, station, address, static_cast<double>(value), extra1, extra2,
                                 WriteTransaction, AddressFormOf(extra1));
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return drv::ForwardWriteWord(port, station, address, value, extra1, extra2, WriteTransaction,
                                 AddressFormOf(extra1));
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "Command,", "start address,", "buf address,",
                                            "read size(UFL-20 Flow Meter Series)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}
