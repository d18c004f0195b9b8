#pragma once
// A plug-in bound through the real loader to a kit port whose device is a real byte stream (a
// TCP connection or the master side of a pseudo-terminal) instead of a scripted one, so a driver
// talks to a real Modbus implementation. Time runs on the system clock.
#include <cstdint>
#include <memory>
#include <string>

#include "drivers/framework/testkit/kit.h"

namespace vl::modbustest {

class LiveDriver {
public:
    // fd: a non-blocking descriptor the driver's device reads and writes; owned by the caller.
    LiveDriver(const std::string& plugin, vl::testkit::KitPort& port, int fd, const char* optionText = "");
    ~LiveDriver();
    LiveDriver(const LiveDriver&) = delete;
    LiveDriver& operator=(const LiveDriver&) = delete;

    bool Bound() const { return driver_->Bound(); }
    // Steps the read the way the scan step does, 2 ms apart, until a result other than 2.
    int32_t Read(int methodIndex);
    int32_t WriteBit(int32_t station, int32_t address, uint16_t value, const char* extra1 = "",
                     uint16_t extra2 = 0) {
        return driver_->WriteBit(station, address, value, extra1, extra2);
    }
    int32_t WriteWord(int32_t station, int32_t address, double value, const char* extra1 = "",
                      uint16_t extra2 = 0) {
        return driver_->WriteWord(station, address, value, extra1, extra2);
    }
    int32_t WriteBlock(int32_t station, int32_t address, const void* block, int16_t size, uint8_t blockType,
                       const char* extra1 = "", uint16_t extra2 = 0) {
        return driver_->WriteBlock(station, address, block, size, blockType, extra1, extra2);
    }
    std::string ErrorText() const { return driver_->ErrorText(); }

    struct Link {
        int fd;
    };

private:
    vl::testkit::KitPort& port_;
    Link link_;
    void* savedState_;
    std::unique_ptr<vl::testkit::DriverUnderTest> driver_;
};

}  // namespace vl::modbustest
