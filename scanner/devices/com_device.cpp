#include "scanner/devices/com_device.h"

#include "drivers/framework/abi/plugin_interface.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/comma_block_string.h"
#include "common/text_number.h"
#include "platform/clock.h"
#include "platform/diagnostics.h"
#include "platform/message_box.h"
#include "platform/serial_port.h"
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

void ShowReceived(int port, const uint8_t* bytes, int count) {
    for (int i = 0; i < count; ++i) DisplayRecvCode(port, bytes[i]);
}

// The line's echo of what was just sent: waits until that many bytes are queued, then takes them
// off the line. They are shown as received but never reach the secure channel: fed to it, the
// echo of an encrypted request decodes into the request's own plaintext, and taking that out again
// byte by byte would swallow the start of a quick reply.
void RemoveEcho(ComDevice& device, int sent) {
    uint32_t start = plat::TickCount();
    while (device.received.Held() + InputQueued(device.handle) < sent) {
        if (plat::TickCount() - start >= kEchoLimitMs) return;
        plat::SleepMs(1);
    }
    std::vector<uint8_t> scratch(static_cast<size_t>(sent));
    auto receive = [&device](uint8_t* into, int capacity) { return ReadFromLineNow(device.handle, into, capacity); };
    int taken = 0;
    while (taken < sent) {
        int n = device.received.Read(scratch.data() + taken, sent - taken, receive);
        if (n <= 0) break;
        ShowReceived(device.portNumber, scratch.data() + taken, n);
        taken += n;
    }
}

}  // namespace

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

bool ApplyLineSetting(ComDevice& device, uint32_t baud, int parity, int dataBits, int stopBits) {
    const plat::SerialRefusal refusal = plat::ApplySerialLineSetting(device.handle, {baud, parity, dataBits, stopBits});
    switch (refusal) {
    case plat::SerialRefusal::kNone: return true;
    case plat::SerialRefusal::kBaudRate: ReportComError(device, kComErrorBaudRate, "SetCommState"); break;
    case plat::SerialRefusal::kByteSize: ReportComError(device, kComErrorByteSize, "SetCommState"); break;
    case plat::SerialRefusal::kParity: ReportComError(device, kComErrorDefault, "SetCommState"); break;
    case plat::SerialRefusal::kDriver: ReportComError(device, PanelErrorCode(errno), "SetCommState"); break;
    }
    return false;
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
    // The rate as GetULong reads it (19 characters), but wide: one that does not fit 32 bits is no
    // rate at all, where its low bits could be a good one (4294977296 would run at 9600).
    char rate[20];
    fields.GetToken(rate, sizeof rate);
    const int64_t baud = textnum::ReadDecimal(rate);
    device.baudOutOfRange = baud < 0 || baud > INT64_C(0xFFFFFFFF);
    device.baud = device.baudOutOfRange ? 0 : static_cast<uint32_t>(baud);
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
    std::string path = plat::SerialDevicePath(device.serialIndex + 1);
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
    // The line is binary whatever its parameters; a DEVICE text without a rate keeps the line's
    // rate, byte size, parity and stop bits as they are.
    plat::SetSerialBinaryMode(fd);
    if (device.baudOutOfRange) {
        // Refused like a rate the driver cannot run: the line keeps its whole setting.
        ReportComError(device, kComErrorBaudRate, "SetCommState");
    } else if (device.baud != 0) {
        ApplyLineSetting(device, device.baud, device.parity, device.dataBits, device.stopBits);
    }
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
    std::string path = plat::SerialDevicePath(device.serialIndex + 1);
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
    auto receive = [&device](uint8_t* into, int capacity) { return ReadFromLineNow(device.handle, into, capacity); };
    if (!ChannelInForce(device.channel)) {
        int n = device.received.Read(buffer, maximum, receive);
        ShowReceived(device.portNumber, buffer, n);
        return n;
    }
    int count = ChannelRead(device.channel, buffer, maximum);
    if (count > 0) return count;
    int got = device.received.TakeAll(receive, [&device](uint8_t byte) {
        DisplayRecvCode(device.portNumber, byte);
        ChannelReceiveByte(device.channel, byte);
    });
    if (got <= 0) return 0;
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
    device.received.Drop();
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
    device.received.Drop();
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
    // VL_COMM_KEEP: the line's configured value (a driver switching the parity alone).
    const uint32_t speed = baud == VL_COMM_KEEP ? device.baud : static_cast<uint32_t>(baud);
    const int bits = byteSize == VL_COMM_KEEP ? device.dataBits : byteSize;
    const int stops = stopBits == VL_COMM_KEEP ? device.stopBits : stopBits;
    return ApplyLineSetting(device, speed, parity, bits, stops) ? 1 : 0;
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
        // Bytes already taken off the line but not yet read still count as waiting.
        if (::ioctl(device.handle, FIONREAD, &inQueue) != 0 || inQueue < 0) inQueue = 0;
        inQueue += device.received.Held();
        if (inQueue > 0) queues.inQueue = static_cast<uint32_t>(inQueue);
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
