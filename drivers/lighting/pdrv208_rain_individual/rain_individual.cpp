// Modern Tech individual rainfall and alarm display board: colour digits, the current and start
// hour, day and month, the cumulative, hourly maximum, hourly and today's rainfall and an alarm
// mark, sent whole as one 32-character text without control bytes after each write. Nothing is
// read from the board; the option text is not used.
#include <cmath>

#include "drivers/framework/driver.h"
#include "drivers/lighting/common/rain_board.h"

namespace {

constexpr drv::ProjectFolderRule kFolder = drv::ProjectFolderRule::Registry;
constexpr const char* kHeader = "Save Individual Old Value Data.";

// The fields in the order of the saved block.
enum Field {
    kCumulativeColour,
    kTodayColour,
    kCurrentHour,
    kCurrentDay,
    kCurrentMonth,
    kStartHour,
    kStartDay,
    kStartMonth,
    kCumulativeRain,
    kHourlyMaximum,
    kHourlyMaximumColour,
    kHourlyRain,
    kHourlyRainColour,
    kTodayRain,
    kAlarm,
    kFieldCount
};

// The field each write address from 5 on changes and the digits it keeps.
struct ValueField {
    Field field;
    uint32_t modulus;
};
constexpr ValueField kValueFields[] = {{kCumulativeRain, 10000}, {kHourlyMaximum, 1000}, {kHourlyMaximumColour, 10},
                                       {kHourlyRain, 1000},      {kHourlyRainColour, 10}, {kTodayRain, 10000}};

struct PortState {
    int32_t fields[kFieldCount] = {};
};

std::string ValueFilePath(const LOCAL_PORT_STRUCT* port) {
    return drv::ProjectFilePathFor(kFolder, "SCAN\\MD_DIS_INDI%03d.old", port->portNumber);
}

// Hour, day and month from `first` on, as the board shows them.
void SetTime(PortState& st, int first, const lighting::MonthDayHour& t) {
    st.fields[first] = t.hour;
    st.fields[first + 1] = t.day;
    st.fields[first + 2] = t.month;
}

int32_t SendIndividualBoard(LOCAL_PORT_STRUCT* port, PortState& st, bool leadingZeros, bool updateTime) {
    if (updateTime) SetTime(st, kCurrentHour, lighting::LocalMonthDayHour());
    const auto field = [&](Field f) { return static_cast<uint32_t>(st.fields[f]); };
    char* b = reinterpret_cast<char*>(port->requestFrame);
    lighting::PutBoardNumber(b + 0, field(kCumulativeColour), 1, true);
    lighting::PutBoardNumber(b + 1, field(kTodayColour), 1, true);
    for (int i = 0; i < 6; ++i) lighting::PutBoardNumber(b + 2 + 2 * i, field(Field(kCurrentHour + i)), 2, true);
    lighting::PutBoardNumber(b + 14, field(kCumulativeRain), 4, leadingZeros);
    lighting::PutBoardNumber(b + 18, field(kHourlyMaximum), 3, leadingZeros);
    lighting::PutBoardNumber(b + 21, field(kHourlyMaximumColour), 1, true);
    lighting::PutBoardNumber(b + 22, field(kHourlyRain), 3, leadingZeros);
    lighting::PutBoardNumber(b + 25, field(kHourlyRainColour), 1, true);
    lighting::PutBoardNumber(b + 26, field(kTodayRain), 4, leadingZeros);
    b[30] = st.fields[kAlarm] != 0 ? 'R' : 'X';
    b[31] = 'Z';
    lighting::SendBoard(port, b, 32);
    return PROTOCOL_OK;
}

int32_t HandleWriteCommand(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value,
                           const char* extra1, uint16_t extra2) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    lighting::BoardWrite w;
    // An address with a digit A-F would pick another field than the one typed: refused unsent.
    if (!lighting::ReadBoardWrite(port, station, address, extra1, extra2, w)) return PROTOCOL_BAD_ADDRESS;
    if (!w.storeOnly && w.address == 0) return SendIndividualBoard(port, *st, w.leadingZeros, w.updateTime);
    if (w.address < 1 || w.address > 11) {
        SetProtocolErrorText(port,
                             "Write Address Error. \nAddress : 0 - curr Value Write, 1 ~ 2 - 누계,금일칼라, "
                             "3 - 현재시일월, 4 - 시작시일월, 5 - 누계우량, \n 6 - 시간최대, 7 - 칼라, "
                             "8 - 시간우량, 9 - 칼라, 10 - 금일우량, 11 - 경보.");
        return PROTOCOL_DRIVER_ERROR;
    }
    // The fields keep the value as a number (the alarm as set or clear): NaN or an infinity has
    // none, and the board's copy stays as it was.
    if (w.address != 11 && !std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    const uint32_t v = drv::WrapToU32(value);
    switch (w.address) {
        case 1: st->fields[kCumulativeColour] = static_cast<int32_t>(v % 10); break;
        case 2: st->fields[kTodayColour] = static_cast<int32_t>(v % 10); break;
        case 3: SetTime(*st, kCurrentHour, lighting::SplitMonthDayHour(v)); break;
        case 4: SetTime(*st, kStartHour, lighting::SplitMonthDayHour(v)); break;
        case 11: st->fields[kAlarm] = v != 0 ? 1 : 0; break;
        default: {
            const ValueField& f = kValueFields[w.address - 5];
            st->fields[f.field] = static_cast<int32_t>(v % f.modulus);
        }
    }
    if (w.storeOnly) return PROTOCOL_OK;
    return SendIndividualBoard(port, *st, w.leadingZeros, w.updateTime);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "Modern Tech Display Individual"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    drv::ProjectFolder(kFolder);
    for (Field f : {kCumulativeColour, kTodayColour, kHourlyMaximumColour, kHourlyRainColour}) st->fields[f] = 1;
    const lighting::MonthDayHour now = lighting::LocalMonthDayHour();
    SetTime(*st, kCurrentHour, now);
    SetTime(*st, kStartHour, now);
    lighting::LoadSavedValues(ValueFilePath(port), kHeader, st->fields, kFieldCount);
    return 1;
}

int32_t DriverUnInit(LOCAL_PORT_STRUCT* port) {
    if (const auto* st = DriverStateOf<PortState>(port)) {
        lighting::SaveValues(ValueFilePath(port), kHeader, st->fields, kFieldCount);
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
        dc, x, y, "station,  read data type,  address,  buf address,  read size (Modern Tech Display Individual)");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    lighting::DrawRainBoardRow(dc, x, y, method);
}
