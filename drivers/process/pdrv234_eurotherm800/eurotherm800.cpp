// Eurotherm 800 series controllers on their EOT/ENQ polling line. An instrument's address is four
// characters, station then group ("%02d" each); a parameter is a two-letter mnemonic sent as
// typed (no table):
//
//   poll       EOT ssaa mm ENQ
//   answer     STX mm value ETX bcc           value decimal text, or '>' and four hex digits
//   selection  EOT ssaa STX mm fffff ETX bcc  answered by one ACK
//
// bcc is the XOR of the bytes after STX up to and including ETX.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "drivers/process/common/driver_checks.h"
#include "drivers/process/common/driver_pattern.h"

namespace {

constexpr uint8_t kEot = 0x04;
constexpr uint8_t kEnq = 0x05;
constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;
constexpr uint8_t kAck = 0x06;
constexpr int32_t kPollLength = 8;
constexpr int32_t kSelectionLength = 15;
constexpr int kFieldWidth = 5;
constexpr int32_t kLastStation = 99;  // a write's station field carries two digits
constexpr int32_t kHexWordEnd = 8;  // the word's four characters are bytes 4 to 7

struct PortState {
    char mnemonic[2] = {'P', 'V'};  // the mnemonic of the poll in flight
};

constexpr drv::FrameRule kAnswer{.start = drv::StartFilter::Byte(kStx),
                                 .end = drv::EndRule::TerminatorPlusCheck(kEtx, 1)};
constexpr drv::FrameRule kAcknowledge{.end = drv::EndRule::Fixed()};

void Address(uint8_t* f, int32_t station, int32_t address) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d%02d", static_cast<int>(static_cast<uint32_t>(station) % 100),
                  static_cast<int>(static_cast<uint32_t>(address) % 100));
    std::memcpy(f, text, 4);
}


// The answer's checks in their order, then its value into the method's memory. A decimal value
// is read only from the bytes before the ETX; a hexadecimal word is the four characters after
// the '>', each read as a capital hexadecimal digit (any other character counts as 0 and keeps
// its place), so an answer too short to hold them is refused rather than read past its end.
int32_t CheckAndStore(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* m, const char (&mnemonic)[2],
                      const uint8_t* a, int32_t n) {
    if (n <= 3 || a[0] != kStx) return PROTOCOL_CODE_BAD;
    if (a[1] != static_cast<uint8_t>(mnemonic[0]) || a[2] != static_cast<uint8_t>(mnemonic[1])) {
        SetProtocolErrorText(port, "Read Command Error. Need = %c%c, Recv = %c%c", mnemonic[0], mnemonic[1], a[1],
                             a[2]);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (a[n - 2] != kEtx) return PROTOCOL_CODE_BAD;
    const uint8_t bcc = drv::XorBytes(a + 1, n - 2);
    if (bcc != a[n - 1]) {
        SetProtocolErrorText(port, "Read Crc Error. Need = %02X, Recv = %02X", bcc, a[n - 1]);
        return PROTOCOL_DRIVER_ERROR;
    }
    const int32_t valueEnd = n - 2;  // the ETX
    if (valueEnd > 3 && a[3] == '>') {
        if (n < kHexWordEnd) return PROTOCOL_CODE_BAD;
        int64_t word = 0;
        for (int32_t i = 4; i < kHexWordEnd; ++i) {
            const int d = drv::HexDigitUpper(static_cast<char>(a[i]));
            word = word * 16 + (d < 0 ? 0 : d);
        }
        PokeValueFromInt64(port, m, m->bufferAddress, word);
    } else {
        char text[64] = {};
        const int32_t length = valueEnd - 3 < static_cast<int32_t>(sizeof text) - 1 ? valueEnd - 3 : sizeof text - 1;
        if (length > 0) std::memcpy(text, a + 3, static_cast<size_t>(length));
        PokeValueFromDouble(port, m, m->bufferAddress, textnum::ReadDouble(text));
    }
    return PROTOCOL_OK;
}

// The five characters of a written value. The field keeps the first five characters of a longer
// text, as the controller is sent it: tenths that do not fit are dropped (3456.5 goes out as
// "3456."), but a text whose whole number does not fit would set another value: false, and
// nothing is sent.
bool ValueField(double value, bool hex, char (&out)[kFieldWidth + 1]) {
    const float narrow = textnum::NarrowToFloat(value);
    if (!std::isfinite(narrow)) return false;
    char text[64];
    const double v = narrow;
    if (hex) {
        // A word: its low 16 bits, a negative value in two's complement.
        const double low = std::fmod(std::trunc(v), 65536.0);
        std::snprintf(text, sizeof text, ">%04X", static_cast<unsigned>(low < 0 ? low + 65536.0 : low));
    } else if (std::fmod(std::trunc(v * 10), 10.0) != 0) {
        std::snprintf(text, sizeof text, "%5.1f", v);
    } else {
        // A whole value with its sign: "%4d." carries -999 to 9999.
        const double whole = std::trunc(v);
        if (whole > 9999 || whole < -999) return false;
        std::snprintf(text, sizeof text, "%4d.", static_cast<int>(whole));
    }
    if (std::strlen(text) < kFieldWidth || std::strcspn(text, ".") > kFieldWidth) return false;
    std::memcpy(out, text, kFieldWidth);
    out[kFieldWidth] = '\0';
    return true;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value,
                         const char* mnemonic, bool hex) {
    if (!DriverStateOf<PortState>(port)) return PROTOCOL_BAD_COMMAND;
    if (!mnemonic || !mnemonic[0] || !mnemonic[1]) {
        SetProtocolErrorText(port, "Write Command Error. Command = OP, SW, ...");
        return PROTOCOL_DRIVER_ERROR;
    }
    // A write sends its station whole in the two digits: 101 would set instrument 01.
    if (station < 0 || station > kLastStation) return drv::RefuseStationNumber(port, station, kLastStation);
    // The group: the digits typed, the whole address read as decimal, modulo 100 in its field.
    int32_t group = 0;
    if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), group)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    char field[kFieldWidth + 1];
    if (!ValueField(value, hex, field)) return proc::RefuseValueField(port, value, kFieldWidth, PROTOCOL_DRIVER_ERROR);
    uint8_t frame[kSelectionLength];
    frame[0] = kEot;
    Address(frame + 1, station, group);
    frame[5] = kStx;
    frame[6] = static_cast<uint8_t>(mnemonic[0]);
    frame[7] = static_cast<uint8_t>(mnemonic[1]);
    std::memcpy(frame + 8, field, kFieldWidth);
    frame[13] = kEtx;
    frame[14] = drv::XorBytes(frame + 6, 8);
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::Exchange(port, frame, kSelectionLength, kAcknowledge, reply, {.minLength = 1});
    if (r != drv::kFrameComplete) return r;
    return reply.area[0] == kAck ? PROTOCOL_OK : PROTOCOL_CODE_BAD;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "EUROTHURM-800"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::ReadStep(port, kAnswer, reply,
                                    {.frame = port->requestFrame, .minLength = 3, .clearInputFirst = true},
                                    [&](uint8_t* f, int32_t room) {
                                        if (room < kPollLength) return -PROTOCOL_SIZE_TOO_BIG;
                                        const auto type = drv::TypeText(m);
                                        const bool two = type.view().size() >= 2;
                                        st->mnemonic[0] = two ? type.c_str()[0] : 'P';
                                        st->mnemonic[1] = two ? type.c_str()[1] : 'V';
                                        f[0] = kEot;
                                        Address(f + 1, m->station, m->startAddress);
                                        f[5] = static_cast<uint8_t>(st->mnemonic[0]);
                                        f[6] = static_cast<uint8_t>(st->mnemonic[1]);
                                        f[7] = kEnq;
                                        return kPollLength;
                                    });
    if (r != drv::kFrameComplete) return r;
    return CheckAndStore(port, m, st->mnemonic, reply.area, *reply.count);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return WriteTransaction(port, station, address, value, extra1, extra2 == 1);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return WriteTransaction(port, station, address, value, extra1, extra2 == 1);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y, "station, read data type, address, buf address, read size (EUROTHURM-800)");
}

// The start address is drawn in decimal even when it was written in hexadecimal.
void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawOneLineRow(dc, x, y, method, drv::OneLineLayout{{0, 8, 20, 28, 38}, drv::StartAddressForm::Decimal});
}
