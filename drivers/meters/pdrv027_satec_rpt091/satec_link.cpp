#include "satec_link.h"

#include <cstdio>
#include <cstring>

#include "drivers/modbus/common/modbus_crc.h"
#include "drivers/modbus/common/modbus_texts.h"

namespace satec {
namespace {

constexpr uint8_t kStart = '!';
// The shortest ASCII reply: "!", the length, the address, the check character, CR LF.
constexpr int32_t kShortestAscii = 9;

int32_t AsciiLength(const uint8_t* a, int32_t, void*) {
    int32_t n = 0;
    for (int i = 1; i <= 3 && a[i] >= '0' && a[i] <= '9'; ++i) n = n * 10 + (a[i] - '0');
    return n + 4;
}

drv::ByteVerdict ModbusExceptionAtFive(const uint8_t* a, int32_t count, void*) {
    return (count >= 5 && (a[1] & 0x80)) ? drv::ByteVerdict::CompleteNow() : drv::ByteVerdict::Next();
}

}  // namespace

const drv::FrameRule kAsciiRule{.end = drv::EndRule::LengthFrom(kAsciiHeader, AsciiLength), .capacity = kReceiveLimit};
const drv::FrameRule kModbusRule{.capacity = kReceiveLimit, .onByte = {ModbusExceptionAtFive, nullptr}};

uint8_t Checksum(const uint8_t* frame, int32_t from, int32_t to) {
    uint16_t sum = 0;
    for (int32_t i = from; i < to; ++i) sum = static_cast<uint16_t>(sum + frame[i] - 34);
    return static_cast<uint8_t>(sum % 92 + 34);
}

int32_t BuildAscii(LOCAL_PORT_STRUCT* port, int32_t station, char type, const char* data) {
    uint8_t* f = port->requestFrame;
    const int32_t dataLength = static_cast<int32_t>(std::strlen(data));
    const int32_t length = 6 + dataLength;  // offsets 1 .. end of data
    if (length > 999 || length + 6 > LOCAL_PORT_REQUEST_FRAME) {
        return -drv::RefuseTooLong(port, "Request Length", length, LOCAL_PORT_REQUEST_FRAME - 6);
    }
    drv::FrameWriter w(f, LOCAL_PORT_REQUEST_FRAME);
    w.RawByte(kStart).Decimal(length, 3).Decimal(station % 100, 2).RawByte(static_cast<uint8_t>(type)).Text(data);
    w.RawByte(Checksum(f, 1, w.Length())).RawByte('\r').RawByte('\n');
    return w.LengthOr(PROTOCOL_SIZE_TOO_BIG);
}

int32_t CheckStation(LOCAL_PORT_STRUCT* port, const PortState& st, int32_t station) {
    const int32_t limit = st.modbus ? 255 : 99;
    return (station < 0 || station > limit) ? drv::RefuseStationNumber(port, station, limit) : PROTOCOL_OK;
}

int32_t CheckAsciiReply(LOCAL_PORT_STRUCT* port, const uint8_t* f, int32_t n, int32_t station) {
    if (f[0] != kStart) {
        SetProtocolErrorText(port, "Recv Start Code Error. Code = %02X.", f[0]);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (n < kShortestAscii) return drv::RefuseSize(port, n, kShortestAscii);
    // The meter answers with the two decimal digits the request carried.
    int32_t address = 0;
    for (int i = 4; i <= 5 && f[i] >= '0' && f[i] <= '9'; ++i) address = address * 10 + (f[i] - '0');
    if (address != station % 100) {
        SetProtocolErrorText(port, "Recv Satec Address Error. Read Addr = %02X, Want Addr = %02X.", address, station);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (f[n - 2] != '\r' || f[n - 1] != '\n') return PROTOCOL_CODE_BAD;
    const uint8_t check = Checksum(f, 1, n - 3);
    if (f[n - 3] != check) {
        SetProtocolErrorText(port, "CRC Code Error. recv Code = %c(%02d), CRC = %c(%02d).", f[n - 3], f[n - 3], check,
                             check);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (n > 11 && f[7] == 'X') {
        switch (f[8]) {
            case 'K': SetProtocolErrorMessage(port, "The Instrument is in Program Mode."); break;
            case 'M': SetProtocolErrorMessage(port, "Invalud Request Type or Illegal Operation."); break;
            case 'P':
                SetProtocolErrorMessage(port, "Invalud Data Address or Data Value, or Data is Not Available.");
                break;
            default: SetProtocolErrorText(port, "Unknown error Message. Error Code = %c, %c", f[7], f[8]); break;
        }
        return PROTOCOL_DRIVER_ERROR;
    }
    return PROTOCOL_OK;
}

int32_t ModbusException(LOCAL_PORT_STRUCT* port, const uint8_t* f, int32_t n) {
    if (n < 5 || !(f[1] & 0x80)) return 0;
    mb::SetExceptionText(port, "Modbus", f[2]);
    return PROTOCOL_DRIVER_ERROR;
}

int32_t CheckModbusReply(LOCAL_PORT_STRUCT* port, const uint8_t* f, int32_t n, int32_t station) {
    if (f[0] != (station & 0xFF)) {
        SetProtocolErrorText(port, "Recv Satec Address Error. Read Addr = %02X, Want Addr = %02X.", f[0], station);
        return PROTOCOL_DRIVER_ERROR;
    }
    const uint16_t crc = mb::Crc16ModbusBitwise(f, n - 2);
    const uint16_t received = mb::ReceivedCrc(f, n);
    if (crc != received) {
        SetProtocolErrorText(port, "CRC Code Error. recv Code = %04X, CRC = %04X.", received, crc);
        return PROTOCOL_DRIVER_ERROR;
    }
    return PROTOCOL_OK;
}

const char* SetupCode(int32_t index) {
    static constexpr const char* kCodes[] = {"W40", "U14", "I17", "D11", "F47", "C12",
                                             "S41", "R42", "Q51", "Q52", "Q53"};
    return kCodes[((index % 11) + 11) % 11];
}

bool DecimalAddress(LOCAL_PORT_STRUCT* port, uint32_t addressHex, int32_t& out) {
    if (drv::HexDigitsAsDecimal(addressHex, out)) return true;
    drv::RefuseNotDecimalAddress(port, addressHex);
    return false;
}

}  // namespace satec
