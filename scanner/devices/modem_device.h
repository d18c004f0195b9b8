#pragma once
// The MODEM kind: a field device reached through a dial-up modem on one of the panel's serial
// ports. The modem dials on its own every TelConnectCicle minutes (TelAutoConnection) or when the
// operator asks, keeps the call up for TelConnectingTime seconds and hangs up; after ten failures
// it stops dialling until the operator clears the error.
//
// The serial work is done by an embedded ComDevice, always in the clear. Every port that names the
// same serial port shares one modem line (the line table below): one port at a time owns it,
// dials and talks through it, the others wait until it is free again.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "common/calendar.h"
#include "scanner/devices/com_device.h"

class CommaBlockString;
struct ScanPort;
struct TelNumberRecord;

inline constexpr int kModemLineCount = 256;
inline constexpr int kModemStatusChars = 80;
// Failures after which a modem stops dialling until its error is cleared.
inline constexpr int kModemFailureLimit = 10;

enum ModemDialState : int32_t { kModemInitSent = 0, kModemDialling = 1, kModemConnected = 2 };

struct ModemDevice {
    int32_t portNumber = 0;
    ComDevice com;  // serial index n - 1 of "MODEMn"; never carries a secure channel
    std::atomic<int32_t> errorCount{0};     // failures since the last reset
    std::atomic<uint8_t> connectRequest{0};  // set by the operator or a port control write
    // TelConnectingTimeOnManual of the port: 0 lets a requested call stay up without a limit.
    int32_t manualCallLimit = 60;
    // The status view reads these from the user-interface thread while the port's step (or a
    // hang-up from the view) writes them.
    std::mutex displayLock;
    char16_t statusText[kModemStatusChars] = {};  // the last failure, or "Normal"; empty when new
    SYSTEMTIME callTime{};  // the open, the last connect, the last completed call
    SYSTEMTIME timeLeft{};  // the countdown shown by the views (hour, minute, second)
};

// Fields 2 to 12 of the DEVICE text describe the modem's serial line, as for COM. The layer has
// set the port number and com.serialIndex. Only probes the serial port; the line is opened when a
// call is due. port: the port's record (TelAutoConnection, TelConnectingTimeOnManual), or null
// for the record's defaults. 1 opened, 0 failed (reported).
int ModemOpen(ModemDevice& device, CommaBlockString& fields, const ScanPort* port);
// Ends a call or a dialling this port is making and frees the line; 1.
int ModemClose(ModemDevice& device);

// The embedded serial device, whatever the dial state.
int ModemRead(ModemDevice& device, uint8_t* buffer, int maximum);
int ModemWrite(ModemDevice& device, const uint8_t* data, int length);
int ModemClear(ModemDevice& device);

// One step of the dialogue with the modem: 1 while the call is up, 0 otherwise. Called by the
// scan step before each read.
int ModemDialStep(ModemDevice& device, TelNumberRecord* tel);
void ModemConnect(ModemDevice& device);
void ModemHangUp(ModemDevice& device);
void ModemSetAutoConnect(ModemDevice& device, TelNumberRecord* tel, int value);
void ModemClearError(ModemDevice& device);
int ModemErrorCount(ModemDevice& device);
void ModemStatusText(ModemDevice& device, std::u16string& out);
void ModemCallTime(ModemDevice& device, SYSTEMTIME& out);
void ModemTimeLeft(ModemDevice& device, SYSTEMTIME& out);

// The port that owns the line of serial index `serialIndex`, -1 when it is free or out of range.
int ModemLineOwner(int serialIndex);
