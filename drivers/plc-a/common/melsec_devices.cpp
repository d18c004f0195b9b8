#include "drivers/plc-a/common/melsec_devices.h"

#include <strings.h>

#include "drivers/framework/core/error_text.h"
#include "drivers/framework/support/keywords.h"
#include "drivers/framework/support/refusals.h"
#include "drivers/framework/support/write_address.h"

namespace melsec {

namespace {

// First match wins: the two-letter devices before the letters they begin with, and the pair
// forms of D before D.
constexpr drv::Keyword kDevices[] = {
    {"SM", 0x91}, {"SD", 0xA9}, {"TS", 0xC1}, {"TC", 0xC0}, {"TN", 0xC2}, {"SS", 0xC7}, {"SC", 0xC6},
    {"SN", 0xC8}, {"CS", 0xC4}, {"CC", 0xC3}, {"CN", 0xC5}, {"SB", 0xA1}, {"SW", 0xB5}, {"DX", 0xA2},
    {"DY", 0xA3}, {"ZR", 0xB0}, {"X", 0x9C},  {"Y", 0x9D},  {"M", 0x90},  {"L", 0x92},  {"F", 0x93},
    {"V", 0x94},  {"B", 0xA0},  {"DF2", 0xA8}, {"DD2", 0xA8}, {"D", 0xA8}, {"W", 0xB4},  {"S", 0x98},
    {"Z", 0xCC},  {"R", 0xAF},
};
constexpr drv::KeywordTable kDeviceTable(kDevices, drv::KeywordCase::IgnoreCase);

constexpr drv::Keyword kHexDevices[] = {{"SB", 1}, {"SW", 1}, {"DX", 1}, {"DY", 1}, {"ZR", 1},
                                        {"X", 1},  {"Y", 1},  {"B", 1},  {"W", 1}};
constexpr drv::KeywordTable kHexTable(kHexDevices, drv::KeywordCase::IgnoreCase);

constexpr drv::Keyword kWordDevices[] = {{"SD", 1}, {"TN", 1}, {"SN", 1}, {"CN", 1}, {"SW", 1},
                                         {"ZR", 1}, {"D", 1},  {"W", 1},  {"Z", 1},  {"R", 1}};
constexpr drv::KeywordTable kWordTable(kWordDevices, drv::KeywordCase::IgnoreCase);

const char* Text(const char* keyword) { return keyword ? keyword : ""; }

}  // namespace

uint8_t MelsecDeviceCode(const char* keyword) {
    return static_cast<uint8_t>(kDeviceTable.Lookup(Text(keyword), 0));
}

bool IsMelsecHexDevice(const char* keyword) { return kHexTable.Find(Text(keyword)) != nullptr; }

bool IsMelsecWordDevice(const char* keyword) { return kWordTable.Find(Text(keyword)) != nullptr; }

bool HasWordSuffix(const char* keyword) {
    const char* k = Text(keyword);
    if (k[0] == '\0') return false;
    for (const char* p = k + 1; *p; ++p) {
        if (*p == 'w' || *p == 'W') return true;
    }
    return false;
}

bool IsDf2Device(const char* keyword) { return strncasecmp(Text(keyword), "DF2", 3) == 0; }

bool IsDd2Device(const char* keyword) { return strncasecmp(Text(keyword), "DD2", 3) == 0; }

bool ReadsInWords(const char* keyword) {
    return HasWordSuffix(keyword) || IsMelsecHexDevice(keyword) || IsMelsecWordDevice(keyword);
}

uint16_t PackTenBits(const uint8_t* fiveBytes) {
    uint16_t v = 0;
    for (int k = 0; k < 10; ++k) {
        const uint8_t b = fiveBytes[k / 2];
        const uint8_t half = (k % 2 == 0) ? (b >> 4) : (b & 0x0F);
        if (half != 0) v = static_cast<uint16_t>(v | (1u << k));
    }
    return v;
}

int32_t WriteDeviceNumber(LOCAL_PORT_STRUCT* port, uint32_t address, bool hexNumbering, bool times16,
                          int64_t limit, int32_t& number) {
    int64_t n = address;
    if (!hexNumbering) {
        int32_t decimal = 0;
        if (!drv::HexDigitsAsDecimal(address, decimal)) return drv::RefuseNotDecimalAddress(port, address);
        n = decimal;
    }
    if (times16) n *= 16;
    if (n > limit) return RefuseDeviceNumber(port, n, limit);
    number = static_cast<int32_t>(n);
    return PROTOCOL_OK;
}

int32_t RefuseNotDevice(LOCAL_PORT_STRUCT* port, const char* keyword) {
    SetProtocolErrorText(port, "%s is not MelSec PLC DEVICE.", Text(keyword));
    return PROTOCOL_DRIVER_ERROR;
}

int32_t RefuseSizeMismatch(LOCAL_PORT_STRUCT* port) {
    SetProtocolErrorMessage(port, kSizeMismatchText);
    return PROTOCOL_DRIVER_ERROR;
}

int32_t RefuseDeviceNumber(LOCAL_PORT_STRUCT* port, int64_t number, int64_t limit) {
    SetProtocolErrorText(port, "Device Number Range Error. Device Number = %lld, Need 0 ~ %lld",
                         static_cast<long long>(number), static_cast<long long>(limit));
    return PROTOCOL_BAD_ADDRESS;
}

}  // namespace melsec
