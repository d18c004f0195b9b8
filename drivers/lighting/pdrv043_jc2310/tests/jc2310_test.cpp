// JC-2310 light controller (pdrv043) through the real plug-in: on/off, command and upload reads
// with their header, command and sub-request exchanges, the value layouts, the switch writes,
// the clock, and table downloads from the station's schedule files.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "drivers/cards/common/tests/scan_folder.h"
#include "drivers/framework/testkit/kit.h"
#include "drivers/lighting/common/tests/store_lists.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;
using namespace lighting::test;
using cards::test::PanelScanFile;
using cards::test::ScanFolder;
using cards::test::WriteScanFile;

const char* kPlugin = "pdrv043";
// Registered while the program's static objects are built, so the environment exists before the
// first test runs. GoogleTest owns the object from then on; nothing here may delete it.
const auto* const kScan = ::testing::AddGlobalTestEnvironment(new ScanFolder);

// The bytes and their check byte: the XOR of the bytes, or the one byte shifted right by one.
std::string Checked(const std::string& hex) {
    // Recomputes the check independently of the driver's own BlockCheck, so that both must agree
    // on it: "08" becomes "08 04" and "01 02" becomes "01 02 03". Only covered bytes may be passed
    // in. The first byte of a write's data frame lies outside its check, which is why DataFrame
    // adds it afterwards.
    const Bytes b = Hex(hex);
    uint8_t c = b.size() == 1 ? static_cast<uint8_t>(b[0] >> 1) : 0;
    // The XOR must skip the one-byte case: it would turn the shifted 04 of "08" into 0C.
    if (b.size() > 1) {
        for (uint8_t x : b) c ^= x;
    }
    return hex + " " + ToHex({c});
}
// A data frame: its first byte, then the bytes the check covers.
std::string DataFrame(const std::string& first, const std::string& checked) { return first + " " + Checked(checked); }


// Station 3 gives the header bytes A3 (on/off), C3 (command) and 83 (upload), and buffer 10 is
// where the stores begin. What the two extra numbers mean depends on the type: for an upload,
// first is the starting index; for command 7 it picks 0F or 70. Second is the number of bits per
// value in a bit-packed reply, with 0 meaning ten, or the extra byte sent by upload 7. Size counts
// upload sub-requests.
Method Read(const char* type, int32_t command, uint32_t first = 0, uint32_t second = 0, int size = 1) {
    Method m = Method().Station(3).Type(type).Start(command).Buffer(10).Size(size);
    m.m.extraParam[0] = first;
    m.m.extraParam[1] = second;
    return m;
}

// Each case scripts the frames the driver must send and the replies it gets, then compares the
// stored values and the result. An on/off read is over after its first reply, while command and
// upload reads need the header acknowledged first and so take one exchange more.
TEST(Jc2310, Reads) {
    std::vector<Exchange> upload;
    std::vector<StoreExpect> uploaded;
    // One record is 45 10 20: bit 6 of 45h gives 1, its low five bits give 5, and the other two
    // bytes are 16 and 32 as they stand. Four records and the check make the 13 bytes that upload
    // 3 waits for. Equal records cancel in pairs, so the check byte here is 00.
    const std::string records = Checked("45 10 20 45 10 20 45 10 20 45 10 20");
    // Upload 3 fetches four records at a time, so its index moves by 4 and not by 1. The header is
    // sent and acknowledged again before each sub-request.
    for (const char* index : {"01", "05", "09"}) {
        upload.push_back({"83 83", {"7F"}});
        upload.push_back({std::string("23 ") + index, {records}});
        for (int g = 0; g < 4; ++g) {
            for (double v : {1.0, 5.0, 16.0, 32.0}) {
                // The address is 10 plus the number of values listed so far. It runs on across
                // sub-requests because the driver resets its stored count only when a new read
                // starts: 3 x 4 x 4 values fill 10 to 57.
                uploaded.push_back({DATA_TYPE_WORD, 10 + static_cast<int32_t>(uploaded.size()), v, {}});
            }
        }
    }
    // In the ten-bit case 7F gives seven set bits and 07 three more, making 3FFh. The final 01 is
    // bit 63, which lands as bit 3 of the partial seventh value (bits 60 to 63) and gives 8. With
    // four bits per value, 7F splits into 15 and 7. The reply from another station carries a
    // correct check (04 XOR 55 = 51), so only the station comparison can reject it.
    const Case cases[] = {
        {.name = "ON: station, value, check",
         .call = Read("ON", 0),
         .exchanges = {{"A3 A3", {"03 55 56"}}},
         .stores = W(10, {0x55}),
         .results = {2, 1},
         .lineEnds = "SR"},
        {"ON from another station", Read("on", 0), {{"A3 A3", {"04 55 51"}}}, PROTOCOL_CODE_BAD, {}},
        {"ON check byte", Read("ON", 0), {{"A3 A3", {"03 55 00"}}}, PROTOCOL_CODE_BAD, {}},
        {.name = "command 2: header acknowledged, then bit-packed values of ten bits, at most 64 bits",
         .call = Read("CMD", 2, 0, 10),
         .exchanges = {{"C3 C3", {"7F"}}, {"2A", {Checked("7F 07 00 00 00 00 00 00 00 01")}}},
         .stores = W(10, {0x3FF, 0, 0, 0, 0, 0, 8}),
         .results = {2, 2, 1}},
        {"command 2 with values of four bits", Read("CMD", 2, 0, 4),
         {{"C3 C3", {"7F"}}, {"2A", {Checked("7F 00 00 00 00 00 00 00 00 00")}}}, PROTOCOL_OK,
         W(10, {15, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"command 1 answers its length first: 5 gives 12 bytes", Read("CMD", 1),
         {{"C3 C3", {"7F"}}, {"31", {Checked("05 01 02 03 04 05 06 07 08 09 0A")}}}, PROTOCOL_OK,
         W(10, {5, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10})},
        {"command 1 announcing one entry: four bytes in all", Read("CMD", 1),
         {{"C3 C3", {"7F"}}, {"31", {Checked("01 0A 0B")}}}, PROTOCOL_OK, W(10, {1, 10, 11})},
        {"command 4: a 2-byte reply whose check is its first byte shifted right", Read("CMD", 4),
         {{"C3 C3", {"7F"}}, {"1C", {"08 04"}}}, PROTOCOL_OK, W(10, {8})},
        {"command 7 with its flag: one value per byte", Read("CMD", 7, 1),
         {{"C3 C3", {"7F"}}, {"07 0F", {Checked("01 02")}}}, PROTOCOL_OK, W(10, {1, 2})},
        {"command 6 is answered by an acknowledge", Read("CMD", 6), {{"C3 C3", {"7F"}}, {"0E", {"7F"}}}, PROTOCOL_OK,
         {}},
        {"command 6 refused", Read("CMD", 6), {{"C3 C3", {"7F"}}, {"0E", {"7E"}}}, PROTOCOL_CODE_BAD, {}},
        {"a header that is not acknowledged", Read("CMD", 2), {{"C3 C3", {"15"}}}, PROTOCOL_CODE_BAD, {}},
        {"a data check byte", Read("CMD", 7), {{"C3 C3", {"7F"}}, {"07 70", {"01 02 00"}}}, PROTOCOL_CODE_BAD, {}},
        {.name = "upload 3: indexes 1, 5 and 9, four records of four values each",
         .call = Read("UP", 3, 1, 0, 3),
         .exchanges = upload,
         .result = PROTOCOL_OK,
         .stores = uploaded},
        {"upload 4: one sub-request whatever the read size", Read("UP", 4, 7, 0, 3),
         {{"83 83", {"7F"}}, {"1C 07", {Checked("01 02 03 04 05 06")}}}, PROTOCOL_OK, W(10, {1, 2, 3, 4, 5, 6})},
        {"upload 7 sends the second extra number", Read("UP", 7, 2, 0x55),
         {{"83 83", {"7F"}}, {"07 55 02", {Checked(Repeat(1, 32))}}}, PROTOCOL_OK,
         SameValues(DATA_TYPE_WORD, 10, 32, 1)},
        {"silence", Read("ON", 0), {{"A3 A3"}}, PROTOCOL_TIMEOUT, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// Covers the writes that need no schedule file. A case with no exchanges expects the refusal to
// come before the header is sent.
TEST(Jc2310, SwitchWrites) {
    // Addresses are hex literals whose digits are read as decimal: 12h means output 12. The switch
    // byte is value x 64 + number, so 12 on is 4C, followed by its half, 26. PTN 5 adds 32 to get
    // 37, hence 65 and 32. POFF and PON use the fixed numbers 61 and 62, so POFF accepts even the
    // address ABh. SET expects 7F after its data frame, the others the station number 03.
    const Case cases[] = {
        {.name = "GRP 12 on",
         .call = WriteWord(3, 0x12, 1, "GRP"),
         .exchanges = {{"E3 E3", {"7F"}}, {"47 4C 26", {"03"}}},
         .result = PROTOCOL_OK,
         .noErrorText = true},
        {"SET: the C0h header twice, then the switch bytes", WriteBit(3, 0x12, 1, "SET"),
         {{"C3 C3", {"7F"}}, {"C3 C3 4C 26", {"7F"}}}, PROTOCOL_OK, {}},
        {"PTN 5 is number 37", WriteWord(3, 5, 1, "PTN"), {{"E3 E3", {"7F"}}, {"47 65 32", {"03"}}}, PROTOCOL_OK, {}},
        {"PON", WriteWord(3, 0, 1, "PON"), {{"E3 E3", {"7F"}}, {"47 7E 3F", {"03"}}}, PROTOCOL_OK, {}},
        {"POFF, any address", WriteWord(3, 0xAB, 0, "POFF"), {{"E3 E3", {"7F"}}, {"47 3D 1E", {"03"}}}, PROTOCOL_OK,
         {}},
        {"a text that names no command is the one-output switch", WriteWord(3, 0x12, 0, "ON"),
         {{"E3 E3", {"7F"}}, {"4E 0C 0C 06", {"03"}}}, PROTOCOL_OK, {}},
        {"so is an empty text", WriteWord(3, 0x12, 1, ""), {{"E3 E3", {"7F"}}, {"4E 4C 4C 26", {"03"}}}, PROTOCOL_OK,
         {}},
        {"DAT: the clock", WriteWord(3, 0, 0, "DAT"),
         {{"E3 E3", {"7F"}}, {DataFrame("5C", "18 01 01 00 00 00"), {"03"}}}, PROTOCOL_OK, {}},
        {"the data frame answered by another station", WriteWord(3, 1, 1, "GRP"),
         {{"E3 E3", {"7F"}}, {"47 41 20", {"04"}}}, PROTOCOL_CODE_BAD, {}},
        {"the header not acknowledged", WriteWord(3, 1, 1, "GRP"), {{"E3 E3", {"03"}}}, PROTOCOL_CODE_BAD, {}},
        {"SET refused", WriteWord(3, 1, 1, "SET"), {{"C3 C3", {"7F"}}, {"C3 C3 41 20", {"03"}}}, PROTOCOL_CODE_BAD, {}},
        {"no answer", WriteWord(3, 1, 1, "GRP"), {{"E3 E3", {"7F"}}, {"47 41 20"}}, PROTOCOL_TIMEOUT, {}},
        {"an address with a digit A-F", WriteWord(3, 0x1A, 1, "GRP"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 001A is not a decimal device number."},
        {"a group past six bits", WriteWord(3, 0x64, 1, "GRP"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Range Error. Address = 64, Need 0 ~ 63"},
        {"address 10012h is not output 12", WriteWord(3, 0x10012, 1, ""), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Range Error. Address = 10012, Need 0 ~ 63"},
        {"a pattern past 31", WriteWord(3, 0x32, 1, "PTN"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Range Error. Address = 32, Need 0 ~ 31"},
        {"GRP NaN has no switch bits: refused before the header", WriteWord(3, 0x12, std::nan(""), "GRP"), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = nan is not a finite number."},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// RunCase's port is port 0: the files of station 3 end in ".000".
// The header carries the station in five bits and the data frame's answer is checked against
// them: station 35 would switch station 3's outputs. Refused unsent, reads and writes alike.
TEST(Jc2310, StationsPast31) {
    // 35 modulo 32 is 3, so without the range check the frames would look like those for station
    // 3. The SCTL case also fixes the order of checks: the station is refused before the file is
    // opened, otherwise a missing file would answer PROTOCOL_DRIVER_ERROR instead.
    const Case cases[] = {
        {.name = "a switch write to station 35",
         .call = WriteWord(35, 0x12, 0, "ON"),
         .result = PROTOCOL_BAD_STATION,
         .errorText = "Station Number Range Error. Station = 35, Need 0 ~ 31"},
        {"SET to station -1", WriteBit(-1, 0x12, 1, "SET"), {}, PROTOCOL_BAD_STATION, {}},
        {"a table write to station 32 reads no file", WriteWord(32, 0, 0, "SCTL"), {}, PROTOCOL_BAD_STATION, {}},
        {"an on/off read of station 35", Method().Station(35).Type("ON").Buffer(10), {}, PROTOCOL_BAD_STATION, {}},
        {"an upload of station 64", Method().Station(64).Type("UP").Start(3).Buffer(10), {}, PROTOCOL_BAD_STATION,
         {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// Each schedule file is written just before the case that reads it. The files stay in the shared
// SCAN folder, so the order of the steps below matters.
TEST(Jc2310, TableDownloads) {
    std::string sdn;
    std::vector<Exchange> blocks;
    for (int b = 0; b < 16; ++b) {
        std::string values, hex;
        for (int k = 0; k < 6; ++k) {
            // The values run from 256 to 351, and the frame keeps the low byte of each, 00 to 5F.
            // A driver that clamped large values instead of cutting them would fail here.
            values += (k ? "," : "") + std::to_string(b * 6 + k + 256);  // low bytes only are sent
            hex += " " + ToHex({static_cast<uint8_t>(b * 6 + k)});
        }
        sdn += values + "\r\n";
        blocks.push_back({"E3 E3", {"7F"}});
        // The check covers the block number and the six values but not the leading 71h.
        blocks.push_back({DataFrame("71", ToHex({static_cast<uint8_t>(b)}) + hex), {"03"}});
    }
    WriteScanFile("SDN_03.000", sdn);
    RunCase(kPlugin, {"SDN: blocks 0 to 15, six values each", WriteWord(3, 0, 0, "SDN"), blocks, PROTOCOL_OK, {}});

    // With extra2 set, the name has a "1" before the two-digit station: SDN_103 is still station
    // 3. Only the first line is read, so the second must not show up in the frame, and the block
    // number comes from the address.
    WriteScanFile("SDN_103.000", "1,2,3,4,5,6\r\n7,8,9,10,11,12\r\n");
    RunCase(kPlugin, {"SDN with extra2: one block numbered by the address, its own file",
                      WriteWord(3, 0x5, 0, "SDN", 1),
                      {{"E3 E3", {"7F"}}, {DataFrame("71", "05 01 02 03 04 05 06"), {"03"}}}, PROTOCOL_OK, {}});

    // The 1 is bit 0 of the first byte. 32768 is bit 15 of the fourth value, bit 63 overall, and
    // since 63 = 9 x 7 it is the lowest bit of the tenth byte.
    WriteScanFile("GDN_103.000", "1,0,0,32768\n");
    RunCase(kPlugin, {"GDN: 64 bits seven to a byte", WriteWord(3, 0x7, 0, "GDN", 1),
                      {{"E3 E3", {"7F"}}, {DataFrame("6A", "07 01 00 00 00 00 00 00 00 00 01"), {"03"}}},
                      PROTOCOL_OK, {}});

    WriteScanFile("PDN_103.000", "0,0,0,0\n");
    RunCase(kPlugin, {"PDN: a block number of 32 or less is sent as 33", WriteWord(3, 0x7, 0, "PDN", 1),
                      {{"E3 E3", {"7F"}}, {DataFrame("6A", "21 " + Repeat(0, 10)), {"03"}}}, PROTOCOL_OK, {}});

    // A first value other than 0 adds 40h to 37 modulo 32 = 5, giving 45. 200 is C8, and 300
    // (12Ch) keeps only its low byte 2C.
    WriteScanFile("SCHG_03.000", "1,37,200,300\n");
    RunCase(kPlugin, {"SCHG: a, b, c, d in three bytes", WriteWord(3, 0, 0, "SCHG"),
                      {{"E3 E3", {"7F"}}, {DataFrame("78", "45 C8 2C"), {"03"}}}, PROTOCOL_OK, {}});

    // Each block holds four entries, so block 2 starts at entry 4 x 2 - 3 = 5. The second group
    // 1,4,5,6 becomes 44 05 06.
    WriteScanFile("SCH_103.000", "0,1,2,3,1,4,5,6,0,0,0,0,0,0,0,0\n");
    RunCase(kPlugin, {"SCH with extra2: block 2 is entry 5", WriteWord(3, 0x2, 0, "SCH", 1),
                      {{"E3 E3", {"7F"}}, {DataFrame("63", "05 01 02 03 44 05 06 00 00 00 00 00 00"), {"03"}}},
                      PROTOCOL_OK, {}});

    // Must run before SCTL_03.000 is written below. The file is loaded before the header goes out,
    // so no exchange is expected.
    RunCase(kPlugin,
            {"a missing schedule file", WriteWord(3, 0, 0, "SCTL"), {}, PROTOCOL_DRIVER_ERROR, {},
             "Group Schedule Config File Not Exist. File Read Error.\n(" + PanelScanFile("SCTL_03.000") + ")"});

    // Neither a line end nor all sixteen fields are needed: a field that is not there leaves its
    // value at 0.
    WriteScanFile("SCTL_03.000", "1,2,3");
    RunCase(kPlugin, {"SCTL: sixteen low bytes, missing ones 0", WriteWord(3, 0, 0, "SCTL"),
                      {{"E3 E3", {"7F"}}, {DataFrame("55", "01 02 03 " + Repeat(0, 13)), {"03"}}}, PROTOCOL_OK, {}});
}

// Cells are recorded row after row, seven to a row, so cell k of row i is call 7 x i + k. Calls 5,
// 12 and 19 are therefore the address cells of the three rows, which step by 4 as the upload's
// index does.
TEST(Jc2310, RowsOfAnUpload) {
    KitPort port;
    port.AddMethod(Read("UP", 3, 1, 10, 3));
    port.AddMethod(Read("ON", 0, 0, 0, 0));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "JC-2310");
    RecordingDraw rows;
    driver.DrawMethod(rows, 0);
    ASSERT_EQ(rows.Calls().size(), 21u);  // three rows of seven cells
    EXPECT_EQ(rows.Calls()[5].text, "  1");
    EXPECT_EQ(rows.Calls()[12].text, "  5");
    EXPECT_EQ(rows.Calls()[19].text, "  9");
    RecordingDraw one;
    driver.DrawMethod(one, 1);
    ASSERT_EQ(one.Calls().size(), 7u);
    EXPECT_EQ(one.Calls()[4].text, "  1");  // a read size of 0 counts as 1
    // and is written back as 1, so the host's fill after a failed read and its re-read after a
    // write see the one cell the read takes; 70 likewise, while 3 stays.
    EXPECT_EQ(port.Record().readMethods[1].readSize, 1);
    EXPECT_EQ(port.Record().readMethods[0].readSize, 3);
    port.AddMethod(Read("UP", 3, 1, 10, 70));
    RecordingDraw seventy;
    driver.DrawMethod(seventy, 2);
    ASSERT_EQ(seventy.Calls().size(), 7u);
    EXPECT_EQ(seventy.Calls()[4].text, "  1");
    EXPECT_EQ(port.Record().readMethods[2].readSize, 1);
    port.AddMethod(Method().Station(3).Type("CMD").Start(0x12, true).Buffer(10));
    RecordingDraw hex;
    driver.DrawMethod(hex, 3);
    ASSERT_EQ(hex.Calls().size(), 7u);
    EXPECT_EQ(hex.Calls()[2].text, " 18");  // decimal however the line wrote it
}

// The memory view draws the row from the user-interface thread, and the row writes a read size of
// 70 back as 1, while the port's thread reads uploads of the same method and counts their
// sub-requests by it. The port's side also sets 70 again before each read, so that the row writes
// it back again and again. Under ThreadSanitizer an access to the read size that is not atomic on
// either side is reported.
TEST(Jc2310, TheRowSetsTheReadSizeWhileThePortReadsItWithoutARace) {
    // Declared first, so it is destroyed last, after the port and the driver.
    plat::ScopedFakeClock clock;
    KitPort port;
    port.AddMethod(Read("UP", 3, 1, 0, 70));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    // Refers to the very field that the row writes back and the driver reads, not to a copy.
    uint16_t& readSize = port.Record().readMethods[0].readSize;
    // Scripts a single sub-request, index 01. Had the driver taken 70 as the count, it would go on
    // to ask for index 05.
    const std::vector<Exchange> oneSubRequest = {{"83 83", {"7F"}},
                                                 {"23 01", {Checked("45 10 20 45 10 20 45 10 20 45 10 20")}}};
    std::atomic<bool> stop{false};
    // The lambda captures the driver and the flag by reference, so the thread has to be joined
    // while both still exist.
    std::thread view([&] {
        while (!stop.load()) {
            RecordingDraw row;
            driver.DrawMethod(row, 0);
        }
    });
    for (int i = 0; i < 200; ++i) {
        // Relaxed order is enough, as no other data is published through this field. Whether the
        // driver then loads 70 or the 1 written back by the row, it counts one sub-request, so the
        // result does not depend on timing.
        std::atomic_ref<uint16_t>(readSize).store(70, std::memory_order_relaxed);
        ScriptExchanges(port, oneSubRequest);
        ASSERT_EQ(driver.Read(0).back(), PROTOCOL_OK) << i;  // 70 counts as 1: one sub-request
    }
    stop = true;
    view.join();
    // The last store of 70 may have come after the thread's final row. One more draw, now without
    // a second thread, makes the written-back 1 certain.
    RecordingDraw last;
    driver.DrawMethod(last, 0);
    EXPECT_EQ(readSize, 1);
}

}  // namespace
