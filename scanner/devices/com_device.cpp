#include "scanner/devices/com_device.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/comma_block_string.h"
#include "platform/clock.h"
#include "platform/diagnostics.h"
#include "platform/message_box.h"
#include "scanner/devices/device_layer.h"
#include "scanner/devices/secure_channel_link.h"
#include "scanner/devices/serial_line.h"
#include "scanner/host/code_capture.h"
#include "scanner/host/last_message.h"

namespace {

// How long one transmission may take before the write counts as failed (the panel's write
// time-out), and the waits for the transmitter and for the echo.
constexpr uint32_t kWriteLimitMs = 2000;
constexpr uint32_t kUnkeyedDrainLimitMs = 3000;
constexpr uint32_t kKeyedDrainLimitMs = 2000;
constexpr uint32_t kEchoLimitMs = 2000;

// The panel's error numbers for the failures the operator message tells apart.
constexpr int kErrorNotFound = 2;
constexpr int kErrorAccessDenied = 5;
constexpr int kErrorInvalidFunction = 1;
constexpr int kErrorGeneralFailure = 31;

int PanelErrorCode(int errnum) {
    switch (errnum) {
    case ENOENT:
    case ENXIO:
    case ENODEV: return kErrorNotFound;
    case EACCES:
    case EPERM:
    case EBUSY:
    case EWOULDBLOCK: return kErrorAccessDenied;
    case ENOTTY: return kErrorInvalidFunction;
    default: return kErrorGeneralFailure;
    }
}

bool BaudToSpeed(uint32_t baud, speed_t& speed) {
    static const struct { uint32_t baud; speed_t speed; } kRates[] = {
        {50, B50}, {75, B75}, {110, B110}, {134, B134}, {150, B150}, {200, B200}, {300, B300},
        {600, B600}, {1200, B1200}, {1800, B1800}, {2400, B2400}, {4800, B4800}, {9600, B9600},
        {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
        {460800, B460800}, {500000, B500000}, {576000, B576000}, {921600, B921600},
        {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000},
        {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
    };
    for (const auto& rate : kRates) {
        if (rate.baud == baud) {
            speed = rate.speed;
            return true;
        }
    }
    return false;
}

// Sets baud, data bits, parity and stop bits together, or nothing at all.
bool ApplyLineParameters(int fd, uint32_t baud, int parity, int dataBits, int stopBits) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return false;
    if (!ComLineToTermios(tio, baud, parity, dataBits, stopBits)) return false;
    return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

// The panel's serial driver was always binary: no line editing, no echo by the driver, no
// character translation, no software or hardware flow control. A tty starts out cooked, so this
// is set at every open whether or not the line parameters are accepted.
void ApplyBinaryMode(int fd) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return;
    ::cfmakeraw(&tio);
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
    tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &tio);
}

int InputQueued(int fd) {
    int queued = 0;
    if (fd < 0 || ::ioctl(fd, FIONREAD, &queued) != 0) return 0;  // a failed query counts as nothing
    return queued;
}

// Writes the whole buffer within the write time-out; false when the driver refuses it or the
// time runs out first.
bool WriteWithin(int fd, const uint8_t* data, int length, uint32_t limitMs) {
    if (fd < 0) return false;
    uint32_t start = plat::TickCount();
    int done = 0;
    while (done < length) {
        ssize_t n = ::write(fd, data + done, static_cast<size_t>(length - done));
        if (n > 0) {
            done += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return false;
        uint32_t elapsed = plat::TickCount() - start;
        if (elapsed >= limitMs) return false;
        pollfd p{fd, POLLOUT, 0};
        int ready = ::poll(&p, 1, static_cast<int>(limitMs - elapsed));
        if (ready == 0) return false;
        if (ready < 0 && errno != EINTR) return false;
    }
    return true;
}

void ShowSent(int port, const uint8_t* bytes, int count) {
    for (int i = 0; i < count; ++i) DisplaySendCode(port, bytes[i]);
}

int RawRead(ComDevice& device, uint8_t* buffer, int count) {
    ssize_t n = ::read(device.handle, buffer, static_cast<size_t>(count));
    if (n <= 0) return 0;
    for (ssize_t i = 0; i < n; ++i) DisplayRecvCode(device.portNumber, buffer[i]);
    return static_cast<int>(n);
}

// The line's echo of what was just sent: waits until that many bytes are queued, then takes them
// off the line. They are shown as received but never reach the secure channel: fed to it, the
// echo of an encrypted request decodes into the request's own plaintext, and taking that out again
// byte by byte would swallow the start of a quick reply.
void RemoveEcho(ComDevice& device, int sent) {
    uint32_t start = plat::TickCount();
    while (InputQueued(device.handle) < sent) {
        if (plat::TickCount() - start >= kEchoLimitMs) return;
        plat::SleepMs(1);
    }
    std::vector<uint8_t> scratch(static_cast<size_t>(sent));
    int taken = 0;
    while (taken < sent) {
        int n = RawRead(device, scratch.data() + taken, sent - taken);
        if (n <= 0) break;
        taken += n;
    }
}

}  // namespace

bool ComLineToTermios(termios& tio, uint32_t baud, int parity, int dataBits, int stopBits) {
    speed_t speed;
    if (!BaudToSpeed(baud, speed) || dataBits < 5 || dataBits > 8 || parity < 0 || parity > 4) return false;
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    static const tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    tio.c_cflag |= kSizes[dataBits - 5];
    switch (parity) {
    case 1: tio.c_cflag |= PARENB | PARODD; break;
    case 2: tio.c_cflag |= PARENB; break;
    case 3: tio.c_cflag |= PARENB | CMSPAR | PARODD; break;  // mark
    case 4: tio.c_cflag |= PARENB | CMSPAR; break;           // space
    default: break;
    }
    if (stopBits != 1) tio.c_cflag |= CSTOPB;
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    return true;
}

void SystemBeep() { plat::Beep(); }

const char* ComErrorText(int errorCode, char* buffer, int size) {
    switch (errorCode) {
    case 5: return "Access Denied(Check used by another program)";
    case -1: return "IE_BADID\nThe device identifier is invalid or unsupported";
    case -2: return "IE_OPEN\nthe device is already open";
    case -3: return "IE_NOPEN\nthe device is not open";
    case -4: return "IE_MEMORY\nthe function cannot allocate the queues.";
    case -5: return "IE_DEFAULT\nthe default parameters are in error";
    case -10: return "IE_HARDWARE\nthe hardware is not available (is locked by another device).";
    case -11: return "IE_BYTESIZE\nThe specified byte size if invalid";
    case -12: return "IE_BAUDRATE\nThe device's baud is unsupported";
    default: break;
    }
    std::snprintf(buffer, static_cast<size_t>(size), "%s", plat::ErrorText(errno).c_str());
    return buffer[0] ? buffer : "NULL";
}

void ReportComError(const ComDevice& device, int errorCode, const char* operation) {
    char systemText[256] = {};
    const char* errorText = ComErrorText(errorCode, systemText, sizeof systemText);
    char text[1000];
    std::snprintf(text, sizeof text, "Port=%d, %s, Device:COM%d\n%s\nErrorCode-%d", device.portNumber, operation,
                  device.serialIndex + 1, errorText, errorCode);
    MessageDisplay(text);
}

void ComDeviceParse(ComDevice& device, CommaBlockString& fields) {
    // A numeric field whose emptiness matters: read as text first, then as GetInt reads it.
    auto optionalInt = [&fields](int32_t fallback) {
        char token[64];
        fields.GetToken(token, sizeof token);
        if (token[0] == '\0') return fallback;
        CommaBlockString one(token);
        int32_t value = 0;
        one.GetInt(value);
        return value;
    };
    fields.GetULong(device.baud);
    fields.GetInt(device.parity);
    fields.GetInt(device.dataBits);
    fields.GetInt(device.stopBits);
    char word[32];
    fields.GetToken(word, sizeof word);
    device.keyMode = std::strcmp(word, "TxRTS") == 0 ? kComKeyRts : std::strcmp(word, "TxDTR") == 0 ? kComKeyDtr : kComKeyNone;
    fields.GetToken(word, sizeof word);
    device.echo = std::strcmp(word, "RxECHO") == 0 ? 1 : 0;
    fields.GetInt(device.tailDelayRead);
    device.tailDelayWrite = optionalInt(device.tailDelayRead);
    fields.GetInt(device.leadDelayRead);
    device.leadDelayWrite = optionalInt(device.leadDelayRead);
    fields.GetInt(device.rtsToggle);
}

int ComDeviceOpen(ComDevice& device) {
    std::string path = SerialDevicePath(device.serialIndex + 1);
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        ReportComError(device, PanelErrorCode(errno), "OpenComm");
        return 0;
    }
    // No sharing: TIOCEXCL keeps other programs out, but root passes it, so the lock decides.
    ::ioctl(fd, TIOCEXCL);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int saved = errno;
        ::close(fd);
        errno = saved;
        ReportComError(device, PanelErrorCode(saved), "OpenComm");
        return 0;
    }
    if (!::isatty(fd) || ::tcflush(fd, TCIOFLUSH) != 0) {
        int saved = errno;
        ::close(fd);
        errno = saved;
        ReportComError(device, PanelErrorCode(saved), "PergeComm");
        return 0;
    }
    device.handle = fd;
    ApplyBinaryMode(fd);
    // Refused line parameters leave the port open with its previous settings, without a message.
    ApplyLineParameters(fd, device.baud, device.parity, device.dataBits, device.stopBits);
    if (device.rtsToggle != 0) ActiveSerialLine().EnableRtsToggle(fd);
    serial_icounter_struct counts{};
    if (::ioctl(fd, TIOCGICOUNT, &counts) == 0) {
        device.lastFrameErrors = counts.frame;
        device.lastOverruns = counts.overrun;
        device.lastParityErrors = counts.parity;
        device.lastBreaks = counts.brk;
        device.lastBufferOverruns = counts.buf_overrun;
    }
    return 1;
}

int ComDeviceProbe(const ComDevice& device, const char* operation) {
    std::string path = SerialDevicePath(device.serialIndex + 1);
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        ReportComError(device, PanelErrorCode(errno), operation);
        return 0;
    }
    // Held by another program (or another open of ours): the same answer as an exclusive open.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int saved = errno;
        ::close(fd);
        errno = saved;
        ReportComError(device, PanelErrorCode(saved), operation);
        return 0;
    }
    ::close(fd);
    return 1;
}

int ComDeviceRead(ComDevice& device, uint8_t* buffer, int maximum) {
    if (maximum <= 0 || buffer == nullptr) return 0;
    if (!ChannelInForce(device.channel)) {
        int queued = InputQueued(device.handle);
        if (queued <= 0) return 0;
        return RawRead(device, buffer, queued < maximum ? queued : maximum);
    }
    int count = ChannelRead(device.channel, buffer, maximum);
    if (count > 0) return count;
    int queued = InputQueued(device.handle);
    if (queued <= 0) return 0;
    std::vector<uint8_t> raw(static_cast<size_t>(queued));
    int got = RawRead(device, raw.data(), queued);
    for (int i = 0; i < got; ++i) ChannelReceiveByte(device.channel, raw[static_cast<size_t>(i)]);
    return ChannelRead(device.channel, buffer, maximum);
}

int ComDeviceWrite(ComDevice& device, const uint8_t* data, int length) {
    const uint8_t* bytes = nullptr;
    int count = 0;
    if (!ChannelWireBytes(device.channel, data, length, bytes, count)) return 0;
    SerialLineControl& line = ActiveSerialLine();
    const bool writePhase = WritePhaseFlag() == 1;
    const int32_t lead = writePhase ? device.leadDelayWrite : device.leadDelayRead;
    const int32_t tail = writePhase ? device.tailDelayWrite : device.tailDelayRead;

    switch (device.keyMode) {
    case kComKeyRts: {
        const bool keyed = device.rtsToggle == 0;
        if (keyed) line.SetRts(device.handle, true);
        line.KeyDelay(lead);
        if (!WriteWithin(device.handle, bytes, count, kWriteLimitMs)) {
            // A transmitter left keyed would hold a shared bus for every other station.
            if (keyed) line.SetRts(device.handle, false);
            SystemBeep();
            return 0;
        }
        if (keyed) line.WaitTransmitEmpty(device.handle, kKeyedDrainLimitMs);
        line.KeyDelay(tail);
        if (keyed) line.SetRts(device.handle, false);
        break;
    }
    case kComKeyDtr:
        line.SetDtr(device.handle, true);
        line.KeyDelay(lead);
        if (!WriteWithin(device.handle, bytes, count, kWriteLimitMs)) {
            line.SetDtr(device.handle, false);
            SystemBeep();
            return 0;
        }
        line.WaitTransmitEmpty(device.handle, kKeyedDrainLimitMs);
        line.KeyDelay(tail);
        line.SetDtr(device.handle, false);
        break;
    default:
        // A failed write answers 0: the bytes never left, and a caller told otherwise would wait
        // for a reply to a request that was not sent.
        if (!WriteWithin(device.handle, bytes, count, kWriteLimitMs)) {
            SystemBeep();
            return 0;
        }
        line.WaitTransmitEmpty(device.handle, kUnkeyedDrainLimitMs);
        break;
    }
    ShowSent(device.portNumber, bytes, count);
    if (device.echo == 1 && count > 0) RemoveEcho(device, count);
    return 1;
}

int ComDeviceClear(ComDevice& device) {
    if (device.handle < 0) return 1;
    int queued = InputQueued(device.handle);
    if (queued <= 0) {
        ::tcflush(device.handle, TCIOFLUSH);
        return 1;
    }
    // Dropped without showing them and without passing them to the secure channel.
    uint8_t scratch[256];
    while (queued > 0) {
        int chunk = queued < static_cast<int>(sizeof scratch) ? queued : static_cast<int>(sizeof scratch);
        ssize_t n = ::read(device.handle, scratch, static_cast<size_t>(chunk));
        if (n <= 0) break;
        queued -= static_cast<int>(n);
    }
    return 1;
}

int ComDeviceClose(ComDevice& device) {
    if (device.handle >= 0) {
        // Give up the exclusive use before the close: another holder of the line (a pseudo-
        // terminal's far side) would otherwise keep it locked against our next open.
        ::ioctl(device.handle, TIOCNXCL);
        ::close(device.handle);  // also ends the lock that kept the port ours
        device.handle = -1;
    }
    return 1;
}

int ComDeviceEnable(ComDevice& device, bool on) {
    if (on) return device.handle >= 0 ? 1 : ComDeviceOpen(device);
    ComDeviceClose(device);
    return 1;
}

int ComDeviceSetCommState(ComDevice& device, int32_t baud, int8_t parity, int8_t byteSize, int8_t stopBits) {
    if (device.handle < 0) return 0;
    return ApplyLineParameters(device.handle, static_cast<uint32_t>(baud), parity, byteSize, stopBits) ? 1 : 0;
}

int ComDeviceSetBreak(ComDevice& device, bool on) {
    if (device.handle < 0) return 0;
    return ActiveSerialLine().SetBreak(device.handle, on) ? 1 : 0;
}

uint32_t ComDeviceClearCommError(ComDevice& device, SerialStatus* status) {
    SerialStatus queues;
    uint32_t flags = 0;
    if (device.handle >= 0) {
        int inQueue = 0, outQueue = 0;
        if (::ioctl(device.handle, FIONREAD, &inQueue) == 0 && inQueue > 0) queues.inQueue = static_cast<uint32_t>(inQueue);
        if (::ioctl(device.handle, TIOCOUTQ, &outQueue) == 0 && outQueue > 0) queues.outQueue = static_cast<uint32_t>(outQueue);
        serial_icounter_struct counts{};
        if (::ioctl(device.handle, TIOCGICOUNT, &counts) == 0) {
            if (counts.buf_overrun != device.lastBufferOverruns) flags |= kCommErrorRxOver;
            if (counts.overrun != device.lastOverruns) flags |= kCommErrorOverrun;
            if (counts.parity != device.lastParityErrors) flags |= kCommErrorRxParity;
            if (counts.frame != device.lastFrameErrors) flags |= kCommErrorFrame;
            if (counts.brk != device.lastBreaks) flags |= kCommErrorBreak;
            device.lastFrameErrors = counts.frame;
            device.lastOverruns = counts.overrun;
            device.lastParityErrors = counts.parity;
            device.lastBreaks = counts.brk;
            device.lastBufferOverruns = counts.buf_overrun;
        }
    }
    if (status != nullptr) *status = queues;
    return flags;
}
