// GIPAM-2200 protection relay, variants F and T: data blocks read with a command and two
// parameters, which the reply echoes in bytes 5 and 6; data from byte 7.
#include "drivers/meters/pdrv001_gmpc2/gmpc.h"

namespace gmpc {

namespace {

int32_t Floats(const Reply& r) { return (r.n - 9) / 4; }
int32_t Words(const Reply& r) { return (r.n - 9) / 2; }

int32_t Build(const Selectors& s, uint8_t* tx, bool sendsX6, bool sendsX7) {
    return PutCommand(tx, static_cast<uint8_t>(0x10 + s.block), sendsX6 ? s.x6m32() : 0, sendsX7 ? s.x7m32() : 0);
}

int32_t BuildF(const Selectors& s, uint8_t* tx) {
    const uint32_t b = s.block;
    const bool x6 = b == 3 || b >= 6;
    const bool x7 = b >= 8;
    return Build(s, tx, x6, x7);
}

int32_t BuildT(const Selectors& s, uint8_t* tx) {
    const uint32_t b = s.block;
    const bool x6x7 = b != 0;
    const bool x7 = x6x7 && b != 6 && b != 8;
    return Build(s, tx, x6x7, x7);
}

// The forms of block 11: two floats and a double word, floats, a record of a word, two bytes and
// two words, or words.
enum class Block11 { FloatsAndCount, Floats, Record, Words };
void ParseBlock11(Values& v, const Reply& r, Block11 form) {
    switch (form) {
        case Block11::FloatsAndCount: if (r.n >= 21) v.F(7).F(11).D(15); break;
        case Block11::Floats: v.Floats(7, Floats(r)); break;
        case Block11::Record: if (r.n >= 17) v.W(7).B(9).B(10).W(11).W(13); break;
        case Block11::Words: v.Words(7, Words(r)); break;
    }
}

int32_t ParseF(LOCAL_PORT_STRUCT* port, const Selectors& s, const Reply& r) {
    Values v(port, r, s.a);
    const int32_t n = r.n;
    const uint32_t x6 = s.x6, x7 = s.x7;
    switch (s.block) {
        case 0: v.BytesToEnd(7); break;
        case 1: case 2: case 4: case 5: case 6: case 7: v.Floats(7, Floats(r)); break;
        case 3:
            if (x6 == 0 && x7 == 0) {
                v.Floats(7, Floats(r));
            } else {
                v.Words(7, Words(r));
            }
            break;
        case 8:
            if (x6 == 3 || x6 == 5) {
                v.Floats(7, Floats(r));
            } else if (x6 == 9) {
                if (n >= 15) v.D(7).W(11);
            } else {
                v.Words(7, Words(r));
            }
            break;
        case 9: case 10: case 12: case 15:
            if (n >= 9) v.BytesToEnd(7);
            break;
        case 11:
            ParseBlock11(v, r, x6 == 0 ? Block11::FloatsAndCount
                             : x6 <= 3 ? Block11::Floats
                             : x6 == 6 ? Block11::Record
                                       : Block11::Words);
            break;
        case 13:
            if (x6 == 0 && x7 == 0) {
                v.Words(7, Words(r));
            } else if (x6 == 0 && x7 <= 4) {
                v.Floats(7, Floats(r));
            } else if (x6 == 0 && x7 <= 6) {
                if (n >= 19) v.F(7).F(11).W(15);
            } else if (n >= 17) {
                v.Layout(7, {1, 2, 2, 1, 2});
            }
            break;
        case 14: v.Words(7, Words(r)); break;
    }
    return PROTOCOL_OK;
}

int32_t ParseT(LOCAL_PORT_STRUCT* port, const Selectors& s, const Reply& r) {
    Values v(port, r, s.a);
    const int32_t n = r.n;
    const uint32_t x6 = s.x6, x7 = s.x7;
    switch (s.block) {
        case 0: v.BytesToEnd(7); break;
        case 1: case 6: v.Floats(7, Floats(r)); break;
        case 8:
            if (x6 == 9 && x7 == 0) {
                if (n >= 15) v.W(7).D(9);
            } else {
                v.Words(7, Words(r));
            }
            break;
        case 11:
            ParseBlock11(v, r, (x6 == 0 && x7 == 1)                       ? Block11::FloatsAndCount
                             : (x6 == 0 || x6 == 2 || x6 == 3 || x6 == 7) ? Block11::Floats
                             : x6 == 6                                    ? Block11::Record
                                                                          : Block11::Words);
            break;
        case 13:
            if (x6 == 0 && x7 == 0) {
                v.Words(7, Words(r));
            } else if (x6 == 0) {
                v.Floats(7, Floats(r));
            } else if (n >= 17) {
                v.Layout(7, {1, 2, 2, 1, 1, 1});
            }
            break;
        case 14: v.Words(7, Words(r)); break;
        default:  // 2 to 5, 7, 9, 10, 12, 15
            if (n >= 9) v.BytesToEnd(7);
            break;
    }
    return PROTOCOL_OK;
}

}  // namespace

const ReadSet kPam2200fReadSet = {BuildF, CheckGipam2200ErrorReply, EchoesParameters, ParseF};
const ReadSet kPam2200tReadSet = {BuildT, CheckGipam2200ErrorReply, EchoesParameters, ParseT};

}  // namespace gmpc
