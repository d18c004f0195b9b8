// Gate records and the kind-independent operations of the gate library.
#include "scanner/devices/gate/gate.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/comma_block_string.h"
#include "platform/diagnostics.h"
#include "scanner/devices/gate/gate_backend.h"
#include "scanner/devices/gate/gate_wait.h"

namespace gate_detail {

// Builds, dispatches on and releases the tagged gate record: a create function copies a setting
// into the member that matches kind, and later calls switch on kind to pass that member to the
// serial, TCP or UDP back-end. A caller opens or accepts first, wraps the setting, exchanges data
// through the gate, and ends with GateClose, which also frees the record. GatePrintf,
// GateWaitReply and the socket purge sit on GateWrite and GateRead, so they need no case per kind.
void Report(int report, const std::string& text) {
    if (report) plat::ReportPlatformError(text);
}

// Null text gives an empty host; longer text is cut to 79 characters plus the terminator.
void SetHostText(char (&host)[kGateHostChars], const char* text) {
    std::snprintf(host, kGateHostChars, "%s", text ? text : "");
}

}  // namespace gate_detail

namespace {

// The three descriptors are set to -1 because 0 is a valid descriptor number, so a member the
// gate's kind does not use never looks open. Short memory gives null instead of an exception.
Gate* NewGate(uint32_t kind) {
    Gate* gate = new (std::nothrow) Gate();  // zero-filled
    if (!gate) return nullptr;
    gate->kind = kind;
    gate->com.handle = -1;
    gate->tcp.socket = -1;
    gate->udp.socket = -1;
    return gate;
}

int HostLength(const char (&host)[kGateHostChars]) { return static_cast<int>(strnlen(host, kGateHostChars)); }

}  // namespace

Gate* CreateComGate(const GateComSetting* setting) {
    if (!setting) return nullptr;
    Gate* gate = NewGate(kGateCom);
    // The copy includes the handle, so both settings name one open device; after GateClose the
    // caller's copy holds a stale number and must not be closed again.
    if (gate) gate->com = *setting;
    return gate;
}

Gate* CreateUdpGate(const GateUdpSetting* setting) {
    if (!setting) return nullptr;
    Gate* gate = NewGate(kGateUdpIp);
    if (gate) {
        gate->udp = *setting;
        gate->udp.host[kGateHostChars - 1] = 0;
        // UdpRead subscripts the ring with these indexes before it wraps them, so they must start
        // within 0 to 4095; 4096, for example, becomes 0.
        gate->udp.ringWrite %= kGateUdpRingSize;
        gate->udp.ringRead %= kGateUdpRingSize;
    }
    return gate;
}

Gate* CreateTcpGate(GateTcpSetting* setting) {
    if (!setting) return nullptr;
    // TcpRead and TcpWrite refuse a setting whose flag is 0, and an accepted socket has not been
    // through GateTcpConnect, which sets it. The caller's flag changes even when the allocation
    // then fails.
    setting->connected = 1;
    Gate* gate = NewGate(kGateTcpIp);
    if (gate) {
        gate->tcp = *setting;
        gate->tcp.host[kGateHostChars - 1] = 0;
    }
    return gate;
}

uint32_t GateType(const Gate* gate) { return gate ? gate->kind : 0; }

int GateGetTcpSetting(const Gate* gate, GateTcpSetting* out) {
    if (gate && out && gate->kind == kGateTcpIp) *out = gate->tcp;
    return 0;
}

int GateWrite(Gate* gate, const uint8_t* data, int length) {
    if (!gate) return 0;
    switch (gate->kind) {
        case kGateCom: return GateComWrite(&gate->com, data, length);
        case kGateTcpIp: return gate_detail::TcpWrite(&gate->tcp, data, length);
        case kGateUdpIp: return gate_detail::UdpWrite(&gate->udp, data, length);
        default: return 0;
    }
}

int GateWriteByte(Gate* gate, uint8_t byte) { return GateWrite(gate, &byte, 1); }

int GatePrintf(Gate* gate, const char* format, ...) {
    if (!gate || !format) return 0;
    char text[1000];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) return 0;
    // vsnprintf returns the length the full text needed, not what it stored: a 1200-character
    // result is cut to the 999 characters actually in the buffer.
    if (n > static_cast<int>(sizeof text) - 1) n = static_cast<int>(sizeof text) - 1;
    return GateWrite(gate, reinterpret_cast<const uint8_t*>(text), n);
}

int GateRead(Gate* gate, uint8_t* buffer, int capacity) {
    if (!gate) return 0;
    switch (gate->kind) {
        case kGateCom: return gate_detail::ComRead(&gate->com, buffer, capacity);
        case kGateTcpIp: return gate_detail::TcpRead(&gate->tcp, buffer, capacity);
        case kGateUdpIp: return gate_detail::UdpRead(&gate->udp, buffer, capacity, gate->udpDropped);
        default: return 0;
    }
}

int GateWaitReply(Gate* gate, const char* expected) {
    if (!gate) return 0;
    // Bytes are taken singly, so what follows the matching line end stays for the next read: for
    // "OK\r\n" the wait ends at CR and LF remains.
    return gate_detail::WaitReply(expected, [gate](uint8_t& b) { return GateRead(gate, &b, 1); });
}

void GatePurge(Gate* gate) {
    if (!gate) return;
    if (gate->kind == kGateCom) {
        gate_detail::ComPurge(&gate->com);
        return;
    }
    // Sockets are emptied by reading until nothing is waiting; the timer ends the loop when a peer
    // keeps sending.
    SecondTimer timer;
    timer.Start(0);
    uint8_t b;
    while (GateRead(gate, &b, 1) == 1 && !timer.IsExpired(2)) {
    }
}

int GateModemHangUp(Gate* gate) {
    if (!gate || gate->kind != kGateCom) return 0;
    return ModemHangUp(&gate->com);
}

int GateClose(Gate* gate) {
    if (!gate) return 0;
    switch (gate->kind) {
        case kGateCom: gate_detail::ComClose(&gate->com); break;
        case kGateTcpIp: gate_detail::TcpClose(&gate->tcp); break;
        case kGateUdpIp: gate_detail::UdpClose(&gate->udp); break;
        default: break;
    }
    delete gate;
    return 1;
}

void GateDescribe(const Gate* gate, char* out, int size) {
    if (!out || size <= 0) return;
    if (!gate) {
        std::snprintf(out, static_cast<size_t>(size), "hGate Not Alloced");
        return;
    }
    switch (gate->kind) {
        case kGateCom:
            std::snprintf(out, static_cast<size_t>(size), "COM%d, %lu, %d, %d, %d, %s", gate->com.portIndex + 1,
                          static_cast<unsigned long>(gate->com.baud), gate->com.parity, gate->com.dataBits,
                          gate->com.stopBits, gate->com.modem ? "Modem" : "NULL Modem");
            break;
        case kGateTcpIp:
            std::snprintf(out, static_cast<size_t>(size), "TCPIP, %.*s, %d,", HostLength(gate->tcp.host), gate->tcp.host,
                          gate->tcp.port);
            break;
        case kGateUdpIp:
            std::snprintf(out, static_cast<size_t>(size), "UDPIP, %.*s, %d,", HostLength(gate->udp.host), gate->udp.host,
                          gate->udp.port);
            break;
        default:
            std::snprintf(out, static_cast<size_t>(size), "Unknown Gate device");
            break;
    }
}

uint32_t GateUdpDroppedCount(const Gate* gate) { return gate && gate->kind == kGateUdpIp ? gate->udpDropped : 0; }

void GateComSettingText(char* out, int size, const GateComSetting* s) {
    if (!out || size <= 0) return;
    if (!s) {
        out[0] = 0;
        return;
    }
    std::snprintf(out, static_cast<size_t>(size), "COM%d,%lu,%d,%d,%d,", s->portIndex + 1,
                  static_cast<unsigned long>(s->baud), s->parity, s->dataBits, s->stopBits);
}

int GateComSettingParse(const char* text, GateComSetting* out) {
    if (!text || !out) return 0;
    CommaBlockString fields(text);
    char first[20];
    fields.GetToken(first, sizeof first);
    if (std::strncmp(first, "COM", 3) != 0) return 0;
    char* end = nullptr;
    const long number = std::strtol(first + 3, &end, 10);
    // Rejects a missing number, trailing characters and values outside 1 to 256; the upper bound
    // keeps number - 1 within the uint8_t index, so COM256 is stored as 255.
    if (end == first + 3 || *end != 0 || number < 1 || number > 256) return 0;
    uint32_t baud = 0;
    int32_t parity = 0, dataBits = 0, stopBits = 0;
    fields.GetULong(baud);
    fields.GetInt(parity);
    fields.GetInt(dataBits);
    fields.GetInt(stopBits);
    // Nothing is stored until the first field has passed, so a refused text leaves out unchanged.
    // The handle and modem flag are never touched.
    out->portIndex = static_cast<uint8_t>(number - 1);
    out->baud = baud;
    out->parity = static_cast<uint8_t>(parity);
    out->dataBits = static_cast<uint8_t>(dataBits);
    out->stopBits = static_cast<uint8_t>(stopBits);
    return 1;
}
