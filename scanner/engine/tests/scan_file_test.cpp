// Reading a port's scan file and configuration file into its record.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "scanner/devices/crypto/crypto_channel.h"
#include "scanner/engine/tests/engine_test_support.h"
#include "scanner/host/port_table.h"
#include "scanner/host/scan_file.h"

namespace {

using enginetest::MessageBoxRecorder;
using enginetest::TestProject;

class ScanFileTest : public ::testing::Test {
protected:
    void SetUp() override { enginetest::ResetEngineState(); }
    void TearDown() override { enginetest::ResetEngineState(); }

    // Loads port 0 from the given scan file text.
    ScanPort& Load(const std::string& text) {
        project.WriteScanFile(0, text);
        InitAllPorts(nullptr);
        return *GetScanPort(0);
    }

    TestProject project;
    MessageBoxRecorder boxes;
};

struct LineCase {
    const char* name;
    const char* text;
    std::function<void(const ScanPort&)> check;
};

TEST_F(ScanFileTest, KeysValuesAndDefaults) {
    const LineCase cases[] = {
        {"protocol line only", "PROTOCOL, DLL-x.dll, 1,2\n",
         [](const ScanPort& p) {
             EXPECT_TRUE(p.active);
             EXPECT_EQ(p.localPort.wordCount, 200);
             EXPECT_EQ(p.localPort.floatCount, 0);
             EXPECT_STREQ(p.protocolName, "DLL-x.dll");
             EXPECT_STREQ(p.protocolOptionText, "1,2");
             EXPECT_EQ(p.localPort.readTimeoutSec, 3);
             EXPECT_EQ(p.localPort.readTimeoutMs, 2000);
             EXPECT_EQ(p.ownThread, 1);
             EXPECT_EQ(p.computerDualUdpPort, 6700);
             EXPECT_EQ(p.telRecord.telConnectCicle, 60u);
             EXPECT_EQ(p.telRecord.telAutoConnection, 1);
             EXPECT_EQ(p.dualCauseTimeOut, 1);
             EXPECT_EQ(p.countNextTry, 1);
             EXPECT_EQ(p.localPort.portNumber, 0);
             EXPECT_NE(p.localPort.responseTimer, nullptr);
             EXPECT_NE(p.writeQueue, nullptr);
             EXPECT_EQ(p.vipResumeIndex, -1);
             EXPECT_TRUE(p.acceptWrites);
         }},
        {"ACTIVE OFF anywhere", "READ, 1, D, 0, 0, 1\nACTIVE, OFF\n",
         [](const ScanPort& p) { EXPECT_FALSE(p.active); }},
        {"ACTIVE values compare exactly", "ACTIVE, on\n", [](const ScanPort& p) { EXPECT_TRUE(p.active); }},
        {"some keys ignore case", "activethread, 0\nscantime, 500\nScanTimeWrite, 70\n",
         [](const ScanPort& p) {
             EXPECT_EQ(p.ownThread, 0);
             EXPECT_EQ(p.localPort.readPeriodMs, 0);
             EXPECT_EQ(p.localPort.writePeriodMs, 70);
         }},
        {"hex station and address", "READ, 1Fh, D, 100h, 0, 10\n",
         [](const ScanPort& p) {
             ASSERT_EQ(p.localPort.readMethodCount, 1);
             const SCAN_METHOD_STRUCT& m = p.localPort.readMethods[0];
             EXPECT_EQ(m.dataType, DATA_TYPE_WORD);
             EXPECT_EQ(m.station, 31);
             EXPECT_STREQ(m.stationText, "1Fh");
             EXPECT_EQ(m.hexFlags[0], 1);
             EXPECT_STREQ(m.typeText, "D");
             EXPECT_EQ(m.startAddress, 256);
             EXPECT_EQ(m.hexFlags[1], 1);
             EXPECT_EQ(m.bufferAddress, 0);
             EXPECT_EQ(m.readSize, 10);
             EXPECT_EQ(m.extraParam[0], 0u);
             EXPECT_EQ(m.enabled, 1);
         }},
        {"disabled lines keep their place; only the first character decides",
         "READ, 1, A, 0, 0, 1\n;FLOAT, 1, X, 5, 0, 2\n ;FLOAT, 1, X, 5, 0, 2\nint64, 2, Y, -7, 3, 4, 9, 10\n",
         [](const ScanPort& p) {
             ASSERT_EQ(p.localPort.readMethodCount, 4);
             EXPECT_EQ(p.localPort.readMethods[1].dataType, DATA_TYPE_FLOAT);
             EXPECT_EQ(p.localPort.readMethods[1].enabled, 0);
             EXPECT_EQ(p.localPort.readMethods[2].enabled, 1);
             const SCAN_METHOD_STRUCT& m = p.localPort.readMethods[3];
             EXPECT_EQ(m.dataType, DATA_TYPE_INT64);
             EXPECT_EQ(m.startAddress, -7);
             EXPECT_EQ(m.extraParam[0], 9u);
             EXPECT_EQ(m.extraParam[1], 10u);
         }},
        {"seconds then milliseconds", "MAX_TIME_OUT_READ, 5\nTIMEOUT_MILLI_READ, 700\n",
         [](const ScanPort& p) {
             EXPECT_EQ(p.localPort.readTimeoutSec, 5);
             EXPECT_EQ(p.localPort.readTimeoutMs, 700);
         }},
        {"milliseconds then seconds", "TIMEOUT_MILLI_WRITE, 700\nMAX_TIME_OUT_WRITE, 5\n",
         [](const ScanPort& p) {
             EXPECT_EQ(p.localPort.writeTimeoutSec, 5);
             EXPECT_EQ(p.localPort.writeTimeoutMs, 5000);
         }},
        {"huge seconds do not overflow the milliseconds", "MAX_TIME_OUT_READ, 999999999\n",
         [](const ScanPort& p) { EXPECT_EQ(p.localPort.readTimeoutMs, INT32_MAX); }},
        {"old files copy the primary option text", "PROTOCOL, DLL-x.dll, 1,2\nDualProtocol, DLL-y.dll, 9\n",
         [](const ScanPort& p) {
             EXPECT_STREQ(p.dualProtocolName, "DLL-y.dll");
             EXPECT_STREQ(p.dualProtocolOptionText, "1,2");
         }},
        {"10.3.4 files have their own", "FileVersion, 10.3.4\nPROTOCOL, DLL-x.dll, 1,2\nDualProtocol, DLL-y.dll, 9\n",
         [](const ScanPort& p) { EXPECT_STREQ(p.dualProtocolOptionText, "9"); }},
        {"duplex link and dual line", "ComputerDual, 1, 1, 192.168.0.2, 7000, 3\nDualActive, 1\ndualdevice, COM2, 9600\n",
         [](const ScanPort& p) {
             EXPECT_EQ(p.computerDual, 1);
             EXPECT_EQ(p.computerDualOwnThread, 1);
             EXPECT_EQ(std::u16string(p.computerDualPeer), u"192.168.0.2");
             EXPECT_EQ(p.computerDualUdpPort, 7000);
             EXPECT_EQ(p.computerDualTimeOutCount, 3);
             EXPECT_EQ(p.dualActive, 1);
             EXPECT_STREQ(p.dualDeviceText, "COM2, 9600");
         }},
        {"texts are cut to their fields", "TITLE, 0123456789012345678901234567890123456789ABC\nDEVICE, TCP/IP, 10.0.0.1, 502\n",
         [](const ScanPort& p) {
             EXPECT_EQ(std::strlen(p.title), 39u);
             EXPECT_STREQ(p.deviceText, "TCP/IP, 10.0.0.1, 502");
         }},
        {"modem settings", "TELNUMBER, 0123\nTelConnectCicle, 30\nTelAutoConnection, 0\nThreadCycle, 250\n",
         [](const ScanPort& p) {
             EXPECT_STREQ(p.telRecord.telNumber, "0123");
             EXPECT_EQ(p.telRecord.telConnectCicle, 30u);
             EXPECT_EQ(p.telRecord.telAutoConnection, 0);
             EXPECT_EQ(p.threadCycleMs, 250);
         }},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        enginetest::ResetEngineState();
        c.check(Load(c.text));
    }
}

TEST_F(ScanFileTest, CountsOverTheCapAreCutWithAMessage) {
    ScanPort& p = Load("BUF_LENGTH, 250000\nBUF_LENGTH_FLOAT, 100000\nBUF_LENGTH_DOUBLE, 100001\n");
    EXPECT_EQ(p.localPort.wordCount, 100000);
    EXPECT_EQ(p.localPort.floatCount, 100000);
    EXPECT_EQ(p.localPort.doubleCount, 100000);
    auto b = boxes.boxes();
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].text, "BUF_LENGTH > 100,000");
    EXPECT_EQ(b[0].caption, "buf too big");
    EXPECT_EQ(b[1].text, "BUF_LENGTH_DOUBLE > 100,000");
}

TEST_F(ScanFileTest, FilesAreFoundWithoutRegardToLetterCase) {
    std::filesystem::rename(project.scanDir(), project.projectDir() + "/scan");
    std::filesystem::create_directories(project.projectDir() + "/scan");
    std::ofstream(project.projectDir() + "/scan/scan.005") << "TITLE, lower\n";
    InitAllPorts(nullptr);
    EXPECT_TRUE(GetScanPort(5)->active);
    EXPECT_STREQ(GetScanPort(5)->title, "lower");
}

TEST_F(ScanFileTest, ParseNumberHexSuffix) {
    struct Case {
        const char* text;
        int32_t value;
        uint8_t hex;
    } cases[] = {{"", 0, 0},          {"12", 12, 0},   {"-12", -12, 0},   {"1Fh", 31, 1},
                 {"ffH", 255, 1},      {"h", 0, 1},     {"12abc", 12, 0},  {"99999999999", INT32_MAX, 0}};
    for (const Case& c : cases) {
        uint8_t hex = 9;
        EXPECT_EQ(ParseNumberHexSuffix(c.text, hex), c.value) << c.text;
        EXPECT_EQ(hex, c.hex) << c.text;
    }
}

TEST_F(ScanFileTest, ConfigurationFileSetsThePortsSecureChannel) {
    project.WriteConfigFile(1,
                            "Comment, anything\r\n"
                            "CryptoCommunication,BEGIN\r\n"
                            "Option,TRUE,ARIA,OFB,Zeros,00112233445566778899AABBCCDDEEFF,000102030405060708090A0B0C0D0E0F,0\r\n"
                            "CryptoCommunication,END\r\n");
    project.WriteScanFile(0, "TITLE, a\n");
    project.WriteScanFile(1, "TITLE, b\n");
    InitAllPorts(nullptr);
    // Every port gets a channel; only the one with a configuration block is enabled.
    ASSERT_NE(GetScanPort(0)->cryptoChannel, nullptr);
    EXPECT_FALSE(CryptoChannelIsEnabled(GetScanPort(0)->cryptoChannel));
    ASSERT_NE(GetScanPort(1)->cryptoChannel, nullptr);
    EXPECT_TRUE(CryptoChannelIsEnabled(GetScanPort(1)->cryptoChannel));
    EXPECT_EQ(GetScanPort(1)->cryptoChannel->algorithm, 1u);
    ClosePort(1);
    EXPECT_EQ(GetScanPort(1)->cryptoChannel, nullptr);
}

}  // namespace
