#pragma once
// The Modbus master engine several plug-ins share: per-port state and options, the read request
// and its non-blocking reply collection, the reply checks, single writes, the "TRANS" status
// record, queued value lists, the device event record and block writes. Each plug-in picks its
// framing, letters, options and services with an EngineConfig; the behaviour behind a setting is
// the same in every plug-in that has it.
//
// Frames live in the port record's work area (receive area, request frame, counts); a queued
// list or block write is built in the state's own larger frame area.
#include <cstdint>

#include "common/timers.h"
#include "drivers/framework/abi/port_records.h"
#include "drivers/modbus/common/register_address.h"
#include "drivers/modbus/common/register_shapes.h"
#include "drivers/modbus/common/reply_values.h"
#include "drivers/modbus/common/value_letters.h"

namespace mb {

enum class OptionSet {
    Master10,   // check CRC, coil ON, TCP, coil OFF, one register per value, queued mode, status
                // word address, accept wrong length, write pause, raw block address
    Master7,    // the first seven of those
    Five,       // check CRC, coil ON, TCP, coil OFF, one register per value
    CrcAndTcp,  // check CRC, TCP
    CrcOnly,    // check CRC (RTU only)
};

// How the whole length of a TCP write echo is known once its header is in.
enum class TcpEcho {
    Fixed,        // 12 bytes
    LengthField,  // the MBAP length + 6
};

struct EngineConfig {
    OptionSet options = OptionSet::Master10;
    Letters letters;                  // the letter dialect (doubles and local time per variant)
    bool tcp = true;                  // TCP framing can be chosen
    bool transRecord = true;          // "TRANS" reads and writes
    RecordIntegers transIntegers = RecordIntegers::Signed;
    bool eventRecord = true;          // "XGIPAM_EVENT"
    bool queuedLists = true;          // Extra2 1..4 of word writes (with the queued mode)
    bool queueAlwaysOn = false;       // the queued mode needs no option
    int queueCapacity = 125;
    int32_t fixedStatusAddress = -1;  // the status word when no option sets it
    bool userFunction44 = false;      // read function 68: count byte instead of quantity
    bool registerCountByte = false;   // an RTU reply's byte count counts registers
    bool resync = false;              // drop a first byte that cannot start a reply
    bool milliseconds = false;        // time-outs in ms on the driver's own stopwatch
    TcpEcho tcpEcho = TcpEcho::Fixed;
    uint16_t coilOnStart = 0xFF00;
    bool rawBlockAddress = false;     // block writes take the address as passed, always
};

constexpr int kQueueSlots = 125;
constexpr int kQueuedFrameSize = 2100;

struct MasterState {
    const EngineConfig* config;
    uint32_t valueType = 0;
    int32_t expectedDataBytes = 0;
    uint8_t checkCrc = 1;
    uint8_t lengthKnown = 0;
    uint16_t coilOn = 0xFF00;
    uint16_t coilOff = 0;
    uint8_t tcp = 0;
    uint16_t transaction = 0;
    uint8_t transPending = 0;
    uint8_t oneRegisterPerValue = 0;
    uint8_t queuedMode = 0;
    int32_t queuedCount = 0;
    int32_t statusAddress = 1000;
    double queued[kQueueSlots] = {};
    uint8_t queuedFrame[kQueuedFrameSize] = {};
    uint16_t eventHeader[6] = {};
    uint8_t acceptWrongLength = 0;
    uint32_t writePauseMs = 0;
    uint8_t rawBlockAddress = 0;
    uint8_t function44Request = 0;
    // The "READ" write command of the Spot Eye build: its command text and value count.
    uint8_t readCommandPending = 0;
    char readCommand[20] = {};
    uint8_t readCount = 0;
    TickStopwatch readWatch;  // millisecond reads
    SecondTimer ownTimer;     // seconds reads when the host gave the port no timer
};

// DriverInit: the state with its start values, then the port's option text.
MasterState* InitMaster(LOCAL_PORT_STRUCT* port, const EngineConfig& config);
MasterState* StateOf(LOCAL_PORT_STRUCT* port);

// DriverRead of the engine: 1, 2, 1000, 1001, 2002, 2003 or 2007.
int32_t MasterRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex);
// DriverWriteBit / DriverWriteWord of the engine.
int32_t MasterWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t bit,
                       const char* extra1, uint16_t extra2);
int32_t MasterWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value,
                        const char* extra1, uint16_t extra2);
// DriverWriteBlock of the engine.
int32_t MasterWriteBlock(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const void* block,
                         int32_t size, uint8_t blockType, const char* extra1);

// ---- Pieces the plug-ins of the family also use on their own ----------------------------------

// Builds and sends a read request (or the "TRANS" request) and arms the reply wait. 1 when sent;
// 2002 for a start address outside 0..65535 and 2003 for a count its field cannot carry (nothing
// sent, text set).
int32_t SendModbusRequest(LOCAL_PORT_STRUCT* port, const char* commandText, uint8_t station, int32_t address,
                          uint32_t size);
// The checks of a complete frame: 1, 1000 or 2007.
int32_t CheckModbusReply(LOCAL_PORT_STRUCT* port, uint8_t station, bool checkSize);
// Exception text, result 2007.
int32_t ReportModbusException(LOCAL_PORT_STRUCT* port, uint8_t code);

// How the full length of a reply is fixed once its header is in.
enum class LengthRule {
    ReadHeader,  // "TRANS" 226/230; RTU byte count + 5; TCP MBAP length + 6
    Echo,        // writes: by the engine's TcpEcho (RTU 8)
    EchoField,   // RTU 8, TCP MBAP length + 6
};
constexpr int32_t kComplete = 0;
// Collects a reply. Non-blocking (for reads): answers 2 when no byte waits. Blocking: polls
// (1 ms apart when nothing came) until the frame is complete or the time-out (readTimeout:
// the read time-out, else the write time-out) has passed. kComplete, 2, 1001, 2003 or 2007.
int32_t CollectReply(LOCAL_PORT_STRUCT* port, uint8_t station, LengthRule rule, bool blocking, bool readTimeout);
// Resets the reply wait: count 0, expected length, length known.
void ArmReply(LOCAL_PORT_STRUCT* port, int32_t expected, bool lengthKnown);
// Starts a frame in `frame` (the TCP header with the next transaction number when TCP is on);
// answers where the PDU starts.
int BeginFrame(MasterState* st, uint8_t* frame);
// Ends a frame: the TCP length field or the RTU CRC; answers the frame length.
int FinishFrame(MasterState* st, uint8_t* frame, int length);
// A single write sent and awaited within the call: 1, 1001, 2003, 2007.
int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, uint8_t station, uint16_t address, double value,
                         const char* extra1, bool bitWrite);
// Sleeps the state's write pause.
void WritePause(MasterState* st);

// The event item table: the size of an item, 0 when the table has no such item.
int32_t EventItemSize(uint16_t identifier, int16_t index);

}  // namespace mb
