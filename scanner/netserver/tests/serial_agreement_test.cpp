// The scan ports' COM devices and the memory server's gate open serial lines through one helper:
// the same setting text gives the same line on both, at rates termios has no constant for too.
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "platform/registry.h"
#include "platform/serial_port.h"
#include "scanner/devices/device_layer.h"
#include "scanner/devices/gate/gate.h"

namespace {

constexpr int kSerial = 9;

struct Pty {
    Pty() {
        char name[128] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
        plat::Registry().SetString(plat::kSerialPortsKey, "COM" + std::to_string(kSerial), name);
    }
    ~Pty() {
        plat::Registry().DeleteValue(plat::kSerialPortsKey, "COM" + std::to_string(kSerial));
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
    }
    termios Line() const {
        termios t{};
        tcgetattr(master, &t);
        return t;
    }
    int master = -1, slave = -1;
};

TEST(SerialAgreement, TheComDeviceAndTheGateSetTheSameLineFromTheSameText) {
    Pty pty;
    ASSERT_GE(pty.master, 0);
    for (const char* fields : {",14400,2,7,1", ",31250,1,8,2", ",9600,0,8,1", ",128000,3,8,1"}) {
        const std::string text = "COM" + std::to_string(kSerial) + fields;
        DEVICE_STRUCT device{};
        ASSERT_EQ(OpenPortDeviceFor(&device, text.c_str(), 3, nullptr), 1) << text;
        plat::SerialLineSetting com;
        ASSERT_TRUE(plat::ReadSerialLineSetting(pty.master, com));
        const termios comLine = pty.Line();
        ClosePortDevice(&device);

        // Another setting in between, so the gate cannot pass by leaving the line alone.
        ASSERT_EQ(plat::ApplySerialLineSetting(pty.slave, {1200, 0, 8, 1}), plat::SerialRefusal::kNone);
        GateComSetting gate{};
        ASSERT_EQ(GateComSettingParse(text.c_str(), &gate), 1);
        ASSERT_EQ(GateComOpen(nullptr, &gate, 0), 1) << text;
        plat::SerialLineSetting viaGate;
        ASSERT_TRUE(plat::ReadSerialLineSetting(pty.master, viaGate));
        const termios gateLine = pty.Line();
        GateClose(CreateComGate(&gate));

        EXPECT_EQ(com.baud, static_cast<uint32_t>(std::stoi(fields + 1))) << text;
        EXPECT_EQ(viaGate.baud, com.baud) << text;
        EXPECT_EQ(gateLine.c_cflag, comLine.c_cflag) << text;
        EXPECT_EQ(gateLine.c_iflag, comLine.c_iflag) << text;
        EXPECT_EQ(gateLine.c_oflag, comLine.c_oflag) << text;
        EXPECT_EQ(gateLine.c_lflag, comLine.c_lflag) << text;
    }
}

}  // namespace
