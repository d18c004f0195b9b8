#pragma once
// Network Client Multi (protocol type 16): one port of this panel follows the network memory
// server of another panel. It registers for a set of the server's port numbers; the server pushes
// their values, and each value is stored into the local port of the same number. Those local ports
// are configured as Network Client Virtual (protocol type 17): they do no traffic of their own,
// and a write aimed at one is queued on the client port and leaves as a write message that names
// the virtual port, so the server writes to its port of the same number.
#include <cstdint>

#include "common/timers.h"
#include "drivers/framework/abi/draw_context.h"
#include "drivers/framework/abi/port_records.h"

inline constexpr int kNetClientReceiveBytes = 5000;

// The client port's state, held in LOCAL_PORT_STRUCT.driverState from init to uninit.
struct NetClientMultiState {
    SecondTimer registrationTimer;
    uint16_t broadcastMask[16];  // server port p is asked for when bit p % 16 of word p / 16 is set
    uint8_t receiveBuffer[kNetClientReceiveBytes];
};
static_assert(sizeof(NetClientMultiState) == 5040);

// Entries the protocol dispatch calls for a port of type 16.
void NetClientMultiInit(LOCAL_PORT_STRUCT* port);
void NetClientMultiUnInit(LOCAL_PORT_STRUCT* port);
void NetClientMultiDrawMethodTitle(VlDrawContext* dc, int x, int y);
void NetClientMultiDrawMethod(VlDrawContext* dc, int x, int y, const SCAN_METHOD_STRUCT* method);
// 1 when at least one message came, 2 while nothing complete has arrived, 1001 when no valid
// message came for the port's read time-out; 10003 for a port whose state could not be had.
int NetClientMultiRead(LOCAL_PORT_STRUCT* port);
// Send the write to the server with "Port=" set to entryPort (the client port itself, or the
// virtual port a write was aimed at). 1, or 10003 without state.
int NetClientMultiWriteBit(LOCAL_PORT_STRUCT* port, int station, int address, uint16_t value, const char* typeText,
                           uint16_t subValue, int entryPort);
int NetClientMultiWriteWord(LOCAL_PORT_STRUCT* port, int station, int address, double value, const char* typeText,
                            uint16_t subValue, int entryPort);

// The option text of a client port ("3", "1:5,8", "9:2", ...) as the 16-word port mask.
void NetClientMultiParsePorts(const char* optionText, uint16_t mask[16]);
