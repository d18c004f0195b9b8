#pragma once
// The TeleDevice kind records a serial port number and otherwise uses an embedded COM device that
// it never opens: reads find nothing, writes fail at the closed line, clears answer 1.
#include <cstdint>

#include "scanner/devices/com_device.h"

struct TeleDeviceState {
    int32_t portNumber = 0;
    ComDevice com;  // only the serial index (and the owning port) set; never opened, no channel
};

int TeleDeviceOpen(TeleDeviceState& device);
int TeleDeviceRead(TeleDeviceState& device, uint8_t* buffer, int maximum);
int TeleDeviceWrite(TeleDeviceState& device, const uint8_t* data, int length);
int TeleDeviceClear(TeleDeviceState& device);
// Sends "+++" the same way, pauses a second, closes the (never opened) line.
int TeleDeviceClose(TeleDeviceState& device);
