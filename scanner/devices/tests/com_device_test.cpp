// The COM device against a pseudo-terminal pair: the test plays the field device on the master.
// RTS/DTR keying goes through a recording line, since pseudo-terminals refuse those ioctls.
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <tuple>
#include <thread>
#include <vector>

#include "common/comma_block_string.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "platform/serial_port.h"
#include "drivers/framework/abi/plugin_interface.h"
#include "scanner/devices/com_device.h"
#include "scanner/devices/device_layer.h"
#include "scanner/devices/serial_line.h"
#include "scanner/devices/tests/device_test_support.h"
#include "scanner/host/last_message.h"

namespace {

using devtest::PtyPair;

// The port number appears in messages and selects the code view, while the serial number is the 7
// in COM7. Their different values make a mix-up of the two visible.
constexpr int kPort = 6;
constexpr int kSerial = 7;

// Records the line operations in order; at the transmit-empty wait it notes what the device on
// the master side has received by then.
class RecordingLine : public SerialLineControl {
public:
    // Takes over the line control for its own lifetime, and the destructor hands it back. It keeps
    // a reference to the pair, which must outlive it.
    explicit RecordingLine(const PtyPair& pty) : pty_(pty) { SetSerialLineControl(this); }
    ~RecordingLine() override { SetSerialLineControl(nullptr); }
    bool SetRts(int, bool on) override { return Note(on ? "RTS+" : "RTS-"); }
    bool SetDtr(int, bool on) override { return Note(on ? "DTR+" : "DTR-"); }
    // Unlike RTS and DTR, which are only noted and answered with success, a break is also carried
    // out on the line.
    bool SetBreak(int fd, bool on) override {
        Note(on ? "BRK+" : "BRK-");
        return SerialLineControl::SetBreak(fd, on);
    }
    bool EnableRtsToggle(int) override { return Note("TOGGLE"); }
    // Notes the units without sleeping, so the tests compare the configured numbers and not
    // measured time.
    void KeyDelay(int32_t units) override { Note("DELAY" + std::to_string(units)); }
    // The received bytes are part of the event, so "DRAIN:AB" shows that the data was written
    // before the wait and thus before the key was released.
    bool WaitTransmitEmpty(int, uint32_t) override { return Note("DRAIN:" + pty_.Receive(1, 500)); }
    std::vector<std::string> events;

private:
    bool Note(const std::string& e) {
        events.push_back(e);
        return true;
    }
    const PtyPair& pty_;
};

class ComDeviceTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(pty.slavePath().empty());
        pty.MapAs(kSerial);
        // The flag is process-wide: a test that left it at 1 would give the next one the
        // write-phase delays.
        SetWritePhaseFlag(0);
    }
    void TearDown() override {
        // Runs after a failed assertion too, so that COM7 is not left held and refused to the next
        // test. Some tests have already closed the device by then.
        ClosePortDevice(&device);
        codeview::Close();
    }
    // The fields are appended directly to the number, so they bring their own comma: ",9600,0,8,1"
    // gives "COM7,9600,0,8,1", and an empty string gives a bare "COM7".
    int Open(const std::string& fields) {
        std::string text = "COM" + std::to_string(kSerial) + fields;
        return OpenPortDeviceFor(&device, text.c_str(), kPort, nullptr);
    }
    termios LineSettings() const {
        termios tio{};
        tcgetattr(pty.master(), &tio);  // a pty master answers with its slave's settings
        return tio;
    }
    speed_t Speed() const {
        termios tio = LineSettings();
        return cfgetospeed(&tio);
    }
    // The result is 1 for success and 0 for failure, not a count of bytes.
    int Write(const std::string& bytes) { return PlcDeviceWriteContinue(&device, bytes.data(), static_cast<int>(bytes.size())); }

    PtyPair pty;
    DEVICE_STRUCT device{};
};

struct LineCase {
    const char* name;
    const char* fields;
    speed_t speed;
    tcflag_t size;
    tcflag_t parityBits;  // of PARENB | PARODD | CMSPAR
    bool twoStopBits;
};

class ComLineSettings : public ComDeviceTest, public testing::WithParamInterface<LineCase> {};

TEST_P(ComLineSettings, OpenAppliesTheLine) {
    const LineCase& c = GetParam();
    ASSERT_EQ(Open(c.fields), 1);
    termios tio = LineSettings();
    // A pseudo-terminal keeps speed, stop bits and the odd/stick parity flags, but forces CS8
    // without parity enable; the conversion above covers those.
    EXPECT_EQ(cfgetospeed(&tio), c.speed);
    // The expectation is cut to the flags a pseudo-terminal keeps: for even parity PARENB alone
    // becomes 0, while for mark both CMSPAR and PARODD remain.
    EXPECT_EQ(tio.c_cflag & (PARODD | CMSPAR), c.parityBits & (PARODD | CMSPAR));
    EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.twoStopBits);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u) << "binary line: no editing, no echo by the driver";
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
}

// The fields are baud, parity, byte size and stop bits. Parity 0 to 4 means none, odd, even, mark
// and space. A stop field of 1 gives one stop bit, while both 2 and 0 give two.
INSTANTIATE_TEST_SUITE_P(
    Lines, ComLineSettings,
    testing::Values(LineCase{"None", ",115200,0,8,1", B115200, CS8, 0, false},
                    LineCase{"Odd", ",9600,1,8,1", B9600, CS8, PARENB | PARODD, false},
                    LineCase{"Even7Bits2Stop", ",19200,2,7,2", B19200, CS7, PARENB, true},
                    LineCase{"Mark", ",4800,3,8,1", B4800, CS8, PARENB | CMSPAR | PARODD, false},
                    LineCase{"Space", ",2400,4,7,0", B2400, CS7, PARENB | CMSPAR, true}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST_F(ComDeviceTest, RefusedSettingsKeepTheOldOnes) {
    termios before{};
    tcgetattr(pty.master(), &before);
    // A rate that none of the settings below asks for, so a line left alone can be told from one
    // that was set.
    cfsetspeed(&before, B1200);
    before.c_cflag = (before.c_cflag & ~CSIZE) | CS8;
    tcsetattr(pty.master(), TCSANOW, &before);

    // Baud 0 and byte size 0 (no further fields): the port opens with the line as it was.
    ASSERT_EQ(Open(""), 1);
    EXPECT_EQ(Speed(), B1200) << "baud 0 must not hang the line up";

    EXPECT_EQ(PlcDeviceSetCommState(&device, 9600, 2, 7, 1), 1);
    EXPECT_EQ(Speed(), B9600);
    // Taken after an accepted setting with one stop bit. The refused ones all ask for two, so a
    // setting applied in part would show in CSTOPB.
    const tcflag_t applied = LineSettings().c_cflag;
    struct Refused {
        int baud, parity, size;
        const char* why;
    };
    // Each entry has a single bad value: baud 0, parity 5, then byte sizes 9 and 4, one above and
    // one below the accepted range. The name in the message tells which check refused it.
    for (const Refused& r : {Refused{0, 0, 8, "IE_BAUDRATE"}, Refused{9600, 5, 8, "IE_DEFAULT"},
                             Refused{9600, 0, 9, "IE_BYTESIZE"}, Refused{9600, 0, 4, "IE_BYTESIZE"}}) {
        // Without this, the message of the previous round could satisfy the checks below.
        ClearLastMessage();
        EXPECT_EQ(PlcDeviceSetCommState(&device, r.baud, static_cast<int8_t>(r.parity), static_cast<int8_t>(r.size), 2), 0)
            << r.baud << "," << r.parity << "," << r.size;
        EXPECT_EQ(Speed(), B9600);
        EXPECT_EQ(LineSettings().c_cflag, applied) << "nothing of the refused setting reaches the line";
        std::string message;
        GetLastMessageText(message);
        EXPECT_NE(message.find("SetCommState, Device:COM7"), std::string::npos) << message;
        EXPECT_NE(message.find(r.why), std::string::npos) << message;
    }
}

// A rate too wide for 32 bits is refused as a rate the driver cannot run, not cut to the rate in
// its low bits (2^32 + 9600 would run at 9600): the port opens with the line as it was.
TEST_F(ComDeviceTest, ARatePast32BitsIsRefusedNotCut) {
    termios before{};
    tcgetattr(pty.master(), &before);
    cfsetspeed(&before, B1200);
    tcsetattr(pty.master(), TCSANOW, &before);
    // Cut to 32 bits, the first value would be 10000 and the second, negative one 9600, both
    // plausible rates. The third does not fit into 64 bits either.
    for (const char* fields : {",4294977296,0,8,1", ",-4294957696,0,8,1", ",99999999999999999999,0,8,1"}) {
        ClearLastMessage();
        ASSERT_EQ(Open(fields), 1) << fields;
        EXPECT_EQ(Speed(), B1200) << fields;
        std::string message;
        GetLastMessageText(message);
        EXPECT_NE(message.find("SetCommState, Device:COM7\nIE_BAUDRATE"), std::string::npos) << fields << ": " << message;
        // The next round opens the same COM port, which would be refused while this device still
        // holds it.
        ClosePortDevice(&device);
    }
}

// A driver switches the parity alone: the fields it gives as VL_COMM_KEEP keep the line's
// configured speed, byte size and stop bits.
TEST_F(ComDeviceTest, AParitySwitchKeepsTheConfiguredLine) {
    // (A pseudo-terminal keeps speed, stop bits and the odd/stick parity flags; it forces CS8.)
    ASSERT_EQ(Open(",4800,0,7,2"), 1);
    // Only the parity is given, as 3 for mark, which sets CMSPAR and PARODD together.
    EXPECT_EQ(PlcDeviceSetCommState(&device, VL_COMM_KEEP, 3, VL_COMM_KEEP, VL_COMM_KEEP), 1);
    EXPECT_EQ(Speed(), B4800);
    tcflag_t flags = LineSettings().c_cflag;
    EXPECT_NE(flags & CSTOPB, 0u);
    EXPECT_EQ(flags & (CMSPAR | PARODD), static_cast<tcflag_t>(CMSPAR | PARODD)) << "mark";
    // Going from mark to space must clear PARODD and leave CMSPAR, so code that only adds flags
    // would fail here. It also shows that the first switch did not store the keep value as a
    // setting.
    EXPECT_EQ(PlcDeviceSetCommState(&device, VL_COMM_KEEP, 4, VL_COMM_KEEP, VL_COMM_KEEP), 1);
    flags = LineSettings().c_cflag;
    EXPECT_EQ(flags & (CMSPAR | PARODD), static_cast<tcflag_t>(CMSPAR)) << "space";
    EXPECT_NE(flags & CSTOPB, 0u);
    EXPECT_EQ(Speed(), B4800);
}

// Rates the panel took that termios has no constant for run as asked.
TEST_F(ComDeviceTest, RatesWithoutATermiosConstant) {
    for (const char* fields : {",14400,2,7,1", ",31250,1,8,2", ",7200,0,8,1"}) {
        ClearLastMessage();
        ASSERT_EQ(Open(fields), 1) << fields;
        // termios speed constants cannot name these rates, so the line is read back through the
        // platform call, which gives the baud as a plain number.
        plat::SerialLineSetting line;
        ASSERT_TRUE(plat::ReadSerialLineSetting(pty.master(), line));
        ClosePortDevice(&device);
        // Skips the leading comma, and stoi stops at the next one: ",14400,2,7,1" gives 14400.
        EXPECT_EQ(line.baud, static_cast<uint32_t>(std::stoi(fields + 1))) << fields;
        std::string message;
        GetLastMessageText(message);
        EXPECT_EQ(message, "") << fields;
    }
}

TEST_F(ComDeviceTest, FieldsAfterTheKeyword) {
    struct Case {
        const char* fields;
        // In the text the delays come in this same order: tail for the read phase, tail for the
        // write phase, then lead for each, and last the toggle.
        int keyMode, echo, tailRead, tailWrite, leadRead, leadWrite, toggle;
    };
    // The keywords are case-sensitive, so "txrts" and "rxecho" select nothing. In the third case
    // the empty write-phase fields take over the read-phase values: "10,,30" gives tails of 10 and
    // 10 and leads of 30 and 30.
    for (const Case& c : {Case{"9600,0,8,1,txrts,rxecho", kComKeyNone, 0, 0, 0, 0, 0, 0},
                          Case{"9600,0,8,1,TxDTR,RxECHO,5,6,7,8,1", kComKeyDtr, 1, 5, 6, 7, 8, 1},
                          Case{"9600,0,8,1,TxRTS,,10,,30", kComKeyRts, 0, 10, 10, 30, 30, 0}}) {
        ComDevice com;
        // The parser is called directly with the text that follows the COM keyword, so these
        // fields start at the baud rate without a comma.
        CommaBlockString fields(c.fields);
        ComDeviceParse(com, fields);
        EXPECT_EQ(com.baud, 9600u);
        EXPECT_EQ(com.keyMode, c.keyMode) << c.fields;
        EXPECT_EQ(com.echo, c.echo) << c.fields;
        EXPECT_EQ(com.tailDelayRead, c.tailRead) << c.fields;
        EXPECT_EQ(com.tailDelayWrite, c.tailWrite) << c.fields;
        EXPECT_EQ(com.leadDelayRead, c.leadRead) << c.fields;
        EXPECT_EQ(com.leadDelayWrite, c.leadWrite) << c.fields;
        EXPECT_EQ(com.rtsToggle, c.toggle) << c.fields;
    }
}

TEST_F(ComDeviceTest, ReadsShowBytesAndClearDropsThemUnseen) {
    ASSERT_EQ(Open(",9600,0,8,1"), 1);
    codeview::Open(kPort);
    pty.Send("12345");
    EXPECT_EQ(PlcDeviceClear(&device), 1);
    char buf[16];
    EXPECT_EQ(PlcDeviceReadContinue(&device, buf, sizeof buf), 0);
    // Bytes dropped by a clear never reach the driver, so the view must not show them as received.
    EXPECT_TRUE(codeview::Take().empty());

    pty.Send("xyz");
    SerialStatus status;
    EXPECT_EQ(PortDeviceClearCommError(&device, &status), 0);
    EXPECT_EQ(status.inQueue, 3u);
    // Three bytes wait and two are asked for, so "z" has to stay for the next read, and the view
    // ends up with each byte once.
    EXPECT_EQ(PlcDeviceReadContinue(&device, buf, 2), 2) << "never more than asked for";
    EXPECT_EQ(devtest::ReadDevice(&device, 1), "z");
    EXPECT_EQ(devtest::ShownBytes(codeview::Take(), codeview::kReceived), "xyz");

    ASSERT_EQ(Write("req"), 1);
    EXPECT_EQ(pty.Receive(3), "req");
    EXPECT_EQ(devtest::ShownBytes(codeview::Take(), codeview::kSent), "req");
}

// Drivers collect a reply a byte per read: bytes taken off the line ahead of them still count as
// waiting, are shown as the driver takes them, and go with a clear.
TEST_F(ComDeviceTest, ByteReadsKeepTheQueueCountAndClearDropsWhatWasTakenAhead) {
    ASSERT_EQ(Open(",9600,0,8,1"), 1);
    codeview::Open(kPort);
    pty.Send("xyz");
    EXPECT_EQ(devtest::ReadDevice(&device, 1, 2000, 1), "x");
    SerialStatus status;
    PortDeviceClearCommError(&device, &status);
    // One of three bytes was taken, so two must be reported wherever they wait, in the system's
    // queue or already read ahead.
    EXPECT_EQ(status.inQueue, 2u);
    EXPECT_EQ(devtest::ShownBytes(codeview::Take(), codeview::kReceived), "x");
    EXPECT_EQ(PlcDeviceClear(&device), 1);
    pty.Send("ok");
    // If the clear had missed the bytes read ahead, this would return "yz" in place of "ok".
    EXPECT_EQ(devtest::ReadDevice(&device, 2, 2000, 1), "ok");
    EXPECT_EQ(devtest::ShownBytes(codeview::Take(), codeview::kReceived), "ok");
}

// The echo and the reply may come in one piece: the reply stays for the protocol's reads.
TEST_F(ComDeviceTest, EchoAndReplyInOnePieceLeaveTheReply) {
    ASSERT_EQ(Open(",9600,0,8,1,,RxECHO"), 1);
    // The write waits for its echo before it returns, so the field device has to answer from a
    // thread of its own. The empty field before RxECHO in the open text is the keying mode.
    std::thread field([this] { pty.Send(pty.Receive(4) + "OK"); });
    EXPECT_EQ(Write("PING"), 1);
    field.join();
    EXPECT_EQ(devtest::ReadDevice(&device, 2, 2000, 1), "OK");
}

TEST_F(ComDeviceTest, EchoIsRemovedAndTheReplyKept) {
    ASSERT_EQ(Open(",9600,0,8,1,,RxECHO"), 1);
    std::thread field([this] {
        std::string request = pty.Receive(4);
        pty.Send(request);  // the line's echo
        pty.Send("OK");
    });
    // Opening the view after the thread has started loses nothing, since the thread sends only
    // once it has received "PING".
    codeview::Open(kPort);
    EXPECT_EQ(Write("PING"), 1);
    field.join();
    EXPECT_EQ(devtest::ReadDevice(&device, 2), "OK");
    auto shown = codeview::Take();
    EXPECT_EQ(devtest::ShownBytes(shown, codeview::kSent), "PING");
    EXPECT_EQ(devtest::ShownBytes(shown, codeview::kReceived), "PINGOK") << "the echo is shown, then dropped";
}

TEST_F(ComDeviceTest, EchoThatNeverComesEndsTheWaitWithSuccess) {
    ASSERT_EQ(Open(",9600,0,8,1,,RxECHO"), 1);
    // The wait for the echo is measured on this clock, so the test need not spend two real
    // seconds.
    plat::ScopedFakeClock clock;
    uint32_t start = plat::TickCount();
    EXPECT_EQ(Write("PING"), 1);
    // The unsigned difference stays right even if the tick counter wraps during the wait.
    EXPECT_GE(plat::TickCount() - start, 2000u);
    char buf[8];
    EXPECT_EQ(PlcDeviceReadContinue(&device, buf, sizeof buf), 0);
}

TEST_F(ComDeviceTest, RtsKeyingWithPhaseDelays) {
    RecordingLine line(pty);
    // Tail delays are 10 and 20 and lead delays 30 and 40, for the read and the write phase. With
    // the flag at 0 the write uses 30 before the data and 10 after it.
    ASSERT_EQ(Open(",9600,0,8,1,TxRTS,,10,20,30,40"), 1);
    ASSERT_EQ(Write("AB"), 1);
    EXPECT_EQ(line.events, (std::vector<std::string>{"RTS+", "DELAY30", "DRAIN:AB", "DELAY10", "RTS-"}));
    line.events.clear();
    // The phase is looked up at each write and not fixed at open: the same open device now uses 40
    // and 20.
    SetWritePhaseFlag(1);
    ASSERT_EQ(Write("CD"), 1);
    EXPECT_EQ(line.events, (std::vector<std::string>{"RTS+", "DELAY40", "DRAIN:CD", "DELAY20", "RTS-"}));
}

TEST_F(ComDeviceTest, RtsToggleLeavesRtsToTheDriverButKeepsTheDelays) {
    RecordingLine line(pty);
    ASSERT_EQ(Open(",9600,0,8,1,TxRTS,,10,20,30,40,1"), 1);
    ASSERT_EQ(Write("AB"), 1);
    // No RTS change and no transmit-empty wait is expected here. The recorder therefore has not
    // taken the bytes off the master, and the test receives them itself.
    EXPECT_EQ(line.events, (std::vector<std::string>{"TOGGLE", "DELAY30", "DELAY10"}));
    EXPECT_EQ(pty.Receive(2), "AB");
}

TEST_F(ComDeviceTest, DtrKeying) {
    RecordingLine line(pty);
    // With both write-phase fields empty, the tail is 3 and the lead is 5 in either phase.
    ASSERT_EQ(Open(",9600,0,8,1,TxDTR,,3,,5"), 1);
    SetWritePhaseFlag(1);  // empty write-phase fields take the read-phase values
    ASSERT_EQ(Write("Z"), 1);
    EXPECT_EQ(line.events, (std::vector<std::string>{"DTR+", "DELAY5", "DRAIN:Z", "DELAY3", "DTR-"}));
}

// Works without the fixture because each round closes its master for good and needs a new pair.
TEST(ComDevice, FailedWritesAnswerFailureAndReleaseTheKey) {
    for (const char* key : {"", "TxRTS", "TxDTR"}) {
        PtyPair pty;
        pty.MapAs(kSerial);
        RecordingLine line(pty);
        DEVICE_STRUCT device{};
        std::string text = "COM" + std::to_string(kSerial) + ",9600,0,8,1," + key;
        ASSERT_EQ(OpenPortDeviceFor(&device, text.c_str(), kPort, nullptr), 1) << key;
        // Drops whatever the open recorded, so the last event checked below comes from the failed
        // write.
        line.events.clear();
        pty.CloseMaster();  // the line is gone: writes fail with EIO
        codeview::Open(kPort);
        EXPECT_EQ(PlcDeviceWriteContinue(&device, "AB", 2), 0) << key;
        EXPECT_TRUE(codeview::Take().empty()) << key;
        if (std::string(key) == "TxRTS") {
            // Whatever happened in between, releasing the key must be the last step. A line left
            // keyed would keep the transmitter on.
            EXPECT_EQ(line.events.back(), "RTS-");
        }
        if (std::string(key) == "TxDTR") {
            EXPECT_EQ(line.events.back(), "DTR-");
        }
        codeview::Close();
        ClosePortDevice(&device);
    }
}

TEST_F(ComDeviceTest, Break) {
    ASSERT_EQ(Open(",9600,0,8,1"), 1);
    // The first pair runs on the default line control and shows that the pseudo-terminal accepts a
    // break; the second pair, under the recorder, shows the order.
    EXPECT_EQ(PlcDeviceSetCommBreak(&device), 1);
    EXPECT_EQ(PlcDeviceClearCommBreak(&device), 1);
    RecordingLine line(pty);
    PlcDeviceSetCommBreak(&device);
    PlcDeviceClearCommBreak(&device);
    EXPECT_EQ(line.events, (std::vector<std::string>{"BRK+", "BRK-"}));
}

TEST_F(ComDeviceTest, SecondOpenOfOnePortIsRefused) {
    ASSERT_EQ(Open(",9600,0,8,1"), 1);
    DEVICE_STRUCT second{};
    std::string text = "COM" + std::to_string(kSerial) + ",9600,0,8,1";
    // Another port number asks for the same COM7. The refusal is reported under the asking port,
    // 9, and not under the one that holds the line.
    EXPECT_EQ(OpenPortDeviceFor(&second, text.c_str(), 9, nullptr), 0);
    EXPECT_EQ(second.prepared, 0);
    EXPECT_EQ(devtest::LastMessage(),
              "Port=9, OpenComm, Device:COM7\nAccess Denied(Check used by another program)\nErrorCode-5");

    // Released by the close, or switched off and on through enable.
    EXPECT_EQ(PlcDeviceEnable(&device, 0), 1);
    EXPECT_EQ(OpenPortDeviceFor(&second, text.c_str(), 9, nullptr), 1);
    // While the second device holds COM7 the first cannot be switched on again. After that one
    // closes it can, and it then writes without a new open.
    EXPECT_EQ(PlcDeviceEnable(&device, 1), 0);
    ClosePortDevice(&second);
    EXPECT_EQ(PlcDeviceEnable(&device, 1), 1);
    EXPECT_EQ(Write("ok"), 1);
    EXPECT_EQ(pty.Receive(2), "ok");
}

TEST(ComDevice, MissingDeviceIsReported) {
    plat::Registry().SetString(plat::kSerialPortsKey, "COM8", "/nonexistent/tty");
    for (auto [text, shown] : {std::pair{"COM8,9600,0,8,1", "Port=3, OpenComm, Device:COM8\n"},
                               std::pair{"COMx", "Port=3, OpenComm, Device:COM0\n"}}) {  // no number: port 0
        DEVICE_STRUCT missing{};
        EXPECT_EQ(OpenPortDeviceFor(&missing, text, 3, nullptr), 0) << text;
        EXPECT_EQ(missing.prepared, 0);
        std::string message = devtest::LastMessage();
        // Searching backwards from position 0 can match only at the very start, so this tests how
        // the message begins. The system's error text that may follow is not compared.
        EXPECT_EQ(message.rfind(shown, 0), 0u) << message;
        EXPECT_NE(message.find("\nErrorCode-2"), std::string::npos) << message;
    }
}

TEST_F(ComDeviceTest, SecureChannelCarriesCiphertextOnTheLine) {
    // Two separate channels stand for the two ends of the line: the device works with one, and the
    // test enciphers and deciphers with the other.
    auto mine = devtest::EnabledChannel();
    auto peer = devtest::EnabledChannel();
    std::string text = "COM" + std::to_string(kSerial) + ",9600,0,8,1";
    ASSERT_EQ(OpenPortDeviceFor(&device, text.c_str(), kPort, mine.get()), 1);
    codeview::Open(kPort);
    ASSERT_EQ(Write("hello"), 1);
    // Five bytes of text travel as at least 20 bytes on the line, so the test waits for the
    // enciphered length and not for 5.
    std::string wire = pty.Receive(20);
    ASSERT_GE(wire.size(), 20u);
    EXPECT_EQ(wire.substr(0, 2), "\x10\x02");
    EXPECT_EQ(devtest::Decrypt(peer.get(), wire), "hello");
    EXPECT_EQ(devtest::ShownBytes(codeview::Take(), codeview::kSent), wire) << "the view shows the wire";

    pty.Send(devtest::Encrypt(peer.get(), "world"));
    EXPECT_EQ(devtest::ReadDevice(&device, 5), "world");
}

}  // namespace
