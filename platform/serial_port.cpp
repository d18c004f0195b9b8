/*
 * Finds the device file of a serial port and reads or changes its line parameters through the
 * kernel's termios2 calls. A change checks the values, saves the present line, writes the frame
 * bits and the rate in one call, then reads the line back to learn the rate the driver really
 * runs; a refusal or a rate too far off brings the saved line back. No state is kept between
 * calls, and the descriptors stay the caller's to open and close.
 */
#include "platform/serial_port.h"

// termios2 lives in the kernel's headers, which clash with glibc's <termios.h>: this file uses
// the kernel's structure alone.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdlib>

#include "platform/registry.h"

namespace plat {

std::string SerialDevicePath(int n) {
    std::string path;
    // An empty setting counts as none, so port 3 then falls back to /dev/ttyS2.
    if (Registry().GetString(kSerialPortsKey, "COM" + std::to_string(n), path) && !path.empty()) return path;
    return "/dev/ttyS" + std::to_string(n - 1);
}

namespace {

bool GetLine(int fd, termios2& line) { return fd >= 0 && ::ioctl(fd, TCGETS2, &line) == 0; }
// TCSETS2 takes effect at once, without waiting for queued output to be sent.
bool SetLine(int fd, const termios2& line) { return ::ioctl(fd, TCSETS2, &line) == 0; }

// A rate within 2 % of the one asked for: what a UART's divider gives for a rate it can run.
bool CloseEnough(uint32_t actual, uint32_t wanted) {
    // The larger value comes first so the unsigned subtraction cannot wrap, and 64 bits keep the
    // product from overflowing. For 115200, a difference of 2304 passes (2304 * 50 = 115200) and
    // 2305 does not.
    const uint64_t difference = actual > wanted ? actual - wanted : wanted - actual;
    return difference * 50 <= wanted;
}

// The rate's own code where termios has one, so programs that read the line with the older
// interface still see B9600 and its like; BOTHER, with the rate as a number, for every other rate.
tcflag_t RateCode(uint32_t baud) {
    static const struct { uint32_t baud; tcflag_t code; } kRates[] = {
        {50, B50}, {75, B75}, {110, B110}, {134, B134}, {150, B150}, {200, B200}, {300, B300},
        {600, B600}, {1200, B1200}, {1800, B1800}, {2400, B2400}, {4800, B4800}, {9600, B9600},
        {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
        {460800, B460800}, {500000, B500000}, {576000, B576000}, {921600, B921600},
        {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000},
        {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
    };
    for (const auto& rate : kRates) {
        if (rate.baud == baud) return rate.code;
    }
    return BOTHER;
}

}  // namespace

SerialRefusal CheckSerialLineSetting(const SerialLineSetting& s) {
    if (s.baud == 0) return SerialRefusal::kBaudRate;
    if (s.dataBits < 5 || s.dataBits > 8) return SerialRefusal::kByteSize;
    if (s.parity < 0 || s.parity > 4) return SerialRefusal::kParity;
    return SerialRefusal::kNone;
}

unsigned SerialFrameFlags(const SerialLineSetting& s) {
    static const tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    // Seven data bits give index 2, CS7. A value outside 5..8 takes CS8, which keeps the index
    // inside the table.
    tcflag_t flags = kSizes[(s.dataBits < 5 || s.dataBits > 8) ? 3 : s.dataBits - 5];
    switch (s.parity) {
    case 1: flags |= PARENB | PARODD; break;
    case 2: flags |= PARENB; break;
    case 3: flags |= PARENB | CMSPAR | PARODD; break;  // mark
    case 4: flags |= PARENB | CMSPAR; break;           // space
    default: break;
    }
    if (s.stopBits != 1) flags |= CSTOPB;
    return flags;
}

bool SetSerialBinaryMode(int fd) {
    termios2 line{};
    if (!GetLine(fd, line)) return false;
    line.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                           IXANY | INPCK);
    line.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    line.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    line.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    line.c_cflag |= CLOCAL | CREAD;
    // With both at zero, a read with nothing waiting returns 0 at once, so 0 does not mean the end
    // of the line's data.
    line.c_cc[VMIN] = 0;
    line.c_cc[VTIME] = 0;
    return SetLine(fd, line);
}

SerialRefusal ApplySerialLineSetting(int fd, const SerialLineSetting& s) {
    const SerialRefusal checked = CheckSerialLineSetting(s);
    if (checked != SerialRefusal::kNone) return checked;
    termios2 before{};
    if (!GetLine(fd, before)) return SerialRefusal::kDriver;

    termios2 line = before;
    // The old rate codes, output and input, and the frame bits are cleared first; otherwise
    // leftovers would be mixed into the new ones by the OR.
    line.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT) | CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    line.c_cflag |= SerialFrameFlags(s);
    // The input rate follows the output rate (input code 0).
    line.c_cflag |= RateCode(s.baud);
    // The kernel uses these numbers when the code is BOTHER; with a B-constant the code decides.
    line.c_ispeed = s.baud;
    line.c_ospeed = s.baud;
    if (!SetLine(fd, line)) {
        // Restoring the line may overwrite errno, which a kDriver result leaves for the caller to
        // read.
        const int saved = errno;
        SetLine(fd, before);
        errno = saved;
        return SerialRefusal::kDriver;
    }
    termios2 now{};
    // A successful call does not prove the rate: a driver may accept it and run the nearest one it
    // can, which shows only in the line read back.
    if (!GetLine(fd, now) || !CloseEnough(now.c_ospeed, s.baud)) {
        SetLine(fd, before);
        return SerialRefusal::kBaudRate;
    }
    return SerialRefusal::kNone;
}

bool ReadSerialLineSetting(int fd, SerialLineSetting& out) {
    termios2 line{};
    if (!GetLine(fd, line)) return false;
    out.baud = line.c_ospeed;
    switch (line.c_cflag & CSIZE) {
    case CS5: out.dataBits = 5; break;
    case CS6: out.dataBits = 6; break;
    case CS7: out.dataBits = 7; break;
    default: out.dataBits = 8; break;
    }
    // Reverses SerialFrameFlags: CMSPAR and PARODD count only when PARENB is set, so PARENB with
    // both gives 3, mark.
    if ((line.c_cflag & PARENB) == 0) out.parity = 0;
    else if (line.c_cflag & CMSPAR) out.parity = (line.c_cflag & PARODD) ? 3 : 4;
    else out.parity = (line.c_cflag & PARODD) ? 1 : 2;
    out.stopBits = (line.c_cflag & CSTOPB) ? 2 : 1;
    return true;
}

}  // namespace plat
