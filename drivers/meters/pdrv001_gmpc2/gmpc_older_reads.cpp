// The uRTU and uRTU2 remote units, the older GIPAM relay (also the set of any type text that names
// no model), the GIMAC3 meter and the IMC-II motor unit. Their requests are one command byte, or a
// command and one parameter without an inner check byte; the replies store by the read method's
// data type.
#include "drivers/meters/pdrv001_gmpc2/gmpc.h"

namespace gmpc {

namespace {

uint32_t Start(const Selectors& s) { return static_cast<uint32_t>(s.method->startAddress); }
int32_t Size(const Selectors& s) { return s.method->readSize; }

// A command and one parameter, L = 2.
int32_t PutCommandAndByte(uint8_t* tx, uint8_t command, uint8_t parameter) {
    tx[4] = command;
    tx[5] = parameter;
    return 6;
}

// Values by the method's data type from the first cell on. The data end before the check byte;
// a value whose bytes are not all there keeps its cell and stores nothing.
class TypedValues {
public:
    TypedValues(LOCAL_PORT_STRUCT* port, const Selectors& s, const Reply& r)
        : port_(port), m_(s.method), data_{r.rx, r.n - 1}, next_(s.a) {}

    TypedValues& Int(uint32_t v) {
        PokeValueFromInt64(port_, m_, next_++, v);
        return *this;
    }
    TypedValues& Real(double v) {
        PokeValueFromDouble(port_, m_, next_++, v);
        return *this;
    }
    TypedValues& Skip() {
        ++next_;
        return *this;
    }
    bool Has(int32_t i, int32_t size) const { return data_.Has(i, size); }
    uint8_t B(int32_t i) const { return data_.B(i); }

    TypedValues& Byte(int32_t i) { return Has(i, 1) ? Int(B(i)) : Skip(); }
    TypedValues& Bytes(int32_t i, int32_t count) {
        for (int32_t k = 0; k < count; ++k) Byte(i + k);
        return *this;
    }
    TypedValues& Be16(int32_t i) { return Has(i, 2) ? Int(data_.W(i)) : Skip(); }
    TypedValues& Le16(int32_t i) { return Has(i, 2) ? Int(uint32_t{B(i)} | uint32_t{B(i + 1)} << 8) : Skip(); }
    TypedValues& Float(int32_t i) { return Has(i, 4) ? Real(data_.F(i)) : Skip(); }
    // Device reals at i, i + 4, ...
    TypedValues& Floats(int32_t i, int32_t count) {
        for (int32_t k = 0; k < count; ++k) Float(i + 4 * k);
        return *this;
    }
    // A decimal reading of bytes [i, i + size).
    template <typename Decode>
    TypedValues& Decimal(int32_t i, int32_t size, Decode decode) {
        return Has(i, size) ? Real(decode(data_.rx + i)) : Skip();
    }

private:
    LOCAL_PORT_STRUCT* port_;
    const SCAN_METHOD_STRUCT* m_;
    Reply data_;
    int32_t next_;
};

// ---- The GIPAM's decimal fields (a nibble above 9 counts its value, unchecked) -----------------

double Bcd(uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); }
double NibbleTenths(const uint8_t* p) { return (p[0] >> 4) + (p[0] & 0x0F) * 0.1; }
double BcdWhole(const uint8_t* p) { return Bcd(p[0]); }
double LowNibble(const uint8_t* p) { return p[0] & 0x0F; }
double BcdHundredths(const uint8_t* p) { return Bcd(p[0]) * 0.01; }
double BcdPairHundredths(const uint8_t* p) { return Bcd(p[0]) + Bcd(p[1]) * 0.01; }
double NibbleBcdHundredths(const uint8_t* p) { return (p[0] & 0x0F) + Bcd(p[1]) * 0.01; }

TypedValues& NT(TypedValues& v, int32_t i) { return v.Decimal(i, 1, NibbleTenths); }
TypedValues& LN(TypedValues& v, int32_t i) { return v.Decimal(i, 1, LowNibble); }
TypedValues& BH(TypedValues& v, int32_t i) { return v.Decimal(i, 1, BcdHundredths); }
TypedValues& BPH(TypedValues& v, int32_t i) { return v.Decimal(i, 2, BcdPairHundredths); }
TypedValues& NBH(TypedValues& v, int32_t i) { return v.Decimal(i, 2, NibbleBcdHundredths); }

int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }

// ---- uRTU --------------------------------------------------------------------------------------

int32_t BuildURtu(const Selectors& s, uint8_t* tx) { return PutCommand(tx, static_cast<uint8_t>(0x10 + (Start(s) & 0x0F))); }

int32_t ParseURtu(LOCAL_PORT_STRUCT* port, const Selectors& s, const Reply& r) {
    TypedValues v(port, s, r);
    if (Start(s) == 0) {
        v.Bytes(6, 3).Le16(9).Le16(11);  // the two counters come least significant byte first
    } else {
        v.Be16(6).Be16(8).Be16(10).Be16(12);
    }
    return PROTOCOL_OK;
}

// ---- GIPAM, and uRTU2 on the same request -------------------------------------------------------

int32_t BuildGipam(const Selectors& s, uint8_t* tx) {
    const uint32_t start = Start(s);
    if (start < 16) return PutCommand(tx, static_cast<uint8_t>(0x10 + start));
    return PutCommandAndByte(tx, 0x1D, static_cast<uint8_t>(start - 20));
}

int32_t ParseGipam(LOCAL_PORT_STRUCT* port, const Selectors& s, const Reply& r) {
    TypedValues v(port, s, r);
    switch (Start(s)) {
        case 0: v.Bytes(6, Min(14, Size(s))); break;
        case 20: v.Bytes(6, 4).Be16(10).Be16(12).Be16(14).Byte(16); break;
        case 21:
            NT(v, 6).Decimal(7, 1, BcdWhole);
            LN(v, 8);
            NBH(v, 9);
            BH(v, 11);
            NT(v, 12);
            LN(v, 13);
            NBH(v, 14);
            LN(v, 16);
            break;
        case 22:
            NBH(v, 6);
            BPH(v, 8);
            LN(v, 10);
            BH(v, 11);
            BPH(v, 12);
            LN(v, 14);
            break;
        case 23:
            BH(v, 6);
            BH(v, 7);
            NBH(v, 8);
            LN(v, 10);
            NT(v, 11);
            BH(v, 12);
            BPH(v, 13);
            LN(v, 15);
            break;
        default: v.Floats(5, Min(3, Size(s))); break;
    }
    return PROTOCOL_OK;
}

int32_t ParseURtu2(LOCAL_PORT_STRUCT* port, const Selectors& s, const Reply& r) {
    if (r.B(4) == kErrorReply) {
        SetProtocolErrorText(port, "uRU2 Error Code Reply. Error Code = %d.", r.B(5));
        return PROTOCOL_DRIVER_ERROR;
    }
    TypedValues v(port, s, r);
    if (Start(s) == 0) {
        v.Bytes(6, 6);
    } else {
        v.Byte(6).Be16(7).Be16(9).Be16(11).Be16(13);
    }
    return PROTOCOL_OK;
}

// ---- GIMAC3 ------------------------------------------------------------------------------------

int32_t BuildGimac3(const Selectors& s, uint8_t* tx) {
    const uint32_t start = Start(s);
    if (start < 8) return PutCommand(tx, static_cast<uint8_t>(0x10 + start));
    if (start == 13 || start == 14) return PutCommandAndByte(tx, 0x1D, static_cast<uint8_t>(start - 13));
    return PutCommandAndByte(tx, 0x1F, static_cast<uint8_t>(0x80 + (start & 0xFF) % 4));
}

int32_t ParseGimac3(LOCAL_PORT_STRUCT* port, const Selectors& s, const Reply& r) {
    TypedValues v(port, s, r);
    const uint32_t start = Start(s);
    const uint8_t sub = r.B(5);  // the sub-block or group echoed
    if (start >= 1 && start <= 8) {
        v.Floats(5, Min(3, Size(s)));
    } else if (start == 13 || start == 14) {
        if (sub == 0) v.Bytes(7, 7).Be16(14).Be16(16).Be16(18);
        if (sub == 1) v.Byte(7).Be16(8).Float(10).Be16(14);
    } else if (sub == 0x80) {
        for (int32_t i = 7; i <= 15; i += 2) v.Be16(i);
    } else if (sub >= 0x81 && sub <= 0x83) {
        v.Bytes(7, 13);
    }
    return PROTOCOL_OK;
}

// ---- IMC-II ------------------------------------------------------------------------------------

int32_t BuildImc2(const Selectors& s, uint8_t* tx) {
    const uint32_t start = Start(s);
    if (start < 8) return PutCommand(tx, static_cast<uint8_t>(0x10 + start));
    return PutCommandAndByte(tx, static_cast<uint8_t>(0x10 + (start & 0x0F)), static_cast<uint8_t>(s.x6));
}

int32_t ParseImc2(LOCAL_PORT_STRUCT* port, const Selectors& s, const Reply& r) {
    TypedValues v(port, s, r);
    const int32_t n = r.n;
    switch (Start(s)) {
        case 0: if (n > 13) v.Bytes(6, 6); break;
        case 1: if (n > 18) v.Floats(5, 3); break;
        case 13:
            if (s.x6 == 0 && n > 20) {
                v.Byte(7).Int(r.B(8) >> 7).Int(r.W(8) & 0x7FFFu).Bytes(10, 9);
            } else if (s.x6 == 1 && n > 20) {
                v.Bytes(7, 9).Be16(16).Byte(18);
            } else if (s.x6 == 2 && n > 14) {
                v.Be16(7).Be16(9).Be16(11);
            }
            break;
        case 14:
            if (s.x6 == 0 && n > 20) {
                v.Floats(7, 3);
            } else if (s.x6 == 1 && n > 15) {
                v.Float(7).Int(r.B(11) >> 7).Int(r.W(11) & 0x7FFFu).Byte(13);
            }
            break;
        default: if (n > 7) v.Bytes(5, n - 7); break;
    }
    return PROTOCOL_OK;
}

}  // namespace

const ReadSet kURtuReadSet = {BuildURtu, nullptr, nullptr, ParseURtu};
const ReadSet kURtu2ReadSet = {BuildGipam, nullptr, nullptr, ParseURtu2};
const ReadSet kGipamReadSet = {BuildGipam, nullptr, nullptr, ParseGipam};
const ReadSet kGimac3ReadSet = {BuildGimac3, nullptr, nullptr, ParseGimac3};
const ReadSet kImc2ReadSet = {BuildImc2, nullptr, nullptr, ParseImc2};

}  // namespace gmpc
