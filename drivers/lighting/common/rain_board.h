#pragma once
// What the Modern Tech rainfall boards (the total and the individual board) share: the board is
// never read; each write changes one field of the port's copy and sends the whole board without
// awaiting an answer, and the copy is kept across restarts as a header text followed by raw
// 32-bit values, low byte first.
#include <cstddef>
#include <cstdint>
#include <string>

#include "drivers/framework/abi/draw_context.h"
#include "drivers/framework/abi/port_records.h"

namespace lighting {

// Month, day and hour of a value written as the decimal number MMDDHH (unsigned divisions).
struct MonthDayHour {
    int32_t month = 0, day = 0, hour = 0;
};
MonthDayHour SplitMonthDayHour(uint32_t mmddhh);
// The panel's local month, day and hour.
MonthDayHour LocalMonthDayHour();

// One write as the boards read it: the address as typed (its hexadecimal digits read as a decimal
// number), leading zeros when the station is not 0, the current time refreshed when extra2 is 0,
// and only the field stored when extra1 is "SET" (letter case ignored).
struct BoardWrite {
    int32_t address = 0;
    bool leadingZeros = false;
    bool updateTime = false;
    bool storeOnly = false;
};
// False (the failure text set; the caller answers 2002) when the address holds a digit A-F: read
// as the panel reads it, it would change another field than the operator named.
bool ReadBoardWrite(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const char* extra1,
                    uint16_t extra2, BoardWrite& out);

// A value kept in a field of `limit` characters: taken as unsigned, modulo 10^digits, and printed
// "%0Nd" with leading zeros or "%Nd" with blanks. Values restored from a side file are taken the
// same way, so a negative or huge saved value still fills exactly its field.
void PutBoardNumber(char* out, uint32_t value, int digits, bool leadingZeros);

// Sends the board: clears the device input, writes the frame, closes the code view's send line and
// sets the received and expected counts to 0. No answer is awaited.
void SendBoard(LOCAL_PORT_STRUCT* port, const char* frame, int32_t length);

// The saved copy: `header` (no terminator) then `count` 32-bit values, low byte first. Loading
// replaces the values only when the file starts with the header; a shorter file replaces the
// values it holds in full and leaves the rest. Saving writes the file whole; a file that cannot be
// written is skipped.
void LoadSavedValues(const std::string& hostPath, const char* header, int32_t* values, size_t count);
void SaveValues(const std::string& hostPath, const char* header, const int32_t* values, size_t count);

// The one-line caption and the row: station "%3d", type text, start address, buffer address and
// read size "%3d" at 2, 8, 20, 30 and 40 character units right of x.
void DrawRainBoardTitle(VlDrawContext* dc, int32_t x, int32_t y, const char* caption);
void DrawRainBoardRow(VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method);

}  // namespace lighting
