/*
 * Passes reads, writes and clears straight to the embedded COM device, while opening and closing
 * add steps of their own. Opening comes first, because it gives that device the port number it
 * reports under.
 */
#include "scanner/devices/tele_device.h"

#include "platform/clock.h"

int TeleDeviceOpen(TeleDeviceState& device) {
    // The embedded line reports on its owner's code view, not on port 0's.
    device.com.portNumber = device.portNumber;
    return 1;
}

int TeleDeviceRead(TeleDeviceState& device, uint8_t* buffer, int maximum) {
    return ComDeviceRead(device.com, buffer, maximum);
}

int TeleDeviceWrite(TeleDeviceState& device, const uint8_t* data, int length) {
    return ComDeviceWrite(device.com, data, length);
}

int TeleDeviceClear(TeleDeviceState& device) { return ComDeviceClear(device.com); }

int TeleDeviceClose(TeleDeviceState& device) {
    static const uint8_t kEscape[] = {'+', '+', '+'};
    ComDeviceWrite(device.com, kEscape, sizeof kEscape);
    // The pause follows even a failed write, whose result is not looked at.
    plat::SleepMs(1000);
    return ComDeviceClose(device.com);
}
