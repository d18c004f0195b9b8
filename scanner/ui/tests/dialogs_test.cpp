// The Config dialog's checks and the manual write dialogs' fields, without windows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/registry.h"
#include "scanner/host/port_table.h"
#include "scanner/host/scan_memory.h"
#include "scanner/host/scan_options.h"
#include "scanner/ui/dialogs/config_dialog_logic.h"
#include "scanner/ui/dialogs/write_dialog_logic.h"
#include "scanner/ui/tests/ui_test_support.h"

namespace {

// ---- Config -------------------------------------------------------------------------------------

class ConfigDialogTest : public ::testing::Test {
protected:
    void SetUp() override { ResetScanOptions(); }
    void TearDown() override { ResetScanOptions(); }
    uitest::MessageBoxRecorder boxes;
};

uint32_t Stored(const char* section, const char* name) {
    uint32_t value = 0xDEADBEEF;
    plat::Registry().GetDword(std::string("Software\\Halvoren\\Tarvisk\\") + section, name, value);
    return value;
}

TEST_F(ConfigDialogTest, RangeChecksComeOneAtATimeAndLeaveEverythingAsItWas) {
    struct Case {
        const char* delay;
        const char* retryDelay;
        ui::ConfigResult result;
        const char* text;
    };
    const Case cases[] = {
        {"30000", "60", ui::ConfigResult::kSaved, nullptr},
        {"30001", "0", ui::ConfigResult::kDelayError, "0 <= Delay time <= 30000."},
        {"-1", "0", ui::ConfigResult::kDelayError, "0 <= Delay time <= 30000."},
        {"0", "61", ui::ConfigResult::kTimeoutError, "0 <= TIMEOUT <= 60"},
        {"99999", "99", ui::ConfigResult::kDelayError, "0 <= Delay time <= 30000."},
    };
    for (const Case& c : cases) {
        ResetScanOptions();
        ui::ConfigDialogFields f = ui::OpenConfigFields();
        f.scanTime = c.delay;
        f.skipTimeOnTimeOut = c.retryDelay;
        f.multiPortMultiTasking = false;
        const size_t before = boxes.boxes().size();
        EXPECT_EQ(ui::ConfirmConfig(nullptr, f), c.result) << c.delay << " " << c.retryDelay;
        if (c.text == nullptr) {
            EXPECT_EQ(boxes.boxes().size(), before);
            EXPECT_EQ(ScanOptions.nScanTime.load(), 30000);
            EXPECT_EQ(ScanOptions.nSkipTimeOnTimeOut.load(), 60);
        } else {
            ASSERT_EQ(boxes.boxes().size(), before + 1);
            EXPECT_EQ(boxes.boxes().back().text, c.text);
            EXPECT_EQ(ScanOptions.nScanTime.load(), 0) << "nothing taken";
            EXPECT_EQ(ScanOptions.bMultiPortMultiTasking.load(), 1) << "nothing taken";
        }
    }
    EXPECT_EQ(boxes.boxes()[0].caption, "Delay time range error");
    EXPECT_EQ(boxes.boxes()[2].caption, "TimeOut range error");
}

TEST_F(ConfigDialogTest, OkReplacesOutOfRangeCountsAndSavesEveryOption) {
    ScanOptions.pMessageBoxX = 321;  // no control: kept, but saved too
    ui::ConfigDialogFields f = ui::OpenConfigFields();
    EXPECT_EQ(f.scanTime, "0");
    EXPECT_EQ(f.itemTimeoutCount, "5");
    EXPECT_TRUE(f.displayAllMessage);
    f.vipScanTryCount = "6";
    f.itemTimeoutCount = "11";
    f.portTimeOutCount = "11";
    f.bufClearValue = "7.9";
    f.retryCountOnWriteTimeOut = "250";
    f.portTimeOutValue = "-3";
    f.bufClearOnTimeOut = true;
    f.useNewValueOnAnalogOut = false;
    f.scanTime = "abc";  // not a number reads 0
    ASSERT_EQ(ui::ConfirmConfig(nullptr, f), ui::ConfigResult::kSaved);

    EXPECT_EQ(ScanOptions.nVipScanTryCount.load(), 0);
    EXPECT_EQ(ScanOptions.nItemTimeoutCount.load(), 5);
    EXPECT_EQ(ScanOptions.OnPortTimeOut_SetValue_TimeOut.load(), 0);
    EXPECT_EQ(ScanOptions.fBufClearValueOnTimeOut5.load(), 7.0f);
    EXPECT_EQ(ScanOptions.nRetryCountOnWriteTimeOut.load(), 250);
    EXPECT_EQ(ScanOptions.OnPortTimeOut_SetValue_Value.load(), -3);
    EXPECT_EQ(ScanOptions.bBufClearOnTimeOut5.load(), 1);
    EXPECT_EQ(ScanOptions.bUseNewValueOnAnalogOut.load(), 0);

    EXPECT_EQ(Stored("Tarvisk", "nVipScanTryCount"), 0u);
    EXPECT_EQ(Stored("Tarvisk", "nItemTimeoutCount"), 5u);
    EXPECT_EQ(Stored("Tarvisk", "fBufClearValueOnTimeOut5"), 7u);
    EXPECT_EQ(Stored("Tarvisk", "pMessageBoxX"), 321u);
    EXPECT_EQ(Stored("OnPortTimeOut", "OnPortTimeOut_SetValue_Value"), static_cast<uint32_t>(-3));
    EXPECT_EQ(Stored("NewValueOnWrite", "bUseNewValueOnAnalogOut"), 0u);
}

TEST_F(ConfigDialogTest, MessageChecksAreEnabledOnlyWhenAllMessagesWasOnAtOpening) {
    ScanOptions.bMessageBoxAllMessage = 0;
    ui::ConfigDialogFields f = ui::OpenConfigFields();
    EXPECT_FALSE(ui::MessageChecksEnabled(f));
    ScanOptions.bMessageBoxAllMessage = 1;
    EXPECT_TRUE(ui::MessageChecksEnabled(ui::OpenConfigFields()));
}

// ---- manual writes ----------------------------------------------------------------------------

struct QueuedWrite {
    bool bit;
    int32_t port, station, address;
    std::string extra1;
    uint16_t extra2;
    double value;
};
std::vector<QueuedWrite> g_queued;

int32_t RecordDigital(int32_t port, int32_t station, int32_t address, const char* extra1, uint16_t extra2,
                      uint16_t value) {
    g_queued.push_back({true, port, station, address, extra1, extra2, static_cast<double>(value)});
    return 1;
}

int32_t RecordAnalog(int32_t port, int32_t station, int32_t address, const char* extra1, uint16_t extra2,
                     double value) {
    g_queued.push_back({false, port, station, address, extra1, extra2, value});
    return 1;
}

const ui::ManualWriteTarget kRecorder{RecordDigital, RecordAnalog};

class WriteDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int p = 0; p < 4; ++p) {
            project.WriteScanFile(p, "BUF_LENGTH, 10\nBUF_LENGTH_FLOAT, 2\nBUF_LENGTH_DWORD, 2\n"
                                     "BUF_LENGTH_STRING, 2\nBUF_LENGTH_DOUBLE, 2\nBUF_LENGTH_INT64, 2\n");
        }
        project.LoadPorts();
        ui::ResetWriteDialogMemory();
        g_queued.clear();
    }
    void TearDown() override { ui::ResetWriteDialogMemory(); }

    uitest::TestProject project;
    uitest::MessageBoxRecorder boxes;
};

TEST_F(WriteDialogTest, BitWriteQueuesTheHexAddressAndReopensWithTheSameEntriesAndOff) {
    ui::BitWriteFields f = ui::OpenBitWriteFields();
    EXPECT_EQ(f.address.address, "0000");
    f.address.port = "0";
    f.address.station = "1";
    f.address.address = "10";
    f.address.extra1 = "M";
    f.address.extra2 = "70000";
    f.on = true;
    EXPECT_EQ(ui::ConfirmBitWrite(nullptr, f, kRecorder), ui::WriteDialogResult::kWritten);
    ASSERT_EQ(g_queued.size(), 1u);
    EXPECT_TRUE(g_queued[0].bit);
    EXPECT_EQ(g_queued[0].address, 0x10);
    EXPECT_EQ(g_queued[0].station, 1);
    EXPECT_EQ(g_queued[0].extra1, "M");
    EXPECT_EQ(g_queued[0].extra2, static_cast<uint16_t>(70000));
    EXPECT_EQ(g_queued[0].value, 1.0);

    ui::BitWriteFields again = ui::OpenBitWriteFields();
    EXPECT_EQ(again.address.port, "0");
    EXPECT_EQ(again.address.station, "1");
    EXPECT_EQ(again.address.address, "0010");
    EXPECT_EQ(again.address.extra1, "M");
    EXPECT_FALSE(again.on);
    // Confirmed unchanged, the same address goes out again.
    ui::ConfirmBitWrite(nullptr, again, kRecorder);
    EXPECT_EQ(g_queued[1].address, 0x10);
    EXPECT_EQ(g_queued[1].value, 0.0);
}

TEST_F(WriteDialogTest, PortsOutsideThePortsInUseAreRefusedWithTheirMessage) {
    ui::WordWriteFields f = ui::OpenWordWriteFields();
    for (const char* port : {"4", "-1", "x9"}) {
        f.address.port = port;
        const ui::WriteDialogResult r = ui::ConfirmWordWrite(nullptr, f, kRecorder);
        if (std::string(port) == "x9") {
            EXPECT_EQ(r, ui::WriteDialogResult::kWritten) << "not a number reads as port 0";
        } else {
            EXPECT_EQ(r, ui::WriteDialogResult::kPortError) << port;
        }
    }
    ASSERT_EQ(boxes.boxes().size(), 2u);
    EXPECT_EQ(boxes.boxes()[0].text, "Port not exist.");
    EXPECT_EQ(boxes.boxes()[0].caption, "Port number error");
    EXPECT_EQ(g_queued.size(), 1u);
    f.address.port = "3";
    EXPECT_EQ(ui::ConfirmWordWrite(nullptr, f, kRecorder), ui::WriteDialogResult::kWritten);
    // The port is remembered even when it was refused.
    f.address.port = "4";
    ui::ConfirmWordWrite(nullptr, f, kRecorder);
    EXPECT_EQ(ui::OpenWordWriteFields().address.port, "4");
}

TEST_F(WriteDialogTest, WordWriteValuesInHexAndDecimalAndALongExtra1IsCut) {
    struct Case {
        bool hex;
        const char* text;
        double value;
    };
    const Case cases[] = {{true, "FF", 255.0}, {false, "12.5", 12.5}, {true, "ff", 255.0}, {false, "x", 0.0},
                          {true, "FFFFFFFF", 4294967295.0}};
    ui::WordWriteFields f = ui::OpenWordWriteFields();
    f.address.port = "2";
    f.address.address = " 1a2G,5";  // upper-cased; G counts 0 but keeps its place
    f.address.extra1 = std::string(50, 'E');
    for (const Case& c : cases) {
        f.hexValue = c.hex;
        f.value = c.text;
        ASSERT_EQ(ui::ConfirmWordWrite(nullptr, f, kRecorder), ui::WriteDialogResult::kWritten);
        EXPECT_EQ(g_queued.back().value, c.value) << c.text;
    }
    EXPECT_EQ(g_queued.back().address, 0x1A20);
    EXPECT_EQ(g_queued.back().extra1, std::string(39, 'E'));
    EXPECT_EQ(ui::OpenWordWriteFields().value, "4294967295.000000");
}

TEST_F(WriteDialogTest, VirtualWriteStoresByTypeAndReopensOnTheSameCell) {
    LOCAL_PORT_STRUCT* lp = &GetScanPort(1)->localPort;
    ui::VirtualWriteFields f = ui::OpenVirtualWriteFields();
    EXPECT_EQ(f.typeIndex, ui::kVirtualTypeNone);
    f.port = "1";
    f.address = "9";
    f.value = "70000";
    f.typeIndex = 0;
    ui::ConfirmVirtualWrite(nullptr, f);
    EXPECT_EQ(PeekWORD(lp, 9), 4464);
    EXPECT_EQ(lp->wordMemory[9].written, 1);

    // Opened again and confirmed unchanged, the same cell is written: the address is shown in the
    // base it is read in.
    PokeMemoryWORD(lp, 9, 0);
    ui::VirtualWriteFields again = ui::OpenVirtualWriteFields();
    EXPECT_EQ(again.address, "9");
    EXPECT_EQ(again.value, "70000");
    EXPECT_EQ(again.typeIndex, 0);
    ui::ConfirmVirtualWrite(nullptr, again);
    EXPECT_EQ(PeekWORD(lp, 9), 4464);

    f.address = "1";
    f.typeIndex = 1;
    f.value = "1.5";
    ui::ConfirmVirtualWrite(nullptr, f);
    EXPECT_EQ(PeekFLOAT(lp, 1), 1.5);
    f.typeIndex = 2;
    f.value = "-5";
    ui::ConfirmVirtualWrite(nullptr, f);
    EXPECT_EQ(PeekDWORD(lp, 1), 0xFFFFFFFBu);
    f.typeIndex = 4;
    f.value = "2.25";
    ui::ConfirmVirtualWrite(nullptr, f);
    EXPECT_EQ(PeekDOUBLE(lp, 1), 2.25);
    f.typeIndex = 5;
    f.hexValue = true;
    f.value = "FFFFFFFFFFFFFFFF";
    ui::ConfirmVirtualWrite(nullptr, f);
    EXPECT_EQ(PeekINT64(lp, 1), -1);
    f.hexValue = false;
    f.value = "9007199254740993";  // beyond a double's whole numbers: the integer is read itself
    ui::ConfirmVirtualWrite(nullptr, f);
    EXPECT_EQ(PeekINT64(lp, 1), 9007199254740993LL);

    f.typeIndex = 3;
    f.value = std::string(300, 'S');
    ui::ConfirmVirtualWrite(nullptr, f);
    char text[256];
    PeekSTRING(lp, 1, text);
    EXPECT_EQ(std::string(text), std::string(255, 'S'));
}

TEST_F(WriteDialogTest, VirtualWriteOutsideTheMemoryOrWithoutATypeStoresNothing) {
    LOCAL_PORT_STRUCT* lp = &GetScanPort(1)->localPort;
    ui::VirtualWriteFields f;
    f.port = "1";
    f.value = "7";
    for (const char* address : {"10", "-1"}) {
        f.address = address;
        f.typeIndex = 0;
        EXPECT_EQ(ui::ConfirmVirtualWrite(nullptr, f), ui::WriteDialogResult::kWritten);
    }
    f.address = "3";
    f.typeIndex = ui::kVirtualTypeNone;
    ui::ConfirmVirtualWrite(nullptr, f);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(lp->wordMemory[i].written, 0) << i;
    EXPECT_EQ(ui::OpenVirtualWriteFields().typeIndex, ui::kVirtualTypeNone);
    EXPECT_TRUE(boxes.boxes().empty());
}

}  // namespace
