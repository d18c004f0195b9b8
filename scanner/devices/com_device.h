#pragma once
// The COM kind: one serial port over termios. Also the serial engine inside the modem and the
// TeleDevice, which embed a ComDevice of their own (without a secure channel).
#include <cstdint>

#include "scanner/devices/read_ahead.h"

class CommaBlockString;
struct CryptoChannel;

enum ComKeyMode : int32_t { kComKeyNone = 0, kComKeyRts = 1, kComKeyDtr = 2 };

struct ComDevice {
    int32_t portNumber = 0;
    int handle = -1;             // file descriptor, -1 while closed
    int32_t keyMode = kComKeyNone;
    int32_t echo = 0;            // the line echoes every sent byte ("RxECHO")
    int32_t serialIndex = 0;     // n - 1 for "COMn"
    uint32_t baud = 0;
    bool baudOutOfRange = false; // the DEVICE text's rate does not fit 32 bits (refused at open)
    int32_t parity = 0;          // 0 none, 1 odd, 2 even, 3 mark, 4 space
    int32_t dataBits = 0;
    int32_t stopBits = 0;        // 1 one stop bit, any other value two
    int32_t tailDelayRead = 0;
    int32_t tailDelayWrite = 0;
    int32_t leadDelayRead = 0;
    int32_t leadDelayWrite = 0;
    int32_t rtsToggle = 0;       // the serial driver keys RTS by itself
    CryptoChannel* channel = nullptr;  // not owned
    // Error counters of the driver at the last PortDeviceClearCommError, so it can report what
    // happened since, as the panel's driver did.
    int32_t lastFrameErrors = 0, lastOverruns = 0, lastParityErrors = 0, lastBreaks = 0, lastBufferOverruns = 0;
    ReadAhead received;  // taken off the line, not yet read by the protocol
};

// Status record filled by PortDeviceClearCommError: the queue counts of the driver.
struct SerialStatus {
    uint32_t flags = 0;          // always 0: nothing is held up by flow control
    uint32_t inQueue = 0;
    uint32_t outQueue = 0;
};

// Error flags of PortDeviceClearCommError, as the panel's serial driver numbered them.
inline constexpr uint32_t kCommErrorRxOver = 0x0001;
inline constexpr uint32_t kCommErrorOverrun = 0x0002;
inline constexpr uint32_t kCommErrorRxParity = 0x0004;
inline constexpr uint32_t kCommErrorFrame = 0x0008;
inline constexpr uint32_t kCommErrorBreak = 0x0010;

// Sets rate, data bits, parity and stop bits together at any rate the driver can run, or keeps
// the line's whole previous setting and says why in the last message ("SetCommState"): baud 0
// (a hang-up to termios), a rate the driver cannot run, a byte size outside 5..8, a parity code
// outside 0..4.
bool ApplyLineSetting(ComDevice& device, uint32_t baud, int parity, int dataBits, int stopBits);

// Error numbers of ComErrorText for refused line settings.
inline constexpr int kComErrorDefault = -5;
inline constexpr int kComErrorByteSize = -11;
inline constexpr int kComErrorBaudRate = -12;

// Fields 2 to 12 of the DEVICE text (the first field has been taken by the device layer).
void ComDeviceParse(ComDevice& device, CommaBlockString& fields);
int ComDeviceOpen(ComDevice& device);
// Opens the serial port for exclusive use and closes it again, proving it exists and nobody holds
// it; a failure is reported under the operation name. 1 or 0.
int ComDeviceProbe(const ComDevice& device, const char* operation);
int ComDeviceRead(ComDevice& device, uint8_t* buffer, int maximum);
int ComDeviceWrite(ComDevice& device, const uint8_t* data, int length);
int ComDeviceClear(ComDevice& device);
int ComDeviceClose(ComDevice& device);
int ComDeviceEnable(ComDevice& device, bool on);
int ComDeviceSetCommState(ComDevice& device, int32_t baud, int8_t parity, int8_t byteSize, int8_t stopBits);
int ComDeviceSetBreak(ComDevice& device, bool on);
uint32_t ComDeviceClearCommError(ComDevice& device, SerialStatus* status);

// "Port=%d, %s, Device:COM%d\n" + the error's text + "\nErrorCode-%d" to the last message.
void ReportComError(const ComDevice& device, int errorCode, const char* operation);
// The operator text of a serial error code.
const char* ComErrorText(int errorCode, char* buffer, int size);
// One system beep.
void SystemBeep();
