#include "drivers/modbus/tests/support/live_driver.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/clock.h"

namespace vl::modbustest {

namespace {

int LinkFd(DEVICE_STRUCT* device) {
    auto* link = device ? static_cast<LiveDriver::Link*>(device->state) : nullptr;
    return link ? link->fd : -1;
}

int32_t LinkRead(DEVICE_STRUCT* device, char* buffer, int32_t maxBytes) {
    int fd = LinkFd(device);
    if (fd < 0 || maxBytes <= 0) return 0;
    ssize_t n = ::read(fd, buffer, static_cast<size_t>(maxBytes));
    return n > 0 ? static_cast<int32_t>(n) : 0;
}

int32_t LinkWrite(DEVICE_STRUCT* device, const char* data, int32_t length) {
    int fd = LinkFd(device);
    int32_t done = 0;
    while (fd >= 0 && done < length) {
        ssize_t n = ::send(fd, data + done, static_cast<size_t>(length - done), MSG_NOSIGNAL);
        if (n < 0 && errno == ENOTSOCK) n = ::write(fd, data + done, static_cast<size_t>(length - done));
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            plat::SleepMs(1);
            continue;
        }
        if (n <= 0) return 0;
        done += static_cast<int32_t>(n);
    }
    return fd >= 0 ? 1 : 0;
}

int32_t LinkClear(DEVICE_STRUCT* device) {
    int fd = LinkFd(device);
    char drop[256];
    while (fd >= 0 && ::read(fd, drop, sizeof drop) > 0) {
    }
    return 1;
}

HostCallbackTable LinkCallbacks() {
    HostCallbackTable host = vl::testkit::KitHostCallbacks();
    host.PlcDeviceReadContinue = LinkRead;
    host.PlcDeviceWriteContinue = LinkWrite;
    host.PlcDeviceClear = LinkClear;
    return host;
}

}  // namespace

LiveDriver::LiveDriver(const std::string& plugin, vl::testkit::KitPort& port, int fd, const char* optionText)
    : port_(port), link_{fd}, savedState_(port.Record().device.state) {
    // The device functions above take the link from the device record; the kit's stores, code
    // view and messages find the port by its number.
    port_.Record().device.state = &link_;
    HostCallbackTable host = LinkCallbacks();
    vl::testkit::BindOptions options;
    options.optionText = optionText;
    options.callbacks = &host;
    driver_ = std::make_unique<vl::testkit::DriverUnderTest>(plugin, port_, options);
}

LiveDriver::~LiveDriver() {
    driver_.reset();
    port_.Record().device.state = savedState_;
}

int32_t LiveDriver::Read(int methodIndex) {
    std::vector<int32_t> results = driver_->Read(methodIndex, 2, 5000);
    return results.empty() ? PROTOCOL_PENDING : results.back();
}

}  // namespace vl::modbustest
