#include "platform/serial_port.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A pseudo-terminal pair: settings made on the slave are read back through the master.
struct Pty {
    Pty() { ok = ::openpty(&master, &slave, nullptr, nullptr, nullptr) == 0; }
    ~Pty() {
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
    }
    plat::SerialLineSetting Line() const {
        plat::SerialLineSetting now;
        EXPECT_TRUE(plat::ReadSerialLineSetting(master, now));
        return now;
    }
    int master = -1, slave = -1;
    bool ok = false;
};

TEST(SerialPort, FrameFlagsOfEveryParityAndSize) {
    struct Case {
        plat::SerialLineSetting setting;
        tcflag_t flags;
    };
    for (const Case& c : {Case{{9600, 0, 8, 1}, CS8}, Case{{9600, 1, 8, 1}, CS8 | PARENB | PARODD},
                          Case{{9600, 2, 7, 2}, CS7 | PARENB | CSTOPB}, Case{{9600, 3, 8, 1}, CS8 | PARENB | CMSPAR | PARODD},
                          Case{{9600, 4, 7, 0}, CS7 | PARENB | CMSPAR | CSTOPB}, Case{{9600, 0, 5, 1}, CS5},
                          Case{{9600, 0, 6, 1}, CS6}}) {
        EXPECT_EQ(plat::SerialFrameFlags(c.setting), c.flags) << c.setting.parity << "," << c.setting.dataBits;
    }
}

TEST(SerialPort, RatesOutsideTheConstantsAreSetAndReadBack) {
    Pty pty;
    ASSERT_TRUE(pty.ok);
    // 14400 and 31250 have no B-constant; 9600 and 4000000 do.
    for (uint32_t baud : {14400u, 31250u, 7200u, 128000u, 9600u, 4000000u}) {
        ASSERT_EQ(plat::ApplySerialLineSetting(pty.slave, {baud, 2, 7, 1}), plat::SerialRefusal::kNone) << baud;
        EXPECT_EQ(pty.Line().baud, baud);
    }
    // A B-constant rate is still seen by programs that read the line the older way.
    termios old{};
    tcgetattr(pty.master, &old);
    EXPECT_EQ(cfgetospeed(&old), B4000000);
    // A pseudo-terminal forces CS8 without parity enable but keeps stop bits and the odd flag.
    ASSERT_EQ(plat::ApplySerialLineSetting(pty.slave, {14400, 1, 7, 2}), plat::SerialRefusal::kNone);
    EXPECT_EQ(pty.Line().stopBits, 2);
    tcgetattr(pty.master, &old);
    EXPECT_NE(old.c_cflag & PARODD, 0u);
}

TEST(SerialPort, RefusedSettingsKeepTheWholeOldSetting) {
    Pty pty;
    ASSERT_TRUE(pty.ok);
    ASSERT_EQ(plat::ApplySerialLineSetting(pty.slave, {14400, 1, 8, 2}), plat::SerialRefusal::kNone);
    termios before{};
    tcgetattr(pty.master, &before);
    struct Case {
        plat::SerialLineSetting setting;
        plat::SerialRefusal why;
    };
    for (const Case& c : {Case{{0, 0, 8, 1}, plat::SerialRefusal::kBaudRate}, Case{{9600, 5, 8, 1}, plat::SerialRefusal::kParity},
                          Case{{9600, -1, 8, 1}, plat::SerialRefusal::kParity}, Case{{9600, 0, 9, 1}, plat::SerialRefusal::kByteSize},
                          Case{{9600, 0, 4, 1}, plat::SerialRefusal::kByteSize}}) {
        EXPECT_EQ(plat::ApplySerialLineSetting(pty.slave, c.setting), c.why);
        termios now{};
        tcgetattr(pty.master, &now);
        EXPECT_EQ(now.c_cflag, before.c_cflag);
        EXPECT_EQ(pty.Line().baud, 14400u);
    }
    EXPECT_EQ(plat::ApplySerialLineSetting(-1, {9600, 0, 8, 1}), plat::SerialRefusal::kDriver);
}

TEST(SerialPort, BinaryModeLeavesTheLineParameters) {
    Pty pty;
    ASSERT_TRUE(pty.ok);
    ASSERT_EQ(plat::ApplySerialLineSetting(pty.slave, {14400, 0, 8, 2}), plat::SerialRefusal::kNone);
    termios cooked{};
    tcgetattr(pty.slave, &cooked);
    cooked.c_lflag |= ICANON | ECHO;
    cooked.c_iflag |= IXON | ICRNL;
    cooked.c_oflag |= OPOST;
    tcsetattr(pty.slave, TCSANOW, &cooked);
    ASSERT_TRUE(plat::SetSerialBinaryMode(pty.slave));
    termios now{};
    tcgetattr(pty.master, &now);
    EXPECT_EQ(now.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(now.c_iflag & (IXON | ICRNL), 0u);
    EXPECT_EQ(now.c_oflag & OPOST, 0u);
    EXPECT_EQ(pty.Line().baud, 14400u);
    EXPECT_EQ(pty.Line().stopBits, 2);
    EXPECT_FALSE(plat::SetSerialBinaryMode(-1));
}

}  // namespace
