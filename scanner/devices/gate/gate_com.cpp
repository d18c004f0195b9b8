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
#include <termios.h>  // tcflush
#include <unistd.h>

#include "common/timers.h"
#include "platform/clock.h"
#include "platform/diagnostics.h"
#include "platform/message_box.h"
#include "platform/serial_port.h"
#include "scanner/devices/gate/gate_backend.h"
#include "scanner/devices/gate/gate_wait.h"

namespace {

constexpr int kWriteLimitMs = 1000;  // the port's write time-out

}  // namespace

int GateComOpen(void*, GateComSetting* s, int report) {
    if (!s) return 0;
    s->handle = -1;
    const int n = s->portIndex + 1;
    const int fd = ::open(plat::SerialDevicePath(n).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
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
    // Binary whatever the parameters; parameters the driver cannot take leave the line's whole
    // previous setting, and the open still succeeds as it always did, with the reason reported.
    plat::SetSerialBinaryMode(fd);
    if (plat::ApplySerialLineSetting(fd, {s->baud, s->parity, s->dataBits, s->stopBits}) != plat::SerialRefusal::kNone) {
        gate_detail::Report(report, "SetCommState : COM" + std::to_string(n) + "\n" + std::to_string(s->baud) + "," +
                                        std::to_string(s->parity) + "," + std::to_string(s->dataBits) + "," +
                                        std::to_string(s->stopBits));
    }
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
