// GIPAM-115FI and GIPAM-115N protection relays: data blocks and the bit writes of their points.
// Neither echoes its parameters; the common match alone pairs a reply with its request.
#include "drivers/meters/pdrv001_gmpc2/gmpc.h"

namespace gmpc {

namespace {

uint8_t Command(const Selectors& s) { return static_cast<uint8_t>(0x10 + s.block); }

int32_t BuildPam115fi(const Selectors& s, uint8_t* tx) {
    switch (s.block) {
        case 7: return PutCommand(tx, 0x17, 0, s.x7m32());
        case 9: case 10: case 11: return PutCommand(tx, Command(s), s.x6m32(), s.x7m32());
        case 12: return PutCommand(tx, 0x33, 0, 0);
        case 14: return PutCommand(tx, 0x1E, s.x6m32(), 0);
        case 15: return PutCommand(tx, 0x31, 0, s.x7m32());
        default: return PutCommand(tx, Command(s), 0, 0);  // 0 to 6, 8, 13
    }
}

int32_t BuildPam115n(const Selectors& s, uint8_t* tx) {
    if (s.block <= 6) return PutCommand(tx, Command(s), 0, 0);
    if (s.block == 7) return PutCommand(tx, 0x17, 0, s.x7m32());
    if (s.block == 9) return PutCommand(tx, 0x19, s.x6m32(), 0);
    return PutCommand(tx, Command(s), s.x6m32(), s.x7m32());  // 8, 10 to 15
}

// Status words, a fault phase in the top five bits of byte 11, and the fault time: a count of
// milliseconds in its low three bits and bytes 12 to 14.
void FaultRecord(Values& v, const Reply& r) {
    v.W(7).W(9).Word(static_cast<uint16_t>(r.B(11) / 8));
    v.Clock(uint32_t{r.B(11) & 7u} << 24 | uint32_t{r.B(12)} << 16 | uint32_t{r.B(13)} << 8 | r.B(14));
}

void SettingsBlock(Values& v, uint32_t sub, int32_t n) {
    switch (sub) {
        case 1: if (n >= 19) v.Layout(7, {1, 2, 2, 2, 1, 1, 1}); break;
        case 2: if (n >= 21) v.Layout(7, {1, 2, 1, 1, 2, 1, 2, 1, 1}); break;
        case 3: case 5: if (n >= 17) v.Layout(7, {1, 1, 1, 2, 2, 1}); break;
        case 4: if (n >= 18) v.Layout(7, {1, 1, 1, 1, 2, 2, 1}); break;
        case 6: if (n >= 19) v.Layout(7, {1, 1, 1, 2, 2, 2, 1}); break;
        case 7: if (n >= 19) v.Layout(7, {1, 2, 2, 2, 2, 1}); break;
        default: break;  // 0 and 8 to 31: nothing
    }
}

int32_t ParsePam115fi(LOCAL_PORT_STRUCT* port, const Selectors& s, const Reply& r) {
    Values v(port, r, s.a);
    const int32_t n = r.n;
    switch (s.block) {
        case 0: v.BytesToEnd(7); break;
        case 1: case 2: case 3: case 4: case 5: case 6: case 7: v.Floats(7, (n - 9) / 4); break;
        case 8:
            if (n >= 11) v.W(7);
            if (n >= 15) v.D(9);
            break;
        case 9: case 10: case 11:
            if (n >= 9) v.BytesToEnd(7);
            break;
        case 12:
            if (n >= 17) FaultRecord(v, r);
            break;
        case 13:
            if (n >= 19) v.B(7).B(8).W(9).B(11).D(12).B(16);
            break;
        case 14: SettingsBlock(v, s.x6m32(), n); break;
        case 15:
            if (s.x7m32() != 0) {
                v.Floats(7, (n - 9) / 4);
            } else if (n >= 17) {
                FaultRecord(v, r);
            }
            break;
    }
    return PROTOCOL_OK;
}

// Data from byte 5, block 0 from byte 6.
int32_t ParsePam115n(LOCAL_PORT_STRUCT* port, const Selectors& s, const Reply& r) {
    Values v(port, r, s.a);
    const int32_t n = r.n;
    if (s.block == 0) {
        v.BytesToEnd(6);
    } else if (s.block <= 7) {
        v.Floats(5, (n - 7) / 4);
    } else if (s.block == 9) {
        if (n >= 13) v.Clock(r.D(7)).BytesToEnd(11);
    } else if (n >= 7) {
        v.BytesToEnd(5);
    }
    return PROTOCOL_OK;
}

}  // namespace

const ReadSet kPam115fiReadSet = {BuildPam115fi, CheckPam115fiErrorReply, nullptr, ParsePam115fi};
const ReadSet kPam115nReadSet = {BuildPam115n, CheckPam115nErrorReply, nullptr, ParsePam115n};

int32_t WriteBitPam115fi(LOCAL_PORT_STRUCT* port, const WriteCall& w) {
    const uint8_t address = static_cast<uint8_t>(w.address);
    if (address > 1) return CommandTransaction(port, w.station, 0x20, 0x00, address, 0x20, w.keyword);
    // Points 0 and 1 are selected and then operated as points 1 and 2.
    const uint8_t point = static_cast<uint8_t>(address + 1);
    int32_t r = CommandTransaction(port, w.station, 0x2A, 0xAA, point, 0x2A, w.keyword);
    if (r != PROTOCOL_OK) return r;
    return CommandTransaction(port, w.station, 0x2A, 0x00, point, 0x2A, w.keyword);
}

int32_t WriteBitPam115n(LOCAL_PORT_STRUCT* port, const WriteCall& w) {
    const uint8_t address = static_cast<uint8_t>(w.address);
    if (address == 0x98 || address == 0x99) {
        return CommandTransaction(port, w.station, 0x19, static_cast<uint8_t>(address - 0x96), 0x00, 0x09, w.keyword);
    }
    return CommandTransaction(port, w.station, 0x28, address, 0x00, kAccepted, w.keyword);
}

}  // namespace gmpc
