// The read road of the HICM860 PLUS driver: the controller sends data blocks on its own on the
// host port, each
//
//   packed text (LZO1X)   CRC-16/MODBUS of the packed bytes, low byte first   one trailing byte
//
// whose text is a header line "<station name> <record count>" and then per record a line
// "<record number> <length>" followed by exactly length bytes. Records of 55 bytes carry 20
// little-endian values, stored in WORD, DWORD and FLOAT memory at record number * values per
// record + k.
//
// A block carries no length: it is whole when the two bytes before its last byte are the CRC of
// the bytes before them. That test is made over everything held once the bytes that came
// together are in, never at a byte in the middle of them: on packed data it holds by chance
// about once in 65,536 positions, and a block cut at such a false end does not unpack and spoils
// the next read with its rest. A block that arrives in several pieces is gathered until it is
// whole instead of being judged at its first piece and thrown away; bytes that never become a
// whole block end in the read time-out, counted towards a reconnect like any other.
#include <lzo/lzo1x.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "drivers/framework/driver.h"
#include "drivers/plc-b/pdrv005_hicm860_plus/hicm860_state.h"

namespace hicm {
namespace {

constexpr int32_t kCheckTail = 3;  // CRC low, CRC high, the trailing byte
constexpr int32_t kMaxTake = 19999;  // the most one read takes from the device
constexpr int32_t kValueRecord = 55;
constexpr int32_t kLineSize = 500;
constexpr int32_t kHeaderSearch = 100;

const std::array<uint16_t, 256> kModbusTable = drv::MakeReflectedTable<uint16_t>(0xA001);

// Whether the bytes held are a whole block: the CRC of the packed bytes held so far, summed on
// as they come, against the two bytes before the last. The collector asks once per arrival.
bool HoldsWholeBlock(const uint8_t*, int32_t, void* context) {
    auto* st = static_cast<PortState*>(context);
    const int32_t packed = st->count - kCheckTail;
    if (packed <= 0) return false;
    st->crc = drv::Crc16Reflected(kModbusTable, st->crc, st->messageArea + st->crcBytes, packed - st->crcBytes);
    st->crcBytes = packed;
    return st->messageArea[packed] == (st->crc & 0xFF) && st->messageArea[packed + 1] == (st->crc >> 8);
}

// The size and CRC checks of the count bytes held: 1, or 2006 with the text saying what is wrong.
int32_t CheckSizeAndCrc(LOCAL_PORT_STRUCT* port, const PortState* st) {
    const int32_t n = st->count;
    if (n <= kCheckTail) {
        SetProtocolErrorText(port, "Read Data Size Error - Data Size = %d", n);
        return PROTOCOL_DRIVER_ERROR;
    }
    const int32_t packed = n - kCheckTail;
    const uint16_t need = Crc16Modbus(st->messageArea, packed);
    const unsigned read = st->messageArea[packed] + 256u * st->messageArea[packed + 1];
    if (need != read) {
        SetProtocolErrorText(port, "Read Data Crc Error - Need Crc = %04X, Read Crc = %04X", need, read);
        return PROTOCOL_DRIVER_ERROR;
    }
    return PROTOCOL_OK;
}

// The checks of a block of count bytes and its unpacking into packedArea; on success count
// becomes the unpacked length, with a zero byte behind the text.
int32_t CheckDataBlock(LOCAL_PORT_STRUCT* port, PortState* st) {
    const int32_t checked = CheckSizeAndCrc(port, st);
    if (checked != PROTOCOL_OK) return checked;
    const int32_t packed = st->count - kCheckTail;
    lzo_uint unpacked = kPackedArea - 1;
    const int r = lzo1x_decompress_safe(st->messageArea, static_cast<lzo_uint>(packed), st->packedArea, &unpacked,
                                        nullptr);
    if (r != LZO_E_OK) {
        SetProtocolErrorText(port, "Data Decompressor error - Error Code : %d", r);
        return PROTOCOL_DRIVER_ERROR;
    }
    st->count = static_cast<int32_t>(unpacked);
    st->packedArea[unpacked] = 0;
    return PROTOCOL_OK;
}

// The line at text (length bytes left) as a C text of at most 499 characters: it ends at a line
// feed, a carriage return, a zero byte or the end of the bytes.
void CopyLine(const uint8_t* text, int32_t length, char (&line)[kLineSize]) {
    int32_t i = 0;
    for (; i < length && i < kLineSize - 1; ++i) {
        const char c = static_cast<char>(text[i]);
        if (c == '\n' || c == '\r' || c == '\0') break;
        line[i] = c;
    }
    line[i] = '\0';
}

// The station name check and the record count of the header line; false when refused.
bool CheckBlockHeader(PortState* st, const char* line) {
    CommaBlockString t;
    t.SetSeparator(' ');
    t.Set(line);
    char word[100] = {};
    t.GetToken(word, sizeof word);
    if (t.IsEnd()) {  // one word: it is the count
        word[0] = '\0';
        t.Set(line);
    }
    if (st->checkStationName) {
        const size_t n = std::strlen(st->stationName);
        const bool bothEmpty = n == 0 && word[0] == '\0';
        // One leading character before the name is allowed.
        const bool named = std::strncmp(word, st->stationName, n) == 0 ||
                           (word[0] != '\0' && std::strncmp(word + 1, st->stationName, n) == 0);
        if (!bothEmpty && !named) return false;
    }
    int32_t count = 0;
    t.GetInt(count);
    st->recordCount = count;
    return true;
}

// Sets the record number from the first word and answers the length of the second, 0 when it
// is missing.
uint16_t ParseRecordHeader(PortState* st, const char* line) {
    CommaBlockString t;
    t.SetSeparator(' ');
    t.Set(line);
    uint16_t number = 0, length = 0;
    t.GetUShort(number);
    st->recordNumber = number;
    if (t.IsEnd()) return 0;
    t.GetUShort(length);
    return length;
}

int32_t LittleEndianValue(const uint8_t* p, int width) {
    if (width == 1) return p[0];
    if (width == 2) return drv::GetLittleEndianWord(p);
    return static_cast<int32_t>(drv::GetLittleEndianDword(p));
}

// The value's cell in each memory that has it: the host leaves a cell past a memory's end alone,
// so the driver asks for no such store (a record number the block chose can lie far past it).
void StoreValue(LOCAL_PORT_STRUCT* port, int64_t cell, int32_t value) {
    if (cell < 0) return;
    const auto c = static_cast<int32_t>(cell);
    if (cell < port->wordCount) PokeWord(port, c, static_cast<uint16_t>(value));
    if (cell < port->dwordCount) PokeDword(port, c, static_cast<uint32_t>(value));
    if (cell < port->floatCount) PokeFloat(port, c, static_cast<float>(value));
}

void StoreValueRecord(LOCAL_PORT_STRUCT* port, const PortState* st, const uint8_t* record) {
    static constexpr struct {
        uint8_t offset;
        uint8_t width;
    } kValues[20] = {{3, 2},  {5, 2},  {7, 2},  {9, 2},  {11, 4}, {15, 4}, {19, 4}, {23, 4}, {27, 2}, {29, 2},
                     {31, 4}, {35, 4}, {39, 2}, {41, 2}, {43, 1}, {44, 1}, {45, 2}, {47, 2}, {49, 2}, {51, 4}};
    const int64_t base = static_cast<int64_t>(st->recordNumber) * st->valuesPerRecord;
    for (int k = 0; k < 20; ++k) StoreValue(port, base + k, LittleEndianValue(record + kValues[k].offset, kValues[k].width));
}

// Parses the unpacked text of length bytes and stores its value records; nothing is read past
// the text.
void StoreDataBlock(LOCAL_PORT_STRUCT* port, PortState* st, int32_t length) {
    const uint8_t* text = st->packedArea;
    if (length <= 0) return;
    char line[kLineSize];
    CopyLine(text, length, line);
    if (!CheckBlockHeader(st, line) || st->recordCount <= 0) return;
    const auto* lf = static_cast<const uint8_t*>(std::memchr(text, '\n', std::min(kHeaderSearch, length)));
    int64_t pos = lf ? lf - text + 1 : kHeaderSearch;
    for (int32_t i = 0; i < st->recordCount && pos < length; ++i) {
        CopyLine(text + pos, static_cast<int32_t>(length - pos), line);
        const uint16_t recordLength = ParseRecordHeader(st, line);
        lf = static_cast<const uint8_t*>(std::memchr(text + pos, '\n', static_cast<size_t>(length - pos)));
        pos = lf ? lf - text + 1 : length;
        if (recordLength == kValueRecord && pos + kValueRecord <= length) StoreValueRecord(port, st, text + pos);
        pos += recordLength;
    }
}

}  // namespace

int32_t ReadDataBlock(LOCAL_PORT_STRUCT* port, PortState* st) {
    const drv::ReplyState state{st->messageArea, &st->count, &st->expected};
    if (!port->readPending) {
        st->crcBytes = 0;
        st->crc = 0xFFFF;
        return drv::StartListening(port, state, kCheckTail + 1);
    }
    drv::FrameRule block;
    block.end = drv::EndRule::OnArrival(HoldsWholeBlock, st, kMaxTake);
    block.capacity = kMessageArea;
    const int32_t collected = drv::CollectReply(port, block, state);
    if (collected == PROTOCOL_TIMEOUT) {
        // The count goes back to 0 only when a reconnect attempt starts: a good block does not
        // clear it, and bytes that never became a whole block are a time-out like silence.
        ++st->timeOutCount;
        if (st->count > 0) {
            CheckSizeAndCrc(port, st);  // the text says what the bytes held lacked
            CallDisplayRecvCodeNextLine(port->portNumber);
        }
        if (st->reconnectOnTimeOut && st->timeOutCount > st->timeOutsBeforeReconnect) {
            st->timeOutCount = 0;
            ReconnectAfterTimeOuts(port, st);
        }
        return PROTOCOL_TIMEOUT;
    }
    if (collected != drv::kFrameComplete) return collected;
    const int32_t r = CheckDataBlock(port, st);
    if (r != PROTOCOL_OK) return r;
    StoreDataBlock(port, st, st->count);
    return PROTOCOL_OK;
}

}  // namespace hicm
