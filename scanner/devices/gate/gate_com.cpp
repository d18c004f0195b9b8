// The serial back-end of the gate library: a termios port opened non-blocking, so reads take only
// what has arrived, and held with an exclusive lock so a second opener is refused.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "common/timers.h"
#include "platform/clock.h"
#include "platform/diagnostics.h"
#include "platform/message_box.h"
#include "platform/registry.h"
#include "scanner/devices/gate/gate_backend.h"
#include "scanner/devices/gate/gate_wait.h"

namespace {

// The device file of serial port n: the same setting the COM devices of the scan ports use
// (value "COMn" under this key), else /dev/ttyS(n-1).
constexpr const char* kSerialPortsKey = "Software\\Halvoren\\Tarvisk\\SerialPorts";
constexpr int kWriteLimitMs = 1000;  // the port's write time-out

std::string ComDevicePath(int n) {
    std::string path;
    if (plat::Registry().GetString(kSerialPortsKey, "COM" + std::to_string(n), path) && !path.empty()) return path;
    return "/dev/ttyS" + std::to_string(n - 1);
}

bool BaudConstant(uint32_t baud, speed_t& out) {
    static const struct {
        uint32_t baud;
        speed_t code;
    } kTable[] = {{50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
                  {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
                  {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
                  {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
                  {576000, B576000}, {921600, B921600}, {1000000, B1000000}};
    for (const auto& e : kTable) {
        if (e.baud == baud) {
            out = e.code;
            return true;
        }
    }
    return false;
}

// Replaces baud, byte size, parity and stop bits; the rest stays raw. Whether the driver takes
// them is not checked, but a baud the line cannot run (0 would hang up) leaves the speed alone.
void ApplyLineSettings(int fd, const GateComSetting& s) {
    termios t {};
    if (tcgetattr(fd, &t) != 0) return;
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    speed_t speed;
    if (BaudConstant(s.baud, speed)) {
        cfsetispeed(&t, speed);
        cfsetospeed(&t, speed);
    }
    t.c_cflag &= ~CSIZE;
    switch (s.dataBits) {
        case 5: t.c_cflag |= CS5; break;
        case 6: t.c_cflag |= CS6; break;
        case 7: t.c_cflag |= CS7; break;
        default: t.c_cflag |= CS8; break;
    }
    t.c_cflag &= ~(PARENB | PARODD | CMSPAR);
    switch (s.parity) {
        case 1: t.c_cflag |= PARENB | PARODD; break;
        case 2: t.c_cflag |= PARENB; break;
        case 3: t.c_cflag |= PARENB | PARODD | CMSPAR; break;
        case 4: t.c_cflag |= PARENB | CMSPAR; break;
        default: break;
    }
    if (s.stopBits == 1) t.c_cflag &= ~CSTOPB;
    else t.c_cflag |= CSTOPB;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &t);
}

}  // namespace

int GateComOpen(void*, GateComSetting* s, int report) {
    if (!s) return 0;
    s->handle = -1;
    const int n = s->portIndex + 1;
    const int fd = ::open(ComDevicePath(n).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        gate_detail::Report(report, "OpenComm : COM" + std::to_string(n) + "\n" + plat::ErrorText(errno));
        return 0;
    }
    // A second open of a serial device succeeds on Linux even with TIOCEXCL; the lock refuses it.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        gate_detail::Report(report, "OpenComm : COM" + std::to_string(n) + "\n" + plat::ErrorText(errno));
        ::close(fd);
        return 0;
    }
    ioctl(fd, TIOCEXCL);
    if (tcflush(fd, TCIOFLUSH) != 0) {
        gate_detail::Report(report, "PergeComm\n" + plat::ErrorText(errno));
        ::close(fd);
        return 0;
    }
    ApplyLineSettings(fd, *s);
    s->handle = fd;
    return 1;
}

int GateComWrite(GateComSetting* s, const uint8_t* data, int length) {
    if (!s || s->handle < 0 || !data || length <= 0) return 0;
    int written = 0;
    uint32_t start = plat::TickCount();
    while (written < length) {
        ssize_t r = ::write(s->handle, data + written, static_cast<size_t>(length - written));
        if (r > 0) {
            written += static_cast<int>(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        const uint32_t spent = plat::TickCount() - start;
        if (r < 0 && errno == EAGAIN && spent < kWriteLimitMs) {
            pollfd p{s->handle, POLLOUT, 0};
            ::poll(&p, 1, static_cast<int>(kWriteLimitMs - spent));
            continue;
        }
        plat::Beep();
        return 0;
    }
    // Let the line run empty (at most 3 seconds) so a following read sees the answer, not a
    // half-sent request.
    SecondTimer timer;
    timer.Start(0);
    int queued = 0;
    while (ioctl(s->handle, TIOCOUTQ, &queued) == 0 && queued > 0 && !timer.IsExpired(3)) plat::SleepMs(1);
    return written;
}

int GateComWriteByte(GateComSetting* s, uint8_t byte) { return GateComWrite(s, &byte, 1); }

int GateComPrintf(GateComSetting* s, const char* format, ...) {
    char text[1000];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) return 0;
    if (n > static_cast<int>(sizeof text) - 1) n = static_cast<int>(sizeof text) - 1;
    return GateComWrite(s, reinterpret_cast<const uint8_t*>(text), n);
}

int GateComWaitReply(GateComSetting* s, const char* expected) {
    return gate_detail::WaitReply(expected, [s](uint8_t& b) { return gate_detail::ComRead(s, &b, 1); });
}

int ModemHangUp(GateComSetting* s) {
    if (!s) return 0;
    // Without a modem nothing answers, and every wait for "OK" counts as answered.
    auto waitOk = [s]() { return s->modem == 0 || GateComWaitReply(s, "OK") == 1; };
    for (int round = 0; round < 3; ++round) {
        GateComPrintf(s, "+++");
        if (waitOk()) {
            GateComPrintf(s, "ATH\r");
            if (waitOk()) return 1;
        }
        GateComPrintf(s, "ATH\r");
        if (waitOk()) return 1;
    }
    return 0;
}

namespace gate_detail {

int ComRead(GateComSetting* s, uint8_t* buffer, int capacity) {
    if (!s || s->handle < 0 || !buffer || capacity <= 0) return 0;
    int queued = 0;
    if (ioctl(s->handle, FIONREAD, &queued) != 0 || queued <= 0) return 0;
    ssize_t r = ::read(s->handle, buffer, static_cast<size_t>(queued < capacity ? queued : capacity));
    return r > 0 ? static_cast<int>(r) : 0;
}

void ComClose(GateComSetting* s) {
    if (s->handle >= 0) ::close(s->handle);  // also releases the lock
    s->handle = -1;
}

void ComPurge(GateComSetting* s) {
    uint8_t scratch[10];
    for (int i = 0; i < 100; ++i) {
        if (ComRead(s, scratch, sizeof scratch) < static_cast<int>(sizeof scratch)) break;
    }
}

}  // namespace gate_detail
