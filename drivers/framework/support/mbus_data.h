#pragma once
// The values of M-Bus (EN 13757-3) data records as the meters' long frames carry them: the data
// field code of a DIF and the number of data bytes it gives, the CI byte's data structure, the
// extension chains of DIF and VIF, and the value codings (unsigned binary and BCD least
// significant byte first, the type G date and the type F time). The frames, their receive rules
// and where the values go are each driver's own.
#include <cstdint>

namespace drv {

// DIF & 0Fh: the data field code, 0 to 15.
int MbusDataFieldCode(uint8_t dif);
// The data bytes of a data field code: 0, 1, 2, 3, 4, 4 (real), 6, 8, 0 (selection), 1, 2, 3, 4
// (BCD) and 6 (BCD) for codes 0 to 12 and 14; -1 for 13 (variable length, told by the data
// itself) and 15 (special function: the rest of the frame).
int MbusDataLength(int code);
// The data structure a CI byte announces: 1 fixed (73h, 77h), 2 variable (72h, 76h), else 0.
int MbusDataStructureType(uint8_t ci);

// The index after the DIF or VIF at frame[at] and its extension bytes: one more byte is passed
// while the byte just passed has bit 7 set, at most `most` of them, and only bytes before `end`
// are looked at. A chain that runs to `end` answers an index past it.
int32_t MbusSkipExtensions(const uint8_t* frame, int32_t at, int32_t end, int most = 10);

// n bytes (taken into 1..8) least significant first, as an unsigned number.
double MbusBinaryToDouble(const uint8_t* bytes, int n);
// n bytes (taken into 1..6) least significant first, two decimal digits a byte: high nibble times
// 10 plus the low nibble modulo 10 (a nibble above 9 does not stop the reading).
double MbusBcdToDouble(const uint8_t* bytes, int n);

// Type G date (16 bits): day bits 0-4, month bits 8-11, year bits 12-15 times 8 plus bits 5-7.
struct MbusDate {
    int day = 0;
    int month = 0;
    int year = 0;  // 0 to 127
};
MbusDate MbusDateOf(uint16_t value);
// Type F time, its low 16 bits: minute bits 0-5, hour bits 8-12 (the high 16 bits are a date).
struct MbusTime {
    int minute = 0;
    int hour = 0;
};
MbusTime MbusTimeOf(uint16_t value);

}  // namespace drv
