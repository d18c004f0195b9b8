#pragma once
// What the reply fuzzer's device answers: good replies mutated the ways a line and a device spoil
// them (cut, extended, bytes flipped, a length field wrong, a check code wrong, bytes inserted or
// dropped, hexadecimal digits spoilt), random bytes, and silence.
//
// A spoilt byte fails most replies at their check code, before the parsing behind it runs. So a
// good reply's check code is looked for (CRC-16 in either byte order, CRC-CCITT, 8-bit sum, XOR
// and LRC, binary or as two hexadecimal digits, the Modbus ASCII LRC, before up to two trailing
// bytes), and most
// mutations get it computed afresh: the driver then believes the wrong length and acts on it.
#include <cstddef>
#include <cstdint>
#include <random>

#include "drivers/framework/testkit/bytes.h"

namespace vl::testkit::fuzz {

using Random = std::mt19937_64;

struct CheckShape {
    // ...Hex: the check as two hexadecimal digits; LrcOfHexPairs: the LRC of the bytes the
    // digits before it stand for, as two digits (Modbus ASCII).
    enum Kind { None, Crc16Low, Crc16High, CcittHigh, XmodemHigh, Sum8, Xor8, Lrc8, Sum8Hex, Xor8Hex, Lrc8Hex,
                LrcOfHexPairs };
    Kind kind = None;
    size_t from = 0;  // first byte covered
    size_t tail = 0;  // bytes after the check code (an end byte, CR LF)
};

// The check code a good reply carries, or None.
CheckShape FindCheck(const Bytes& reply);
// Computes the frame's check code afresh in place (nothing when it is too short for it).
void FixCheck(Bytes& frame, const CheckShape& shape);

// One to three mutations of a good reply; the check code recomputed for most of them.
Bytes Mutate(const Bytes& good, Random& random);
// Random bytes, mostly short, now and then longer than any receive area.
Bytes RandomBytes(Random& random);

// n in [0, bound) (0 for a bound of 0).
size_t Below(Random& random, size_t bound);
// True with the probability percent / 100.
bool Chance(Random& random, int percent);

}  // namespace vl::testkit::fuzz
