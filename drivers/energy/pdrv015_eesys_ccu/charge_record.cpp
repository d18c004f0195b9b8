#include "drivers/energy/pdrv015_eesys_ccu/charge_record.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/checksum.h"
#include "drivers/framework/driver.h"
#include "drivers/framework/support/whole_file.h"

namespace eesys {

namespace {

enum Code : int32_t {
    kId1 = 100, kId2, kCardId, kMoney, kQuantity, kChargeTime, kFault, kRemainTime, kPower, kStatus,
    kInVolt, kInCurrent, kOutVolt, kOutCurrent, kModuleVolt, kModuleCurrent, kModulePower,
    kModuleFault1, kModuleFault2, kModuleFault3, kModuleFault4,
};

// Tried in this order, each over its own length, letter case ignored.
constexpr drv::Keyword kStatusKeywords[] = {
    {"ID1", kId1},           {"ID2", kId2},           {"CARDID", kCardId},     {"MONEY", kMoney},
    {"QUANTITY", kQuantity}, {"T_TIME", kChargeTime}, {"C_FAULT", kFault},     {"R_TIME", kRemainTime},
    {"C_POWER", kPower},     {"C_STATUS", kStatus},   {"C_INVOLT", kInVolt},   {"C_INCURR", kInCurrent},
    {"C_OUTVOLT", kOutVolt}, {"C_OUTCURR", kOutCurrent}, {"M_VOLT", kModuleVolt}, {"M_CURR", kModuleCurrent},
    {"M_POWER", kModulePower}, {"M_FAULT1", kModuleFault1}, {"M_FAULT2", kModuleFault2},
    {"M_FAULT3", kModuleFault3}, {"M_FAULT4", kModuleFault4},
};
constexpr drv::KeywordTable kStatusTable{kStatusKeywords, drv::KeywordCase::IgnoreCase};

const char* KeywordOf(int32_t code) {
    for (const drv::Keyword& k : kStatusKeywords) {
        if (k.code == code) return k.text;
    }
    return "";
}

// The largest value each decimal field of the CHARGE frame carries whole; times go as minutes and
// seconds, the minutes in two digits.
int64_t DigitLimit(int32_t code) {
    switch (code) {
        case kMoney: return 99999;
        case kQuantity: return 999999;
        case kChargeTime:
        case kRemainTime: return 99 * 60 + 59;
        case kPower:
        case kInVolt:
        case kInCurrent:
        case kOutVolt:
        case kOutCurrent:
        case kModuleVolt: return 9999;
        case kModuleCurrent:
        case kModulePower: return 999;
        default: return -1;
    }
}

template <typename Record>
auto FigureOf(Record& r, int32_t code, uint32_t module) -> decltype(&r.cardId) {
    switch (code) {
        case kCardId: return &r.cardId;
        case kMoney: return &r.money;
        case kQuantity: return &r.quantity;
        case kChargeTime: return &r.chargeTime;
        case kRemainTime: return &r.remainTime;
        case kPower: return &r.power;
        case kInVolt: return &r.inVolt;
        case kInCurrent: return &r.inCurrent;
        case kOutVolt: return &r.outVolt;
        case kOutCurrent: return &r.outCurrent;
        case kModuleVolt: return &r.modules[module].volt;
        case kModuleCurrent: return &r.modules[module].current;
        case kModulePower: return &r.modules[module].power;
        default: return nullptr;
    }
}

// The value in exactly `width` decimal digits, zero-padded; the caller has checked that it fits.
int PutDigits(uint8_t* f, int at, uint32_t value, int width) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*u", width, value);
    std::memcpy(f + at, text, static_cast<size_t>(width));
    return at + width;
}

int PutWord(uint8_t* f, int at, uint16_t v) {
    f[at] = static_cast<uint8_t>(v >> 8);
    f[at + 1] = static_cast<uint8_t>(v);
    return at + 2;
}

int PutDword(uint8_t* f, int at, uint32_t v) {
    at = PutWord(f, at, static_cast<uint16_t>(v >> 16));
    return PutWord(f, at, static_cast<uint16_t>(v));
}

// Every figure of the record against the digits its CHARGE field has (a record read from its
// file may hold any value).
bool FiguresFit(LOCAL_PORT_STRUCT* port, const ChargeStatus& r) {
    auto fits = [&](const char* name, uint32_t value, int64_t limit) {
        if (value <= limit) return true;
        SetProtocolErrorText(port, "Charge Status Data Range Error. %s = %u, Need 0 ~ %lld.", name, value,
                             static_cast<long long>(limit));
        return false;
    };
    for (int32_t code : {kMoney, kQuantity, kChargeTime, kRemainTime, kPower, kInVolt, kInCurrent, kOutVolt,
                         kOutCurrent}) {
        if (!fits(KeywordOf(code), *FigureOf(r, code, 0), DigitLimit(code))) return false;
    }
    for (uint32_t i = 0; i < kModules; ++i) {
        for (int32_t code : {kModuleVolt, kModuleCurrent, kModulePower}) {
            if (!fits(KeywordOf(code), *FigureOf(r, code, i), DigitLimit(code))) return false;
        }
    }
    return true;
}

// The first line of a side file, its line end left off.
bool ReadFirstLine(const std::string& path, char* line, int size) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    const bool got = std::fgets(line, size, f) != nullptr;
    std::fclose(f);
    if (!got) return false;
    line[std::strcspn(line, "\r\n")] = '\0';
    return line[0] != '\0';
}

}  // namespace

int32_t ParseStatusField(const char* extra1) { return kStatusTable.Lookup(extra1 ? extra1 : "", kNoStatusField); }

int32_t SetChargeStatusField(LOCAL_PORT_STRUCT* port, ChargeStatus& r, int32_t code, uint32_t tag, double value) {
    const bool module = code >= kModuleVolt && code <= kModuleFault4;
    int32_t address = 0;
    if ((code == kFault || module) && !drv::HexDigitsAsDecimal(tag, address)) {
        return drv::RefuseNotDecimalAddress(port, tag);
    }
    if (code == kFault && address > 4) {
        SetProtocolErrorText(port, "Fault Input Address Error of Charge Status Setting Data. Address = 0 ~ 4.");
        return PROTOCOL_REPLY_REJECTED;
    }
    if (module && address > 9) {
        SetProtocolErrorText(port,
                             "Modele No. Input Error of Charge Status Setting Data. Address(Module) = 0 ~ 9.");
        return PROTOCOL_REPLY_REJECTED;
    }
    // Every field is an integer, which NaN and the infinities are not: the write is refused. A
    // figure with a decimal field is kept as the largest 32-bit figure besides, as one too large
    // for its 32 bits is, so the next CHARGE is refused instead of carrying the figure from before.
    if (!std::isfinite(value)) {
        uint32_t* figure = DigitLimit(code) >= 0 ? FigureOf(r, code, static_cast<uint32_t>(address)) : nullptr;
        if (figure) *figure = 0xFFFFFFFFu;
        return drv::RefuseNonFiniteValue(port, value);
    }
    // A figure is kept as written; one its decimal field cannot carry is refused when the CHARGE
    // frame is built, not cut there. CARDID keeps all its 32 bits: its low 16 alone would name
    // another card to the charging server.
    // A figure its 32 bits cannot hold as written is kept as the largest 32-bit number, which no
    // decimal field carries: its low 32 bits would pass the frame's check as another figure
    // (MONEY 4294967297 would go out as 00001), and refusing it here would leave the figure from
    // before for the next CHARGE.
    const int64_t written = drv::TruncToInt64(value);
    const bool fits = written >= 0 && written <= 0xFFFFFFFFll;
    const uint32_t n = DigitLimit(code) >= 0 && !fits ? 0xFFFFFFFFu : static_cast<uint32_t>(written);
    if (uint32_t* figure = FigureOf(r, code, static_cast<uint32_t>(address))) {
        *figure = n;
        return PROTOCOL_OK;
    }
    const auto low8 = static_cast<uint8_t>(n);
    switch (code) {
        case kId1: r.id1 = static_cast<uint16_t>(n); break;
        case kId2: r.id2 = static_cast<uint16_t>(n); break;
        case kFault: r.fault[address] = low8; break;
        case kStatus: r.status = low8; break;
        default: r.modules[address].fault[code - kModuleFault1] = low8; break;
    }
    return PROTOCOL_OK;
}

int32_t SetPlugStatusValue(LOCAL_PORT_STRUCT* port, PlugStatus& plug, uint32_t tag, double value) {
    int32_t address = 0;
    if (!drv::HexDigitsAsDecimal(tag, address)) return drv::RefuseNotDecimalAddress(port, tag);
    if (address > 9) {
        SetProtocolErrorText(port,
                             "Charge Plug Connection Status Data Input Address Range Error. Address Range = 0 ~ 9.");
        return PROTOCOL_REPLY_REJECTED;
    }
    if (!std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    const auto v = static_cast<int16_t>(drv::WrapToU16(value));
    if (address < 6) {
        plug.bytes[address] = static_cast<uint8_t>(v);
    } else {
        plug.values[address - 6] = v;
    }
    return PROTOCOL_OK;
}

int32_t BuildChargeFrame(LOCAL_PORT_STRUCT* port, const ChargeStatus& r, uint16_t sequence, uint8_t* f) {
    if (!FiguresFit(port, r)) return -PROTOCOL_REPLY_REJECTED;
    f[0] = 'S';
    f[1] = 1;
    int at = PutWord(f, 2, sequence);
    at = PutWord(f, at, r.id1);
    at = PutWord(f, at, r.id2);
    at = PutDword(f, at, r.cardId);
    at = PutDigits(f, at, r.money, 5);
    at = PutDigits(f, at, r.quantity, 6);
    at = PutDigits(f, at, r.chargeTime / 60, 2);
    at = PutDigits(f, at, r.chargeTime % 60, 2);
    for (int i = 0; i < 4; ++i) f[at++] = r.fault[i];
    at = PutDigits(f, at, r.remainTime / 60, 2);
    at = PutDigits(f, at, r.remainTime % 60, 2);
    at = PutDigits(f, at, r.power, 4);
    f[at++] = r.status;
    for (uint32_t v : {r.inVolt, r.inCurrent, r.outVolt, r.outCurrent}) at = PutDigits(f, at, v, 4);
    f[at++] = r.fault[4];
    for (const ChargeModule& m : r.modules) {
        at = PutDigits(f, at, m.volt, 4);
        at = PutDigits(f, at, m.current, 3);
        at = PutDigits(f, at, m.power, 3);
        for (uint8_t b : m.fault) f[at++] = b;
    }
    at = PutWord(f, at, Checksum16(f + 1, at - 1));
    f[at++] = 'E';
    return at;
}

int32_t BuildFareFrame(const ChargeStatus& r, uint8_t* f) {
    f[0] = 'S';
    f[1] = 2;
    int at = PutWord(f, 2, r.id1);
    at = PutWord(f, at, r.id2);
    at = PutDword(f, at, r.cardId);
    f[at++] = 0xFF;
    at = PutWord(f, at, Checksum16(f + 1, at - 1));
    f[at++] = 'E';
    return at;
}

void PlugStatusData(const PlugStatus& plug, uint8_t* out) {
    std::memcpy(out, plug.bytes, 6);
    for (int i = 0; i < 4; ++i) PutWord(out, 6 + 2 * i, static_cast<uint16_t>(plug.values[i]));
}

void LoadPlugStatus(const std::string& path, PlugStatus& plug) {
    char line[100];
    if (!ReadFirstLine(path, line, sizeof line)) return;
    CommaBlockString fields(line);
    for (int i = 0; i < 6 && !fields.IsEnd(); ++i) fields.GetByte(plug.bytes[i]);
    for (int i = 0; i < 4 && !fields.IsEnd(); ++i) fields.GetShort(plug.values[i]);
}

void LoadChargeStatus(const std::string& path, ChargeStatus& r) {
    char line[528];
    if (!ReadFirstLine(path, line, sizeof line)) return;
    r = ChargeStatus{};
    // The file order of the first 18 fields; u32 figures were written signed, so a value of
    // 2147483648 or more comes back negative and is taken back to the same bits.
    uint32_t* const figures[] = {nullptr, nullptr, &r.cardId, &r.money, &r.quantity, &r.chargeTime, nullptr,
                                 nullptr, nullptr, nullptr, &r.remainTime, &r.power, nullptr, &r.inVolt,
                                 &r.inCurrent, &r.outVolt, &r.outCurrent, nullptr};
    uint8_t* const bytes[] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &r.fault[0], &r.fault[1],
                              &r.fault[2], &r.fault[3], nullptr, nullptr, &r.status, nullptr, nullptr, nullptr,
                              nullptr, &r.fault[4]};
    CommaBlockString fields(line);
    for (int i = 0; i < 88 && !fields.IsEnd(); ++i) {
        char token[50] = {};
        fields.GetToken(token, sizeof token);
        const long long n = std::strtoll(token, nullptr, 10);
        if (i < 18) {
            if (i == 0) r.id1 = static_cast<uint16_t>(n);
            if (i == 1) r.id2 = static_cast<uint16_t>(n);
            if (figures[i]) *figures[i] = static_cast<uint32_t>(n);
            if (bytes[i]) *bytes[i] = static_cast<uint8_t>(n);
            continue;
        }
        ChargeModule& m = r.modules[((i - 18) / 7) % kModules];
        const int item = (i - 18) % 7;
        if (item == 0) m.volt = static_cast<uint32_t>(n);
        if (item == 1) m.current = static_cast<uint32_t>(n);
        if (item == 2) m.power = static_cast<uint32_t>(n);
        if (item >= 3) m.fault[item - 3] = static_cast<uint8_t>(n);
    }
}

std::string FormatChargeStatus(const ChargeStatus& r) {
    auto s = [](uint32_t v) { return static_cast<int32_t>(v); };
    char text[1200];
    int n = std::snprintf(text, sizeof text, "%u,%u,%d,%d,%d,%d,%u,%u,%u,%u,%d,%d,%u,%d,%d,%d,%d,%u,", r.id1, r.id2,
                          s(r.cardId), s(r.money), s(r.quantity), s(r.chargeTime), r.fault[0], r.fault[1], r.fault[2],
                          r.fault[3], s(r.remainTime), s(r.power), r.status, s(r.inVolt), s(r.inCurrent),
                          s(r.outVolt), s(r.outCurrent), r.fault[4]);
    for (const ChargeModule& m : r.modules) {
        n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "%d,%d,%d,%u,%u,%u,%u,", s(m.volt),
                           s(m.current), s(m.power), m.fault[0], m.fault[1], m.fault[2], m.fault[3]);
    }
    return std::string(text, static_cast<size_t>(n));
}

bool SaveChargeStatus(const std::string& path, const ChargeStatus& r) {
    return drv::WriteFileWhole(path, FormatChargeStatus(r));
}

}  // namespace eesys
