// SATEC RPT091 write commands: one command of the meter per write, chosen by Extra1, in the
// port's framing, acknowledged by the meter's reply (RESET is not answered).
#include <cmath>
#include <cstdio>
#include <cstring>

#include "drivers/modbus/common/modbus_crc.h"
#include "platform/clock.h"
#include "satec_link.h"

namespace {

using satec::PortState;

enum class Data : uint8_t { Setup, Clear, None, AddressDword, AddressWord, Channel, Pulse, Clock, Variable };

struct WriteKind {
    char type;
    Data data;
    int32_t asciiBase;
    int32_t modbusBase;
    bool decimalInAscii;  // the ASCII address is its decimal reading (SETUP, CLEAR)
};

constexpr WriteKind kKinds[] = {
    {'2', Data::Setup, 0, 2304, true},        // SETUP
    {'4', Data::Clear, 0, 3404, true},        // CLEAR
    {'8', Data::None, 0, 2560, false},        // RESET
    {'a', Data::AddressDword, 0, 0, false},   // DIRECT
    {'x', Data::AddressWord, 0x8400, 3244, false},  // RELAY
    {'d', Data::Channel, 0, 3292, false},     // DI
    {'g', Data::Pulse, 0, 2892, false},       // PULSE
    {'T', Data::Clock, 0, 4352, false},       // RTC
    {'x', Data::Variable, 0, 0, false},       // VARIABLE
    {'a', Data::AddressDword, 0x8000, 0, false},    // DEFINE
    {'x', Data::AddressWord, 0x8100, 120, false},   // MAP
    {'a', Data::AddressDword, 0x8200, 2576, false}, // ALARM
    {'x', Data::AddressWord, 0x8500, 2344, false},  // COMM
    {'x', Data::AddressWord, 0x7F00, 2566, false},  // OPTION
    {'x', Data::AddressWord, 0x7E00, 3474, false},  // ASR
};
constexpr int32_t kReset = 2;
constexpr drv::Keyword kWriteWords[] = {
    {"SETUP", 0}, {"CLEAR", 1}, {"RESET", 2},  {"DIRECT", 3},          {"RELAY", 4}, {"DI", 5},
    {"PULSE", 6}, {"RTC", 7},   {"VARIABLE", 8, 7}, {"DEFINE", 9},     {"MAP", 10},  {"ALARM", 11, 0, true},
    {"COMM", 12}, {"OPTION", 13}, {"ASR", 14},
};
constexpr drv::KeywordTable kWriteTable(kWriteWords, drv::KeywordCase::IgnoreCase);
constexpr uint32_t kResetPauseMs = 2000;

// The ASCII request data of a write; false (refusal set) when a field cannot carry the value.
bool AsciiData(LOCAL_PORT_STRUCT* port, const WriteKind& k, int32_t a, double value, uint16_t extra2, char* out,
               size_t size) {
    const uint32_t v = drv::WrapToU32(value);
    const uint32_t address = static_cast<uint32_t>(k.asciiBase + a) & 0xFFFF;
    switch (k.data) {
        case Data::Setup: {
            char number[64];
            if (a == 1) {
                std::snprintf(number, sizeof number, "%06.1f", value);
            } else {
                std::snprintf(number, sizeof number, "%06d", static_cast<int32_t>(v) % 1000000);
            }
            // The meter takes six characters; a longer number would shift the frame.
            if (std::strlen(number) > 6) {
                drv::RefuseTooLong(port, "Setup Value", drv::TruncToInt64(value), a == 1 ? 9999 : 999999);
                return false;
            }
            std::snprintf(out, size, "%s%04d%s", satec::SetupCode(a), 0, number);
            return true;
        }
        case Data::Clear: std::snprintf(out, size, "%01d", a); return true;
        case Data::None: out[0] = '\0'; return true;
        case Data::AddressDword: std::snprintf(out, size, "%04X%08X", address, v); return true;
        case Data::AddressWord: std::snprintf(out, size, "%04X%02X%04X", address, 1, v & 0xFFFF); return true;
        case Data::Channel: std::snprintf(out, size, "%02X%02X", a & 0xFF, v & 0xFF); return true;
        case Data::Pulse: std::snprintf(out, size, "%02X%02X%04X", a & 0xFF, extra2 & 0xFF, v & 0xFFFF); return true;
        case Data::Clock: {
            const plat::LocalTime t = plat::GetLocalTime();
            std::snprintf(out, size, "%02d%02d%02d%02d%02d%02d%02d", t.second % 60, t.minute % 60, t.hour % 24,
                          t.day % 32, t.month % 13, t.year % 100, t.dayOfWeek % 7 + 1);
            return true;
        }
        case Data::Variable:
            if (extra2 == 1) {
                std::snprintf(out, size, "%04X%02X%04X", address, 1, v & 0xFFFF);
            } else if (extra2 == 2) {
                std::snprintf(out, size, "%04X%02X%08X", address, 1, v);
            } else {
                std::snprintf(out, size, "%04X%02X%02X", address, 1, v & 0xFF);
            }
            return true;
    }
    return false;
}

}  // namespace

int32_t SatecWriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, uint32_t addressHex, double value,
                              const char* extra1, uint16_t extra2) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const int32_t code = kWriteTable.Lookup(extra1 ? extra1 : "");
    if (code < 0) {
        SetProtocolErrorMessage(port, "Write Command Error. Command = ALARM, ASR, CLEAR, COMM, DEFINE, \nDI, DIRECT, "
                                      "MAP, OPTION, PULSE, RELAY, RESET, RTC, SETUP, VARIABLE.");
        return PROTOCOL_DRIVER_ERROR;
    }
    const WriteKind& k = kKinds[code];
    // Modbus framing reads every address in decimal, ASCII framing only SETUP's and CLEAR's.
    int32_t a = static_cast<int32_t>(addressHex);
    if ((st->modbus || k.decimalInAscii) && !satec::DecimalAddress(port, addressHex, a)) return PROTOCOL_BAD_ADDRESS;
    if (k.data == Data::Setup && a > 10) {
        SetProtocolErrorMessage(port, "Basic Setup Address Error. address = 0 ~ 10. \n(0 = W40, 1 = U14, 2 = I17, "
                                      "3 = D11, 4 = F47, 5 = C12, 6 = S41, 7 = R42, 8 ~ 10 = Q51 ~ 53");
        return PROTOCOL_DRIVER_ERROR;
    }
    if (k.data == Data::Clear && a != 1 && a != 2) {
        SetProtocolErrorMessage(port,
                                "Reset Function Error. address = 1 or 2. Function 1 = Enegry, 2 = Maximum Demands.");
        return PROTOCOL_DRIVER_ERROR;
    }
    if (int32_t r = satec::CheckStation(port, *st, station); r != PROTOCOL_OK) return r;
    // Every Modbus write sends the value as a register, and every ASCII write but CLEAR, RESET and RTC
    // as digits: NaN and the infinities have none.
    const bool sendsValue = st->modbus || (k.data != Data::Clear && k.data != Data::None && k.data != Data::Clock);
    if (sendsValue && !std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);

    int32_t length = 0;
    if (st->modbus) {
        // The whole decimal reading: cutting it to 16 bits first would write another register.
        const int64_t reg = int64_t{k.modbusBase} + a;
        if (reg > 0xFFFF) return drv::RefuseTooLong(port, "Write Register", reg, 0xFFFF);
        drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
        f.RawByte(static_cast<uint8_t>(station)).RawByte(0x06).Word(static_cast<uint32_t>(reg))
            .Word(drv::WrapToU32(value) & 0xFFFF);
        length = mb::AppendCrc(port->requestFrame, f.Length());
    } else {
        char data[64];
        if (!AsciiData(port, k, a, value, extra2, data, sizeof data)) return PROTOCOL_SIZE_TOO_BIG;
        length = satec::BuildAscii(port, station, k.type, data);
        if (length < 0) return -length;
    }
    const drv::ReplyState reply = drv::PortReply(port);
    if (code == kReset) {
        // The meter restarts and does not answer.
        drv::SendFrame(port, port->requestFrame, length, true);
        plat::SleepMs(kResetPauseMs);
        return PROTOCOL_OK;
    }
    const int32_t r = drv::Exchange(port, port->requestFrame, length, st->modbus ? satec::kModbusRule : satec::kAsciiRule,
                                    reply, {.clearInputFirst = true, .minLength = st->modbus ? 8 : satec::kAsciiHeader});
    if (r != drv::kFrameComplete) return r;
    const uint8_t* f = reply.area;
    const int32_t n = *reply.count;
    if (!st->modbus) return satec::CheckAsciiReply(port, f, n, station);
    if (int32_t e = satec::ModbusException(port, f, n)) return e;
    return satec::CheckModbusReply(port, f, n, station);
}
