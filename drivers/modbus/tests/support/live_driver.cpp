#include "drivers/modbus/tests/support/live_driver.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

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

std::string AddressHex(int32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(address));
    return text;
}

}  // namespace

LiveDriver::LiveDriver(const std::string& plugin, vl::testkit::KitPort& port, int fd, const char* optionText)
    : port_(port), link_{fd}, savedState_(port.Record().device.state) {
    folder_ = std::make_unique<vl::testkit::ProtocolFolder>();
    if (!folder_->Add(plugin)) {
        ADD_FAILURE() << plugin << " is not built";
        return;
    }
    HostCallbackTable host = vl::testkit::KitHostCallbacks();
    host.PlcDeviceReadContinue = LinkRead;
    host.PlcDeviceWriteContinue = LinkWrite;
    host.PlcDeviceClear = LinkClear;
    loader_ = std::make_unique<ProtocolLoader>(folder_->ProgramFolder());
    loader_->SetHostCallbacks(host);
    loader_->RefreshProtocolList(nullptr, false);
    std::string title;
    for (const DriverListEntry& e : loader_->DriverList()) {
        if (e.fileName == plugin + ".so" && e.usable) title = e.title;
    }
    if (title.empty()) {
        ADD_FAILURE() << plugin << " is not a usable driver";
        return;
    }
    port_.SetOption(optionText);
    port_.Record().device.state = &link_;
    if (!loader_->BindDriver(nullptr, title.c_str(), table_)) {
        ADD_FAILURE() << plugin << " did not bind";
        return;
    }
    table_.init(nullptr, &port_.Record());
}

LiveDriver::~LiveDriver() {
    if (Bound()) {
        table_.unInit(&port_.Record());
        ProtocolLoader::UnloadDriver(table_);
    }
    port_.Record().device.state = savedState_;
}

int32_t LiveDriver::Read(int methodIndex) {
    LOCAL_PORT_STRUCT& rec = port_.Record();
    rec.currentMethod = methodIndex;
    for (int step = 0; step < 5000; ++step) {
        int32_t r = table_.read(&rec, methodIndex);
        if (r != PROTOCOL_PENDING) {
            rec.readPending = 0;
            return r;
        }
        plat::SleepMs(2);
    }
    rec.readPending = 0;
    return PROTOCOL_PENDING;
}

int32_t LiveDriver::WriteBit(int32_t station, int32_t address, uint16_t value, const char* extra1, uint16_t extra2) {
    return table_.writeBit(&port_.Record(), station, address, value, extra1, extra2, AddressHex(address).c_str());
}

int32_t LiveDriver::WriteWord(int32_t station, int32_t address, double value, const char* extra1, uint16_t extra2) {
    return table_.writeWord(&port_.Record(), station, address, value, extra1, extra2, AddressHex(address).c_str());
}

int32_t LiveDriver::WriteBlock(int32_t station, int32_t address, const void* block, int16_t size,
                               uint8_t blockType, const char* extra1, uint16_t extra2) {
    if (!table_.writeBlock) return PROTOCOL_NOT_IMPLEMENTED;
    return table_.writeBlock(&port_.Record(), station, address, block, extra1, extra2, AddressHex(address).c_str(),
                             size, blockType);
}

std::string LiveDriver::ErrorText() const {
    if (!table_.getErrMsg2) return std::string();
    char text[VL_DRIVER_ERROR_TEXT_SIZE] = {};
    table_.getErrMsg2(&port_.Record(), text);
    text[sizeof text - 1] = '\0';
    return text;
}

}  // namespace vl::modbustest
