#include "scanner/devices/serial_line.h"

#include <linux/serial.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <string>

#include "platform/clock.h"
#include "platform/registry.h"

bool SerialLineControl::SetRts(int fd, bool on) {
    int bits = TIOCM_RTS;
    return ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0;
}

bool SerialLineControl::SetDtr(int fd, bool on) {
    int bits = TIOCM_DTR;
    return ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0;
}

bool SerialLineControl::SetBreak(int fd, bool on) {
    return ::ioctl(fd, on ? TIOCSBRK : TIOCCBRK) == 0;
}

bool SerialLineControl::EnableRtsToggle(int fd) {
    serial_rs485 rs485{};
    if (::ioctl(fd, TIOCGRS485, &rs485) != 0) return false;
    rs485.flags |= SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
    rs485.flags &= ~static_cast<uint32_t>(SER_RS485_RTS_AFTER_SEND);
    return ::ioctl(fd, TIOCSRS485, &rs485) == 0;
}

void SerialLineControl::KeyDelay(int32_t units) {
    if (units <= 0) return;
    timespec left{units / 1000000, static_cast<long>(units % 1000000) * 1000};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

bool SerialLineControl::WaitTransmitEmpty(int fd, uint32_t limitMs) {
    uint32_t start = plat::TickCount();
    for (;;) {
        int queued = 0;
        if (::ioctl(fd, TIOCOUTQ, &queued) != 0) queued = 0;  // a failed query counts as empty
        if (queued <= 0) {
            unsigned int lsr = 0;
            // Only real UARTs answer this; a line that cannot tell counts as empty.
            if (::ioctl(fd, TIOCSERGETLSR, &lsr) != 0 || (lsr & TIOCSER_TEMT)) return true;
        }
        if (plat::TickCount() - start >= limitMs) return false;
        plat::SleepMs(1);
    }
}

namespace {

SerialLineControl g_realLine;
std::atomic<SerialLineControl*> g_activeLine{&g_realLine};

}  // namespace

SerialLineControl& ActiveSerialLine() { return *g_activeLine.load(std::memory_order_acquire); }

void SetSerialLineControl(SerialLineControl* control) {
    g_activeLine.store(control ? control : &g_realLine, std::memory_order_release);
}
