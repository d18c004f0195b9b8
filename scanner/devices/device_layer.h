#pragma once
// The device layer: every operation on a port's transport goes through these plain functions,
// which switch on the device type code of the port's DEVICE_STRUCT and call the kind's own file
// (com_device, modem_device, tcp_client_device, tcp_server_device, udp_device, net_client_device,
// shared_memory_device, tele_device). The PlcDevice* functions are also the host callbacks handed
// to the drivers, with the drivers' argument lists.
//
// Operations on a device that is not prepared or has been closed do nothing: reads 0 bytes,
// writes 0, clears 1, enable 1, break 0.
#include <cstdint>
#include <string>

#include "common/calendar.h"
#include "drivers/framework/abi/port_records.h"

struct ScanPort;
struct CryptoChannel;
struct TelNumberRecord;
struct SerialStatus;

// Opens the port's device from its DEVICE text; the port's secure channel (ScanPort.cryptoChannel)
// is handed to the COM, TCP/IP and TCP-Server kinds, and a modem takes its call settings from the
// record. 1 opened, 0 not opened (device not prepared).
int OpenPortDevice(void* mainWindow, DEVICE_STRUCT* device, const char* deviceText, ScanPort* port);
// The same with the port number and channel given; a modem takes its call settings from the port
// table's record of that port, or the record's defaults without a table.
int OpenPortDeviceFor(DEVICE_STRUCT* device, const char* deviceText, int portNumber, CryptoChannel* channel);
int ClosePortDevice(DEVICE_STRUCT* device);

int PlcDeviceReadContinue(DEVICE_STRUCT* device, char* buffer, int maxBytes);
int PlcDeviceWriteContinue(DEVICE_STRUCT* device, const char* data, int length);
int PlcDeviceWriteByte(DEVICE_STRUCT* device, uint8_t byte);
int PlcDeviceClear(DEVICE_STRUCT* device);
int PlcDeviceEnable(DEVICE_STRUCT* device, int8_t enable);
int PlcDeviceSetCommState(DEVICE_STRUCT* device, int baud, int8_t parity, int8_t byteSize, int8_t stopBits);
int PlcDeviceSetCommBreak(DEVICE_STRUCT* device);
int PlcDeviceClearCommBreak(DEVICE_STRUCT* device);
int PlcDeviceGetInfo(DEVICE_STRUCT* device, int infoType, char* out, int reserved);
int PlcDeviceSetInfo(DEVICE_STRUCT* device, int32_t a, int32_t b, int32_t c);

int PortDeviceClearCommError(DEVICE_STRUCT* device, SerialStatus* status);
int PortDeviceDialStep(DEVICE_STRUCT* device, TelNumberRecord* tel);
// These and DescribePortDevice may be called from any thread (the all-port status view asks from
// the window's thread while the port's own thread may switch lines): they run under the device's
// lock, under which the port's thread puts a state in and takes it out before freeing it.
bool PortDeviceIsModem(DEVICE_STRUCT* device);
int PortDeviceModemErrorCount(DEVICE_STRUCT* device);
void PortDeviceStatusText(DEVICE_STRUCT* device, std::u16string& out);
void PortDeviceModemCallTime(DEVICE_STRUCT* device, SYSTEMTIME& out);
void PortDeviceModemTimeLeft(DEVICE_STRUCT* device, SYSTEMTIME& out);
void PortDeviceModemClearError(DEVICE_STRUCT* device);
void PortDeviceModemConnect(DEVICE_STRUCT* device);
void PortDeviceModemHangUp(DEVICE_STRUCT* device);
void PortDeviceModemSetAutoConnect(DEVICE_STRUCT* device, TelNumberRecord* tel, int value);

// One line for the views (UTF-8).
void DescribePortDevice(DEVICE_STRUCT* device, std::string& out);

// The process-wide write phase: 0 while a protocol reads, 1 while a queued write runs. Only the
// COM device's key delays read it. Returns the value.
int8_t SetWritePhaseFlag(int8_t value);
int8_t WritePhaseFlag();
