#include "drivers/framework/testkit/fuzz/reply_mutator.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "common/checksum.h"

namespace vl::testkit::fuzz {

namespace {

uint16_t CrcMsbFirst(uint16_t crc, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        crc = static_cast<uint16_t>(crc ^ (p[i] << 8));
        for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

size_t CheckLength(CheckShape::Kind kind) {
    switch (kind) {
        case CheckShape::None: return 0;
        case CheckShape::Sum8:
        case CheckShape::Xor8:
        case CheckShape::Lrc8: return 1;
        default: return 2;
    }
}

// The check code of bytes [p, p + n) as it is written in the frame.
Bytes CheckBytes(CheckShape::Kind kind, const uint8_t* p, size_t n) {
    const int len = static_cast<int>(n);
    uint8_t sum = ByteSum8(p, len);
    uint8_t x = 0;
    for (size_t i = 0; i < n; ++i) x ^= p[i];
    auto hex = [](uint8_t v) {
        static const char kDigits[] = "0123456789ABCDEF";
        return Bytes{static_cast<uint8_t>(kDigits[v >> 4]), static_cast<uint8_t>(kDigits[v & 15])};
    };
    switch (kind) {
        case CheckShape::Crc16Low: {
            uint16_t c = Crc16Modbus(p, len);
            return {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8)};
        }
        case CheckShape::Crc16High: {
            uint16_t c = Crc16Modbus(p, len);
            return {static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
        }
        case CheckShape::CcittHigh:
        case CheckShape::XmodemHigh: {
            uint16_t c = CrcMsbFirst(kind == CheckShape::CcittHigh ? 0xFFFF : 0, p, n);
            return {static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
        }
        case CheckShape::Sum8: return {sum};
        case CheckShape::Xor8: return {x};
        case CheckShape::Lrc8: return {static_cast<uint8_t>(-sum)};
        case CheckShape::Sum8Hex: return hex(sum);
        case CheckShape::Xor8Hex: return hex(x);
        case CheckShape::Lrc8Hex: return hex(static_cast<uint8_t>(-sum));
        case CheckShape::LrcOfHexPairs: {
            uint8_t pairs = 0;
            for (size_t i = 0; i + 1 < n; i += 2) {
                auto digit = [](uint8_t c) { return std::isdigit(c) ? c - '0' : (std::toupper(c) - 'A' + 10) & 15; };
                pairs = static_cast<uint8_t>(pairs + (digit(p[i]) << 4 | digit(p[i + 1])));
            }
            return hex(static_cast<uint8_t>(-pairs));
        }
        case CheckShape::None: break;
    }
    return {};
}

bool Fits(const Bytes& frame, const CheckShape& s) {
    return frame.size() >= s.from + CheckLength(s.kind) + s.tail + 1;
}

}  // namespace

size_t Below(Random& random, size_t bound) { return bound ? static_cast<size_t>(random() % bound) : 0; }
bool Chance(Random& random, int percent) { return static_cast<int>(random() % 100) < percent; }

CheckShape FindCheck(const Bytes& reply) {
    // Sixteen-bit checks first: an 8-bit one matches by chance far more often.
    static constexpr std::array kKinds = {CheckShape::Crc16Low, CheckShape::Crc16High, CheckShape::CcittHigh,
                                          CheckShape::XmodemHigh, CheckShape::LrcOfHexPairs, CheckShape::Sum8Hex,
                                          CheckShape::Xor8Hex,   CheckShape::Lrc8Hex,   CheckShape::Sum8,
                                          CheckShape::Xor8,      CheckShape::Lrc8};
    for (CheckShape::Kind kind : kKinds) {
        for (size_t tail = 0; tail <= 2; ++tail) {
            for (size_t from = 0; from <= 3; ++from) {
                CheckShape s{kind, from, tail};
                if (!Fits(reply, s)) continue;
                size_t at = reply.size() - tail - CheckLength(kind);
                Bytes want = CheckBytes(kind, reply.data() + from, at - from);
                if (std::equal(want.begin(), want.end(), reply.begin() + static_cast<long>(at))) return s;
            }
        }
    }
    return {};
}

void FixCheck(Bytes& frame, const CheckShape& s) {
    if (s.kind == CheckShape::None || !Fits(frame, s)) return;
    size_t at = frame.size() - s.tail - CheckLength(s.kind);
    Bytes check = CheckBytes(s.kind, frame.data() + s.from, at - s.from);
    std::copy(check.begin(), check.end(), frame.begin() + static_cast<long>(at));
}

Bytes RandomBytes(Random& random) {
    size_t n = Chance(random, 3) ? 1000 + Below(random, 4000) : Below(random, 64);
    Bytes out(n);
    for (uint8_t& b : out) b = static_cast<uint8_t>(random());
    return out;
}

Bytes Mutate(const Bytes& good, Random& random) {
    Bytes f = good;
    const CheckShape shape = FindCheck(good);
    bool fixCheck = shape.kind != CheckShape::None && Chance(random, 70);
    const int count = 1 + static_cast<int>(Below(random, 3));
    for (int i = 0; i < count; ++i) {
        const size_t n = f.size();
        switch (Below(random, 9)) {
            case 0:  // cut short
                f.resize(Below(random, n + 1));
                break;
            case 1: {  // extended: more bytes, or the frame twice
                if (Chance(random, 50)) {
                    Bytes copy = f;
                    f.insert(f.end(), copy.begin(), copy.end());
                } else {
                    for (size_t k = 1 + Below(random, 32); k > 0; --k) f.push_back(static_cast<uint8_t>(random()));
                }
                break;
            }
            case 2:  // bytes flipped
                for (size_t k = 1 + Below(random, 4); k > 0 && n; --k) f[Below(random, n)] = static_cast<uint8_t>(random());
                break;
            case 3:  // one bit flipped
                if (n) f[Below(random, n)] ^= static_cast<uint8_t>(1u << Below(random, 8));
                break;
            case 4: {  // a length or count field wrong: the header bytes get telling values
                if (!n) break;
                const uint8_t values[] = {0, 1, 2, 0x7F, 0x80, 0xFE, 0xFF, static_cast<uint8_t>(n),
                                          static_cast<uint8_t>(n - 1), static_cast<uint8_t>(n + 1),
                                          static_cast<uint8_t>(2 * n), static_cast<uint8_t>(random())};
                f[Below(random, std::min<size_t>(n, 10))] = values[Below(random, sizeof values)];
                break;
            }
            case 5:  // the check code spoilt, and left spoilt
                if (n) f[n - 1 - Below(random, std::min<size_t>(n, 3))] ^= static_cast<uint8_t>(1 + Below(random, 255));
                fixCheck = false;
                break;
            case 6:  // a byte inserted or dropped
                if (n && Chance(random, 50)) {
                    f.erase(f.begin() + static_cast<long>(Below(random, n)));
                } else {
                    f.insert(f.begin() + static_cast<long>(Below(random, n + 1)), static_cast<uint8_t>(random()));
                }
                break;
            case 7: {  // a hexadecimal or decimal digit spoilt (the ASCII protocols)
                const uint8_t spoilers[] = {'G', 'g', ' ', '-', '.', '+', ':', 0, 0x7F, 'F', '9', '0'};
                for (size_t k = 0; k < 8 && n; ++k) {
                    size_t at = Below(random, n);
                    if (std::isxdigit(f[at])) {
                        f[at] = spoilers[Below(random, sizeof spoilers)];
                        break;
                    }
                }
                break;
            }
            case 8: {  // a stretch repeated
                if (!n) break;
                size_t from = Below(random, n);
                size_t len = 1 + Below(random, std::min<size_t>(n - from, 16));
                Bytes stretch(f.begin() + static_cast<long>(from), f.begin() + static_cast<long>(from + len));
                f.insert(f.begin() + static_cast<long>(from), stretch.begin(), stretch.end());
                break;
            }
        }
    }
    if (fixCheck) FixCheck(f, shape);
    return f;
}

}  // namespace vl::testkit::fuzz
