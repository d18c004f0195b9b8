#include "drivers/modbus/tests/support/value_bytes.h"

#include <cstdio>
#include <cstring>

namespace vl::modbustest {

namespace {

std::string Laid(uint32_t v, Order32 order) {
    const uint8_t a = static_cast<uint8_t>(v >> 24), b = static_cast<uint8_t>(v >> 16),
                  c = static_cast<uint8_t>(v >> 8), d = static_cast<uint8_t>(v);
    uint8_t out[4] = {a, b, c, d};
    switch (order) {
        case Order32::HighWordFirst: break;
        case Order32::LowWordFirst: out[0] = c, out[1] = d, out[2] = a, out[3] = b; break;
        case Order32::Reversed: out[0] = d, out[1] = c, out[2] = b, out[3] = a; break;
        case Order32::BytesSwapped: out[0] = b, out[1] = a, out[2] = d, out[3] = c; break;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%02X %02X %02X %02X", out[0], out[1], out[2], out[3]);
    return text;
}

std::string Join(const std::vector<uint32_t>& values, Order32 order) {
    std::string s;
    for (uint32_t v : values) s += (s.empty() ? "" : " ") + Laid(v, order);
    return s;
}

}  // namespace

std::string Words32(std::initializer_list<uint32_t> values, Order32 order) { return Join(values, order); }

std::string Floats32(std::initializer_list<float> values, Order32 order) {
    std::vector<uint32_t> bits;
    for (float f : values) {
        uint32_t b;
        std::memcpy(&b, &f, sizeof b);
        bits.push_back(b);
    }
    return Join(bits, order);
}

std::vector<uint32_t> DistinctWords32(int n) {
    std::vector<uint32_t> out;
    for (int i = 0; i < n && i < 16; ++i) {
        uint32_t k = static_cast<uint32_t>(i);
        out.push_back((0x10u + k) << 24 | (0x20u + k) << 16 | (0x30u + k) << 8 | (0x40u + k));
    }
    return out;
}

std::string DistinctWords32Data(int n, Order32 order) { return Join(DistinctWords32(n), order); }

std::vector<vl::testkit::StoreExpect> DistinctWords32Stores(int dataType, int32_t first, int n) {
    std::vector<vl::testkit::StoreExpect> out;
    for (uint32_t v : DistinctWords32(n)) {
        double stored = dataType == DATA_TYPE_WORD ? static_cast<double>(v & 0xFFFF) : static_cast<double>(v);
        out.push_back(vl::testkit::StoreExpect{dataType, first++, stored, {}});
    }
    return out;
}

namespace {
uint16_t DistinctRegister(int i) { return static_cast<uint16_t>((0x11 + i) << 8 | (0xA0 + i)); }
}  // namespace

std::string DistinctRegistersData(int n) {
    std::string s;
    char text[8];
    for (int i = 0; i < n && i < 64; ++i) {
        uint16_t r = DistinctRegister(i);
        std::snprintf(text, sizeof text, "%s%02X %02X", i ? " " : "", r >> 8, r & 0xFF);
        s += text;
    }
    return s;
}

std::vector<vl::testkit::StoreExpect> DistinctRegisterStores(int32_t first, int n) {
    std::vector<vl::testkit::StoreExpect> out;
    for (int i = 0; i < n && i < 64; ++i) out.push_back({DATA_TYPE_WORD, first + i, double(DistinctRegister(i)), {}});
    return out;
}

namespace {

float TransFloat(int k) { return k == 17 ? 70000.7f : static_cast<float>(k) + 0.5f; }

}  // namespace

std::string TransRecordData() {
    std::string s = "00 01 00 02 20 24 12 2A 05 59";
    char text[16];
    for (int k = 7; k <= 13; ++k) {
        std::snprintf(text, sizeof text, " 00 %02X", k);
        s += text;
    }
    s += " FF FF FF FE 00 0F 00 10";
    for (int k = 17; k <= 63; ++k) s += " " + Floats32({TransFloat(k)}, Order32::HighWordFirst);
    return s + " 00 40";
}

std::vector<vl::testkit::StoreExpect> TransRecordStores(int32_t first, bool unsignedIntegers) {
    std::vector<vl::testkit::StoreExpect> out;
    auto three = [&](int k, double word, double dword, double f) {
        out.push_back({DATA_TYPE_WORD, first + k, word, {}});
        out.push_back({DATA_TYPE_DWORD, first + k, dword, {}});
        out.push_back({DATA_TYPE_FLOAT, first + k, f, {}});
    };
    const double integers[17] = {1, 2, 2024, 12, 20, 5, 59, 7, 8, 9, 10, 11, 12, 13, 0, 15, 16};
    for (int k = 0; k < 17; ++k) three(k, integers[k], integers[k], integers[k]);
    out[3 * 14] = {DATA_TYPE_WORD, first + 14, 65534, {}};
    out[3 * 14 + 1] = {DATA_TYPE_DWORD, first + 14, 4294967294.0, {}};
    out[3 * 14 + 2] = {DATA_TYPE_FLOAT, first + 14, unsignedIntegers ? 4294967294.0 : -2.0, {}};
    // A float goes to WORD and DWORD with its fraction dropped: 70000.7 is 70000, whose low 16 bits
    // are 4464.
    three(17, 4464, 70000, TransFloat(17));
    for (int k = 18; k <= 63; ++k) three(k, k, k, TransFloat(k));
    three(64, 64, 64, 64);
    return out;
}

}  // namespace vl::modbustest
