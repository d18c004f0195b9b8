#pragma once
// The TCP/IP kind: a client connection to a device that listens on TCP, with up to eight
// alternative port numbers for one host. A lost or refused connection is retried from inside the
// port's own reads and writes, moving on to the next non-empty port slot.
#include <cstdint>

#include "common/calendar.h"
#include "scanner/devices/read_ahead.h"

class CommaBlockString;
struct CryptoChannel;

inline constexpr int kTcpClientPortSlots = 8;
inline constexpr int kTcpHostChars = 40;  // 39 characters and the zero byte

struct TcpClientDevice {
    int32_t portNumber = 0;
    int socket = -1;
    uint8_t connected = 0;
    char host[kTcpHostChars] = {};
    uint16_t ports[kTcpClientPortSlots] = {};  // 0 = empty slot
    int32_t currentIndex = 0;
    int32_t failureCount = 0;
    uint8_t lastSecond = 0;
    SYSTEMTIME connectTime;
    CryptoChannel* channel = nullptr;  // not owned
    ReadAhead received;  // of the current connection
};

// Fields 2 to 10 of the DEVICE text, then the first connect. A refused connect still opens the
// device (the reconnect rule takes over); a port number past 0..65535 in any slot, a socket or a
// name failure does not.
int TcpClientOpen(TcpClientDevice& device, CommaBlockString& fields);
int TcpClientEnsureConnected(TcpClientDevice& device);
int TcpClientRead(TcpClientDevice& device, uint8_t* buffer, int maximum);
int TcpClientWrite(TcpClientDevice& device, const uint8_t* data, int length);
int TcpClientClear(TcpClientDevice& device);
int TcpClientClose(TcpClientDevice& device);
// 1: the connected flag (1 byte); 2: the connect time (9 bytes); other codes write nothing.
int TcpClientGetInfo(TcpClientDevice& device, int infoType, char* out);
