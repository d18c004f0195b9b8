#include "drivers/framework/support/mbus_data.h"

namespace drv {

int MbusDataFieldCode(uint8_t dif) { return dif & 0x0F; }

int MbusDataLength(int code) {
    static constexpr int kLengths[16] = {0, 1, 2, 3, 4, 4, 6, 8, 0, 1, 2, 3, 4, -1, 6, -1};
    return code >= 0 && code < 16 ? kLengths[code] : -1;
}

int MbusDataStructureType(uint8_t ci) {
    if (ci == 0x73 || ci == 0x77) return 1;
    if (ci == 0x72 || ci == 0x76) return 2;
    return 0;
}

int32_t MbusSkipExtensions(const uint8_t* frame, int32_t at, int32_t end, int most) {
    int32_t next = at + 1;
    for (int passed = 0; passed < most && next - 1 < end && (frame[next - 1] & 0x80) != 0; ++passed) ++next;
    return next;
}

double MbusBinaryToDouble(const uint8_t* bytes, int n) {
    n = n < 1 ? 1 : (n > 8 ? 8 : n);
    double value = 0;
    for (int i = n - 1; i >= 0; --i) value = value * 256 + bytes[i];
    return value;
}

double MbusBcdToDouble(const uint8_t* bytes, int n) {
    n = n < 1 ? 1 : (n > 6 ? 6 : n);
    double value = 0;
    for (int i = n - 1; i >= 0; --i) value = value * 100 + (bytes[i] >> 4) * 10 + (bytes[i] & 0x0F) % 10;
    return value;
}

MbusDate MbusDateOf(uint16_t value) {
    MbusDate d;
    d.day = value & 0x1F;
    d.month = (value >> 8) & 0x0F;
    d.year = (((value >> 12) * 8) + ((value >> 5) & 7)) & 0x7F;
    return d;
}

MbusTime MbusTimeOf(uint16_t value) {
    MbusTime t;
    t.minute = value & 0x3F;
    t.hour = (value >> 8) & 0x1F;
    return t;
}

}  // namespace drv
