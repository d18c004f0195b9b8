#pragma once
// The LS Glofa Cnet computer link of the Glofa Cnet drivers: ASCII requests framed ENQ ... EOT
// and replies ACK ... ETX or NAK ... ETX, each closed by its BCC, the 8-bit sum of every byte
// before it (from ENQ, ACK or NAK through EOT or ETX) as two upper-case hexadecimal digits.
//
//   request  ENQ, station "%02X", command (r or w) and type (SB continuous, SS individual),
//            per block the variable name's length "%02X" and the name, the data, EOT, BCC
//   read     ACK, station, command echo (3), blocks "%02X", data bytes "%02X", the data as
//            hexadecimal digits (4 a word, 8 a double word, most significant first), ETX, BCC
//   write    ACK, station, command echo, ETX, BCC: 9 bytes
//   NAK      NAK, station, command echo, error code (4 digits), ETX, BCC: 13 bytes
#include <cstdint>

#include "drivers/framework/abi/port_records.h"
#include "drivers/framework/support/frame_writer.h"

namespace cnet {

constexpr uint8_t kEnq = 0x05;
constexpr uint8_t kEot = 0x04;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kNak = 0x15;
constexpr uint8_t kEtx = 0x03;
constexpr int32_t kReadReplyOverhead = 13;  // a read reply's bytes besides its data
constexpr int32_t kWriteReplyLength = 9;
constexpr int32_t kNakLength = 13;

// What a device keyword names: the element of its area.
enum Kind : int32_t { kBit = 0, kWord = 1, kDword = 2, kFloat = 3, kFloatReversed = 4, kUnknown = 5 };

// Hexadecimal digits of one element in a read reply or a word write: 4 for a word, else 8.
int32_t DigitsPerElement(int32_t kind);

// ENQ, the station and the command with its type ("rSB", "wSS", "wSB"). The station's two digits
// refuse a station past FFh (the writer fails).
drv::FrameWriter& BeginRequest(drv::FrameWriter& f, int32_t station, const char* command);
// One block's variable name: its length "%02X", then the name.
drv::FrameWriter& PutName(drv::FrameWriter& f, const char* name);
// EOT and the BCC; answers the frame's length, or -2003 when a field did not fit.
int32_t FinishRequest(drv::FrameWriter& f);
// A word write's value by kind: a word "%04X" of its low 16 bits, a double word "%08X", a float's
// four bytes most significant first, a reversed float's least significant first. Whole numbers
// are the value with its fraction dropped.
drv::FrameWriter& PutValue(drv::FrameWriter& f, int32_t kind, double value);
// Whether a kind's digits are the value's integer (every kind but the floats), which a NaN or an
// infinity does not have.
bool TakesInteger(int32_t kind);

// The complete length of a reply as a collector's length rule: the ACK length for a reply that
// starts with anything but NAK, the NAK length for a NAK reply; context points to the lengths.
struct ReplyLengths {
    int32_t ack;
    int32_t nak;
};
int32_t ReplyLength(const uint8_t* area, int32_t count, void* lengths);

// The BCC a reply of n bytes needs (the sum of its first n - 2 bytes) and the one it carries.
uint8_t NeedBcc(const uint8_t* reply, int32_t n);
uint8_t ReceivedBcc(const uint8_t* reply, int32_t n);

// Two fields of four hexadecimal digits, the first the high word (HexToWord's reading).
uint32_t TextPairToDword(const char* text);
// The element whose digits start at text into cell by the method's data type: words and double
// words as unsigned numbers, floats as IEEE singles widened.
void StoreElement(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* method, int32_t cell, int32_t kind,
                  const char* text);

// "Glofa Cnet Returned NAK with code (%04X)" with the code at offsets 6-9; answers 2006.
int32_t ReportCnetNak(LOCAL_PORT_STRUCT* port, const uint8_t* reply);

}  // namespace cnet
