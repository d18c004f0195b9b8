// GIMAC-II Plus and GIMAC-IV power meters: data blocks read with a command and two parameters,
// which the reply echoes in bytes 5 and 6; data from byte 7 up to the inner and outer check bytes.
#include "drivers/meters/pdrv001_gmpc2/gmpc.h"

namespace gmpc {

namespace {

int32_t Floats(const Reply& r) { return (r.n - 9) / 4; }
int32_t Words(const Reply& r) { return (r.n - 9) / 2; }

int32_t BuildGimac2p(const Selectors& s, uint8_t* tx) {
    uint8_t p1 = 0, p2 = 0;
    if (s.block >= 6) p1 = s.x6m32();
    switch (s.block) {
        case 9: case 10: case 11: case 13: p2 = static_cast<uint8_t>((s.x7 & 0xFFFF) % 48); break;
        case 12: case 14: case 15: p2 = s.x7m32(); break;
        default: break;  // blocks 0 to 8 send no second parameter
    }
    return PutCommand(tx, static_cast<uint8_t>(0x10 + s.block), p1, p2);
}

int32_t BuildGimac4(const Selectors& s, uint8_t* tx) {
    const uint8_t p1 = s.block >= 6 ? s.x6m32() : 0;
    const uint8_t p2 = s.block >= 8 ? s.x7m32() : 0;
    return PutCommand(tx, static_cast<uint8_t>(0x10 + s.block), p1, p2);
}

// Floats; or, for the selectors that read a record, a float then BCD bytes up to the check bytes
// when the reply holds them.
void FloatsOrRecord(Values& v, const Reply& r, bool record) {
    if (!record) {
        v.Floats(7, Floats(r));
    } else if (r.n >= 13) {
        v.F(7).Bcds(11, r.n - 13);
    }
}

int32_t ParseGimac2p(LOCAL_PORT_STRUCT* port, const Selectors& s, const Reply& r) {
    Values v(port, r, s.a);
    const int32_t n = r.n;
    switch (s.block) {
        case 0: v.BytesToEnd(7); break;
        case 1: case 2: case 3: case 4: case 5: case 7: case 8: case 9: v.Floats(7, Floats(r)); break;
        case 6: FloatsOrRecord(v, r, s.x6 == 3); break;
        case 10: FloatsOrRecord(v, r, s.x6 == 2 || s.x6 == 3); break;
        case 11:
            if (s.x6 == 2 && s.x7 == 0) {
                v.Bcds(7, n - 9);
            } else {
                v.Dwords(7, Floats(r));
            }
            break;
        case 12: case 14: case 15:
            if (n >= 9) v.BytesToEnd(7);
            break;
        case 13:
            if (s.x6 == 0) {
                if (n >= 13) v.B(7).B(8).W(9);
            } else if (s.x6 == 1) {
                v.Floats(7, Floats(r));
            } else if (s.x6 == 4) {
                if (n >= 11) v.W(7);
            } else {
                v.BcdWords(7, Words(r));
            }
            break;
    }
    return PROTOCOL_OK;
}

void ParseGimac4Block13(Values& v, const Selectors& s, const Reply& r) {
    const int32_t n = r.n;
    const uint32_t x6 = s.x6, x7 = s.x7;
    if (x6 == 0) {
        v.BytesToEnd(7);
    } else if (x6 == 1) {
        if (n >= 19) v.F(7).F(11).W(15);
    } else if (x6 == 2 && x7 == 0) {
        if (n >= 17) v.B(7).B(8).B(9).B(10).F(11);
    } else if (x6 == 2) {
        if (n >= 15) v.B(7).B(8).F(9);
        if (n >= 21) v.B(13).B(14).F(15);
    } else if (x6 == 3 && x7 == 0) {
        v.Words(7, Words(r));
    } else if ((x6 == 3 && x7 == 1) || (x6 == 4 && x7 == 2)) {
        v.Floats(7, Floats(r));
    } else if ((x6 == 3 && x7 == 2) || (x6 == 4 && x7 <= 1)) {
        v.BytesToEnd(7);
    } else {
        v.Words(7, Words(r));
    }
}

int32_t ParseGimac4(LOCAL_PORT_STRUCT* port, const Selectors& s, const Reply& r) {
    Values v(port, r, s.a);
    const int32_t n = r.n;
    switch (s.block) {
        case 0: v.BytesToEnd(7); break;
        case 1: case 2: case 3: case 4: case 5: case 7: case 9: v.Floats(7, Floats(r)); break;
        case 6: FloatsOrRecord(v, r, s.x6 == 3); break;
        case 8:
            if (s.x6 == 8) {
                v.Dwords(7, Floats(r));
            } else if (s.x6 == 9) {
                v.Words(7, Words(r));
            } else {
                v.Floats(7, Floats(r));
            }
            break;
        case 10:
            if (s.x6 == 1) {
                if (n >= 19) v.H(7).H(8).F(9).F(13);
            } else {
                FloatsOrRecord(v, r, s.x6 >= 2);
            }
            break;
        case 11: case 12: case 14: case 15:
            if (n >= 9) v.BytesToEnd(7);
            break;
        case 13: ParseGimac4Block13(v, s, r); break;
    }
    return PROTOCOL_OK;
}

}  // namespace

const ReadSet kGimac2pReadSet = {BuildGimac2p, CheckGimac2pErrorReply, EchoesParameters, ParseGimac2p};
const ReadSet kGimac4ReadSet = {BuildGimac4, CheckGimac4ErrorReply, EchoesParameters, ParseGimac4};

}  // namespace gmpc
