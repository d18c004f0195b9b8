// PowerTronics PQR recorders on a serial line: a text dialogue of short menu texts from the panel
// and CR LF lines from the recorder.
//
// The read is a terminal: whatever the recorder sends scrolls through a window of 200 STRING
// cells, the line being received in the last one. The port's STRING cells are kept across
// restarts in "save_string<port>.txt" of the project folder. Writes run the recorder's menu
// sequences (calibration start and stop, clock, C_DATA selection, clear) and download its DATA,
// DETAIL and SUMMARY records into text files of the project's SCAN folder.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/comma_block_string.h"
#include "drivers/framework/driver.h"
#include "platform/clock.h"

namespace {

constexpr drv::ProjectFolderRule kFolder = drv::ProjectFolderRule::Registry;
constexpr int32_t kArea = 2048;
constexpr int32_t kReadLimit = 2047;     // the read drops what it holds at this count
constexpr int32_t kWindowFirst = 0;
constexpr int32_t kWindowCells = 200;
constexpr int32_t kRestoreLast = 9999;   // the last STRING cell the side file restores
constexpr int32_t kLineMax = 255;        // characters of one STRING cell
constexpr uint8_t kCr = 0x0D;

struct PortState {
    drv::ReplyBuffer<kArea> reply;
    PortState() { reply.expected = kArea + 1; }
};

enum Command : int32_t { kCali, kStop, kData, kCData, kDetail, kSummary, kClear, kTime, kClrStr };
// Compared over the keyword's length, letter case aside (STOP1 is STOP); DETAIL over its first
// four characters, so DETAX (and DETAI) download DETAIL as the recorder's users type it.
constexpr drv::Keyword kCommands[] = {
    {"CALI", kCali},     {"STOP", kStop},       {"DATA", kData},   {"C_DATA", kCData}, {"DETAIL", kDetail, 4},
    {"SUMMARY", kSummary}, {"CLEAR", kClear},   {"TIME", kTime},   {"CLR_STR", kClrStr},
};
constexpr drv::KeywordTable kCommandTable(kCommands, drv::KeywordCase::IgnoreCase);

// ---- Terminal window ------------------------------------------------------------------------------

// The printable bytes held (20h to 7Fh, at most 255) become the window's last line.
void ShowLine(LOCAL_PORT_STRUCT* port, const uint8_t* area, int32_t count) {
    char text[kLineMax + 1];
    int32_t n = 0;
    for (int32_t i = 0; i < count && n < kLineMax; ++i) {
        if (area[i] >= 0x20 && area[i] <= 0x7F) text[n++] = static_cast<char>(area[i]);
    }
    text[n] = '\0';
    PokeString(port, kWindowFirst + kWindowCells - 1, text);
}

void ScrollWindow(LOCAL_PORT_STRUCT* port) {
    char text[SCAN_STRING_CELL_TEXT];
    for (int32_t i = 1; i < kWindowCells; ++i) {
        if (PeekSTRING(port, kWindowFirst + i, text, sizeof text)) PokeString(port, kWindowFirst + i - 1, text);
    }
    PokeString(port, kWindowFirst + kWindowCells - 1, "");
}

// The first CR past the first byte held, or -1. A CR at index 0 (the one kept in front after a
// line, the LF after it) never ends a line. A write leaves its last reply line in the area, so
// the CR that ends a line is not always the last byte received.
int32_t LineEnd(const uint8_t* area, int32_t count) {
    if (count < 2) return -1;
    const void* cr = std::memchr(area + 1, kCr, static_cast<size_t>(count - 1));
    return cr ? static_cast<int32_t>(static_cast<const uint8_t*>(cr) - area) : -1;
}

// After every byte the window's last line shows what is held; the line is complete once a CR
// lies past the first byte. Control characters never reach the window.
constexpr drv::FrameRule kTerminalRule{
    .end = drv::EndRule::Fixed(),
    .capacity = kReadLimit,
    .onByte = {[](const uint8_t* area, int32_t count, void* port) {
                   ShowLine(static_cast<LOCAL_PORT_STRUCT*>(port), area, count);
                   return LineEnd(area, count) > 0 ? drv::ByteVerdict::CompleteNow() : drv::ByteVerdict::Next();
               },
               nullptr},
};
// Lines are completed by the hook alone.
constexpr int32_t kNeverByLength = kArea + 1;

// ---- Side files ---------------------------------------------------------------------------------

std::string SaveFile(const LOCAL_PORT_STRUCT* port) {
    return drv::ProjectFilePathFor(kFolder, "save_string%03d.txt", port->portNumber);
}

// Line i of the file into STRING cell i (a line ends at LF, CR or CR LF; 255 characters kept),
// restored texts not marked as newly read.
void LoadSavedStrings(LOCAL_PORT_STRUCT* port) {
    FILE* f = std::fopen(SaveFile(port).c_str(), "rb");
    if (!f) return;
    const int32_t stop = std::min(port->stringCount, kRestoreLast + 1);
    char line[kLineMax + 1];
    int32_t cell = 0;
    int c = std::fgetc(f);
    while (c != EOF && cell < stop) {
        int32_t n = 0;
        while (c != EOF && c != '\n' && c != '\r') {
            if (n < kLineMax) line[n++] = static_cast<char>(c);
            c = std::fgetc(f);
        }
        if (c == '\r') {
            c = std::fgetc(f);
            if (c == '\n') c = std::fgetc(f);
        } else if (c == '\n') {
            c = std::fgetc(f);
        }
        line[n] = '\0';
        PokeString(port, cell, line);
        if (port->stringMemory) __atomic_store_n(&port->stringMemory[cell].written, 0, __ATOMIC_RELAXED);
        ++cell;
    }
    std::fclose(f);
}

void SaveStrings(LOCAL_PORT_STRUCT* port) {
    FILE* f = std::fopen(SaveFile(port).c_str(), "wb");
    if (!f) return;
    char text[SCAN_STRING_CELL_TEXT];
    for (int32_t i = 0; i < port->stringCount && PeekSTRING(port, i, text, sizeof text); ++i) {
        std::fputs(text, f);
        std::fputs("\r\n", f);
    }
    std::fclose(f);
}

// ---- Menu sequences -----------------------------------------------------------------------------

constexpr drv::FrameRule kLineRule{.end = drv::EndRule::CrLf(), .capacity = kArea};
constexpr int32_t kLineMin = 2;

// Sends a text and waits for n CR LF lines, all within one write time-out from the send.
int32_t SendAndWait(LOCAL_PORT_STRUCT* port, PortState& st, const char* text, int lines) {
    int seen = 0;
    const int32_t r = drv::ExchangeUntil(port, text, static_cast<int32_t>(std::strlen(text)), kLineRule,
                                         st.reply.State(), {.minLength = kLineMin},
                                         drv::AfterDroppedFrame::KeepDeadline,
                                         [&](const uint8_t*, int32_t) {
                                             return ++seen >= lines ? drv::kFrameComplete : drv::kDropFrame;
                                         });
    return r == drv::kFrameComplete ? PROTOCOL_OK : r;
}

int32_t Send(LOCAL_PORT_STRUCT* port, const char* text) {
    drv::SendFrame(port, text, static_cast<int32_t>(std::strlen(text)));
    return PROTOCOL_OK;
}

// One character, then its echo within the write time-out; every byte ends a received line.
struct Echo {
    LOCAL_PORT_STRUCT* port;
    uint8_t sent;
};
int32_t SendEchoed(LOCAL_PORT_STRUCT* port, PortState& st, char c) {
    Echo echo{port, static_cast<uint8_t>(c)};
    drv::FrameRule rule{.capacity = kArea, .lineEnd = false};
    rule.onByte = {[](const uint8_t* area, int32_t count, void* context) {
                       const auto* e = static_cast<const Echo*>(context);
                       CallDisplayRecvCodeNextLine(e->port->portNumber);
                       return area[count - 1] == e->sent ? drv::ByteVerdict::CompleteNow() : drv::ByteVerdict::Next();
                   },
                   &echo};
    const int32_t r = drv::Exchange(port, &c, 1, rule, st.reply.State(), {.minLength = kArea + 1});
    return r == drv::kFrameComplete ? PROTOCOL_OK : r;
}

const char* DownloadFile(int32_t command) {
    return command == kData ? "SCAN\\LOG_%03d.txt" : command == kDetail ? "SCAN\\DETAIL_%03d.txt"
                                                                        : "SCAN\\SUMMARY_%03d.txt";
}

// The number of data lines the third line names ("a:b:count"); 10000 when it names none.
int32_t NamedLines(const uint8_t* line, int32_t count) {
    if (count <= 4) return 10000;
    std::string text(reinterpret_cast<const char*>(line), static_cast<size_t>(count - 2));
    CommaBlockString fields(text.c_str());
    fields.SetSeparator(':');
    int16_t field = 0;
    for (int i = 0; i < 2; ++i) {
        fields.GetShort(field);
        if (fields.IsEnd()) return 10000;
    }
    fields.GetShort(field);
    return field;
}

// Sends the command and keeps every line into the download file, the first line starting it
// afresh; the third line names how many more follow. Each line has its own write time-out.
// Answers the result and how many lines were stored.
int32_t Download(LOCAL_PORT_STRUCT* port, PortState& st, int32_t command, const char* text, uint16_t fileNumber,
                 int32_t& stored) {
    stored = 0;
    int32_t limit = 1000;
    const drv::ReplyState reply = st.reply.State();
    int32_t r = drv::Exchange(port, text, static_cast<int32_t>(std::strlen(text)), kLineRule, reply,
                              {.minLength = kLineMin});
    for (int32_t line = 0;; ++line) {
        if (r != drv::kFrameComplete) return r;
        const std::string path = drv::ProjectFilePathFor(kFolder, DownloadFile(command), fileNumber);
        FILE* f = std::fopen(path.c_str(), line == 0 ? "wb" : "ab");
        const size_t n = static_cast<size_t>(*reply.count);
        const bool written = f && std::fwrite(reply.area, 1, n, f) == n;
        if (f && std::fclose(f) != 0) f = nullptr;
        if (!written || !f) {
            SetProtocolErrorText(port, "%s 에 데이터를 쓸 수 없습니다. 다른 파일이름을 입력해 주세요.",
                                 drv::ProjectPanelPathFor(kFolder, DownloadFile(command), fileNumber).c_str());
            return PROTOCOL_DRIVER_ERROR;
        }
        ++stored;
        if (line == 2) {
            if (*reply.count < 4) return PROTOCOL_CODE_BAD;
            limit = NamedLines(reply.area, *reply.count) + 4;
        }
        if (line + 1 >= limit) return PROTOCOL_OK;
        r = drv::AwaitReply(port, kLineRule, reply, {.minLength = kLineMin});
    }
}

int32_t RunCommand(LOCAL_PORT_STRUCT* port, PortState& st, int32_t command, double value, uint16_t extra2) {
    int32_t r = PROTOCOL_OK;
    int32_t stored = 0;
    switch (command) {
        case kCali:
            if ((r = SendAndWait(port, st, "C1", 4)) != PROTOCOL_OK) return r;
            return Send(port, "C90");
        case kStop: return Send(port, "\x1B");
        case kData: return Download(port, st, command, "C4", extra2, stored);
        case kDetail: return Download(port, st, command, "C3", extra2, stored);
        case kSummary:
            // Whatever ended it, a summary with lines in its file is a success.
            Download(port, st, command, "C2", extra2, stored);
            return stored > 0 ? PROTOCOL_OK : PROTOCOL_CODE_BAD;
        case kCData: {
            if ((r = SendAndWait(port, st, "C1", 4)) != PROTOCOL_OK) return r;
            if ((r = SendAndWait(port, st, "C6", 11)) != PROTOCOL_OK) return r;
            if ((r = SendAndWait(port, st, "3\r", 11)) != PROTOCOL_OK) return r;
            const uint32_t digit = drv::WrapToU32(value) % 7;
            const char choice[] = {static_cast<char>('0' + (digit == 0 ? 3 : digit)), '\r', '\0'};
            return Send(port, choice);
        }
        case kClear:
            if ((r = SendAndWait(port, st, "C5", 1)) != PROTOCOL_OK) return r;
            return Send(port, "Y");
        case kTime: {
            if ((r = SendAndWait(port, st, "C1", 4)) != PROTOCOL_OK) return r;
            if ((r = SendAndWait(port, st, "C6", 11)) != PROTOCOL_OK) return r;
            if ((r = SendAndWait(port, st, "1\r", 3)) != PROTOCOL_OK) return r;
            const plat::LocalTime t = plat::GetLocalTime();
            char clock[40];
            std::snprintf(clock, sizeof clock, "%02d/%02d/%02d,%02d:%02d:%02d", t.month, t.day, t.year % 100, t.hour,
                          t.minute, t.second);
            for (const char* p = clock; *p; ++p) {
                if ((r = SendEchoed(port, st, *p)) != PROTOCOL_OK) return r;
            }
            return SendAndWait(port, st, "\r", 3);
        }
        default: return PROTOCOL_BAD_COMMAND;
    }
}

int32_t HandleWriteCommand(LOCAL_PORT_STRUCT* port, uint32_t addressHex, double value, const char* extra1,
                           uint16_t extra2) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const int32_t command = kCommandTable.Lookup(extra1 ? extra1 : "");
    if (command < 0) {
        SetProtocolErrorMessage(port,
                                "Write Command Error. Command = CALI, STOP, DATA, C_DATA, DETAIL, SUMMARY, CLEAR, CLR_STR");
        return PROTOCOL_DRIVER_ERROR;
    }
    // The address names the result cell (or the first STRING cell to clear) in decimal.
    int32_t address = 0;
    if (!drv::HexDigitsAsDecimal(addressHex, address)) return drv::RefuseNotDecimalAddress(port, addressHex);
    if (command == kClrStr) {
        const int32_t end = (address + extra2) & 0xFFFF;
        for (int32_t i = address; i < end && i < port->stringCount; ++i) PokeString(port, i, "");
        return PROTOCOL_OK;
    }
    // C_DATA sends the value as a menu digit, which NaN and the infinities have not: refused before
    // the menu is opened, and no result is stored.
    if (command == kCData && !std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    const int32_t r = RunCommand(port, *st, command, value, extra2);
    PokeWord(port, address, r == PROTOCOL_OK ? 1 : 0);
    return r;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "PowerTronics PQR Data Read"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    if (!NewDriverState<PortState>(port)) return 0;
    LoadSavedStrings(port);
    return 1;
}

int32_t DriverUnInit(LOCAL_PORT_STRUCT* port) {
    if (DriverStateOf<PortState>(port)) SaveStrings(port);
    FreeDriverState(port);
    return 1;
}

// Every other call answers 2; the next one takes what has arrived, line by line, and answers 1
// when nothing more is waiting. It never times out.
int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    if (!port->readPending) {
        port->readPending = 1;
        return PROTOCOL_PENDING;
    }
    drv::FrameRule rule = kTerminalRule;
    rule.onByte.context = port;
    st->reply.expected = kNeverByLength;
    for (;;) {
        const int32_t r = drv::CollectReply(port, rule, st->reply.State(), drv::Deadline::Never());
        if (r == drv::kFrameComplete) {
            // The line scrolls up; the CR and what came after it stay in front of the next one.
            ScrollWindow(port);
            const int32_t cr = LineEnd(st->reply.bytes, st->reply.count);
            const int32_t kept = st->reply.count - cr;
            std::memmove(st->reply.bytes, st->reply.bytes + cr, static_cast<size_t>(kept));
            std::memset(st->reply.bytes + kept, 0, static_cast<size_t>(kArea - kept));
            st->reply.count = kept;
            continue;
        }
        if (r == PROTOCOL_SIZE_TOO_BIG) {
            std::memset(st->reply.bytes, 0, kArea);
            st->reply.count = 0;
        }
        return PROTOCOL_OK;
    }
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return HandleWriteCommand(port, static_cast<uint32_t>(address), value, extra1, extra2);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return HandleWriteCommand(port, static_cast<uint32_t>(address), value != 0 ? 1.0 : 0.0, extra1, extra2);
}

namespace {
drv::ColumnLayout Columns() {
    drv::ColumnLayout l = drv::ColumnLayout::Widths(15, 15, 12, 14, 50);
    l.dwordRowShift = 6;
    return l;
}
}  // namespace

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "Type,", "Read Address,", "buf address,",
                                            "read size(PowerTronics PQR Data Read)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, Columns());
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, Columns());
}
