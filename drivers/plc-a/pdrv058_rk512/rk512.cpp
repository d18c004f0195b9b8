// Siemens S5 controllers behind a CP544 communication processor: RK512 FETCH and SEND telegrams
// carried by the 3964R procedure on a serial line.
//
// Type text: a data type keyword, the DB number, then "." and a format (DB10.W, DB5.D, F.F2 ...).
//   FETCH     00 00 45 type db start lenH lenL FF cpu   (cpu = (station mod 16) x 16 + 0Fh)
//   continued FF 00 45 type
//   SEND      00 00 41 type db start lenH lenL FF cpu value...
//   reaction  00 00 00 error data...                    (FFh first in a continued reaction)
// Start and length count in the area's units: bytes for Q, I, F, P, words for the others, whose
// 32-bit formats (.D, .F, .F2) take two words per value.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "drivers/framework/driver.h"
#include "drivers/plc-a/common/link_3964r.h"
#include "drivers/plc-a/common/serial_master_hooks.h"

namespace {

enum ValueFormat : uint8_t { kByte = 0, kWord = 1, kDword = 2, kIeeeFloat = 3, kS5Float = 4 };

// The data type keywords. Reads take I (inputs) and fall back to the data block for any other
// text; writes stop after B.
const drv::Keyword kTypes[] = {
    {"DB", 'D'}, {"XB", 'X'}, {"Q", 'A'}, {"F", 'M'}, {"P", 'P'},
    {"C", 'Z'},  {"T", 'T'},  {"S", 'S'}, {"B", 'B'}, {"I", 'E'},
};
constexpr drv::KeywordTable kTypeTable{kTypes, drv::KeywordCase::IgnoreCase};

struct Item {
    uint8_t letter = 0;     // RK512 data type, 0 when the text names none
    int64_t dbNumber = 10;
    uint8_t format = kWord;
    bool byteAddressed = false;

    int ElementBytes() const { return byteAddressed ? 1 : (format >= kDword ? 4 : 2); }
    // Elements to the area's units.
    int64_t Units(int64_t elements) const { return !byteAddressed && format >= kDword ? elements * 2 : elements; }
};

Item ParseItem(const char* text, bool forWrite) {
    Item item;
    const drv::Keyword* k = kTypeTable.Find(text);
    if (k && forWrite && k->code == 'E') k = nullptr;
    if (!k && forWrite) return item;
    item.letter = k ? static_cast<uint8_t>(k->code) : 'D';
    item.byteAddressed = item.letter == 'A' || item.letter == 'E' || item.letter == 'M' || item.letter == 'P';

    const char* dot = std::strchr(text, '.');
    const size_t head = dot ? static_cast<size_t>(dot - text) : std::strlen(text);
    if (std::strlen(text) > 1) {
        const size_t skip = k ? std::strlen(k->text) : 1;
        item.dbNumber = head > skip ? drv::ParseLongField(text + skip, static_cast<int>(head - skip)) : 0;
    }
    item.format = item.byteAddressed ? kByte : kWord;
    if (dot) {
        const char* f = dot + 1;
        if (strncasecmp(f, "W", 1) == 0) item.format = kWord;
        else if (strncasecmp(f, "D", 1) == 0) item.format = kDword;
        else if (strncasecmp(f, "F2", 2) == 0) item.format = kS5Float;
        else if (strncasecmp(f, "F", 1) == 0) item.format = kIeeeFloat;
    }
    return item;
}

// ---- S5 floating point: sign in bit 31, exponent in bits 24-30, fraction in bits 0-22 --------

float DecodeS5Float(uint32_t v) {
    const double fraction = static_cast<double>(v & 0x7FFFFFu) / 8388608.0;
    const double value = std::ldexp(fraction, static_cast<int>((v >> 24) & 0x7F));
    return static_cast<float>((v & 0x80000000u) ? -value : value);
}

uint32_t EncodeS5Float(float x) {
    int e = 0;
    double m = std::frexp(std::fabs(static_cast<double>(x)), &e);
    uint32_t v = static_cast<uint32_t>(e) << 24;
    for (int b = 22; b >= 0; --b) {
        const double weight = std::ldexp(1.0, b - 23);
        if (m >= weight) {
            v |= 1u << b;
            m -= weight;
        }
    }
    if (x < 0) v |= 0x80000000u;
    return v;
}

// ---- Port state --------------------------------------------------------------------------------

struct Rk512Port {
    plca::Link3964R link;
    bool continuation = false;
    int32_t receivedTotal = 0;
};

constexpr uint8_t kFetch = 0x45, kSend = 0x41;
constexpr int kHeaderBytes = 10;

// A request the telegram's one-byte and two-byte fields can carry, or the refusal (nothing sent):
// the panel sent the low byte of a DB number or start past 255, which named another DB or word.
int32_t RefuseItemFields(LOCAL_PORT_STRUCT* port, const Item& item, int64_t start, int64_t count) {
    if (item.dbNumber < 0 || item.dbNumber > 0xFF) {
        SetProtocolErrorText(port, "DB Number Range Error. DB Number = %lld, Need 0 ~ 255",
                             static_cast<long long>(item.dbNumber));
        return PROTOCOL_BAD_ADDRESS;
    }
    if (start < 0 || item.Units(start) > 0xFF) {
        SetProtocolErrorText(port, "Start Address Range Error. Address = %lld, Need 0 ~ %lld",
                             static_cast<long long>(start), static_cast<long long>(item.Units(1) == 2 ? 127 : 255));
        return PROTOCOL_BAD_ADDRESS;
    }
    if (item.Units(count) > 0xFFFF) return drv::RefuseTooLong(port, "Read Size", count, item.Units(1) == 2 ? 32767 : 65535);
    return PROTOCOL_OK;
}

int32_t RequestHeader(uint8_t* out, uint8_t order, const Item& item, int64_t start, int64_t count, int32_t station) {
    const uint32_t units = static_cast<uint32_t>(item.Units(count));
    const uint8_t header[kHeaderBytes] = {0x00,
                                          0x00,
                                          order,
                                          item.letter,
                                          static_cast<uint8_t>(item.dbNumber),
                                          static_cast<uint8_t>(item.Units(start)),
                                          static_cast<uint8_t>(units >> 8),
                                          static_cast<uint8_t>(units),
                                          0xFF,
                                          static_cast<uint8_t>((station % 16) * 16 + 0x0F)};
    std::memcpy(out, header, sizeof header);
    return kHeaderBytes;
}

// The reaction telegram's checks in their order; 1 or 2006 with the text.
int32_t CheckReply(LOCAL_PORT_STRUCT* port, const plca::Link3964R& link) {
    const uint8_t* t = link.Telegram(port);
    const int32_t count = link.TelegramLength();
    if (count < 6) {
        SetProtocolErrorText(port, "Recv Data Size Error. Recv Data Size = %d, Need Size > 6", count);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (link.BlockCheckOn() && link.ReceivedCheck() != link.ComputedCheck()) {
        SetProtocolErrorText(port, "Received CRC Code Error. Recv CRC = %02X, Need CRC = %02X", link.ReceivedCheck(),
                             link.ComputedCheck());
        return PROTOCOL_DRIVER_ERROR;
    }
    // Byte 0 is not examined: a continued reaction starts with FFh.
    if (t[1] != 0 && t[2] != 0) {
        SetProtocolErrorText(port, "Recv Start Code Error. Start Code = %02X %02X %02X", t[0], t[1], t[2]);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (t[3] != 0) {
        SetProtocolErrorText(port, "Error Received from CP544. Error Code = %02X", t[3]);
        return PROTOCOL_DRIVER_ERROR;
    }
    return PROTOCOL_OK;
}

// The data bytes of a checked reaction: from byte 4 up to DLE ETX (and the check).
int32_t DataBytes(const plca::Link3964R& link) {
    return link.TelegramLength() - 6 - (link.BlockCheckOn() ? 1 : 0);
}

// Stores the whole elements of a checked reaction behind those stored before; never more than
// the read method's cells, however much the reaction holds. Answers the elements stored.
int32_t StoreReadValues(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* m, const Item& item,
                        const plca::Link3964R& link, int32_t receivedTotal) {
    const uint8_t* data = link.Telegram(port) + 4;
    const int size = item.ElementBytes();
    int32_t n = DataBytes(link) / size;
    if (n > m->readSize - receivedTotal) n = m->readSize - receivedTotal;
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t* e = data + i * size;
        const int32_t cell = static_cast<uint16_t>(m->bufferAddress + receivedTotal + i);
        if (size == 1) {
            PokeValueFromInt64(port, m, cell, e[0]);
        } else if (size == 2) {
            PokeValueFromInt64(port, m, cell, drv::GetBigEndianWord(e));
        } else if (item.format == kDword) {
            PokeValueFromInt64(port, m, cell, drv::GetBigEndianDword(e));
        } else if (item.format == kIeeeFloat) {
            PokeValueFromDouble(port, m, cell, drv::GetFloat(e, drv::ByteOrder::BigEndian));
        } else {
            PokeValueFromDouble(port, m, cell, DecodeS5Float(drv::GetBigEndianDword(e)));
        }
    }
    return n;
}

int32_t RefuseEmptyReaction(LOCAL_PORT_STRUCT* port, const plca::Link3964R& link, int size) {
    return drv::RefuseSize(port, DataBytes(link), size, PROTOCOL_DRIVER_ERROR);
}

// ---- Writes --------------------------------------------------------------------------------------

constexpr const char* kWordTypeError = "Write Command Data Type Error. Data Type ( Device ) = DB, XB, Q, F, P, C, T, S, B";
constexpr const char* kBitTypeError = "Write Command Data Type Error. Data Type ( Device ) = DB, XB, Q, F, P, C, T, A, S";

// Opens a transfer and carries it to the partner's telegram within the call, against a timer of
// its own that measures the whole exchange.
int32_t Transfer(LOCAL_PORT_STRUCT* port, plca::Link3964R& link, const uint8_t* body, int32_t n, int32_t seconds,
                 bool clearInputFirst) {
    SecondTimer timer;
    timer.Reset();
    link.Open(port, clearInputFirst);
    return link.Await(port, body, n, drv::Deadline::Seconds(&timer, seconds));
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, Rk512Port* st, int32_t station, int32_t element, double value,
                         const Item& item) {
    uint8_t body[kHeaderBytes + 4];
    int32_t n = RequestHeader(body, kSend, item, element, 1, station);
    if (item.byteAddressed) {
        body[n++] = static_cast<uint8_t>(drv::WrapToU32(value));
    } else if (item.format == kWord) {
        drv::PutBigEndianWord(body + n, drv::WrapToU16(value));
        n += 2;
    } else {
        const float single = static_cast<float>(value);
        const uint32_t bits = item.format == kDword      ? drv::WrapToU32(value)
                              : item.format == kS5Float ? EncodeS5Float(single)
                                                        : [&] {
                                                              uint32_t b;
                                                              std::memcpy(&b, &single, 4);
                                                              return b;
                                                          }();
        drv::PutDword(body + n, bits, drv::ByteOrder::BigEndian);
        n += 4;
    }
    int32_t r = Transfer(port, st->link, body, n, port->writeTimeoutSec, true);
    if (r != drv::kFrameComplete) return r;
    r = CheckReply(port, st->link);
    st->link.Acknowledge(port);
    return r;
}

// The write's station, element and data type; 1 or the refusal (nothing sent).
int32_t CheckWrite(LOCAL_PORT_STRUCT* port, int32_t station, const Item& item, int32_t element) {
    // The CPU number has four bits: a station past 15 would reach another CPU.
    if (station < 0 || station > 15) return drv::RefuseStationNumber(port, station, 15);
    return RefuseItemFields(port, item, element, 1);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "SIEMENS-RK512"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<Rk512Port>(port);
    if (!st) return 0;
    // One field: 0 runs 3964 without the block check.
    const auto option = drv::OptionText(port);
    if (!option.empty()) {
        CommaBlockString fields(option.c_str());
        int16_t on = 0;
        fields.GetShort(on);
        st->link.SetBlockCheck(on != 0);
    }
    return 1;
}

int32_t DriverUnInit(LOCAL_PORT_STRUCT* port) {
    if (DriverStateOf<Rk512Port>(port)) plca::ReadOnAtStop(port, DriverRead);
    FreeDriverState(port);
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t index) {
    auto* st = DriverStateOf<Rk512Port>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, index);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const Item item = ParseItem(drv::TypeText(m).c_str(), false);

    if (!port->readPending) {
        int32_t r = RefuseItemFields(port, item, m->startAddress, m->readSize);
        if (r != PROTOCOL_OK) return r;
        st->continuation = false;
        st->receivedTotal = 0;
        st->link.Open(port);
        port->readPending = 1;
        return PROTOCOL_PENDING;
    }
    for (;;) {
        uint8_t body[kHeaderBytes];
        int32_t n = RequestHeader(body, kFetch, item, m->startAddress, m->readSize, m->station);
        if (st->continuation) {
            body[0] = 0xFF;
            n = 4;
        }
        int32_t r = st->link.Step(port, body, n);
        if (r != drv::kFrameComplete) return r;
        r = CheckReply(port, st->link);
        if (r != PROTOCOL_OK) {
            st->link.Acknowledge(port);
            return r;
        }
        const int32_t stored = StoreReadValues(port, m, item, st->link, st->receivedTotal);
        st->receivedTotal += stored;
        if (st->receivedTotal >= m->readSize) {
            st->link.Acknowledge(port);
            return PROTOCOL_OK;
        }
        // A reaction without a whole element would ask for the same part again and again.
        if (stored == 0) {
            st->link.Acknowledge(port);
            return RefuseEmptyReaction(port, st->link, item.ElementBytes());
        }
        st->continuation = true;
        st->link.Acknowledge(port, true);
    }
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value,
                        const char* extra1, uint16_t, const char*) {
    auto* st = DriverStateOf<Rk512Port>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const Item item = ParseItem(extra1 ? extra1 : "", true);
    if (!item.letter) {
        SetProtocolErrorText(port, "%s", kWordTypeError);
        return PROTOCOL_DRIVER_ERROR;
    }
    int32_t element = 0;
    if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), element)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    int32_t r = CheckWrite(port, station, item, element);
    if (r != PROTOCOL_OK) return r;
    // Bytes, words and double words take the value's integer; the S5 float its single split into
    // fraction and exponent. A NaN or an infinity (also a value past the single's range) has
    // neither; only the IEEE single carries such a value's bits.
    if (item.format != kIeeeFloat) {
        const double carried = item.format == kS5Float ? static_cast<double>(static_cast<float>(value)) : value;
        if (!std::isfinite(carried)) return drv::RefuseNonFiniteValue(port, carried);
    }
    return WriteTransaction(port, st, station, element, value, item);
}

// A bit is written as its element fetched, changed and sent back.
int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value,
                       const char* extra1, uint16_t, const char*) {
    auto* st = DriverStateOf<Rk512Port>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const Item item = ParseItem(extra1 ? extra1 : "", true);
    if (!item.letter) {
        SetProtocolErrorText(port, "%s", kBitTypeError);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (item.format >= kDword) {
        SetProtocolErrorText(port, "Write Bit does not Support DWORD or FLOAT.");
        return PROTOCOL_DRIVER_ERROR;
    }
    int32_t element = 0, bit = 0;
    if (!drv::SplitBitAddress(static_cast<uint32_t>(address), element, bit)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    int32_t r = CheckWrite(port, station, item, element);
    if (r != PROTOCOL_OK) return r;

    uint8_t body[kHeaderBytes];
    const int32_t n = RequestHeader(body, kFetch, item, element, 1, station);
    r = Transfer(port, st->link, body, n, port->readTimeoutSec, false);
    if (r != drv::kFrameComplete) return r;
    r = CheckReply(port, st->link);
    // A reaction without the element would have its closing DLE ETX written back as the value.
    if (r == PROTOCOL_OK && DataBytes(st->link) < item.ElementBytes()) {
        r = RefuseEmptyReaction(port, st->link, item.ElementBytes());
    }
    uint16_t word = 0;
    if (r == PROTOCOL_OK) {
        const uint8_t* data = st->link.Telegram(port) + 4;
        word = item.byteAddressed ? data[0] : drv::GetBigEndianWord(data);
    }
    st->link.Acknowledge(port);
    if (r != PROTOCOL_OK) return r;

    const uint16_t mask = static_cast<uint16_t>(1u << bit);
    word = value ? static_cast<uint16_t>(word | mask) : static_cast<uint16_t>(word & ~mask);
    return WriteTransaction(port, st, station, element, word, item);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    plca::DrawSerialMasterTitle(dc, x, y, "read size (SIEMENS-RK512)");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, plca::SerialMasterColumns());
}
