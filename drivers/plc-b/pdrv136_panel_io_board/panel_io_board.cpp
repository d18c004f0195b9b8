// The panel's own I/O board: two 8-bit digital ports (A outputs, B inputs), a two-channel
// analog-to-digital converter and two PWM generators, reached through the board's library and not
// through the port's device. Reads take a port's state or a converter channel; writes set a bit,
// the converter and PWM settings, and mirror what they set into scan memory at the write address.
#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "drivers/framework/driver.h"
#include "drivers/plc-b/pdrv136_panel_io_board/board_library.h"

namespace {

enum ReadType { kReadDi = 0, kReadDo = 1, kReadAi = 2 };

struct PortState {
    int32_t commandCode = kReadDi;
    int32_t portBConfig = 0;
    int32_t portAConfigLow = 0;
    int32_t portAConfigHigh = 0;
    const zav::BoardFunctions* board = nullptr;
    std::string unusable;  // why there is no board library: the text of every read and write then
};

// Why the board library cannot be used: not found where it was looked for, or found without a
// function the driver calls. `ending` closes the text ("!!!" at the start, the advice after).
std::string UnusableText(const zav::BoardLibrary& board, const char* ending) {
    char text[VL_ERROR_TEXT_MAX + 1];
    if (board.missing) {
        std::snprintf(text, sizeof text, "%s (%s) lacks the function %s...%s", zav::kBoardLibraryFile,
                      board.place.c_str(), board.missing, ending);
    } else {
        std::snprintf(text, sizeof text, "%s File Not Found...%s Tried: %s", zav::kBoardLibraryFile, ending,
                      board.tried.c_str());
    }
    return text;
}

// Option fields: port B configuration (256 and above give 0), port A low and high nibbles (16
// and above give 15); a field is read only when the one before it was not the last.
void ReadOptions(LOCAL_PORT_STRUCT* port, PortState* st) {
    const auto text = drv::OptionText(port);
    if (text.empty()) return;
    CommaBlockString t(text.c_str());
    int16_t v = 0;
    t.GetShort(v);
    st->portBConfig = v >= 256 ? 0 : v;
    if (t.IsEnd()) return;
    v = 0;
    t.GetShort(v);
    st->portAConfigLow = v >= 16 ? 15 : v;
    if (t.IsEnd()) return;
    v = 0;
    t.GetShort(v);
    st->portAConfigHigh = v >= 16 ? 15 : v;
}

int32_t NotFound(LOCAL_PORT_STRUCT* port, const PortState* st) {
    SetProtocolErrorMessage(port, st->unusable.c_str());
    return PROTOCOL_REPLY_REJECTED;
}

int32_t ReadTypeOf(const char* type) {
    if (strncasecmp(type, "DO", 2) == 0) return kReadDo;
    if (strncasecmp(type, "AI", 2) == 0) return kReadAi;
    return kReadDi;
}

// ---- Write commands ----------------------------------------------------------------------------

enum WriteCode {
    kDi, kDo, kAips = 3, kFilter, kStart1, kStart2, kStop1, kStop2, kRestore, kCarry1, kCarry2, kDuty1, kDuty2,
    kClock1, kClock2, kPol1, kPol2, kPwmps, kDt,
};
constexpr drv::Keyword kWriteKeywords[] = {
    {"DI", kDi},         {"DO", kDo},         {"AIPS", kAips},     {"FILTER", kFilter},   {"START1", kStart1},
    {"START2", kStart2}, {"STOP1", kStop1},   {"STOP2", kStop2},   {"RESTORE", kRestore}, {"CARRY1", kCarry1},
    {"CARRY2", kCarry2}, {"DUTY1", kDuty1},   {"DUTY2", kDuty2},   {"CLOCK1", kClock1},   {"CLOCK2", kClock2},
    {"POL1", kPol1},     {"POL2", kPol2},     {"PWMPS", kPwmps},   {"DT", kDt},
};
constexpr drv::KeywordTable kWriteTable(kWriteKeywords, drv::KeywordCase::IgnoreCase);

int32_t Refuse(LOCAL_PORT_STRUCT* port, const char* text) {
    SetProtocolErrorMessage(port, text);
    return PROTOCOL_REPLY_REJECTED;
}

// The largest value a command takes, or -1 for none.
int32_t ValueLimit(int32_t code) {
    switch (code) {
        case kAips: return 4095;
        case kCarry1: case kCarry2: case kDuty1: case kDuty2: return 1024;
        case kClock1: case kClock2: return 4;
        case kPwmps: case kDt: return 255;
        default: return -1;
    }
}

void Mirror(LOCAL_PORT_STRUCT* port, int32_t cell, int64_t value) {
    PokeWordDwordFloatDoubleInt64FromInt64(port, cell, value);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "ZAV Velto I/O I Read/Write"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    ReadOptions(port, st);
    const zav::BoardLibrary board = zav::LoadBoardLibrary();
    if (!board.functions) {
        // Shown on the message line, never in a box that would hold the port's thread.
        CallMessageDisplay(UnusableText(board, "!!!").c_str());
        st->unusable = UnusableText(board, " Check the library file.");
        return 1;
    }
    st->board = board.functions;
    st->board->SetPortACfg((st->portAConfigLow & 0x0F) + 16 * (st->portAConfigHigh & 0x0F));
    st->board->SetPortBCfg(st->portBConfig & 0xFF);
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    auto* m = const_cast<SCAN_METHOD_STRUCT*>(MethodAt(port, methodIndex));
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    if (!st->board) return NotFound(port, st);
    if (!port->readPending) {
        port->readPending = 1;
        if (port->responseTimer) port->responseTimer->Reset();
        st->commandCode = ReadTypeOf(drv::TypeText(m).c_str());
        return PROTOCOL_PENDING;
    }
    const zav::BoardFunctions& b = *st->board;
    int64_t value = 0;
    switch (st->commandCode) {
        case kReadDo: value = b.GetPortAData() & 0xFF; break;
        case kReadAi:
            // Two channels: another start address reads channel 0 and is shown as 0 from now on.
            if (m->startAddress > 1) drv::StoreMethodField(m->startAddress, 0);
            value = static_cast<uint32_t>(b.GetADCData(static_cast<uint16_t>(m->startAddress)));
            break;
        default: value = b.GetPortBData() & 0xFF; break;
    }
    Mirror(port, m->bufferAddress, value);
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, double value, const char* extra1,
                        uint16_t, const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    if (!st->board) return NotFound(port, st);
    const int32_t code = kWriteTable.Lookup(extra1 ? extra1 : "", -1);
    if (code < 0) {
        return Refuse(port, "Write Command error. Command = DI, FET, DO. AIPS, FILTER,/n START1 ~ 2, STOP1 ~ 2, "
                            "RESTORE, CARRY1 ~ 2, DUTY1 ~ 2, CLOCK1 ~ 2, POL1 ~ 2, PWMPS, DT.");
    }
    // The address is a bit number or the cell the setting is mirrored to; RESTORE uses none.
    int32_t n = 0;
    if (code != kRestore && !drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), n)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    const uint16_t v = static_cast<uint16_t>(drv::WrapToU32(value) & 0xFFFF);
    st->commandCode = code;
    if ((code == kDi || code == kDo) && n > 7) return Refuse(port, "Address input range error. Address = 0 ~ 7.");
    // A range holds for the value as written: its low 16 bits would pass 65541 as 5. A value that
    // is no finite number lies in no range; DI and DO take its low 16 bits, which it has not.
    // FILTER and POL only compare it with 0, and the other commands do not use it.
    const int32_t limit = ValueLimit(code);
    const int64_t whole = drv::TruncToInt64(value);
    const bool finite = std::isfinite(value);
    if ((code == kDi || code == kDo) && !finite) return drv::RefuseNonFiniteValue(port, value);
    if (limit >= 0 && (!finite || whole < 0 || whole > limit)) {
        char text[80];
        std::snprintf(text, sizeof text, "Write input range error. Input range = 0 ~ %d.", limit);
        return Refuse(port, text);
    }
    const zav::BoardFunctions& b = *st->board;
    const int32_t flag = v != 0 ? 1 : 0;
    switch (code) {
        case kDi: b.SetPortBBit(n, v); return PROTOCOL_OK;
        case kDo: b.SetPortABit(n, v); return PROTOCOL_OK;
        case kAips: b.SetADCPrescale(v); break;
        case kFilter: b.SetFiltering(flag); Mirror(port, n, flag); return PROTOCOL_OK;
        case kStart1: b.Start_PWM1(); Mirror(port, n, 1); return PROTOCOL_OK;
        case kStart2: b.Start_PWM2(); Mirror(port, n, 1); return PROTOCOL_OK;
        case kStop1: b.Stop_PWM1(); Mirror(port, n, 0); return PROTOCOL_OK;
        case kStop2: b.Stop_PWM2(); Mirror(port, n, 0); return PROTOCOL_OK;
        case kRestore: b.PWMRestore(); return PROTOCOL_OK;
        case kCarry1: b.SetPWMCounter1(v); break;
        case kCarry2: b.SetPWMCounter2(v); break;
        case kDuty1: b.SetPWMDutyRate1(static_cast<double>(v)); break;
        case kDuty2: b.SetPWMDutyRate2(static_cast<double>(v)); break;
        case kClock1: b.SetPWMClkDivider1(static_cast<uint8_t>(v)); break;
        case kClock2: b.SetPWMClkDivider2(static_cast<uint8_t>(v)); break;
        case kPol1: b.SetPWMPolarity1(flag); Mirror(port, n, flag); return PROTOCOL_OK;
        case kPol2: b.SetPWMPolarity2(flag); Mirror(port, n, flag); return PROTOCOL_OK;
        case kPwmps: b.SetPWMPrescaler(static_cast<uint8_t>(v)); break;
        case kDt: b.SetPWMDeadTime(static_cast<uint8_t>(v)); break;
        default: break;
    }
    Mirror(port, n, v);
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char* addressHex) {
    return DriverWriteWord(port, station, address, static_cast<double>(value), extra1, extra2, addressHex);
}

int32_t DriverWriteBlock(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const void* block, int16_t count,
                         uint8_t blockType, const char* extra1, uint16_t extra2, const char* addressHex) {
    return WriteBlockArrayTypeError(port, station, address, block, count, blockType, extra1, extra2, addressHex);
}

namespace {
const drv::ColumnLayout kColumns = drv::ColumnLayout::Widths(15, 15, 12, 12, 50);
}  // namespace

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Cell ID,", "read Command,", "start address,", "buf address,",
                                            "read Size(ZAV Velto I/O I Read/Write)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, kColumns);
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* m) {
    // The rows share the caption columns: the read size under its caption, not indented.
    drv::DrawMethodRow(dc, x, y, m, kColumns.LastCellInColumn());
}
