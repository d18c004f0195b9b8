#pragma once
// Modbus ASCII framing shared by the ASCII drivers: ':' + bytes as upper-case hexadecimal pairs
// + LRC + CR LF, the reply collection by the framework's collector (a line ending in CR LF,
// leading noise before ':' dropped), the reply checks and the value digits of each value code
// (value letters: kAsciiLetters).
#include <cstdint>

#include "drivers/framework/abi/port_records.h"
#include "drivers/framework/support/reply.h"
#include "drivers/modbus/common/register_shapes.h"

namespace mb {

// The LRC of the hexadecimal pairs at characters 1, 3, 5 ... below length: the two's complement
// of their sum. Pairs are read with HexToByte (only '0'-'9' and 'A'-'F' count).
uint8_t ModbusAsciiLrc(const char* text, int length);

// Builds a request line into a caller's buffer.
class AsciiBuilder {
public:
    AsciiBuilder(char* buffer, int capacity);
    void Byte(uint32_t value);  // "%02X" of the low 8 bits
    void Word(uint32_t value);  // "%04X" of the low 16 bits
    void Raw(const uint8_t* bytes, int count);
    // Appends the LRC over everything after ':' and CR LF; answers the line length.
    int Finish();
    int Length() const { return length_; }

private:
    void Put(const char* text, int n);
    char* buffer_;
    int capacity_;
    int length_ = 1;
};

// Appends the digits of one written value by its value code (kAsciiLetters): a coil value FF00
// or 0000, a byte 2 digits, a register 4, the 32-bit codes 8, a double 16.
void PutValueDigits(AsciiBuilder& b, uint32_t code, double value);

// The body of a single write after the station: function, register, for 10h the register
// quantity and byte count the code takes, then the value digits.
void PutSingleWrite(AsciiBuilder& b, uint8_t function, uint32_t code, uint32_t address, double value);

// Builds the read request line (station, function, first register, quantity) into `frame`;
// answers its length.
int32_t BuildAsciiRead(char* frame, int capacity, uint8_t station, uint8_t function, uint32_t address,
                       uint32_t quantity);

// A reply line: ':' first (a first byte other than ':' is dropped), CR LF last.
inline constexpr drv::FrameRule kAsciiLine{.start = drv::StartFilter::Byte(':'), .end = drv::EndRule::CrLf()};

// How an ASCII driver takes the lines of a read.
struct AsciiReading {
    const char* exceptionPrefix;  // of the exception texts: "Delta PLC", "Modbus"
    bool endEveryLine;            // the code view's received line ends at every line, or only at a
                                  // line of the expected length
};

// One call of an ASCII read. The first sends the line `build` writes (build(frame, room) answers
// its length, or minus a refusal: nothing is sent) and answers 2. The next ones collect reply
// lines: a line whose function byte has 80h set is an exception (2006, its text set); a line of
// another length than `lineLength` is dropped and the wait starts again with a full time-out
// (within four time-outs of the request, so a stream of wrong lines cannot keep a read alive); a
// line of that length answers kFrameComplete. 2, 1001 and 2003 as the collector answers them.
template <typename Build>
int32_t AsciiReadStep(LOCAL_PORT_STRUCT* port, const AsciiReading& how, int32_t lineLength, Build build);
int32_t CollectAsciiReply(LOCAL_PORT_STRUCT* port, const AsciiReading& how, int32_t lineLength);

// Stores the values of a complete read reply line (data from character 7) by the value code: a
// coil read stores the words the method asks for, any other as many values as the line carries.
// bitsHighByteFirst: the device sends bits 8-15 of a coil word first.
void StoreAsciiValues(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* method, uint32_t code,
                      bool bitsHighByteFirst);

// Sends a write line and waits within the call, against the write time-out, for its 17-character
// answer. A line of 5 characters or more passes CheckAsciiReply (failing with `failure`); one of
// another length than 17 fails with 2006. Answers 1, 1001, 2003, `failure` or 2006.
int32_t AsciiWriteTransaction(LOCAL_PORT_STRUCT* port, const char* frame, int length, uint8_t station,
                              uint8_t function, int32_t failure);

// The checks of a complete reply line: station (characters 1-2), LRC, function (characters 3-4),
// each failing with its text and `failure`.
int32_t CheckAsciiReply(LOCAL_PORT_STRUCT* port, uint8_t station, uint8_t function, int32_t failure);

// The byte of the hexadecimal pair at text[0..1].
uint8_t PairAt(const char* text);

template <typename Build>
int32_t AsciiReadStep(LOCAL_PORT_STRUCT* port, const AsciiReading& how, int32_t lineLength, Build build) {
    if (!port->readPending) {
        const int32_t n = build(reinterpret_cast<char*>(port->requestFrame), LOCAL_PORT_REQUEST_FRAME);
        if (n < 0) return -n;
        port->requestLength = n;
        return drv::StartRead(port, port->requestFrame, n, drv::PortReply(port), 2);
    }
    return CollectAsciiReply(port, how, lineLength);
}

}  // namespace mb
