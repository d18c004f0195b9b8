// Uninterruptible power supplies speaking the Megatec protocol with its extended inquiries. A
// read method names an inquiry in its type text (G1, G2, G3, GF, I, F; anything else is Q1); the
// answer runs from its start character to a CR, and its blank-separated fields go to consecutive
// cells from the method's buffer address. A write hands its command text (T, TL, Q, S05, C ...)
// to the UPS followed by CR and does not wait for an answer. The protocol has no station number
// and no check code: the station, start address and read size of a method are only drawn.
#include <cstring>

#include "common/text_number.h"
#include "drivers/energy/common/method_rows.h"
#include "drivers/framework/driver.h"

namespace {

enum Inquiry : int32_t { kG1 = 0, kG2, kG3, kGF, kI, kF, kQ1 };

struct PortState {
    Inquiry inquiry = kG1;  // the inquiry last sent; it picks the answer's start and decoding
};

// Prefixes compared without regard to letter case, first match wins.
constexpr drv::Keyword kInquiries[] = {{"G1", kG1}, {"G2", kG2}, {"G3", kG3}, {"GF", kGF}, {"I", kI}, {"F", kF}};
constexpr drv::KeywordTable kInquiryTable{kInquiries, drv::KeywordCase::IgnoreCase};

Inquiry ParseInquiryCommand(const char* text) { return static_cast<Inquiry>(kInquiryTable.Lookup(text, kQ1)); }

const char* RequestText(Inquiry q) {
    static const char* const kTexts[] = {"G1", "G2", "G3", "GF", "I", "F", "Q1"};
    return kTexts[q];
}

uint8_t StartCharacter(Inquiry q) { return q <= kGF ? '!' : q <= kF ? '#' : '('; }

constexpr int32_t kMinAnswer = 5;
constexpr int kFieldSize = 100;
constexpr int kMaxFields = 101;

// The answer's start character filters its first byte (noise before it is dropped one byte at a
// time); the answer is complete at a CR once five bytes are in.
drv::FrameRule AnswerRule(Inquiry q) {
    return drv::FrameRule{.start = drv::StartFilter::Byte(StartCharacter(q)), .end = drv::EndRule::Terminator('\r')};
}

// Of the field's first eight characters the last is bit 0, the one before it bit 1 ...; a '1'
// sets its bit.
double BitString(const char* field) {
    const size_t n = strnlen(field, 8);
    unsigned v = 0;
    for (size_t i = 0; i < n; ++i) {
        if (field[n - 1 - i] == '1') v |= 1u << i;
    }
    return v;
}

void StoreNumber(LOCAL_PORT_STRUCT* port, int32_t cell, double value) {
    PokeWordDwordFloatFromDouble(port, cell, value);
}

// "230.1/229.8/230.0": up to three numbers into the cells of one triple; fewer parts fill fewer.
void StoreTriple(LOCAL_PORT_STRUCT* port, int32_t first, const char* field) {
    CommaBlockString parts(field);
    parts.SetSeparator('/');
    for (int k = 0; k < 3 && !parts.IsEnd(); ++k) {
        double v = 0;
        parts.GetDouble(v);
        StoreNumber(port, first + k, v);
    }
}

void StoreField(LOCAL_PORT_STRUCT* port, Inquiry q, int32_t a, int i, const char* field) {
    switch (q) {
        case kG2: StoreNumber(port, a + i, BitString(field)); break;
        case kG3: StoreTriple(port, a + 3 * i, field); break;
        case kGF: {
            // Two groups of four hexadecimal characters, high word first. A shorter field's
            // missing characters are those of the zero-filled field buffer and count 0.
            const uint32_t v = uint32_t{HexToWord(field)} << 16 | HexToWord(field + 4);
            StoreNumber(port, a + i, v);
            PokeString(port, a + i, field);
            break;
        }
        case kQ1: StoreNumber(port, a + i, i == 7 ? BitString(field) : textnum::ReadDouble(field)); break;
        default: StoreNumber(port, a + i, textnum::ReadDouble(field)); break;
    }
}

// The answer in the port's reply area, its CR last. Nothing in it is checked: malformed fields
// store what the conversions make of them.
void StoreInquiryReply(LOCAL_PORT_STRUCT* port, Inquiry q, int32_t a) {
    char* text = port->replyBuffer;
    text[port->receivedCount - 1] = '\0';
    const char* fields = text + 1;
    if (q == kI) {
        PokeString(port, a, fields);
        return;
    }
    CommaBlockString tokens(fields);
    tokens.SetSeparator(' ');
    const int last = q == kQ1 ? 8 : kMaxFields;
    for (int i = 0; i < last && !tokens.IsEnd(); ++i) {
        char field[kFieldSize] = {};
        tokens.GetToken(field, kFieldSize);
        StoreField(port, q, a, i, field);
    }
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "Megatec Extended Communication"); }

// The driver has no options; a given option text is not read.
int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    if (!st || !method) return PROTOCOL_BAD_COMMAND;
    if (!port->readPending) st->inquiry = ParseInquiryCommand(drv::TypeText(method).c_str());
    int32_t r = drv::ReadStep(port, AnswerRule(st->inquiry), drv::PortReply(port),
                              {.frame = port->requestFrame, .minLength = kMinAnswer, .clearInputFirst = true},
                              [&](uint8_t* frame, int32_t room) {
                                  drv::FrameWriter f(frame, room);
                                  return f.Text(RequestText(st->inquiry)).RawByte('\r').Length();
                              });
    if (r != drv::kFrameComplete) return r;
    StoreInquiryReply(port, st->inquiry, method->bufferAddress);
    return PROTOCOL_OK;
}

namespace {

// The command text goes to the UPS as it stands, followed by CR; no answer is awaited.
int32_t SendCommandText(LOCAL_PORT_STRUCT* port, const char* command) {
    if (!command || command[0] == '\0') {
        SetProtocolErrorText(port, "Write Command Input Error. Command = T, TL, T01 ~ 99, Q, S2 ~ 10, C, CT, ...");
        return PROTOCOL_DRIVER_ERROR;
    }
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    f.Text(command).RawByte('\r');
    if (!f.Ok()) {
        return drv::RefuseTooLong(port, "Command Length", static_cast<int64_t>(std::strlen(command)),
                                  LOCAL_PORT_REQUEST_FRAME - 1);
    }
    drv::SendFrame(port, port->requestFrame, f.Length(), true);
    port->receivedCount = 0;
    return PROTOCOL_OK;
}

}  // namespace

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t, int32_t, uint16_t, const char* extra1, uint16_t,
                       const char*) {
    return SendCommandText(port, extra1);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t, int32_t, double, const char* extra1, uint16_t,
                        const char*) {
    return SendCommandText(port, extra1);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    energy::DrawMethodCaptions(dc, x, y, "read size(Megatec Extended Communication)");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    energy::DrawMethodCells(dc, x, y, method);
}
