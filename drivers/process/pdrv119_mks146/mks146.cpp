// MKS 146 vacuum gauge measurement and control systems over their ASCII commands:
//
//   query     "@" ccc "?" CR [sum]           ccc the command number ("601", "702" ...)
//   command   "@" text CR [sum]              a write sends its text as the whole command
//   answer    "@" ccc? sep data... CR [sum]  bytes 1-4 repeat the request's
//
// The sum (port option not 0) is the 16-bit sum of every byte from "@" through CR, low byte first.
// The status commands 702 to 706 are answered by a series of lines, the later ones without "@",
// which one read collects in turn.
#include <cctype>
#include <cstring>
#include <string>

#include "drivers/process/common/driver_checks.h"
#include "drivers/process/common/driver_pattern.h"

namespace {

constexpr int32_t kShortestLine = 4;
constexpr int kNumberCharacters = 9;
constexpr int kBracketCharacters = 19;
constexpr int kStatusCharacters = 79;
constexpr int32_t kAnotherLine = PROTOCOL_CODE_BAD;

enum Code : int32_t {
    k601 = 1, k602 = 2, k608 = 3, k60A = 5, k60B = 6, k60C = 7, k60D = 8, k60E = 9,
    k702 = 10, k703 = 11, k704 = 12, k705 = 13, k706 = 14,
};

struct PortState {
    int32_t commandCode = k601;
    int32_t partCount = 0;
    bool useChecksum = false;
    uint8_t frame[LOCAL_PORT_REQUEST_FRAME] = {};  // the request in flight, compared with its answer
    int32_t frameLength = 0;
};

constexpr drv::Keyword kCommands[] = {{"601", k601}, {"602", k602}, {"608", k608}, {"60A", k60A}, {"60B", k60B},
                                      {"60C", k60C}, {"60D", k60D}, {"60E", k60E}, {"702", k702}, {"703", k703},
                                      {"704", k704}, {"705", k705}, {"706", k706}};
constexpr drv::KeywordTable kCommandTable(kCommands, drv::KeywordCase::IgnoreCase);

// The status texts of the series answers; a text's index is that of the first entry it begins with.
constexpr const char* kTableA[] = {"ON", "OFF", "AOFF", "DCNT", "OVER", "UNDR", "INIT", "ZERO", "E1", "----"};
constexpr const char* kTableB[] = {"ENAB", "ENAL", "ENLT", "DSBL", "----"};
constexpr const char* kTableC[] = {"CC",   "CLN",  "C107", "C120", "CNCN", "PRCN", "C-",  "CN--", "CNPR",
                                   "CNTL", "AUXO", "----", "PR--", "PRPR", "MFC",  "HCL", "HCH",  "1A"};

bool IsSeries(int32_t code) { return code >= k702; }
int32_t SeriesLines(int32_t code) {
    switch (code) {
        case k702:
        case k703: return 4;
        case k704: return 5;
        case k705: return 15;
        default: return 5;
    }
}

template <size_t N>
int32_t StatusIndex(const char* const (&table)[N], const std::string& text) {
    for (size_t i = 0; i < N; ++i) {
        const size_t length = std::strlen(table[i]);
        if (text.size() >= length && strncasecmp(text.c_str(), table[i], length) == 0) return static_cast<int32_t>(i);
    }
    return static_cast<int32_t>(N);
}

uint8_t At(const uint8_t* bytes, int32_t n, int32_t i) { return i >= 0 && i < n ? bytes[i] : 0; }

// The answer's lines begin with "@", but not the later lines of a series.
drv::FrameRule LineRule(const PortState& st) {
    drv::FrameRule rule{.end = st.useChecksum ? drv::EndRule::TerminatorPlusCheck('\r', 2)
                                              : drv::EndRule::Terminator('\r')};
    if (!(IsSeries(st.commandCode) && st.partCount != 0)) rule.start = drv::StartFilter::Byte('@');
    return rule;
}

// "@", the text in capitals, "?" for a query, CR and the sum. The text must stay one line: a CR
// or LF in it would end the command early and start another on the device's line.
int32_t BuildRequest(LOCAL_PORT_STRUCT* port, PortState& st, const char* text, bool query) {
    const size_t length = std::strlen(text);
    if (!proc::IsOneLine(text)) return -proc::RefuseSplitLine(port, PROTOCOL_DRIVER_ERROR);
    st.commandCode = kCommandTable.Lookup(text, k601);
    st.partCount = 0;
    std::memset(st.frame, 0, sizeof st.frame);
    drv::FrameWriter f(st.frame, sizeof st.frame);
    f.Text("@");
    for (size_t i = 0; i < length; ++i) {
        f.RawByte(static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(text[i]))));
    }
    if (query) f.Text("?");
    f.RawByte('\r');
    if (st.useChecksum) f.Check16(Checksum16(st.frame, f.Length()), drv::WordOrder::LowFirst);
    if (!f.Ok()) {
        const int64_t room = static_cast<int64_t>(sizeof st.frame) - 2 - (query ? 1 : 0) - (st.useChecksum ? 2 : 0);
        return -drv::RefuseTooLong(port, "Command Length", static_cast<int64_t>(length), room);
    }
    st.frameLength = f.Length();
    return st.frameLength;
}

int32_t ReportDeviceError(LOCAL_PORT_STRUCT* port, const uint8_t* a, int32_t n) {
    const char digits[4] = {static_cast<char>(At(a, n, 7)), static_cast<char>(At(a, n, 8)),
                            static_cast<char>(At(a, n, 9)), '\0'};
    const auto code = static_cast<int32_t>(textnum::ReadDecimal(digits));
    const char* text = "MKS 146 Series Send New or Unknown Error. Error Code = %d";
    switch (code) {
        case 111: text = "'Unrecognized Command' Error Send from MKS 146 Series. Error Code = %d"; break;
        case 112: text = "'Inappropriate Command' Error Send from MKS 146 Series. Error Code = %d"; break;
        case 122: text = "'Invalid Data Field' Error Send from MKS 146 Series. Error Code = %d"; break;
        case 131: text = "'Bad Checksum' Error Send from MKS 146 Series. Error Code = %d"; break;
        default: break;
    }
    SetProtocolErrorText(port, text, code);
    return PROTOCOL_DRIVER_ERROR;
}

int32_t CheckAnswer(LOCAL_PORT_STRUCT* port, const PortState& st, const uint8_t* a, int32_t n) {
    if (n < kShortestLine) {
        SetProtocolErrorText(port, "Received Packet Size is Too Short. Need Size >= %d, Received Size = %d",
                             kShortestLine, n);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (st.useChecksum) {
        const uint16_t need = Checksum16(a, n - 2);
        const uint16_t got = static_cast<uint16_t>(a[n - 2] | (a[n - 1] << 8));
        if (need != got) {
            SetProtocolErrorText(port, "Received Bcc Code Error. Need BCC = %4Xh, Received BCC = %4Xh", need, got);
            return PROTOCOL_DRIVER_ERROR;
        }
    }
    if (st.partCount != 0) return PROTOCOL_OK;
    for (int32_t i = 0; i < 5; ++i) {
        if (std::toupper(At(a, n, i)) != std::toupper(At(st.frame, st.frameLength, i))) {
            SetProtocolErrorText(port, "Received Packet Command Mismatched. Send Command != Received Command");
            return PROTOCOL_DRIVER_ERROR;
        }
    }
    if (At(a, n, 5) == ':' && std::toupper(At(a, n, 6)) == 'E' && At(a, n, 7) == '1') {
        return ReportDeviceError(port, a, n);
    }
    return PROTOCOL_OK;
}

// The answer's characters [from, to) as a number (at most `most` of them; none read 0).
double Number(const uint8_t* a, int32_t from, int32_t to, int most = kNumberCharacters) {
    if (to - from > most) to = from + most;
    if (to <= from) return 0.0;
    const std::string text(reinterpret_cast<const char*>(a + from), static_cast<size_t>(to - from));
    return textnum::ReadDouble(text.c_str());
}

void Store(LOCAL_PORT_STRUCT* port, int32_t address, double value) {
    PokeWordDwordFloatFromDouble(port, static_cast<uint16_t>(address), value);
}

// A line of a status series: the text as STRING, then its index in the command's table (or, for
// the levels of 705, its last letter: L 0, H 1, any other 2) as a number.
void StoreStatusText(LOCAL_PORT_STRUCT* port, int32_t code, int32_t address, std::string text) {
    if (text.size() > kStatusCharacters) text.resize(kStatusCharacters);
    PokeString(port, static_cast<uint16_t>(address), text.c_str());
    int32_t number = 0;
    switch (code) {
        case k702: number = StatusIndex(kTableA, text); break;
        case k703: number = StatusIndex(kTableB, text); break;
        case k704: number = StatusIndex(kTableC, text); break;
        default: {
            const int last = text.empty() ? 0 : std::toupper(static_cast<unsigned char>(text.back()));
            number = last == 'L' ? 0 : last == 'H' ? 1 : 2;
        }
    }
    Store(port, address, number);
}

// Stores an answer line; answers 1, or kAnotherLine while a series has lines to come.
int32_t StoreAnswer(LOCAL_PORT_STRUCT* port, PortState& st, int32_t b, const uint8_t* a, int32_t n) {
    const int32_t e = st.useChecksum ? n - 3 : n - 1;  // the CR
    const auto letter = [&](int32_t i) { return static_cast<double>(a[i]) - 'A'; };
    const auto digit = [&](int32_t i) { return static_cast<double>(a[i]) - '0'; };
    switch (st.commandCode) {
        case k602:
            if (At(a, e, 6) == '[') {
                int32_t close = 7;
                while (close < e && a[close] != ']') ++close;
                Store(port, b, Number(a, 7, close, kBracketCharacters));
                if (close + 1 < e) Store(port, b + 1, Number(a, close + 1, e));
            } else {
                Store(port, b, Number(a, 7, e));
            }
            return PROTOCOL_OK;
        case k608:
        case k60E:
            if (e > 6) Store(port, b, st.commandCode == k608 ? letter(6) : digit(6));
            if (e > 7) Store(port, b + 1, Number(a, 7, e));
            return PROTOCOL_OK;
        case k60A:
        case k60B:
        case k60C:
        case k60D:
            if (e > 6) Store(port, b, st.commandCode == k60C || st.commandCode == k60D ? digit(6) : letter(6));
            if (e > 7) Store(port, b + 1, st.commandCode == k60D ? digit(7) : letter(7));
            return PROTOCOL_OK;
        case k702:
        case k703:
        case k704:
        case k705:
        case k706: {
            const bool first = st.partCount == 0;
            const int32_t from = st.commandCode >= k705 ? (first ? 6 : 0) : (first ? 9 : 3);
            const int32_t to = e - 1;  // the character before the CR is not part of the text
            const std::string text = to > from ? std::string(reinterpret_cast<const char*>(a + from),
                                                             static_cast<size_t>(to - from))
                                               : std::string();
            if (st.commandCode <= k704 && text.empty()) return PROTOCOL_OK;
            if (st.commandCode == k706) {
                Store(port, b + st.partCount, Number(a, from, to));
            } else {
                StoreStatusText(port, st.commandCode, b + st.partCount, text);
            }
            return ++st.partCount < SeriesLines(st.commandCode) ? kAnotherLine : PROTOCOL_OK;
        }
        default:
            if (e > 6) Store(port, b, Number(a, 6, e));
            return PROTOCOL_OK;
    }
}

int32_t SendCommand(LOCAL_PORT_STRUCT* port, const char* extra1) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const int32_t length = BuildRequest(port, *st, extra1 ? extra1 : "", false);
    if (length < 0) return -length;
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::Exchange(port, st->frame, length, LineRule(*st), reply,
                                    {.clearInputFirst = true, .minLength = kShortestLine});
    if (r != drv::kFrameComplete) return r;
    return CheckAnswer(port, *st, reply.area, *reply.count);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "MKS 146 Vacuum Gauge Measurement"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    st->useChecksum = proc::FirstOptionField(port) != 0;
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st || !MethodAt(port, methodIndex)) return PROTOCOL_BAD_COMMAND;
    SCAN_METHOD_STRUCT* m = &port->readMethods[methodIndex];
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        // The command is kept in capitals in the read method, as it is sent.
        const std::string type = drv::UpperCaseTypeText(m);
        const int32_t length = BuildRequest(port, *st, type.c_str(), true);
        if (length < 0) return -length;
        return drv::StartRead(port, st->frame, length, reply, kShortestLine, true);
    }
    for (;;) {
        const int32_t r = drv::CollectReply(port, LineRule(*st), reply);
        if (r != drv::kFrameComplete) return r;
        int32_t result = CheckAnswer(port, *st, reply.area, *reply.count);
        if (result == PROTOCOL_OK) result = StoreAnswer(port, *st, m->bufferAddress, reply.area, *reply.count);
        if (result != kAnotherLine) return result;
        // Each line of a series has the full read time-out.
        drv::ResetReply(reply, kShortestLine);
        if (port->responseTimer) port->responseTimer->Reset();
    }
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t, int32_t, uint16_t, const char* extra1, uint16_t,
                       const char*) {
    return SendCommand(port, extra1);
}

// The value is not sent: the write's text is the whole command.
int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t, int32_t, double, const char* extra1, uint16_t,
                        const char*) {
    return SendCommand(port, extra1);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "Command,", "start address,", "buf address,",
                                            "read size(MKS 146 Vacuum Gauge Measurement)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}
