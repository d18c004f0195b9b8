#pragma once
// The TCP-Server kind: the port listens on one TCP port and serves exactly one client at a time
// (it stops listening while a client is connected), drops a client that stays silent for the idle
// limit, and listens again whenever the client goes away. Every socket event is polled, without
// waiting, from the port's own reads and writes.
#include <cstdint>

#include "scanner/devices/read_ahead.h"

class CommaBlockString;
struct CryptoChannel;

struct TcpServerDevice {
    int32_t portNumber = 0;
    int clientSocket = -1;
    uint8_t clientConnected = 0;
    char clientAddress[16] = {};  // dotted IPv4
    uint16_t listenPort = 0;
    int32_t idleCounter = 0;      // clock-second changes seen since the last received data
    uint8_t lastSecond = 0;
    int listenSocket = -1;
    int32_t idleLimit = 60;       // seconds
    CryptoChannel* channel = nullptr;  // not owned
    ReadAhead received;  // of the current client
};

inline constexpr int32_t kDefaultIdleLimitSeconds = 60;

// Fields 2 (listening port) and 3 (idle limit) of the DEVICE text, then listens. A listening port
// past 0..65535 is reported and fails the open, as a bind failure does.
int TcpServerOpen(TcpServerDevice& device, CommaBlockString& fields);
int TcpServerListen(TcpServerDevice& device);
// 1 while a client is connected, else 0.
int TcpServerPoll(TcpServerDevice& device);
void TcpServerAccept(TcpServerDevice& device);
void TcpServerClientClosed(TcpServerDevice& device);
void TcpServerCloseListener(TcpServerDevice& device);
int TcpServerCloseAll(TcpServerDevice& device);
int TcpServerRead(TcpServerDevice& device, uint8_t* buffer, int maximum);
int TcpServerWrite(TcpServerDevice& device, const uint8_t* data, int length);
int TcpServerClear(TcpServerDevice& device);
