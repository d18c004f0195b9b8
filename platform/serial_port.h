#pragma once
// Serial lines for every part of the program that opens one (the scan ports' COM devices, the
// modem and the network memory server's gate): where the device file of "COMn" is, the binary
// line every serial port here runs, and the line parameters set at any rate the driver can run.
//
// Rates go through the kernel's arbitrary-rate interface (termios2 with BOTHER), so 7200, 14400,
// 28800, 56000, 128000 and any other rate a UART can divide to work, not only the B-constants.
// The four parameters are set together or not at all: a setting the driver cannot take leaves
// the whole previous setting in place, never a mix of old and new.
#include <cstdint>
#include <string>

namespace plat {

// Settings key of the serial device paths: value "COMn" (a string) names the device file of
// serial port n; without it COMn is /dev/ttyS(n-1).
inline constexpr const char* kSerialPortsKey = "Software\\Halvoren\\Tarvisk\\SerialPorts";
std::string SerialDevicePath(int portNumberOneBased);

struct SerialLineSetting {
    uint32_t baud = 0;
    int parity = 0;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
    int dataBits = 8;  // 5..8
    int stopBits = 1;  // 1 one stop bit, any other value two
};

// Why a setting was not applied.
enum class SerialRefusal {
    kNone = 0,    // applied
    kBaudRate,    // baud 0 (a hang-up to termios), or the driver runs another rate than asked
    kByteSize,    // data bits outside 5..8
    kParity,      // parity code outside 0..4
    kDriver,      // the driver refused the setting (errno tells why)
};

// The values alone, before any driver is asked.
SerialRefusal CheckSerialLineSetting(const SerialLineSetting& setting);

// The character-frame bits of c_cflag for the setting (CSIZE, PARENB, PARODD, CMSPAR, CSTOPB);
// the setting must have passed CheckSerialLineSetting.
unsigned SerialFrameFlags(const SerialLineSetting& setting);

// The binary line the panel's serial driver always ran: no line editing, no echo by the driver,
// no character translation, no software or hardware flow control, reads that return at once.
// Rate, byte size, parity and stop bits are left as they are. False when the line is no tty.
bool SetSerialBinaryMode(int fd);

// Sets rate, byte size, parity and stop bits together. A rate the driver rounds by more than 2 %
// (a UART that cannot divide to it) counts as refused. On any refusal the line is put back to
// its whole previous setting.
SerialRefusal ApplySerialLineSetting(int fd, const SerialLineSetting& setting);

// What the line runs now (the rate as the driver reports it). False when the line is no tty.
bool ReadSerialLineSetting(int fd, SerialLineSetting& out);

}  // namespace plat
