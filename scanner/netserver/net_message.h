#pragma once
// The network message of the memory server, its clients and the duplex link: one frame of
// hexadecimal header digits, a text of comma-ended key=value pairs, a 16-bit byte sum and the
// STX/ETX framing bytes. Nothing in a frame is escaped, so values that may hold any byte (texts,
// memory blocks) travel as hexadecimal digits.
//
//   offset 0      STX (02h)
//          1..4   command, "%04X"
//          5..8   sequence, "%04X"
//          9..12  text length n, "%04X"
//          13..   n text bytes
//          13+n   16-bit sum of bytes 1 .. 12+n, "%04X"
//          17+n   ETX (03h)
//
// The codec keeps no state besides the process-wide sequence counter; a record and a frame
// holder belong to the one thread that uses them.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

inline constexpr uint8_t kNetStx = 0x02;
inline constexpr uint8_t kNetEtx = 0x03;
inline constexpr int kNetFrameOverhead = 18;  // header, checksum and framing bytes
inline constexpr int kNetFrameMinimum = 10;   // shorter frames are rejected outright

namespace NetCommand {
inline constexpr uint16_t Ack = 0x0004;
inline constexpr uint16_t DualStatus = 0x0050;
inline constexpr uint16_t DualClosing = 0x0051;
inline constexpr uint16_t DualTakeover = 0x0052;
inline constexpr uint16_t SelectPort = 0x0102;
inline constexpr uint16_t Stop = 0x0103;
inline constexpr uint16_t SelectPorts = 0x010C;
inline constexpr uint16_t WriteBit = 0x8100;
inline constexpr uint16_t WriteWord = 0x8101;
inline constexpr uint16_t WordItem = 0x8104;
inline constexpr uint16_t DwordItem = 0x8105;
inline constexpr uint16_t FloatItem = 0x8106;
inline constexpr uint16_t WordBlock = 0x8108;
inline constexpr uint16_t DwordBlock = 0x8109;
inline constexpr uint16_t FloatBlock = 0x810A;
inline constexpr uint16_t StringItem = 0x810D;
inline constexpr uint16_t StringBlock = 0x810F;
inline constexpr uint16_t DoubleItem = 0x8110;
inline constexpr uint16_t DoubleBlock = 0x8111;
inline constexpr uint16_t Int64Item = 0x8112;
inline constexpr uint16_t Int64Block = 0x8113;
}  // namespace NetCommand

// A text that travels inside a comma-separated field without escapes (a write's type text): cut
// where a field would end (',', CR, LF) or the frame would break (STX, ETX), so it can never add
// fields of its own to the message, and to at most maxBytes bytes.
std::string NetFieldText(std::string_view text, std::size_t maxBytes = std::string_view::npos);

// What "Block=" holds when its digits do not match "BlockSize=" (the record carries the report
// instead of rejecting the frame); blockSize then reads 40.
inline constexpr char kNetBlockMismatchText[] = "nBlockSize and Block count is mismatched";
inline constexpr int kNetBlockMismatchLength = 40;

// One parsed message. Texts are zero-terminated and cut to their field.
struct NetMessage {
    uint16_t command = 0;
    uint16_t sequence = 0;
    int32_t nodeType = 0;
    char nodeName[80] = {};
    int32_t port = 0;
    int32_t broadCastPort = 0;
    uint16_t broadCastPorts[16] = {};  // bit b of word w selects port 16 * w + b
    int32_t station = 0;
    int32_t address = 0;
    char extra1[40] = {};
    uint16_t extra2 = 0;
    double value = 0;
    int64_t valueInt64 = 0;
    char tag[40] = {};
    uint16_t tagMember = 0;
    int16_t blockSize = 0;
    std::unique_ptr<uint8_t[]> block;  // none, or blockSize bytes (the mismatch text: 41 bytes)
    std::unique_ptr<char[]> text;      // "String=", none when absent or empty
    uint16_t dateTime[8] = {};         // year, month, day of week, day, hour, minute, second, ms
    int8_t serverActive = 0;
    int8_t psto = 0;
    int8_t ape = 0;
    int8_t aw = 0;
    uint16_t versionMajor = 0;
    uint16_t versionMinor = 0;

    // True when `block` holds bytes decoded from hexadecimal digits (not the mismatch text), and
    // how many: a "Block=" read before its "BlockSize=" holds none.
    bool blockDecoded = false;
    int32_t blockLength = 0;
};

// True when the message carries a block of exactly blockSize decoded bytes (0 included).
inline bool NetBlockUsable(const NetMessage& m) {
    return m.blockDecoded && m.blockSize >= 0 && m.blockLength == m.blockSize;
}

// One built frame; empty (null, length 0) until BuildNetMessage fills it.
struct NetFrameBuffer {
    std::unique_ptr<uint8_t[]> frame;
    int32_t length = 0;
};

// Defaults before a parse: nodeName "???", serverActive 1, an owned empty text, no block, every
// other field zero.
void InitNetMessage(NetMessage& message);
// Releases block and text (both become none).
void FreeNetMessage(NetMessage& message);

// Checks and parses one frame of count bytes (STX .. ETX). False, with the record unchanged, when
// the frame is shorter than 10 bytes, lacks STX or ETX, or its checksum digits differ from the sum;
// true otherwise (a frame may still carry fields the receiver does not use).
bool ParseNetMessage(NetMessage& message, const uint8_t* bytes, int32_t count);

// Builds a frame of the command, sequence and text into the holder (the previous frame is
// released). When memory is short the holder stays empty and nothing is to be sent.
void BuildNetMessage(NetFrameBuffer& holder, uint16_t command, uint16_t sequence, const void* text,
                     uint16_t textLength);

// The next number of the process-wide sequence counter: 1 first, 65535 wraps to 0. Any thread.
uint16_t NextNetSequence();
// Sets the counter (tests).
void SetNetSequenceForTest(uint16_t value);
