// The write commands of the uRTU2, the GIMAC3, the IMC-II and the WDC3000, and the settings
// writes of the GIMAC3 and the IMC-II, which read the device's settings, change one and send them
// all back within the call.
#include <cmath>
#include <cstring>

#include "drivers/meters/pdrv001_gmpc2/gmpc.h"

namespace gmpc {

namespace {

uint8_t LowByte(int32_t v) { return static_cast<uint8_t>(v & 0xFF); }

int32_t Refuse(LOCAL_PORT_STRUCT* port, const char* text) {
    SetProtocolErrorMessage(port, text);
    return PROTOCOL_DRIVER_ERROR;
}

// Sends a command frame and waits for its answer; 1 when it is A0h, else 1000 or the failure.
int32_t Accepted(LOCAL_PORT_STRUCT* port, uint8_t station, const uint8_t* body, int32_t n, bool inner,
                 const AnswerWait& wait) {
    uint8_t* tx = port->requestFrame;
    const int32_t r = SendAndWait(port, tx, BuildCommandFrame(tx, station, body, n, inner), wait);
    if (r != drv::kFrameComplete) return r;
    return PortReplyView(port).B(4) == kAccepted ? PROTOCOL_OK : PROTOCOL_CODE_BAD;
}

// The settings an answer carries when it is a whole frame, FF 00 to its check byte, of at least
// `minLength` bytes (1000 otherwise); the wait is against `timeoutSec`. The GIMAC3's read ends
// only the received line of the code view, the IMC-II's both.
int32_t ReadSettings(LOCAL_PORT_STRUCT* port, uint8_t station, uint8_t panel, int32_t timeoutSec, int32_t minLength,
                     bool sendLine, Reply& out) {
    const uint8_t body[] = {0x1D, panel};
    uint8_t* tx = port->requestFrame;
    const int32_t r = SendAndWait(port, tx, BuildCommandFrame(tx, station, body, 2, false),
                                  {.timeoutSec = timeoutSec, .sendLine = sendLine});
    if (r != drv::kFrameComplete) return r;
    out = PortReplyView(port);
    const bool good = out.n >= minLength && out.B(0) == 0xFF && out.B(1) == 0x00 &&
                      out.B(out.n - 1) == static_cast<uint8_t>(Checksum8(out.rx + 2, out.n - 3));
    return good ? PROTOCOL_OK : PROTOCOL_CODE_BAD;
}

uint16_t Integer16(float v) { return static_cast<uint16_t>(drv::WrapToU32(v)); }

void PutWord(uint8_t* p, uint16_t v) { drv::PutBigEndianWord(p, v); }

}  // namespace

int32_t WriteBitURtu2(LOCAL_PORT_STRUCT* port, const WriteCall& w) {
    const auto address = static_cast<uint32_t>(w.address);
    uint8_t b5 = 0xDF, b6 = 0;
    if (address < 8) {
        static constexpr uint8_t kBases[] = {0x80, 0x90, 0xC0, 0xF0};  // Extra2 1 to 4
        const uint8_t base = (w.extra2 >= 1 && w.extra2 <= 4) ? kBases[w.extra2 - 1] : (w.value != 0 ? 0x40 : 0x00);
        b6 = static_cast<uint8_t>(base + address);
    } else {
        b5 = 0xDC;
        b6 = address <= 11 ? static_cast<uint8_t>(address % 4) : 0xF0;
    }
    const uint8_t select[] = {0x2E, b5, b6};
    int32_t r = Accepted(port, w.station, select, 3, true,
                         {.timeoutSec = port->writeTimeoutSec, .fixed9 = true, .display = false});
    if (r != PROTOCOL_OK) return r;
    const uint8_t operate[] = {0x2D, static_cast<uint8_t>(address < 8 ? 0x20 : 0x23), b6};
    return Accepted(port, w.station, operate, 3, true,
                    {.timeoutSec = port->writeTimeoutSec, .fixed9 = true, .display = false, .clearFirst = false});
}

int32_t WriteResetGimac3(LOCAL_PORT_STRUCT* port, const WriteCall& w) {
    // The point is the address as given: its low byte would reset point 3 for 103h.
    const int32_t point = w.address;
    if (point != 3 && point != 4 && (point < 0x0A || point > 0x0F)) {
        return Refuse(port, "Reset Command Error.\n3,4:Act/Re Energy, A:Reverse Energy, B:Power Demand, "
                            "C,D,E:Ampere Demand1~3, F:System.");
    }
    const uint8_t body[] = {0x20, LowByte(point)};
    uint8_t* tx = port->requestFrame;
    return SendUnanswered(port, tx, BuildCommandFrame(tx, w.station, body, 2, true));
}

int32_t WriteMotorImc2(LOCAL_PORT_STRUCT* port, const WriteCall& w) {
    uint8_t code = 0;
    // The command is picked by the address as given: its low byte would run the motor forward
    // for 100h.
    switch (w.address) {
        case 0: code = w.value != 0 ? 1 : 4; break;  // forward
        case 1: code = w.value != 0 ? 2 : 4; break;  // reverse
        case 2: code = 8; break;                     // reset
        default:
            return Refuse(port,
                          "Moter Operation Command Error. 0 : Forward On/Off, 1 : Reverse On/Off, 3 : Reset");
    }
    const uint8_t body[] = {0x20, code};
    return Accepted(port, w.station, body, 2, true, {.timeoutSec = port->writeTimeoutSec});
}

int32_t WriteBitWdc3000(LOCAL_PORT_STRUCT* port, const WriteCall& w) {
    const bool release = w.extra2 == 1;
    const uint8_t command = release ? 0x29 : 0x28;
    const uint8_t p1 = !release && w.value != 0 ? 0xFF : 0x00;
    const uint8_t p2 = release ? 0x00 : LowByte(w.address);
    const int32_t r = CommandTransaction(port, w.station, command, p1, p2, kAccepted, w.keyword);
    // A refusal carries the device's error number; a reply that is a whole frame of the station
    // is needed to report it.
    const Reply reply = PortReplyView(port);
    if (r == PROTOCOL_CODE_BAD && reply.B(4) == kErrorReply) {
        const int32_t c = CheckReplyFrame(port, reply, w.station, port->requestFrame, false);
        return c == PROTOCOL_OK ? ReportDeviceErrorCode(port, reply) : c;
    }
    return r;
}

int32_t WriteSettingsGimac3(LOCAL_PORT_STRUCT* port, const WriteCall& w) {
    const uint8_t panel = static_cast<uint8_t>(w.extra2 % 2);
    const auto address = static_cast<uint32_t>(w.address);
    if (panel == 0 && address >= 8) return Refuse(port, "GIMAC3 Setting 1 Address Error. Address = 0 ~ 7");
    if (panel == 1 && address >= 4) return Refuse(port, "GIMAC3 Setting 2 Address Error. Address = 0 ~ 3");
    // Every setting but setting 2's third, a device real, goes out as an integer, which NaN and
    // the infinities have not: refused before the settings are asked for.
    if (!(panel == 1 && address == 2) && !std::isfinite(w.value)) return drv::RefuseNonFiniteValue(port, w.value);

    // The settings as the device holds them, as floats; a real comes as its bit pattern.
    Reply r;
    int32_t c = ReadSettings(port, w.station, panel, port->writeTimeoutSec, panel == 1 ? 17 : 21, false, r);
    if (c != PROTOCOL_OK) return c;
    float settings[8] = {};
    if (panel == 1) {
        settings[0] = r.B(7);
        settings[1] = r.W(8);
        settings[2] = r.F(10);
        settings[3] = r.W(14);
    } else {
        for (int i = 0; i < 5; ++i) settings[i] = r.B(9 + i);
        for (int i = 0; i < 3; ++i) settings[5 + i] = r.W(14 + 2 * i);
    }
    settings[(address & 0xFF) % 10] = static_cast<float>(w.value);

    uint8_t body[16] = {0x2D};
    int32_t n = 1;
    if (panel == 1) {
        body[n++] = 0x01;
        PutWord(body + n, Integer16(settings[0]));
        PutWord(body + n + 2, Integer16(settings[1]));
        drv::PutFloat(body + n + 4, settings[2], drv::ByteOrder::BigEndian);
        PutWord(body + n + 8, Integer16(settings[3]));
        n += 10;
    } else {
        body[n++] = 0x00;
        body[n++] = 0x01;
        body[n++] = 0x0A;
        for (int i = 0; i < 5; ++i) body[n++] = static_cast<uint8_t>(Integer16(settings[i]));
        for (int i = 5; i < 8; ++i, n += 2) PutWord(body + n, Integer16(settings[i]));
    }
    uint8_t* tx = port->requestFrame;
    return SendUnanswered(port, tx, BuildCommandFrame(tx, w.station, body, n, true));
}

int32_t WriteSettingsImc2(LOCAL_PORT_STRUCT* port, const WriteCall& w) {
    const uint16_t s = w.extra2;
    const auto a = static_cast<uint32_t>(w.address);
    if (s >= 3) return Refuse(port, "IMC-II Setting Range Input Error.  Setting Range = Pannel 0 ~ 2 : Setting 1 ~ 3");
    if (s == 2 && a > 2) return Refuse(port, "IMC-II Setting 3 Address Error. Address = 0 ~ 2");
    if (s < 2 && a >= 11) return Refuse(port, "IMC-II Setting 1, 2 Address Error. Address = 0 ~ 10");
    if (!std::isfinite(w.value)) return drv::RefuseNonFiniteValue(port, w.value);

    Reply r;
    int32_t c = ReadSettings(port, w.station, static_cast<uint8_t>(s), port->readTimeoutSec, s == 2 ? 15 : 21, true, r);
    if (c != PROTOCOL_OK) return c;
    uint8_t body[2 + 20] = {0x2D, static_cast<uint8_t>(s)};
    uint8_t* settings = body + 2;
    const int32_t length = r.n - 9 > 20 ? 20 : r.n - 9;
    std::memcpy(settings, r.rx + 7, static_cast<size_t>(length));

    const uint16_t v = drv::WrapToU16(w.value);
    const auto hi = static_cast<uint8_t>(v >> 8), lo = static_cast<uint8_t>(v);
    if (s == 0) {
        if (a == 0) {
            settings[0] = lo;
        } else if (a == 1) {
            settings[1] = hi;
            settings[2] = lo;
        } else {
            settings[a + 1] = lo;
        }
    } else if (s == 1) {
        if (a == 9) {
            settings[9] = hi;
            settings[10] = lo;
        } else if (a == 10) {
            settings[11] = lo;
        } else {
            settings[a] = lo;
        }
    } else {
        settings[2 * a] = hi;
        settings[2 * a + 1] = lo;
    }
    return Accepted(port, w.station, body, 2 + length, true, {.timeoutSec = port->writeTimeoutSec});
}

}  // namespace gmpc
