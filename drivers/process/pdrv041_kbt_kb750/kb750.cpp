// KBT KB-750 series temperature controllers over their ASCII protocol, several on one line:
//
//   read      STX st "R" ccc ETX [BCC]             ccc the parameter's mnemonic ("SV1", " DP")
//   write     STX st "W" ccc vvvvv ETX [BCC]        vvvvv the value field
//   reply     STX st ACK ccc vvvvv ETX [BCC]        a read's reply: 14 bytes (13 without BCC)
//   error     STX st NAK e ETX [BCC]                e the device's error number
//
// The BCC is the XOR of every byte from STX to ETX, one binary byte; the port's option 0 turns it
// off for requests and replies alike.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "drivers/process/common/driver_pattern.h"

namespace {

constexpr uint8_t kStx = 0x02, kEtx = 0x03, kAck = 0x06, kNak = 0x15;
constexpr int32_t kShortestReadReply = 5;
constexpr int32_t kShortestWriteReply = 4;
constexpr int kValueField = 5;

constexpr int32_t kPv1 = 1;
constexpr int32_t kCom = 58;
constexpr int32_t kOm1 = 69;
constexpr int32_t kPr1 = 73, kPr9 = 81;
constexpr int32_t kUnknownWrite = 91;

struct PortState {
    bool useBcc = true;
    bool lowReadsMinusOne = false;
    int32_t commandCode = kPv1;
    uint8_t frame[32] = {};  // the request in flight; its command is compared with a read's reply
};

// The parameters in the order they are looked up: a mnemonic matches a text that begins with it
// (letter case ignored), and the first match wins. Some parameters are only read, some only
// written; the PR1 to PR9 entries name program parameters and are not parameter names.
struct Parameter {
    const char* name;
    int32_t code;
    bool read = true;
    bool write = true;
};
constexpr Parameter kParameters[] = {
    {"SV1", 2},  {"PR1", 73}, {"PR2", 74}, {"PR3", 75}, {"PR4", 76}, {"PR5", 77}, {"PR6", 78},
    {"PR7", 79}, {"PR8", 80}, {"PR9", 81}, {"INP", 3},  {"PVG", 4},  {"PVS", 5},  {"PDF", 6},
    {"DP", 7},   {"FU", 8},   {"LOC", 9},  {"SLH", 10}, {"SLL", 11}, {"MD", 12},  {"CNT", 13},
    {"DIR", 14}, {"MV1", 15}, {"TUN", 16}, {"ATG", 17}, {"ATC", 18}, {"P1", 19},  {"I1", 20},
    {"D1", 21},  {"T1", 22},  {"ARW", 23}, {"MH1", 24}, {"ML1", 25}, {"C1", 26},  {"CP1", 27},
    {"MV2", 28}, {"P2", 29},  {"T2", 30},  {"MH2", 31}, {"ML2", 32}, {"PBB", 33}, {"C2", 34},
    {"CP2", 35}, {"DB", 36},  {"E1F", 37}, {"E1H", 38}, {"E1L", 39}, {"E1C", 40}, {"E1T", 41},
    {"E1B", 42}, {"E1P", 43}, {"CM1", 44, true, false}, {"CT1", 45}, {"E2F", 46}, {"E2H", 47},
    {"E2L", 48}, {"E2C", 49}, {"E2T", 50}, {"E2B", 51}, {"E2P", 52}, {"CM2", 53, true, false},
    {"CT2", 54}, {"DIF", 55}, {"DIP", 56}, {"SV2", 57}, {"COM", 58}, {"BPS", 59}, {"ADR", 60},
    {"AWT", 61}, {"MOD", 62}, {"TMO", 63}, {"TMF", 64}, {"H/M", 65}, {"TSV", 66}, {"TIM", 67},
    {"TIA", 68, true, false}, {"OM1", 69, true, false}, {"TST", 71, false, true}, {"AT", 70},
    {"STR", 72, false, true}, {"ON1", 82}, {"OF1", 83}, {"ON2", 84}, {"OF2", 85}, {"INH", 86},
    {"INL", 87}, {"INC", 88}, {"COU", 89}, {"ADD", 90, true, false},
};

enum class Use { Read, Write, Name };

bool BeginsWith(const char* text, const char* name) {
    for (; *name; ++text, ++name) {
        if (std::toupper(static_cast<unsigned char>(*text)) != *name) return false;
    }
    return true;
}

// The code of the first parameter the text begins with, or notFound.
int32_t LookupParameter(const char* text, Use use, int32_t notFound) {
    for (const Parameter& p : kParameters) {
        const bool pr = p.code >= kPr1 && p.code <= kPr9;
        const bool usable = use == Use::Write ? p.write : (p.read && !(use == Use::Name && pr));
        if (usable && BeginsWith(text, p.name)) return p.code;
    }
    return notFound;
}

// The decimal value of a field of the reply: a value beginning with "L" (below the range) reads
// -1 or 0 as the port's option says.
int32_t DecimalField(const PortState& st, const uint8_t* at, int length) {
    if (length < 1 || length > 19) return 0;
    if (at[0] == 'L' || at[0] == 'l') return st.lowReadsMinusOne ? -1 : 0;
    const std::string text(reinterpret_cast<const char*>(at), static_cast<size_t>(length));
    return static_cast<int32_t>(textnum::ReadDecimal(text.c_str()));
}

// The command characters of a mnemonic text: two characters after a blank, three as they are,
// any other length none.
void AppendCommand(drv::FrameWriter& f, const std::string& upper) {
    if (upper.size() == 2) f.Text(" ");
    if (upper.size() == 2 || upper.size() == 3) f.Text(upper.c_str());
}

std::string Upper(const char* text) {
    std::string s(text);
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// ETX, then the BCC when the port uses it; answers the frame's length.
int32_t FinishFrame(const PortState& st, drv::FrameWriter& f) {
    f.RawByte(kEtx);
    if (st.useBcc) f.Xor8(0);
    return f.Length();
}

// Replies begin with STX (stray bytes before it are dropped) and end at ETX, or one byte after it
// with the BCC.
drv::FrameRule ReplyRule(const PortState& st) {
    return drv::FrameRule{.start = drv::StartFilter::Byte(kStx),
                          .end = st.useBcc ? drv::EndRule::TerminatorPlusCheck(kEtx, 1)
                                           : drv::EndRule::Terminator(kEtx)};
}

int32_t ReportDeviceError(LOCAL_PORT_STRUCT* port, uint8_t number) {
    static const char* const kTexts[] = {
        "Memory Error or A/D Converter Error. Error No = 0",
        "Input Data Error. Error No = 1",
        "Read/Write Prohibited Command. Error No = 2",
        "Number Data Input Error. Error No = 3",
        "Format Error. Error No = 4",
        "BCC Error. Error No = 5",
        "Off Run Error. Error No = 6",
        "Parameter Error. Error No = 7",
        "Parity Error. Error No = 8",
        "PV Abnormal When AT Operation. Error No = 9",
    };
    if (number >= '0' && number <= '9') {
        SetProtocolErrorMessage(port, kTexts[number - '0']);
    } else {
        SetProtocolErrorText(port,
                             drv::PickText("Return Error Code = %c(%02Xh) - New Error : See Exception codes of manual.",
                                           "Return Error Code = %c(%02Xh) - 새로운 오류번호 책자 Exception codes 참고"),
                             number, number);
    }
    return PROTOCOL_REPLY_REJECTED;
}

int32_t CheckReply(LOCAL_PORT_STRUCT* port, const PortState& st, const uint8_t* r, int32_t n, int32_t station,
                   bool read) {
    const int32_t received = DecimalField(st, r + 1, 2) & 0xFF;
    const int32_t need = (station & 0xFF) % 100;
    if (received != need) {
        SetProtocolErrorText(port, "Received Station (ID) Error. Recv Station = %02d, Need Station = %02d", received,
                             need);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (r[3] == kNak) return ReportDeviceError(port, r[4]);
    if (r[3] != kAck) {
        SetProtocolErrorText(port, "Received ACK Code Error. Received Code = %02X(%c)", r[3], r[3]);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (read) {
        const int32_t size = st.useBcc ? 14 : 13;
        if (n != size) {
            SetProtocolErrorText(port, "Received Read Size Mismatched. Recv Packet Size = %d, Need Packet Size = %d",
                                 n, size);
            return PROTOCOL_REPLY_REJECTED;
        }
        if (std::memcmp(r + 4, st.frame + 4, 3) != 0) {
            SetProtocolErrorText(port, "Received Command Error. Received Command = %c%c%c, Needed Command = %c%c%c",
                                 r[4], r[5], r[6], st.frame[4], st.frame[5], st.frame[6]);
            return PROTOCOL_REPLY_REJECTED;
        }
    }
    if (st.useBcc) {
        const uint8_t need = drv::XorBytes(r, n - 1);
        if (need != r[n - 1]) {
            SetProtocolErrorText(port, "Received BCC Error. Recv BCC = %02X, Need BCC = %02X", r[n - 1], need);
            return PROTOCOL_REPLY_REJECTED;
        }
    }
    return PROTOCOL_OK;
}

// The value field (bytes 7-11) by the command read: a number, or the four parts of a COM
// setting, each into WORD, DWORD and FLOAT; then the field's characters as text.
void StoreReply(LOCAL_PORT_STRUCT* port, const PortState& st, const SCAN_METHOD_STRUCT* m, const uint8_t* r) {
    const int32_t b = m->bufferAddress;
    const uint8_t* v = r + 7;
    if (st.commandCode == kCom) {
        PokeWordDwordFloatFromInt(port, b, v[1] == 'N' || v[1] == 'n' ? 0 : 1);
        PokeWordDwordFloatFromInt(port, b + 1, DecimalField(st, v + 2, 1));
        PokeWordDwordFloatFromInt(port, b + 2, (v[3] == 'E' || v[3] == 'e') ? 2 : (v[3] == 'O' || v[3] == 'o') ? 1 : 0);
        PokeWordDwordFloatFromInt(port, b + 3, DecimalField(st, v + 4, 1));
    } else if (st.commandCode == kOm1) {
        const char digits[5] = {static_cast<char>(v[1]), static_cast<char>(v[2]), static_cast<char>(v[3]),
                                static_cast<char>(v[4]), '\0'};
        PokeWordDwordFloatFromInt(port, b, HexToWord(digits));
    } else if (st.commandCode >= kPr1 && st.commandCode <= kPr9) {
        // The program parameter's name, right-aligned in the field: two or three letters.
        const int from = v[2] == ' ' ? 3 : 2;
        const std::string name(reinterpret_cast<const char*>(v + from), static_cast<size_t>(kValueField - from));
        PokeWordDwordFloatFromInt(port, b, LookupParameter(name.c_str(), Use::Name, 0));
    } else {
        PokeWordDwordFloatFromInt(port, b, DecimalField(st, v, kValueField));
    }
    const std::string field(reinterpret_cast<const char*>(v), kValueField);
    PokeString(port, b, field.c_str());
}

constexpr const char* kWriteCommandText =
    "Write Command Error. Command = SV1,PR1~PR9,INP,PVG,PVS,PDF,DP,FU,LOC,SLH,SLL,MD,CNT,\n"
    "DIR,MV1,TUN,ATG,ATC,P1,I1,D1,T1,ARW,MH1,ML1,C1,CP1,MV2,P2,T2,MH2,ML2,PBB,C2,CP2,\n"
    "DB,E1F,E1H,E1L,E1C,E1T,E1B,E1P,CT1,E2F,E2H,E2L,E2C,E2T,E2B,E2P,CT2,DIF,DIP,SV2,COM,BPS,ADR,AWT,MOD,TMO,TMF,"
    "H/M,TSV,TIM,TST,AT,STR,...";

// The value field of a write by its command: 1, or the refusal of a COM setting that is missing
// or of a number that is no finite number (it has no digits).
int32_t ValueField(LOCAL_PORT_STRUCT* port, int32_t code, const std::string& parameter, double value,
                   std::string& field) {
    if (code == kCom) {
        if (parameter.size() <= 3) {
            SetProtocolErrorText(port, "COM Command Parameter Input Error. Command = COM.B8N1, COM.B8N2, ...");
            return PROTOCOL_REPLY_REJECTED;
        }
        field = " " + parameter;
    } else if (code >= kPr1 && code <= kPr9) {
        // The name right-aligned in the field; none, or a single letter, sets the parameter off.
        const size_t pad = parameter.size() < kValueField ? kValueField - parameter.size() : 0;
        field = parameter.size() < 2 ? "  OFF" : std::string(pad, ' ') + parameter;
    } else {
        if (!std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
        char digits[8];
        std::snprintf(digits, sizeof digits, "%05d", drv::WrapToU16(value));
        field = digits;
    }
    field.resize(kValueField, ' ');  // a longer field ends where the ETX goes
    return PROTOCOL_OK;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t, const char* extra1, double value,
                         uint16_t) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    // A write sends its station whole in the two digits: one they cannot carry would make the
    // frame's later fields slip, so it is refused unsent.
    if (station < 0 || station > 99) return drv::RefuseStationNumber(port, station, 99);
    const char* text = extra1 ? extra1 : "";
    st->commandCode = LookupParameter(text, Use::Write, kUnknownWrite);
    if (st->commandCode == kUnknownWrite && std::strlen(text) < 2) {
        SetProtocolErrorText(port, "%s", kWriteCommandText);
        return PROTOCOL_REPLY_REJECTED;
    }
    CommaBlockString tokens(text);
    tokens.SetSeparator('.');
    char command[20] = {}, parameter[20] = {};
    tokens.GetToken(command, sizeof command);
    if (!tokens.IsEnd()) tokens.GetToken(parameter, sizeof parameter);
    std::string field;
    if (const int32_t r = ValueField(port, st->commandCode, Upper(parameter), value, field); r != PROTOCOL_OK) return r;
    std::memset(st->frame, 0, sizeof st->frame);
    drv::FrameWriter f(st->frame, sizeof st->frame);
    f.RawByte(kStx).Decimal(station, 2).Text("W");
    AppendCommand(f, Upper(command));
    f.Text(field.c_str());
    const int32_t length = FinishFrame(*st, f);
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::Exchange(port, st->frame, length, ReplyRule(*st), reply,
                                    {.clearInputFirst = true, .minLength = kShortestWriteReply});
    if (r != drv::kFrameComplete) return r;
    return CheckReply(port, *st, reply.area, *reply.count, station, false);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "KBT KB-750 Series"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    const auto option = drv::OptionText(port);
    if (!option.empty()) {
        CommaBlockString fields(option.c_str());
        int16_t bcc = 0, low = 0;
        fields.GetShort(bcc);
        fields.GetShort(low);
        st->useBcc = bcc == 1;
        st->lowReadsMinusOne = low == 1;
    }
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st || !MethodAt(port, methodIndex)) return PROTOCOL_BAD_COMMAND;
    SCAN_METHOD_STRUCT* m = &port->readMethods[methodIndex];
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        // The mnemonic is kept in capitals in the read method, as it is sent.
        const std::string type = drv::UpperCaseTypeText(m);
        st->commandCode = LookupParameter(type.c_str(), Use::Read, kPv1);
        std::memset(st->frame, 0, sizeof st->frame);
        drv::FrameWriter f(st->frame, sizeof st->frame);
        f.RawByte(kStx).Decimal((m->station & 0xFF) % 100, 2).Text("R");
        AppendCommand(f, st->commandCode == kPv1 ? std::string("PV1") : type);
        const int32_t length = FinishFrame(*st, f);
        return drv::StartRead(port, st->frame, length, reply, kShortestReadReply, true);
    }
    int32_t r = drv::CollectReply(port, ReplyRule(*st), reply);
    if (r != drv::kFrameComplete) return r;
    r = CheckReply(port, *st, reply.area, *reply.count, m->station, true);
    if (r == PROTOCOL_OK) StoreReply(port, *st, m, reply.area);
    return r;
}

// A bit write sends its 16-bit value as a number, as a word write does (5 goes out as 00005).
int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return drv::ForwardWriteWord(port, station, address, static_cast<double>(value), extra1, extra2, WriteTransaction);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return drv::ForwardWriteWord(port, station, address, value, extra1, extra2, WriteTransaction);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "read Command,", "start address,", "buf address,",
                                            "read Size(KBT KB-750 Series)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Standard());
}
