#pragma once
// The per-port state of the HICM860 PLUS driver, shared by its read road (data blocks on the
// host port) and its controller link (datagrams of its own).
#include <cstdint>

#include "drivers/framework/abi/port_records.h"
#include "drivers/plc-b/pdrv005_hicm860_plus/controller_socket.h"

namespace hicm {

constexpr int32_t kMessageArea = 20000;
constexpr int32_t kPackedArea = 20500;
// The LZO1X-1 packer's dictionary: 16384 pointers (131072 bytes on this platform).
constexpr int32_t kLzoWorkMemory = 131072;
constexpr int32_t kStationNameSize = 100;

// Command codes of the write keywords.
enum Command : int32_t { kDown = 0, kCont = 1, kTime = 2, kOther = 3 };

struct PortState {
    int32_t lastCommand = kOther;
    uint32_t announcedAddress = 0;
    uint32_t controllerAddress = 0;
    ControllerSocket socket;
    char controllerAddressText[kStationNameSize] = {};
    bool socketReady = false;
    bool reconnectOnTimeOut = true;
    int32_t timeOutsBeforeReconnect = 3;
    uint16_t timeOutCount = 0;
    bool checkStationName = false;
    int32_t valuesPerRecord = 20;
    char stationName[kStationNameSize] = "TEST_RS";
    int32_t recordCount = 0;
    uint16_t recordNumber = 0;
    // The local and controller port numbers of the announcement and the registration; the
    // download and the commands use the next port of each.
    uint16_t localPort = 5800;
    uint16_t controllerPort = 5800;
    // Bytes held in messageArea: a data block being received, or the replies of an exchange.
    int32_t count = 0;
    // How far the check of a data block arriving has summed it (see data_block.cpp).
    int32_t crcBytes = 0;
    uint16_t crc = 0xFFFF;
    // The expected length the collector keeps beside the count.
    int32_t expected = 0;
    uint8_t messageArea[kMessageArea] = {};
    uint8_t packedArea[kPackedArea] = {};
    alignas(16) uint8_t lzoWorkMemory[kLzoWorkMemory] = {};
};

// ---- The read road (data_block.cpp) --------------------------------------------------------------

// One read call: waits for the next data block, checks, unpacks and stores it.
int32_t ReadDataBlock(LOCAL_PORT_STRUCT* port, PortState* st);

// ---- The controller link (controller_link.cpp) -------------------------------------------------

// The first four characters of a write's text: DOWN, CONT, TIME or SYNC; else kOther.
int32_t WriteCommandCode(const char* text);
// One write command carried out over the link; result code.
int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, PortState* st, uint16_t station, uint16_t value,
                         const char* text);
// The reconnect attempt after repeated read time-outs: listen for the controller's announcement,
// then download the configuration. Its result is not reported.
void ReconnectAfterTimeOuts(LOCAL_PORT_STRUCT* port, PortState* st);

}  // namespace hicm
