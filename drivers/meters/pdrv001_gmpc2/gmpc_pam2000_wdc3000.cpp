// The GIPAM-2000 relay and the WDC3000: a command and two parameter bytes with an inner check
// byte; the replies store every value into WORD, DWORD and FLOAT memory. A reply of the wrong
// length for its block stores nothing.
//
// The request carries Extra2 and Extra3 cut to its parameter bits, while the decodings compare
// them as the method holds them: Extra2 33 asks sub-block 1 but is no layout of its own.
#include "drivers/meters/pdrv001_gmpc2/gmpc.h"

namespace gmpc {

namespace {

struct Parameters {
    uint8_t p1 = 0;
    uint8_t p2 = 0;
};

Parameters Pam2000Parameters(const Selectors& s) {
    switch (s.block) {
        case 0: case 6: return {static_cast<uint8_t>(s.x6 == 1 ? 1 : 0), 0};
        case 1: case 2: case 3: case 4: case 5: return {};
        case 13: case 14: return {s.x6m32(), static_cast<uint8_t>(s.x7 % 16)};
        default: return {static_cast<uint8_t>(s.x6 % 16), static_cast<uint8_t>(s.x7 % 16)};  // 7 to 12, 15
    }
}

Parameters Wdc3000Parameters(const Selectors& s) {
    switch (s.block) {
        case 9: case 10: case 11: case 12: case 15:
            return {static_cast<uint8_t>(s.x6 % 16), static_cast<uint8_t>(s.x7 % 16)};
        case 13: return {s.x6m32(), 0};
        case 14: return {s.x6m32(), static_cast<uint8_t>(s.x6m32() == 1 ? s.x7 : 0)};
        default: return {};  // 0 to 8
    }
}

int32_t Put(const Selectors& s, uint8_t* tx, Parameters p) {
    return PutCommand(tx, static_cast<uint8_t>(0x10 + s.block), p.p1, p.p2);
}
int32_t BuildPam2000(const Selectors& s, uint8_t* tx) { return Put(s, tx, Pam2000Parameters(s)); }
int32_t BuildWdc3000(const Selectors& s, uint8_t* tx) { return Put(s, tx, Wdc3000Parameters(s)); }

int32_t Reals(const Reply& r) { return (r.n - 9) / 4; }

// The 32-bit word at 11 in fields of 6, 4, 5, 5, 6 and 6 bits, most significant first.
void SplitFields(Values& v, const Reply& r) {
    if (!r.Has(11, 4)) return;
    const uint32_t w = r.D(11);
    static constexpr int kWidths[] = {6, 4, 5, 5, 6, 6};
    int shift = 32;
    for (int width : kWidths) {
        shift -= width;
        v.Word(static_cast<uint16_t>((w >> shift) & ((1u << width) - 1)));
    }
}

void ParsePam2000Block13(Values& v, const Reply& r, uint32_t e2, uint32_t e3) {
    const int32_t n = r.n;
    if (e2 == 0 && e3 == 0) {
        if (n > 20) v.B(7).B(8).B(9).B(10).F(11).F(15);
    } else if (e2 == 0 && e3 == 1) {
        if (n > 18) v.F(7).F(11).B(15).B(16);
    } else if (e2 == 13 && e3 == 0) {
        if (n > 20) v.B(7).B(8).W(9).W(11).Bytes(13, 6);
    } else if (e2 == 15 && e3 == 0) {
        if (n > 18) v.B(7).B(8).F(9).F(13);
    } else if (e2 == 15 && e3 == 1) {
        if (n > 20) v.F(7).F(11).F(15);
    } else if (e2 == 15 && e3 == 2) {
        if (n > 12) v.Bytes(7, 4);
    } else if (e2 == 16 && e3 == 0) {
        if (n > 12) v.W(7).W(9).W(11);
    } else if (n > 8) {
        v.Bytes(7, n - 9);
    }
}

void ParsePam2000Block14(Values& v, const Reply& r, uint32_t e2, uint32_t e3) {
    const int32_t n = r.n;
    auto is = [&](uint32_t a, uint32_t b) { return e2 == a && e3 == b; };
    if (((e2 == 1 || e2 == 2 || e2 == 6) && e3 == 0) || is(2, 4)) {
        if (n > 18) v.B(7).B(8).F(9).F(13);
    } else if (((e2 == 1 || e2 == 2) && e3 == 1) || is(2, 5) || is(8, 0)) {
        if (n > 20) v.W(7).W(9).F(11).F(15);
    } else if (is(5, 1)) {
        if (n > 16) v.W(7).F(9).W(13);
    } else if ((e2 == 7 || e2 == 9) && e3 == 0) {
        if (n > 20) v.B(7).B(8).F(9).W(13).F(15);
    } else if (e2 == 10 && e3 <= 1) {
        if (n > 20) v.F(7).W(11).W(13).F(15);
    } else if (is(12, 1)) {
        if (n > 18) v.F(7).W(11).F(13);
    } else if (is(14, 0)) {
        if (n > 18) v.W(7).F(9).F(13);
    } else if (is(14, 2)) {
        if (n > 14) v.W(7).W(9).B(11).B(12);
    } else if (n > 8) {
        v.Floats(7, Reals(r));
    }
}

int32_t ParsePam2000(LOCAL_PORT_STRUCT* port, const Selectors& s, const Reply& r) {
    Values v(port, r, s.a);
    const int32_t n = r.n;
    const uint32_t e2 = s.x6, e3 = s.x7;
    switch (s.block) {
        case 0: if (n >= 14) v.Bytes(7, n - 9); break;
        case 8:
            if (e2 == 9) {
                if (n == 23) v.W(7).W(9).D(11).D(15);
            } else if (e2 >= 10 && e2 <= 12) {
                if (n == 21) v.W(7).W(9).W(11).W(13).W(15);
            } else if (n > 8) {
                v.Floats(7, Reals(r));
            }
            break;
        case 10:
            if (n > 15) {
                v.F(7);
                SplitFields(v, r);
            }
            break;
        case 11:
            if (e2 == 0 && e3 == 1) {
                if (n == 23) v.F(7).F(11).D(15);
            } else if (n > 8) {
                v.Floats(7, Reals(r));
            }
            break;
        case 12: case 15: if (n > 8) v.Bytes(7, n - 9); break;
        case 13: ParsePam2000Block13(v, r, e2, e3); break;
        case 14: ParsePam2000Block14(v, r, e2, e3); break;
        default: if (n > 8) v.Floats(7, Reals(r)); break;  // 1 to 7, 9
    }
    return PROTOCOL_OK;
}

int32_t ParseWdc3000(LOCAL_PORT_STRUCT* port, const Selectors& s, const Reply& r) {
    Values v(port, r, s.a);
    const int32_t n = r.n;
    const uint32_t e2 = s.x6;
    switch (s.block) {
        case 1: v.Floats(5, (n - 7) / 4); break;
        case 2: if (n >= 11) v.W(5).W(7).Bytes(9, n - 11); break;
        case 9: case 10: case 11: case 12: case 15: if (n > 8) v.Bytes(7, n - 9); break;
        case 13:
            if (e2 <= 7) {
                v.Floats(6, (n - 8) / 4);
            } else if (e2 == 8) {
                if (n >= 18) v.D(6).W(10).Bytes(12, 4);
            } else if (e2 == 9) {
                if (n >= 16) v.B(6).B(7).W(8).W(10).W(12);
            } else if (e2 >= 16 && e2 <= 18) {
                v.Bytes(6, n - 8);
            }
            break;
        case 14:
            if (e2 == 0 && n >= 9) v.B(6);
            if (e2 == 1 && n >= 11) v.B(6).W(7).Bytes(9, n - 11);
            break;
        default: v.Bytes(5, n - 7); break;  // 0, 3 to 8
    }
    return PROTOCOL_OK;
}

// A WDC3000 reply to the sub-block commands (low nibble Dh or Eh) echoes its first parameter.
bool Wdc3000Matches(const Selectors&, const uint8_t* tx, const Reply& r) {
    const uint8_t nibble = tx[4] & 0x0F;
    return (nibble != 0x0D && nibble != 0x0E) || r.B(5) == tx[5];
}

}  // namespace

const ReadSet kPam2000ReadSet = {BuildPam2000, CheckGipam2000ErrorReply, nullptr, ParsePam2000};
const ReadSet kWdc3000ReadSet = {BuildWdc3000, nullptr, Wdc3000Matches, ParseWdc3000};

}  // namespace gmpc
