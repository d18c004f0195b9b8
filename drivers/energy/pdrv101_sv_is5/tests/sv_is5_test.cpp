// SV-iS5 reads and writes through the real plug-in, bound by the real loader.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "drivers/energy/common/tests/frame_pieces.h"
#include "drivers/cards/common/tests/scan_folder.h"
#include "drivers/framework/testkit/kit.h"

namespace fs = std::filesystem;

namespace {

using namespace vl::testkit;
using energy::test::Piece;

const char* kPlugin = "pdrv101";

const auto* const kScan = ::testing::AddGlobalTestEnvironment(new cards::test::ScanFolder);
fs::path Scan() { return cards::test::ScanFolder::Path(); }

std::string Sum(const std::string& text) {
    unsigned sum = 0;
    for (unsigned char c : text) sum += c;
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", sum & 0xFF);
    return digits;
}
std::string Request(const std::string& text) { return "05 '" + text + Sum(text) + "' 04"; }
std::string Ack(const std::string& text) { return "06 '" + text + Sum(text) + "' 04"; }
std::string Nak(const std::string& text) { return "15 '" + text + Sum(text) + "' 04"; }

TEST(SvIs5, Reads) {
    const Case cases[] = {
        {.name = "R of two words",
         .call = Method().Station(1).Type("R").Start(0x0100).Size(2).Buffer(5),
         .exchanges = {{Request("01R01002"), {Ack("01R1234ABCD")}}},
         .result = PROTOCOL_OK,
         .stores = Values(0, 5, {0x1234, 0xABCD}),
         .lineEnds = "SR"},
        {"an empty type text reads R; size 12 sends 8", Method().Station(0x1F).Start(0x10).Size(12).Buffer(0),
         {{Request("1FR00108"), {Ack("1FR0001")}}}, PROTOCOL_OK, Values(0, 0, {1})},
        {"y reads the monitor block", Method().Station(1).Type("y").Buffer(0),
         {{Request("01Y"), {Ack("01Y00010002")}}}, PROTOCOL_OK, Values(0, 0, {1, 2})},
        {"Y1 likewise, in pieces", Method().Station(1).Type("Y1").Buffer(0),
         {{Request("01Y"), {Piece(Ack("01Y0002"), 0, 6), Piece(Ack("01Y0002"), 6, 99)}}}, PROTOCOL_OK, Values(0, 0, {2})},
        {"more words than asked store those asked", Method().Station(1).Start(0x10).Size(1).Buffer(0),
         {{Request("01R00101"), {Ack("01R00010002")}}}, PROTOCOL_OK, Values(0, 0, {1})},
        {"NAK taken at its ninth byte", Method().Station(1).Start(0x10).Size(1),
         {{Request("01R00101"), {"15 '01RFE00' 00"}}}, PROTOCOL_DRIVER_ERROR, {}, "SV-iS5 Protocol Frame Error"},
        {"NAK fc", Method().Station(1).Start(0x10).Size(1), {{Request("01R00101"), {Nak("01Rfc")}}},
         PROTOCOL_DRIVER_ERROR, {}, "SV-iS5 Protocol Frame Error(Command). Unused Command."},
        {"NAK of a new code", Method().Station(1).Start(0x10).Size(1), {{Request("01R00101"), {Nak("01RZZ")}}},
         PROTOCOL_DRIVER_ERROR, {}, "SV-iS5 Protocol Error(ZZ) - New Error"},
        {"another station", Method().Station(1).Start(0x10).Size(1), {{Request("01R00101"), {Ack("02R0001")}}},
         PROTOCOL_DRIVER_ERROR, {}, "SV-iS5 Protocol Station, Read Type Error"},
        {"no ACK", Method().Station(1).Start(0x10).Size(1), {{Request("01R00101"), {"41 '01R0001' '00' 04"}}},
         PROTOCOL_DRIVER_ERROR, {}, "SV-iS5 Protocol Start (ACK) Code Error. Recv Code =A"},
        {"sum wrong", Method().Station(1).Start(0x10).Size(1), {{Request("01R00101"), {"06 '01R0001' '00' 04"}}},
         PROTOCOL_DRIVER_ERROR, {}, "SV-iS5 Protocol Sum Code Error. Recv Sum =00, Need Code = " + Sum("01R0001")},
        {"silence", Method().Station(1).Start(0x10).Size(1), {{Request("01R00101")}}, PROTOCOL_TIMEOUT, {}},
        {"station past two digits refused unsent", Method().Station(300).Size(1), {}, PROTOCOL_BAD_STATION, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(SvIs5, Writes) {
    const Case cases[] = {
        {"W", WriteWord(1, 0x0123, 0x4567, "W"), {{Request("01W012314567"), {Ack("01W")}}}, PROTOCOL_OK, {}},
        {"W with NaN is refused unsent", WriteWord(1, 0x0123, std::nan(""), "W"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"W with -inf is refused unsent", WriteWord(1, 0x0123, -HUGE_VAL, "W"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = -inf is not a finite number."},
        {"X registers the write address", WriteWord(1, 0x0123, 0, "x"), {{Request("01X10123"), {Ack("01X")}}},
         PROTOCOL_OK, {}},
        {"NAK", WriteWord(1, 0x0123, 1, "W"), {{Request("01W012310001"), {Nak("01WEE")}}}, PROTOCOL_DRIVER_ERROR, {},
         "SV-iS5 Protocol Parameter FEP Access Error."},
        {"an answer without EOT: time-out", WriteWord(1, 0x0123, 1, "W"), {{Request("01W012310001"), {"06 '01W000'"}}},
         PROTOCOL_TIMEOUT, {}},
        {"unknown command", WriteWord(1, 0x0123, 1, "Q"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Command Error. Command = W, X, X_FILE."},
        {"bit 3 of word 2: read, change, write", WriteBit(1, 35, 1, "W"),
         {{Request("01R00021"), {Ack("01R0100")}}, {Request("01W000210108"), {Ack("01W")}}}, PROTOCOL_OK, {}},
        {"bit clear", WriteBit(1, 0x10, 0, "W"),
         {{Request("01R00011"), {Ack("01R00FF")}}, {Request("01W0001100FE"), {Ack("01W")}}}, PROTOCOL_OK, {}},
        {"a failed read-back writes nothing", WriteBit(1, 35, 1, "W"), {{Request("01R00021")}}, PROTOCOL_TIMEOUT, {}},
        {"a read-back without its word writes nothing", WriteBit(1, 35, 1, "W"), {{Request("01R00021"), {Ack("01R")}}},
         PROTOCOL_DRIVER_ERROR, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(SvIs5, MonitorListFile) {
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    const fs::path file = Scan() / "MONITOR.INI";
    fs::remove(file);
    EXPECT_EQ(driver.WriteWord(1, 0, 0, "X_FILE"), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver.ErrorText(), "\\Flash Disk\\Drovanique\\Project\\SCAN\\MONITOR.INI 파일이 없거나 내용이 없습니다.");
    EXPECT_TRUE(port.Device().Sent().empty());
    {
        std::ofstream out(file);
        for (int i = 1; i <= 10; ++i) out << "000" << std::hex << std::uppercase << i << " address\r\n";
    }
    ScriptExchanges(port, {{Request("01X80001000200030004000500060007000" "8"), {Ack("01X")}}});
    EXPECT_EQ(driver.WriteWord(1, 0, 0, "x_file"), PROTOCOL_OK);
    EXPECT_TRUE(port.Device().Done());
    // Every line is an address: an empty one is 0000, a short one has its missing digits as 0.
    std::ofstream(file, std::ios::binary) << "0001\r\n\r\n12\r\n";
    ScriptExchanges(port, {{Request("01X3000100001200"), {Ack("01X")}}});
    EXPECT_EQ(driver.WriteWord(1, 0, 0, "X_FILE"), PROTOCOL_OK);
    EXPECT_TRUE(port.Device().Done());
    fs::remove(file);
}

TEST(SvIs5, TitleVersionAndView) {
    KitPort port;
    port.AddMethod(Method().Station(3).Type("R").Start(0x1F, true).Buffer(3).Size(2));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "LG SV-IS5");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw title;
    driver.DrawTitle(title);
    ASSERT_EQ(title.Calls().size(), 1u);
    EXPECT_EQ(title.Calls()[0].text,
              "station,          type,    address,   buf address,  read size (LG SV-IS5 Inverter)");
    RecordingDraw row;
    driver.DrawMethod(row, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[2].text, " 1Fh");
}

}  // namespace
