// Modern Tech rainfall total display board: a reference and a current month, day and hour, and a
// table of up to 50 rows of four 4-digit rainfall values. Each write changes one field of the
// port's copy and sends the whole board between STX and ETX; nothing is read from the board. The
// number of rows sent is the option text's first field (1 to 50, default 4).
#include <cmath>
#include <cstdio>

#include "common/comma_block_string.h"
#include "drivers/framework/driver.h"
#include "drivers/lighting/common/rain_board.h"

namespace {

constexpr drv::ProjectFolderRule kFolder = drv::ProjectFolderRule::Registry;
constexpr const char* kHeader = "Save Total Old Value Data.";
constexpr int kMaxRows = 50;
constexpr int kTimeFields = 6;
constexpr int kSavedValues = kTimeFields + kMaxRows * 4;  // 824 bytes in the file

enum TimeField { kReferenceMonth, kReferenceDay, kReferenceHour, kCurrentMonth, kCurrentDay, kCurrentHour };

struct PortState {
    // The saved block: the six time fields, then the rain values row after row.
    int32_t saved[kSavedValues] = {};
    int32_t rowCount = 4;
    char frame[14 + 16 * kMaxRows] = {};

    int32_t* RainValues() { return saved + kTimeFields; }
    int32_t HighestAddress() const { return 4 * rowCount + 2; }
};

std::string ValueFilePath(const LOCAL_PORT_STRUCT* port) {
    return drv::ProjectFilePathFor(kFolder, "SCAN\\MD_DIS_TOTAL%03d.old", port->portNumber);
}

void SetTime(PortState& st, int first, const lighting::MonthDayHour& t) {
    st.saved[first] = t.month;
    st.saved[first + 1] = t.day;
    st.saved[first + 2] = t.hour;
}

void ParseDriverOptions(const LOCAL_PORT_STRUCT* port, PortState& st) {
    const auto option = drv::OptionText(port);
    if (option.c_str()[0] == '\0') return;
    CommaBlockString fields(option.c_str());
    uint16_t rows = 0;
    fields.GetUShort(rows);
    if (rows >= 1 && rows <= kMaxRows) st.rowCount = rows;
}

int32_t SendTotalBoard(LOCAL_PORT_STRUCT* port, PortState& st, bool leadingZeros, bool updateTime) {
    if (updateTime) SetTime(st, kCurrentMonth, lighting::LocalMonthDayHour());
    char* f = st.frame;
    int32_t n = 0;
    f[n++] = 0x02;
    for (int i = 0; i < kTimeFields; ++i, n += 2) {
        lighting::PutBoardNumber(f + n, static_cast<uint32_t>(st.saved[i]), 2, true);
    }
    const int32_t* rain = st.RainValues();
    for (int i = 0; i < 4 * st.rowCount; ++i, n += 4) {
        lighting::PutBoardNumber(f + n, static_cast<uint32_t>(rain[i]), 4, leadingZeros);
    }
    f[n++] = 0x03;
    lighting::SendBoard(port, f, n);
    return PROTOCOL_OK;
}

int32_t HandleWriteCommand(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value,
                           const char* extra1, uint16_t extra2) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    lighting::BoardWrite w;
    // An address with a digit A-F would pick another field than the one typed: refused unsent.
    if (!lighting::ReadBoardWrite(port, station, address, extra1, extra2, w)) return PROTOCOL_BAD_ADDRESS;
    if (!w.storeOnly && w.address == 0) return SendTotalBoard(port, *st, w.leadingZeros, w.updateTime);
    if (w.address == 0 || w.address > st->HighestAddress()) {
        SetProtocolErrorText(port,
                             "Write Address Error. \nAddress : 0 - curr Value Write, 1 - 기준월일시, "
                             "2 - 현재월일시, 3 ~ %d - 우량.",
                             st->HighestAddress());
        return PROTOCOL_DRIVER_ERROR;
    }
    // Every field keeps the value as a number: NaN or an infinity has none, and the board's
    // copy stays as it was.
    if (!std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    const uint32_t v = drv::WrapToU32(value);
    if (w.address == 1) {
        SetTime(*st, kReferenceMonth, lighting::SplitMonthDayHour(v));
    } else if (w.address == 2) {
        SetTime(*st, kCurrentMonth, lighting::SplitMonthDayHour(v));
    } else {
        const int32_t k = w.address - 3;
        st->RainValues()[((k / 4) % st->rowCount) * 4 + k % 4] = static_cast<int32_t>(v % 10000);
    }
    if (w.storeOnly) return PROTOCOL_OK;
    return SendTotalBoard(port, *st, w.leadingZeros, w.updateTime);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "Modern Tech Display Total"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    drv::ProjectFolder(kFolder);
    const lighting::MonthDayHour now = lighting::LocalMonthDayHour();
    SetTime(*st, kReferenceMonth, now);
    SetTime(*st, kCurrentMonth, now);
    ParseDriverOptions(port, *st);
    lighting::LoadSavedValues(ValueFilePath(port), kHeader, st->saved, kSavedValues);
    return 1;
}

int32_t DriverUnInit(LOCAL_PORT_STRUCT* port) {
    if (const auto* st = DriverStateOf<PortState>(port)) {
        lighting::SaveValues(ValueFilePath(port), kHeader, st->saved, kSavedValues);
    }
    FreeDriverState(port);
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT*, int32_t) { return PROTOCOL_OK; }

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return HandleWriteCommand(port, station, address, value, extra1, extra2);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return HandleWriteCommand(port, station, address, value, extra1, extra2);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    lighting::DrawRainBoardTitle(
        dc, x, y, "station,  read data type,  address,  buf address,  read size (Modern Tech Display Total)");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    lighting::DrawRainBoardRow(dc, x, y, method);
}
