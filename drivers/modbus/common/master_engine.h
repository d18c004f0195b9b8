#pragma once
// The Modbus master engine several plug-ins share: per-port state and options, the read request
// and its non-blocking reply collection, the reply checks, single writes, the "TRANS" status
// record, queued value lists, the device event record and block writes. Each plug-in picks its
// framing, letters, options and services with an EngineConfig; the behaviour behind a setting is
// the same in every plug-in that has it.
//
// Replies are gathered by the framework's collector with the family's reply rules
// (modbus_frames.h) into the port record's work area; a queued list or block write is built in
// the state's own larger frame area. master_engine.cpp holds the state, the read and the single
// writes, master_lists.cpp the multi-value requests (queued lists, block writes),
// master_events.cpp the device event record.
#include <cstdint>

#include "common/timers.h"
#include "drivers/framework/abi/port_records.h"
#include "drivers/framework/support/refusals.h"
#include "drivers/modbus/common/modbus_frames.h"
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

// How the whole length of a TCP echo to a multi-register write is known.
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

// How the reply to the request in flight ends, and the bytes to wait for before the end test.
struct Expect {
    ReplyEnd end = ReplyEnd::ByteCount;
    int32_t minLength = 4;
};

// The per-port state, made by NewDriverState in InitMaster and destroyed with the port.
struct MasterState {
    const EngineConfig* config = nullptr;
    uint32_t valueType = 0;
    int32_t expectedDataBytes = 0;
    Expect expect;                    // the reply to the request in flight
    ReplyStart replyStart;            // where it must start, for the resynchronising variants
    uint8_t checkCrc = 1;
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

// ---- Pieces the engine's files and the plug-ins of the family also use ------------------------

// Builds and sends a read request (or the "TRANS" request) and arms the reply wait. 1 when sent;
// 2002 for a start address outside 0..65535 and 2003 for a count its field cannot carry (nothing
// sent, text set).
int32_t SendModbusRequest(LOCAL_PORT_STRUCT* port, const char* commandText, uint8_t station, int32_t address,
                          uint32_t size);
// The checks of a complete frame: 1, 1000 or 2007.
int32_t CheckModbusReply(LOCAL_PORT_STRUCT* port, uint8_t station, bool checkSize);
// Exception text, result 2007.
int32_t ReportModbusException(LOCAL_PORT_STRUCT* port, uint8_t code);

constexpr int32_t kComplete = drv::kFrameComplete;
// Which time-out a reply awaited within the call counts against.
enum class Wait : uint8_t { Read, Write };
// Waits within the call for the reply st->expect describes (seconds or the variant's
// milliseconds): kComplete, 1001, 2003, or 2007 for an exception reply (text set).
int32_t AwaitReply(LOCAL_PORT_STRUCT* port, uint8_t station, Wait wait);
// Sends frame[0..length), clearing the device's input first, and awaits the reply `expect`
// describes against the write time-out.
int32_t SendAndAwait(LOCAL_PORT_STRUCT* port, uint8_t station, const uint8_t* frame, int length, Expect expect);
// The echo of a write with this function code: RTU 8 bytes; TCP 12, or by the MBAP length for the
// multi-register functions of the variants that read it.
Expect EchoOf(const MasterState* st, uint8_t function);
// Starts a frame in `frame` (the TCP header with the next transaction number when TCP is on);
// answers where the PDU starts.
int BeginFrame(MasterState* st, uint8_t* frame);
// Ends a frame: the TCP length field or the RTU CRC; answers the frame length.
int FinishFrame(MasterState* st, uint8_t* frame, int length);
// Builds a write request into `frame`: header, function, address, for 0Fh and 10h the quantity
// and byte count that `count` values of `shape` take, then the values laid by encode(i, out)
// (the bytes it laid, or minus the length of a text that cannot be carried). The counts go out as
// single bytes behind a zero: a request that needs more is refused rather than sent with its
// counts cut. Any other function gets neither count, whatever its values lay: a 06h request
// carries all of a 32-bit value's four bytes, as devices with 32-bit registers take it. Answers
// the frame's length, or minus the refusal (2003, text set; the transaction number is kept for
// the next request).
template <typename Encode>
int32_t BuildWriteFrame(LOCAL_PORT_STRUCT* port, MasterState* st, uint8_t* frame, uint8_t station, uint8_t function,
                        uint16_t address, int count, WriteShape shape, Encode encode);

// A single write sent and awaited within the call: 1, 1001, 2003, 2007.
int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, uint8_t station, uint16_t address, double value,
                         const char* extra1, bool bitWrite);
// Sleeps the state's write pause.
void WritePause(MasterState* st);

// The queued value list commands (Extra2 1 to 4 of a word write): -1 (PROTOCOL_WRITE_CONSUMED),
// the transaction's result or 2007.
int32_t QueuedListCommand(LOCAL_PORT_STRUCT* port, MasterState* st, uint8_t station, uint16_t address,
                          double value, const char* extra1, int command);
// The device event record read ("XGIPAM_EVENT") from address s on.
int32_t ReadEventRecord(LOCAL_PORT_STRUCT* port, MasterState* st, uint8_t station, uint16_t s);
// The event item table: the size of an item, 0 when the table has no such item.
int32_t EventItemSize(uint16_t identifier, int16_t index);

template <typename Encode>
int32_t BuildWriteFrame(LOCAL_PORT_STRUCT* port, MasterState* st, uint8_t* f, uint8_t station, uint8_t function,
                        uint16_t address, int count, WriteShape shape, Encode encode) {
    const bool counted = function == 0x0F || function == 0x10;
    const int quantity = count * shape.quantity, bytes = count * shape.byteCount;
    if (counted && quantity > 255) return -drv::RefuseTooLong(port, "Register Count", quantity, 255);
    if (counted && bytes > 255) return -drv::RefuseTooLong(port, "Byte Count", bytes, 255);
    const uint16_t savedTransaction = st->transaction;
    int n = BeginFrame(st, f);
    f[n++] = station;
    f[n++] = function;
    f[n++] = static_cast<uint8_t>(address >> 8);
    f[n++] = static_cast<uint8_t>(address);
    if (counted) {
        f[n++] = 0;
        f[n++] = static_cast<uint8_t>(quantity);
        f[n++] = static_cast<uint8_t>(bytes);
    }
    for (int i = 0; i < count; ++i) {
        int k = encode(i, f + n);
        if (k < 0) {
            st->transaction = savedTransaction;
            return -drv::RefuseTooLong(port, "Text Value Length", -k, 16);
        }
        n += k;
    }
    return FinishFrame(st, f, n);
}

}  // namespace mb
