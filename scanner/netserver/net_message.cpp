/*
 * Turns one received frame into a message record and builds frames to send. On receipt the framing
 * bytes and checksum are checked before anything is stored; then the header words are taken, and a
 * private copy of the text is split at its separators, each field going to the record member its
 * key selects. Fields are applied in the order they stand, which matters where one depends on an
 * earlier one, as a block does on its size. Building runs the other way and needs no record. The
 * one state shared between calls is the sequence counter.
 */
#include "scanner/netserver/net_message.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "common/checksum.h"
#include "common/hex_text.h"

namespace {

// Holds the last number handed out, so the next caller gets this value plus one.
std::atomic<uint16_t> g_sequence{0};

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Writes exactly four digits, high nibble first, and no terminator, so neighbouring bytes of the
// frame stay intact: 0x010C becomes 010C.
void PutHex4(uint8_t* out, uint16_t value) {
    out[0] = static_cast<uint8_t>(kHexDigits[(value >> 12) & 0xF]);
    out[1] = static_cast<uint8_t>(kHexDigits[(value >> 8) & 0xF]);
    out[2] = static_cast<uint8_t>(kHexDigits[(value >> 4) & 0xF]);
    out[3] = static_cast<uint8_t>(kHexDigits[value & 0xF]);
}

// Four header digits at `at`; digits beyond the frame count as 0 (as any non-digit does).
uint16_t HeaderWord(const uint8_t* bytes, int32_t count, int32_t at) {
    char digits[4] = {'0', '0', '0', '0'};
    for (int i = 0; i < 4; ++i) {
        // A ten-byte frame passes the minimum but ends inside the header: its length field finds
        // just the ETX at offset 9, which reads as 0, so the frame has no text.
        if (at + i < count) digits[i] = static_cast<char>(bytes[at + i]);
    }
    return HexToWord(digits);
}

// The C library's decimal reading (leading blanks, sign, digits; nothing readable gives 0), held
// to the 32-bit range instead of overflowing.
int32_t Decimal(const char* text) {
    errno = 0;
    long long v = std::strtoll(text, nullptr, 10);
    // strtoll itself stops at the 64-bit limits, so even an endless row of digits lands on the
    // correct side of these tests. Callers that store 16 bits keep the low half: -1 becomes 65535.
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// The size must be at least 1, since one byte is kept for the terminator: an 80-byte field takes
// 79 characters. Bytes behind the terminator keep their old contents.
void CopyCut(char* out, size_t size, const char* value) {
    size_t n = strnlen(value, size - 1);
    std::memcpy(out, value, n);
    out[n] = '\0';
}

// "Version=": the value split at '.', each part read like a tokenizer field of at most 9
// characters (leading blanks and tabs skipped, a part ends at '.', CR or LF).
void ReadVersionPart(const char*& at, uint16_t& out) {
    while (*at == ' ' || *at == '\t') ++at;
    char part[10] = {};
    int kept = 0;
    while (*at != '\0' && *at != '.' && *at != '\r' && *at != '\n') {
        // Characters past the ninth are dropped but still stepped over, so the next part starts
        // behind the separator and not in the middle of this one.
        if (kept < 9) part[kept++] = *at;
        ++at;
    }
    // The terminator is not passed, so a second call on a used-up value reads an empty part:
    // "3.12" gives 3 and 12, "3" gives 3 and 0.
    if (*at != '\0') ++at;
    out = static_cast<uint16_t>(Decimal(part));
}

// Relies on blockSize as it stands now, so the size field has to come earlier in the text. The old
// block is dropped first, which leaves the record without one if an allocation fails.
void ReadBlock(NetMessage& m, const char* value) {
    m.block.reset();
    m.blockDecoded = false;
    m.blockLength = 0;
    const size_t length = std::strlen(value);
    // Two digits make one byte, and surplus digits are ignored: size 3 with "0A0B0C0D" gives 0A,
    // 0B, 0C.
    if (m.blockSize > 0 && length >= 2 * static_cast<size_t>(m.blockSize)) {
        m.block.reset(new (std::nothrow) uint8_t[static_cast<size_t>(m.blockSize)]);
        if (m.block) {
            for (int i = 0; i < m.blockSize; ++i) m.block[i] = HexToByte(value + 2 * i);
            m.blockDecoded = true;
            m.blockLength = m.blockSize;
        }
        return;
    }
    // A block of size zero counts as decoded with length 0. The single byte is there to make the
    // pointer non-null; its content is not set.
    if (m.blockSize == 0) {
        m.block.reset(new (std::nothrow) uint8_t[1]);
        m.blockDecoded = m.block != nullptr;
        return;
    }
    // Reached for a negative size or too few digits. blockDecoded stays false, so NetBlockUsable
    // rejects the record although block and blockSize are filled.
    m.block.reset(new (std::nothrow) uint8_t[kNetBlockMismatchLength + 1]);
    if (m.block) std::memcpy(m.block.get(), kNetBlockMismatchText, kNetBlockMismatchLength + 1);
    m.blockSize = kNetBlockMismatchLength;
}

void ReadPortMask(NetMessage& m, const char* value) {
    char digits[64];
    // A short value is padded with zeros on the right, so its digits fill word 0 from the high
    // end: "0003" selects ports 0 and 1, while "8" reads as 8000 and selects port 15.
    std::memset(digits, '0', sizeof digits);
    std::memcpy(digits, value, strnlen(value, sizeof digits));
    for (int w = 0; w < 16; ++w) m.broadCastPorts[w] = HexToWord(digits + 4 * w);
}

// The comparison stops at the field's terminator, so a field shorter than the key is not read past
// its end. Case matters.
bool StartsWith(const char* field, std::string_view key) { return std::strncmp(field, key.data(), key.size()) == 0; }

// One field of the text: the first key it starts with takes the rest of the field.
void ApplyField(NetMessage& m, const char* field) {
    struct Key {
        std::string_view name;
        int id;
    };
    // Tested in this order: the first key a field starts with wins.
    static constexpr Key kKeys[] = {
        {"NodeType=", 0},  {"NodeName=", 1},  {"Port=", 2},       {"BroadCastPort=", 3}, {"BroadCastPorts=", 4},
        {"Station=", 5},   {"Address=", 6},   {"Extra1=", 7},     {"Extra2=", 8},        {"Value=", 9},
        {"Tag=", 10},      {"TagMember=", 11}, {"Year=", 12},     {"Mon=", 13},          {"Day=", 14},
        {"Hour=", 15},     {"Min=", 16},      {"Sec=", 17},       {"BlockSize=", 18},    {"Block=", 19},
        {"String=", 20},   {"ServerActive=", 21}, {"PSTO=", 22},  {"APE=", 23},          {"AW=", 24},
        {"Version=", 25},
    };
    // Each key ends in '=', its only one, so no key is the beginning of another: "BroadCastPort="
    // cannot catch "BroadCastPorts=". A field with no known key is ignored, and a repeated key
    // overwrites the earlier value.
    for (const Key& key : kKeys) {
        if (!StartsWith(field, key.name)) continue;
        const char* v = field + key.name.size();
        switch (key.id) {
            case 0: m.nodeType = Decimal(v); break;
            case 1: CopyCut(m.nodeName, sizeof m.nodeName, v); break;
            case 2: m.port = Decimal(v); break;
            case 3: m.broadCastPort = Decimal(v); break;
            case 4: ReadPortMask(m, v); break;
            case 5: m.station = Decimal(v); break;
            case 6: m.address = Decimal(v); break;
            case 7: CopyCut(m.extra1, sizeof m.extra1, v); break;
            case 8: m.extra2 = static_cast<uint16_t>(Decimal(v)); break;
            case 9:
                // The number is read twice because a double is exact for integers only up to 2^53;
                // the second reading keeps all digits of a 64-bit value. "1.5" gives 1.5 and 1.
                m.value = std::strtod(v, nullptr);
                m.valueInt64 = std::strtoll(v, nullptr, 10);
                break;
            case 10: CopyCut(m.tag, sizeof m.tag, v); break;
            case 11: m.tagMember = static_cast<uint16_t>(Decimal(v)); break;
            case 12: m.dateTime[0] = static_cast<uint16_t>(Decimal(v)); break;
            case 13: m.dateTime[1] = static_cast<uint16_t>(Decimal(v)); break;
            // Index 2, the day of the week, has no key and is skipped; it keeps what the record
            // held, as do the milliseconds at index 7.
            case 14: m.dateTime[3] = static_cast<uint16_t>(Decimal(v)); break;
            case 15: m.dateTime[4] = static_cast<uint16_t>(Decimal(v)); break;
            case 16: m.dateTime[5] = static_cast<uint16_t>(Decimal(v)); break;
            case 17: m.dateTime[6] = static_cast<uint16_t>(Decimal(v)); break;
            case 18: m.blockSize = static_cast<int16_t>(Decimal(v)); break;
            case 19: ReadBlock(m, v); break;
            case 20: {
                // An empty value leaves text null, not an empty string, so readers must test the
                // pointer.
                m.text.reset();
                const size_t n = std::strlen(v);
                if (n > 0) {
                    m.text.reset(new (std::nothrow) char[n + 1]);
                    if (m.text) std::memcpy(m.text.get(), v, n + 1);
                }
                break;
            }
            case 21: m.serverActive = static_cast<int8_t>(Decimal(v)); break;
            case 22: m.psto = static_cast<int8_t>(Decimal(v)); break;
            case 23: m.ape = static_cast<int8_t>(Decimal(v)); break;
            case 24: m.aw = static_cast<int8_t>(Decimal(v)); break;
            case 25: {
                const char* at = v;
                // Both calls share this cursor; the first leaves it just behind the dot, where the
                // minor part begins.
                ReadVersionPart(at, m.versionMajor);
                ReadVersionPart(at, m.versionMinor);
                break;
            }
        }
        return;
    }
}

// Splits the text the way the tokenizer does (blanks and tabs before a field skipped; a field
// ends at a comma, CR or LF) and applies the fields up to the first empty one. The text is
// changed in place: each field's end becomes its terminator.
void ApplyText(NetMessage& m, char* text, size_t length) {
    size_t at = 0;
    while (at < length) {
        while (at < length && (text[at] == ' ' || text[at] == '\t')) ++at;
        const size_t start = at;
        while (at < length && text[at] != ',' && text[at] != '\r' && text[at] != '\n') ++at;
        // A CR LF pair has an empty field between its two characters, so it ends the text as ",,"
        // does: in "Port=3,,Value=1" only the port is applied.
        if (at == start) return;  // an empty field ends the text
        text[at] = '\0';         // the separator, or the terminator already there
        ApplyField(m, text + start);
        ++at;
    }
}

}  // namespace

// Parsing changes just the fields a message names, so a reused record must pass through here first
// or it keeps values of the previous message.
void InitNetMessage(NetMessage& m) {
    m.command = 0;
    m.sequence = 0;
    m.nodeType = 0;
    std::memset(m.nodeName, 0, sizeof m.nodeName);
    std::memcpy(m.nodeName, "???", 3);
    m.port = 0;
    m.broadCastPort = 0;
    std::memset(m.broadCastPorts, 0, sizeof m.broadCastPorts);
    m.station = 0;
    m.address = 0;
    std::memset(m.extra1, 0, sizeof m.extra1);
    m.extra2 = 0;
    m.value = 0;
    m.valueInt64 = 0;
    std::memset(m.tag, 0, sizeof m.tag);
    m.tagMember = 0;
    m.blockSize = 0;
    m.block.reset();
    m.blockDecoded = false;
    m.blockLength = 0;
    m.text.reset(new (std::nothrow) char[1]);
    if (m.text) m.text[0] = '\0';
    std::memset(m.dateTime, 0, sizeof m.dateTime);
    // Differs from the member's own initializer, 0: after this call a message without
    // "ServerActive=" reads as 1.
    m.serverActive = 1;
    m.psto = 0;
    m.ape = 0;
    m.aw = 0;
    m.versionMajor = 0;
    m.versionMinor = 0;
}

// blockSize and the plain fields stay as they were; clearing blockDecoded is what makes
// NetBlockUsable false. Calling it again is harmless.
void FreeNetMessage(NetMessage& m) {
    m.block.reset();
    m.blockDecoded = false;
    m.blockLength = 0;
    m.text.reset();
}

bool ParseNetMessage(NetMessage& m, const uint8_t* bytes, int32_t count) {
    if (bytes == nullptr || count < kNetFrameMinimum) return false;
    if (bytes[0] != kNetStx || bytes[count - 1] != kNetEtx) return false;
    // The checksum is found from the frame's end, not from the length field.
    if (Checksum16(bytes + 1, count - 6) != HeaderWord(bytes, count, count - 5)) return false;

    m.command = HeaderWord(bytes, count, 1);
    m.sequence = HeaderWord(bytes, count, 5);
    m.block.reset();
    m.blockDecoded = false;
    m.blockLength = 0;
    m.text.reset();
    const uint16_t declared = HeaderWord(bytes, count, 9);
    if (declared == 0) return true;

    // Text bytes that would lie beyond the frame are absent; a zero byte ends the text early.
    size_t length = 0;
    // The test for more than 13 bytes keeps the subtraction from going negative, which as size_t
    // would become a huge length.
    if (count > 13) length = static_cast<size_t>(count - 13) < declared ? static_cast<size_t>(count - 13) : declared;
    const char* source = reinterpret_cast<const char*>(bytes + 13);
    length = strnlen(source, length);

    char small[1024];
    std::unique_ptr<char[]> large;
    char* text = small;
    // Texts up to 1023 bytes fit the stack buffer with their terminator. A copy is needed in
    // either case, because ApplyText writes into the text and the frame is const.
    if (length + 1 > sizeof small) {
        large.reset(new (std::nothrow) char[length + 1]);
        if (!large) return true;  // no room to read the text: the header alone was taken
        text = large.get();
    }
    std::memcpy(text, source, length);
    text[length] = '\0';
    ApplyText(m, text, length);
    return true;
}

void BuildNetMessage(NetFrameBuffer& holder, uint16_t command, uint16_t sequence, const void* text,
                     uint16_t textLength) {
    // Emptied before the allocation, so a failure cannot leave the previous frame to be sent
    // again.
    holder.frame.reset();
    holder.length = 0;
    const size_t room = static_cast<size_t>(textLength) + 100;
    std::unique_ptr<uint8_t[]> frame(new (std::nothrow) uint8_t[room]);
    if (!frame) return;
    uint8_t* f = frame.get();
    f[0] = kNetStx;
    PutHex4(f + 1, command);
    PutHex4(f + 5, sequence);
    PutHex4(f + 9, textLength);
    if (textLength > 0 && text != nullptr) std::memcpy(f + 13, text, textLength);
    // Without a source the announced bytes are zeroed, so the length field stays true and the sum
    // does not run over uninitialised memory.
    if (textLength > 0 && text == nullptr) std::memset(f + 13, 0, textLength);
    // Must follow the header and text writes, since it sums them. With 5 text bytes it covers
    // bytes 1 to 17, the digits go to 18 to 21, ETX to 22, and the length is 23.
    PutHex4(f + 13 + textLength, Checksum16(f + 1, 12 + textLength));
    f[17 + textLength] = kNetEtx;
    holder.frame = std::move(frame);
    holder.length = textLength + kNetFrameOverhead;
}

// fetch_add returns the old value, hence the second + 1; the cast turns 65536 into 0, matching the
// stored counter. Relaxed order is enough because the number guards no other data.
uint16_t NextNetSequence() { return static_cast<uint16_t>(g_sequence.fetch_add(1, std::memory_order_relaxed) + 1); }

void SetNetSequenceForTest(uint16_t value) { g_sequence.store(value, std::memory_order_relaxed); }

std::string NetFieldText(std::string_view text, std::size_t maxBytes) {
    static constexpr char kBreaks[] = {',', '\r', '\n', static_cast<char>(kNetStx), static_cast<char>(kNetEtx)};
    // The length is passed explicitly because the array has no terminator. The earlier of the
    // first break and maxBytes decides: "ab,Port=3" gives "ab".
    std::size_t cut = text.find_first_of(std::string_view(kBreaks, sizeof kBreaks));
    if (cut == std::string_view::npos) cut = text.size();
    if (cut > maxBytes) cut = maxBytes;
    return std::string(text.substr(0, cut));
}
