#pragma once
// Vidavir, the gate library: one open serial port, accepted (or connected) TCP socket, or bound
// UDP socket behind one handle, with write, read, purge, describe and close that do not care
// which kind it is. The network memory server talks to its clients through gates.
//
// Every function that takes a gate accepts a null gate (and then answers 0). Reads never wait
// for data; a gate is used by one thread at a time and the library keeps no global state.
#include <cstdint>

enum GateKind : uint32_t {
    kGateCom = 1,
    kGateTcpIp = 2,
    kGateUdpIp = 3,
};

inline constexpr int kGateHostChars = 80;
inline constexpr int kGateUdpRingSize = 4096;
// The ring keeps two slots free, so at most this many bytes wait in it; a datagram larger than
// this can never be taken in.
inline constexpr int kGateUdpRingCapacity = kGateUdpRingSize - 2;

struct GateComSetting {
    int32_t handle;     // open device, -1 (all ones) when not open
    uint8_t portIndex;  // COM number - 1
    uint32_t baud;
    uint8_t dataBits;
    uint8_t stopBits;   // 1 = one stop bit, any other value two
    uint8_t parity;     // 0 none, 1 odd, 2 even, 3 mark, 4 space
    uint8_t modem;      // nonzero: a modem answers "OK" on hang-up
};
static_assert(sizeof(GateComSetting) == 16, "the network memory server copies the 16-byte setting");

struct GateTcpSetting {
    int32_t socket;                // -1 when none
    char host[kGateHostChars];     // peer address in dotted form, or a host name
    uint16_t port;
    uint8_t connected;
};
static_assert(sizeof(GateTcpSetting) == 88, "the network memory server copies the 88-byte setting");

struct GateUdpSetting {
    int32_t socket;                // -1 when none
    char host[kGateHostChars];     // where datagrams go; the sender of every datagram taken in
    uint16_t port;                 // the local port bound, and the destination port of every send
    uint8_t ring[kGateUdpRingSize];
    uint16_t ringWrite;
    uint16_t ringRead;
};

struct Gate {
    uint32_t kind;
    GateComSetting com;
    GateTcpSetting tcp;
    GateUdpSetting udp;
    // Datagrams dropped because they were larger than the whole ring.
    uint32_t udpDropped;
};

// Opening. window is not used; with report set, a failure is described on the diagnostic output.
int GateComOpen(void* window, GateComSetting* setting, int report);
int GateUdpOpen(void* window, GateUdpSetting* setting, int report);
int GateTcpConnect(void* window, GateTcpSetting* setting, int report);

// Wrapping an open setting; the gate keeps its own copy from then on. Null when memory is short
// (the caller's port or socket then stays open and is the caller's).
Gate* CreateComGate(const GateComSetting* setting);
Gate* CreateUdpGate(const GateUdpSetting* setting);
// Sets the caller's connected flag, then wraps the accepted socket.
Gate* CreateTcpGate(GateTcpSetting* setting);

uint32_t GateType(const Gate* gate);
// Copies the TCP setting out of a TCP gate (nothing for other kinds); always 0.
int GateGetTcpSetting(const Gate* gate, GateTcpSetting* out);

// COM: bytes written (0 on failure); TCP and UDP: 1 when sent, else 0.
int GateWrite(Gate* gate, const uint8_t* data, int length);
int GateWriteByte(Gate* gate, uint8_t byte);
int GatePrintf(Gate* gate, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Bytes copied into buffer, 0 when nothing is waiting.
int GateRead(Gate* gate, uint8_t* buffer, int capacity);
// 1 when a line beginning with expected arrives within 3 seconds.
int GateWaitReply(Gate* gate, const char* expected);
void GatePurge(Gate* gate);
int GateModemHangUp(Gate* gate);
// Closes the port or socket and releases the gate; 1, or 0 for a null gate.
int GateClose(Gate* gate);

// One-line description into out (size bytes; 96 hold every form).
void GateDescribe(const Gate* gate, char* out, int size);
// Datagrams a UDP gate dropped as too large for its ring.
uint32_t GateUdpDroppedCount(const Gate* gate);

// "COM%d,%lu,%d,%d,%d," with COM number, baud, parity, data bits, stop bits; and back (the modem
// flag is not part of the text). Parse answers 0 when the first field is not "COM" and a number.
void GateComSettingText(char* out, int size, const GateComSetting* setting);
int GateComSettingParse(const char* text, GateComSetting* out);

// The same operations directly on a COM setting; ModemHangUp uses them.
int GateComWrite(GateComSetting* setting, const uint8_t* data, int length);
int GateComWriteByte(GateComSetting* setting, uint8_t byte);
int GateComPrintf(GateComSetting* setting, const char* format, ...) __attribute__((format(printf, 2, 3)));
int GateComWaitReply(GateComSetting* setting, const char* expected);
int ModemHangUp(GateComSetting* setting);
