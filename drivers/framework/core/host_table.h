#pragma once
// The host functions this plug-in was handed, and the wrappers driver code calls instead of them.
//
// One table per loaded library: every port that binds the library stores the same pointers
// again, possibly from several port threads at once, so the slots are atomics. A wrapper never
// calls through an empty slot: a host that did not hand a function (required or optional) gets
// the answer listed beside the wrapper, so a plug-in cannot crash on a host that skipped one.
#include <atomic>
#include <cstdint>

#include "drivers/framework/abi/plugin_interface.h"

namespace drv {

struct PluginHostTable {
#define VL_DECLARE_ATOMIC_SLOT(num, name, ret, params, kind, gen) std::atomic<PFN_##name> name{nullptr};
    VL_HOST_CALLBACKS(VL_DECLARE_ATOMIC_SLOT)
#undef VL_DECLARE_ATOMIC_SLOT
};

// The library's table (written by the ProtocolSetProc... exports).
PluginHostTable& HostTable();

// Reads one slot; null when the host did not hand that function.
#define VL_HOST_FN(name) (::drv::HostTable().name.load(std::memory_order_relaxed))

// Makes the port's device known to the code-view wrappers, so that CallDisplayRecvCodeNextLine
// ends a received line only once per frame (ProtocolInit does it).
void RegisterPortDevice(const LOCAL_PORT_STRUCT* port);

}  // namespace drv

// ---- Code view (answers nothing when unset) --------------------------------------------------
void CallDisplaySendCode(int32_t port, int32_t byte);           // low 8 bits shown as sent
void CallDisplayRecvCode(int32_t port, int32_t byte);
void DisplaySendText(int32_t port, const char* text);           // every character, in order
void DisplayRecvText(int32_t port, const char* text);
void CallDisplaySendCodeNextLine(int32_t port);
void CallDisplayRecvCodeNextLine(int32_t port);
void CallCodeStartEnd(int32_t a, int32_t b, int32_t c);
void CallCodeMode(int32_t a, int32_t b);

// ---- Device (pass &port->device) --------------------------------------------------------------
int32_t CallPlcDeviceReadContinue(DEVICE_STRUCT* device, void* buffer, int32_t maxBytes);  // 0 unset
int32_t CallPlcDeviceWriteContinue(DEVICE_STRUCT* device, const void* data, int32_t length); // 0 unset
int32_t PlcDeviceWriteByte(DEVICE_STRUCT* device, int32_t value);   // the low byte as one write
int32_t CallPlcDeviceClear(DEVICE_STRUCT* device);                   // 0 unset
int32_t CallPlcDeviceEnable(DEVICE_STRUCT* device, int8_t enable);   // 1 unset
int32_t CallPlcDeviceSetCommState(DEVICE_STRUCT* device, int32_t baud, int8_t parity,
                                  int8_t byteSize, int8_t stopBits);  // 0 unset
// The port's serial line switched to another parity, its configured speed, byte size and stop
// bits kept (VL_COMM_KEEP); nothing on other device kinds. The host's answer.
int32_t CallPlcDeviceSetParity(DEVICE_STRUCT* device, int8_t parity);
// Asks the host to restart the port (the main window's port-reset command, 849 with 5000 + port
// number), as a driver whose device rewrote the port's settings does.
void CallPostPortRestart(int32_t portNumber);
int32_t CallPlcDeviceSetCommBreak(DEVICE_STRUCT* device);            // 0 unset
int32_t CallPlcDeviceClearCommBreak(DEVICE_STRUCT* device);          // 0 unset
int32_t CallPlcDeviceGetInfo(DEVICE_STRUCT* device, int32_t infoType, char* out,
                             int32_t reserved);                      // 0 unset
int32_t CallPlcDeviceSetInfo(DEVICE_STRUCT* device, int32_t a, int32_t b, int32_t c);  // 0 unset

// ---- Write queue and message line ---------------------------------------------------------------
// Queue a write on any port of the host; address, extra2 and the bit value are cut to 16 bits.
int32_t CallAddWaitWriteDigitalOut(int32_t port, int32_t station, int32_t address,
                                   const char* extra1, int32_t extra2, int32_t value);
int32_t CallAddWaitWriteAnalogOut(int32_t port, int32_t station, int32_t address,
                                  const char* extra1, int32_t extra2, double value);
// The text goes into the host's last message as it stands (it is never a format).
void CallMessageDisplay(const char* text);

// ---- Scan memory of any port by number (0 / 0.0 when the host did not hand the function) ------
int32_t CallPokeValuePortWORD(int32_t port, int32_t address, uint16_t value);
int32_t CallPokeValuePortFLOAT(int32_t port, int32_t address, double value);
int32_t CallPokeValuePortDWORD(int32_t port, int32_t address, uint32_t value);
int32_t CallPokeValuePortSTRING(int32_t port, int32_t address, const char* text);
int32_t CallPokeValuePortDOUBLE(int32_t port, int32_t address, double value);
int32_t CallPokeValuePortINT64(int32_t port, int32_t address, int64_t value);
uint16_t CallPeekValuePortWORD(int32_t port, int32_t address);
double CallPeekValuePortFLOAT(int32_t port, int32_t address);
uint32_t CallPeekValuePortDWORD(int32_t port, int32_t address);
// Copies at most outSize - 1 characters of the cell's text; 0 and an empty text when unset or
// missing. (The host function itself writes a whole cell text, so it goes through a cell-sized
// buffer here and the caller's buffer may be any size.)
int32_t CallPeekValuePortSTRING(int32_t port, int32_t address, char* out, int32_t outSize);
double CallPeekValuePortDOUBLE(int32_t port, int32_t address);
int64_t CallPeekValuePortINT64(int32_t port, int32_t address);
