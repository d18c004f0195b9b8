// BAMS DC system (pdrv010) through the real plug-in: frames of the device stored and answered,
// the 'V' frame, the ACK and SYNC writes, the report archives and events in a temporary project
// folder, the settings frame with its scan-file rewrite and port restart, and the kept values.
// Frames are built here with their own doubling and check byte, never with the driver's code.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "drivers/energy/common/tests/passed_over.h"
#include "drivers/framework/testkit/kit.h"
#include "platform/clock.h"
#include "platform/env.h"

namespace fs = std::filesystem;

// The panel clock as the driver sets it: recorded here, so no test sets the machine's clock.
std::vector<plat::LocalTime> gClockSets;
extern "C" __attribute__((visibility("default"))) void VlHostClockSetLocal(const plat::LocalTime* t) {
    gClockSets.push_back(*t);
}

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv010";
const std::string kQuiet = "110,60000";  // no 'V' frame within a test

// ---- The project folder -------------------------------------------------------------------------
fs::path Base() { return fs::temp_directory_path() / ("vl-bams-" + std::to_string(getpid())); }
fs::path Project() { return Base() / "NandFlash" / "Drovanique" / "Project"; }
fs::path Data() { return Base() / "Data"; }  // the panel's "\Data", with no project folder in front

class ProjectFolder : public testing::Environment {
public:
    void SetUp() override {
        fs::create_directories(Project() / "SCAN");
        setenv("VANTORELISK_BASE", Base().c_str(), 1);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(Base(), ec);
    }
};
const testing::Environment* const kProject = testing::AddGlobalTestEnvironment(new ProjectFolder);

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Each test starts without archives and kept values of earlier ones.
class Bams : public testing::Test {
protected:
    void SetUp() override {
        std::error_code ec;
        fs::remove_all(Data(), ec);
        for (const auto& e : fs::directory_iterator(Project() / "SCAN")) fs::remove(e.path(), ec);
        gClockSets.clear();
    }
};

// ---- Frames -------------------------------------------------------------------------------------
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
template <typename T>
std::vector<T> operator+(std::vector<T> a, const std::vector<T>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Bytes Be16(unsigned v) { return {uint8_t(v >> 8), uint8_t(v)}; }
Bytes Be32(uint32_t v) { return Be16(v >> 16) + Be16(v & 0xFFFF); }

// 10 02 op station payload 10 03 check, every 10h after the op code doubled.
Bytes Wire(char op, uint16_t station, const Bytes& payload, int checkSkew = 0) {
    const Bytes body = Be16(station) + payload;
    uint8_t check = uint8_t(op) ^ 0x10 ^ 0x03;
    Bytes out{0x10, 0x02, uint8_t(op)};
    for (uint8_t b : body) {
        out.push_back(b);
        if (b == 0x10) out.push_back(b);
        check ^= b;
    }
    return out + Bytes{0x10, 0x03, uint8_t(check + checkSkew)};
}
std::string Frame(char op, const Bytes& payload = {}, uint16_t station = 110) { return ToHex(Wire(op, station, payload)); }

// The device speaks, the driver answers.
std::vector<Exchange> Told(const std::string& frame, const std::string& answer) {
    std::vector<Exchange> e{{"", {frame}}};
    if (!answer.empty()) e.push_back({answer, {}});
    return e;
}

std::vector<StoreExpect> Words(int32_t first, std::initializer_list<double> values) {
    return Values(DATA_TYPE_WORD, first, values);
}

const Bytes kZeroReport97 = Bytes(97 * 4, 0);

TEST_F(Bams, FramesOfTheDeviceByTable) {
    std::vector<StoreExpect> kText = Words(31, {1});
    for (int i = 0; i < 100; ++i) kText.push_back({DATA_TYPE_STRING, 31 + i, 0, ""});
    kText = kText + std::vector<StoreExpect>{{DATA_TYPE_STRING, 31, 0, "ab"}, {DATA_TYPE_STRING, 32, 0, ""},
                                             {DATA_TYPE_STRING, 33, 0, "cd"}};
    const Bytes aPayload{0, 9, 1, 2, 3, 4, 5, 0x01, 0x02, 11, 12, 13, 14, 15, 16, 17, 18};
    const Case cases[] = {
        {"L: the flag and two words", Method(), Told(Frame('L', {0, 5, 0, 7}), Frame('L')), PROTOCOL_OK,
         Words(1, {1, 7, 5}), "", kQuiet},
        {"A: the flag and sixteen values", Method(), Told(Frame('A', aPayload), Frame('A')), PROTOCOL_OK,
         Words(6, {1, 9, 1, 2, 3, 4, 5, 0x102, 11, 12, 13, 14, 15, 16, 17, 18}), "", kQuiet},
        {"b: a data 10h arrives doubled and is stored once; the answer tells WORD 2", Method(),
         Told(Frame('b', {0x10}), Frame('b', {1})), PROTOCOL_OK, Words(4, {1, 0x10}), "", kQuiet,
         {{DATA_TYPE_WORD, 2, 5, ""}}},
        {"a stream synchronised on its second DLE, noise dropped", Method(),
         Told("00 41 10 " + Frame('a'), Frame('a')), PROTOCOL_OK, Words(22, {1}), "", kQuiet},
        {"a frame for station 111 is dropped and listening goes on", Method(),
         {{"", {Frame('a', {}, 111) + " " + Frame('E')}}, {Frame('E', Bytes(500, 0)), {}}}, PROTOCOL_OK,
         Words(30, {1}), "", kQuiet},
        {"a data 10h before a data 03h does not end the frame", Method(),
         Told(Frame('M', {0x07, 0xE7, 0x10, 0x03}), Frame('M', Bytes{0x10} + Bytes(31 * 4, 0))), PROTOCOL_OK,
         Words(27, {1, 2023, 0x10}), "", kQuiet},
        {"two data 10h before a data 03h do not end the frame either", Method(),
         Told(Frame('M', {0x07, 0xE7, 0x10, 0x10, 0x03}), Frame('M', Bytes{0x10} + Bytes(31 * 4, 0))), PROTOCOL_OK,
         Words(27, {1, 2023, 0x10}), "", kQuiet},
        {.name = "K: text lines into STRING cells",
         .call = Method(),
         .exchanges = Told(Frame('K', {'a', 'b', '\n', '\n', 'c', 'd'}), Frame('K')),
         .result = PROTOCOL_OK,
         .stores = kText,
         .option = kQuiet,
         .sizes = PortSizes{.strings = 200}},
        {"H for a day without a file: the request bytes and 97 zeros", Method(),
         Told(Frame('H', {0x07, 0xE8, 1, 31}), Frame('H', Bytes{0x07, 0xE8, 1, 31} + kZeroReport97)), PROTOCOL_OK,
         Words(23, {1, 2024, 1, 31}), "", kQuiet},
        {"a wrong check byte", Method(), {{"", {ToHex(Wire('a', 110, {}, 1))}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received CRC code Error. Need crc = 28, Received crc = 29", kQuiet},
        {"an A frame too short for its values is refused unanswered", Method(), {{"", {Frame('A', {0, 9})}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Packet Size Error. Command = A, Need Size >= 25, Received Size = 10",
         kQuiet},
        {"silence ends the cycle uncounted", Method(), {}, PROTOCOL_NOT_COUNTED, {}, "", kQuiet},
        {"1024 bytes without a frame", Method(), {{"", {"10 02 " + ToHex(Bytes(1022, 0))}}}, PROTOCOL_SIZE_TOO_BIG, {}, "",
         kQuiet},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// A frame for another station restarts the wait with a full time-out (read time-out 3 s), in a
// read and in the wait of an ACK; strays every 1.5 s end the wait at four time-outs (12 s), so a
// frame at 12.5 s is not taken.
TEST_F(Bams, AFrameOfAnotherStationRestartsTheWait) {
    const std::string stray = Frame('a', {}, 111);
    using energy::test::OtherFramesThen;
    const Case cases[] = {
        {.name = "read: the frame at 4.5 s after a stray at 2.5 s is taken",
         .call = Method(),
         .exchanges = {{"", {After(2500, stray), After(4500, Frame('a'))}}, {Frame('a'), {}}},
         .result = PROTOCOL_OK,
         .stores = Words(22, {1}),
         .option = kQuiet,
         .lineEnds = "RRS"},
        {.name = "read: strays every 1.5 s end the cycle uncounted at 12 s",
         .call = Method(),
         .exchanges = {{"", OtherFramesThen(stray, Frame('a'))}},
         .result = PROTOCOL_NOT_COUNTED,
         .option = kQuiet,
         .unread = 8},
        {.name = "ACK: the device's B at 4.5 s after a stray at 2.5 s",
         .call = WriteWord(0, 0, 0, "ACK"),
         .exchanges = {{Frame('B'), {After(2500, stray), After(4500, Frame('B'))}}},
         .result = PROTOCOL_OK,
         .stores = Words(43, {1}),
         .option = kQuiet},
        {.name = "ACK: strays every 1.5 s end the wait with a time-out at 12 s",
         .call = WriteWord(0, 0, 0, "ACK"),
         .exchanges = {{Frame('B'), OtherFramesThen(stray, Frame('B'))}},
         .result = PROTOCOL_TIMEOUT,
         .option = kQuiet,
         .unread = 8},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The option's bases must leave their cells inside the port's memory: a flag base of 2525 on a
// port of 2000 cells would have the device's 'V' clear DWORD 2525. Nothing is sent or stored.
TEST_F(Bams, BasesPastThePortsMemoryAreRefused) {
    const PortSizes cells{2000, 2000, 2000, 2000, 2000, 2000};
    const Case cases[] = {
        {.name = "a flag base past the memory: the read refused",
         .call = Method(),
         .result = PROTOCOL_DRIVER_ERROR,
         .errorText = "Option Error. Flag Base = 2525 names WORD cells 2525 .. 2574, the port has 2000",
         .option = "4919,520,0,100,2525",
         .sizes = cells},
        {.name = "an overlong setting base, read as 31299, and a flag base past the memory",
         .call = Method(),
         .result = PROTOCOL_DRIVER_ERROR,
         .errorText = "Option Error. Setting Base = 31299 names WORD cells 31299 .. 31307, the port has 2000",
         .option = "4919,520,,661092931053834570513279690935703,2525,293",
         .sizes = cells},
        {.name = "a value base whose 106 cells pass the memory: ACK refused",
         .call = WriteWord(0, 0, 0, "ACK"),
         .result = PROTOCOL_DRIVER_ERROR,
         .errorText = "Option Error. Value Base = 1900 names DWORD cells 1900 .. 2005, the port has 2000",
         .option = "110,60000,1900",
         .sizes = cells},
        {.name = "the last bases that fit",
         .call = Method(),
         .exchanges = Told(Frame('a'), Frame('a')),
         .result = PROTOCOL_OK,
         .stores = Words(1972, {1}),
         .option = "110,60000,1894,1991,1950",
         .sizes = cells},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The text lines of 'K' go to STRING cells the bases' check does not cover: with flag base 1950
// on a port of 2000 cells they run from 1981 past 2000. Lines whose cells lie outside are not
// stored (the port still runs), and the message line says so once, not at every frame.
const char kTextCellsOutside[] =
    "BAMS DC System: K frame text lines from STRING cell 2000 on are not stored, the port has 2000 STRING cells.";

TEST_F(Bams, TextLinesPastTheStringMemoryAreNotStored) {
    const PortSizes cells{2000, 2000, 2000, 2000, 2000, 2000};
    std::vector<StoreExpect> inside = Words(1981, {1});
    for (int32_t cell = 1981; cell < 2000; ++cell) inside.push_back({DATA_TYPE_STRING, cell, 0, ""});
    inside = inside + std::vector<StoreExpect>{{DATA_TYPE_STRING, 1981, 0, "ab"}, {DATA_TYPE_STRING, 1982, 0, ""},
                                               {DATA_TYPE_STRING, 1983, 0, "cd"}};
    RunCase(kPlugin, {.name = "K with flag base 1950: the cells from 2000 on are left out",
                      .call = Method(),
                      .exchanges = Told(Frame('K', {'a', 'b', '\n', '\n', 'c', 'd'}), Frame('K')),
                      .result = PROTOCOL_OK,
                      .stores = inside,
                      .option = "110,60000,1894,1991,1950",
                      .sizes = cells,
                      .messages = {kTextCellsOutside}});

    plat::ScopedFakeClock clock;
    KitPort port(-1, cells);
    const int method = port.AddMethod(Method());
    BindOptions options;
    options.optionText = "110,60000,1894,1991,1950";
    DriverUnderTest driver(kPlugin, port, options);
    ASSERT_TRUE(driver.Bound());
    const size_t before = Messages().size();
    ScriptExchanges(port, Told(Frame('K', {'x'}), Frame('K')) + Told(Frame('K', {'y'}), Frame('K')));
    EXPECT_EQ(driver.Read(method).back(), PROTOCOL_OK);
    EXPECT_EQ(driver.Read(method).back(), PROTOCOL_OK);
    EXPECT_EQ(port.String(1981), "y");
    const std::vector<std::string> all = Messages();
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()),
              std::vector<std::string>{kTextCellsOutside});
}

// The answer to 's' (a test of its own: a port's kept values, saved at each stop, would overwrite
// the preloaded settings in a later case of a table).
TEST_F(Bams, TheSettingsAnswer) {
    RunCase(kPlugin,
        {"s: the settings from WORD 100 on, the panel's time and the station", Method(),
         Told(Frame('s'), Frame('s', Be16(2000) + Bytes{192, 168, 0, 9} + Be16(502) + Be16(7) + Bytes{8} +
                                         Be16(2024) + Be16(1) + Be16(1) + Be16(0) + Be16(0) + Be16(0) + Be16(110))),
         PROTOCOL_OK, Words(32, {1}), "", kQuiet,
         {{DATA_TYPE_WORD, 100, 2000, ""}, {DATA_TYPE_WORD, 101, 192, ""}, {DATA_TYPE_WORD, 102, 168, ""},
          {DATA_TYPE_WORD, 103, 0, ""}, {DATA_TYPE_WORD, 104, 0x109, ""}, {DATA_TYPE_WORD, 105, 502, ""},
          {DATA_TYPE_WORD, 106, 7, ""}, {DATA_TYPE_WORD, 107, 8, ""}}});
}

// The 'V' frame once its period is due: the DWORD cells from the value base, the panel's time and
// at most 32 groups. Unanswered it ends the cycle with a time-out; the device's 'V' clears DWORD 0.
// (The first case's stop keeps the preloaded cells for the second.)
TEST_F(Bams, TheValuesFrame) {
    Bytes groups;
    for (int i = 0; i < 96; ++i) groups = groups + Be32(i == 0 ? 0x10 : 0);
    auto v = [&](uint8_t second) {
        return Frame('V', Be32(1) + Be32(2) + Be32(3) + Be32(4) + Be16(5) + Bytes{6, 7} + Be16(2024) +
                              Bytes{1, 1, 0, 0, second} + Bytes{32} + Be32(8) + Be32(9) + groups);
    };
    const std::vector<CellValue> cells = {{DATA_TYPE_DWORD, 0, 1, ""}, {DATA_TYPE_DWORD, 1, 2, ""},
                                          {DATA_TYPE_DWORD, 2, 3, ""}, {DATA_TYPE_DWORD, 3, 4, ""},
                                          {DATA_TYPE_DWORD, 4, 0x10005, ""}, {DATA_TYPE_DWORD, 5, 0x106, ""},
                                          {DATA_TYPE_DWORD, 6, 7, ""}, {DATA_TYPE_DWORD, 7, 40, ""},
                                          {DATA_TYPE_DWORD, 8, 8, ""}, {DATA_TYPE_DWORD, 9, 9, ""},
                                          {DATA_TYPE_DWORD, 10, 0x10, ""}};
    const Case cases[] = {
        // Every 2 s a 'V'; the 3 s time-out runs from the first one.
        {.name = "unanswered", .call = Method(), .exchanges = {{v(2), {}}, {v(4), {}}}, .result = PROTOCOL_TIMEOUT,
         .option = "110,2000", .preload = cells},
        {.name = "answered", .call = Method(), .exchanges = {{v(2), {Frame('V')}}}, .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_DWORD, 0, {0}), .option = "110,2000", .preload = cells},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST_F(Bams, WritesByTable) {
    const Case cases[] = {
        {"ACK: a B frame and the device's B", WriteWord(0, 0, 0, "ACK"), {{Frame('B'), {Frame('B')}}}, PROTOCOL_OK,
         Words(43, {1}), "", kQuiet},
        {"ACK meets an L frame first: stored and answered, the wait goes on", WriteWord(0, 0, 0, "ack"),
         {{Frame('B'), {Frame('L', {0, 5, 0, 7})}}, {Frame('L'), {Frame('B')}}}, PROTOCOL_OK,
         Words(1, {1, 7, 5}) + Words(43, {1}), "", kQuiet},
        {"ACK unanswered", WriteWord(0, 0, 0, "ACK"), {{Frame('B'), {}}}, PROTOCOL_TIMEOUT, {}, "", kQuiet},
        {"SYNC: the device's T sets the clock and is not answered", WriteWord(0, 0, 0, "SYNC"),
         {{Frame('T'), {Frame('T', Be16(2025) + Be16(3) + Be16(4) + Be16(5) + Be16(6) + Be16(7))}}}, PROTOCOL_OK,
         Words(44, {1}), "", kQuiet},
        {"an unknown command", WriteWord(0, 0, 0, "NOW"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write command input error. Command = ACK, SYNC, DAY, MON, EVENT, RMU.", kQuiet},
        {"DAYS is DAY; slot 96 fails", WriteWord(2014, 0x0131, 5, "DAYS", 96), {}, PROTOCOL_REPLY_REJECTED, {},
         "Day Report Data Saving Error. Folder or file open Error", kQuiet},
        {"DAY on 29 February 2015 fails", WriteWord(2015, 0x0229, 5, "DAY", 1), {}, PROTOCOL_REPLY_REJECTED, {}, "",
         kQuiet},
        {"DAY on 29 February 2016", WriteWord(2016, 0x0229, 5, "DAY", 1), {}, PROTOCOL_OK, {}, "", kQuiet},
        {"DAY NaN on 29 February 2016 is refused, nothing saved", WriteWord(2016, 0x0229, std::nan(""), "DAY", 1), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = nan is not a finite number.", kQuiet},
        {"EVENT +inf is refused, nothing saved", WriteWord(2016, 0, HUGE_VAL, "EVENT", 3), {}, PROTOCOL_SIZE_TOO_BIG,
         {}, "Write Value Error. Value = inf is not a finite number.", kQuiet},
        {"a DAY tag with a digit A-F is refused", WriteWord(2016, 0x012A, 5, "DAY", 1), {}, PROTOCOL_BAD_ADDRESS, {}, "",
         kQuiet},
        {"a DAY tag above FFFFh is read whole: 10131 is month 101, not 31 January", WriteWord(2016, 0x10131, 5, "DAY", 1),
         {}, PROTOCOL_REPLY_REJECTED, {}, "Day Report Data Saving Error. Folder or file open Error", kQuiet},
        {"a DAY tag past 16 bits is refused, not cut to 31 January", WriteWord(2014, 0x65667, 5, "DAY", 1), {},
         PROTOCOL_BAD_ADDRESS, {}, "", kQuiet},
        {"RMU number 33 fails", WriteWord(2016, 0x0101, 5, "RMU", 3301), {}, PROTOCOL_REPLY_REJECTED, {},
         "RMU Data Saving Error. Folder or file open Error", kQuiet},
        {"RMU number 0 fails", WriteWord(2016, 0x0101, 5, "RMU", 1), {}, PROTOCOL_REPLY_REJECTED, {}, "", kQuiet},
        {"MON in month 13 fails", WriteWord(2016, 0x0013, 5, "MON", 1), {}, PROTOCOL_REPLY_REJECTED, {},
         "Month Report Data Saving Error. Folder or file open Error", kQuiet},
        // A month, day or slot past its field is refused, not cut into the range its check
        // would refuse it from.
        {"MON month 257 fails, not cut to January", WriteWord(2016, 0x0257, 5, "MON", 1), {}, PROTOCOL_REPLY_REJECTED,
         {}, "Month Report Data Saving Error. Folder or file open Error", kQuiet},
        {"MON day 257 fails, not cut to the 1st", WriteWord(2016, 0x0001, 5, "MON", 257), {}, PROTOCOL_REPLY_REJECTED,
         {}, "Month Report Data Saving Error. Folder or file open Error", kQuiet},
        {"DAY slot 356 fails, not cut to slot 100", WriteWord(2016, 0x0131, 5, "DAY", 356), {}, PROTOCOL_REPLY_REJECTED,
         {}, "Day Report Data Saving Error. Folder or file open Error", kQuiet},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
    ASSERT_EQ(gClockSets.size(), 1u);
    EXPECT_EQ(gClockSets[0].year, 2025);
    EXPECT_EQ(gClockSets[0].second, 7);
    EXPECT_EQ(gClockSets[0].millisecond, 500);
}

// Report files written by the panel's writes and read back by the device's requests.
TEST_F(Bams, ReportArchives) {
    plat::ScopedFakeClock clock;
    KitPort port;
    const int m = port.AddMethod(Method());
    BindOptions options;
    options.optionText = kQuiet.c_str();
    DriverUnderTest driver(kPlugin, port, options);
    ASSERT_TRUE(driver.Bound());
    // DAY 2014, tag 0131, slot 100 is entry 0 of 31 January; slot 0 entry 1.
    EXPECT_EQ(driver.WriteWord(2014, 0x0131, 77, "DAY", 100), PROTOCOL_OK);
    EXPECT_EQ(driver.WriteWord(2014, 0x0131, 0x10203, "DAY", 0), PROTOCOL_OK);
    const fs::path day = Data() / "Day" / "2014" / "01" / "31.dat";
    std::string file = ReadText(day);
    ASSERT_EQ(file.size(), 888u);
    EXPECT_EQ(file.substr(0, 15), "Day Report Data");
    EXPECT_EQ(ToHex(Bytes(file.begin() + 15, file.begin() + 33)),
              "01 4D 00 00 00 B2 FF FF FF 01 03 02 01 00 FC FD FE FF");
    EXPECT_EQ(ToHex(Bytes(file.begin() + 33, file.begin() + 42)), "00 00 00 00 00 FF FF FF FF");
    // A damaged entry 1 is sent as 0, its neighbours as stored.
    file[15 + 9 + 5] ^= 1;
    WriteText(day, file);
    ScriptExchanges(port, Told(Frame('H', {0x07, 0xDE, 1, 31}),
                               Frame('H', Bytes{0x07, 0xDE, 1, 31} + Be32(77) + Bytes(96 * 4, 0))));
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    // A file of another size is answered as zeros and made anew by the next save.
    WriteText(day, file.substr(0, 880));
    ScriptExchanges(port, Told(Frame('H', {0x07, 0xDE, 1, 31}), Frame('H', Bytes{0x07, 0xDE, 1, 31} + kZeroReport97)));
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    EXPECT_EQ(driver.WriteWord(2014, 0x0131, 5, "DAY", 95), PROTOCOL_OK);
    file = ReadText(day);
    ASSERT_EQ(file.size(), 888u);
    EXPECT_EQ(file[15], 0);
    EXPECT_EQ(file[15 + 9 * 96], 1);
    // A month file made by its first save: one set entry, 30 empty ones.
    EXPECT_EQ(driver.WriteWord(2014, 0x0002, 9, "MON", 28), PROTOCOL_OK);
    file = ReadText(Data() / "Month" / "2014" / "02.dat");
    ASSERT_EQ(file.size(), 294u);
    EXPECT_EQ(ToHex(Bytes(file.begin() + 15 + 9 * 27, file.begin() + 15 + 9 * 29)),
              "01 09 00 00 00 F6 FF FF FF 00 00 00 00 00 FF FF FF FF");
    ScriptExchanges(port, Told(Frame('M', {0x07, 0xDE, 2}), Frame('M', Bytes{2} + Bytes(27 * 4, 0) + Be32(9) + Bytes(3 * 4, 0))));
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    // RMU 5, slot 3 of 2 March 2014.
    EXPECT_EQ(driver.WriteWord(2014, 0x0302, 6, "RMU", 503), PROTOCOL_OK);
    EXPECT_EQ(ReadText(Data() / "RMU" / "2014" / "03" / "05" / "02.dat").size(), 879u);
    // The year is the station's low 16 bits: 67552 saves into 2016.
    EXPECT_EQ(driver.WriteWord(67552, 0x0302, 6, "RMU", 503), PROTOCOL_OK);
    EXPECT_EQ(ReadText(Data() / "RMU" / "2016" / "03" / "05" / "02.dat").size(), 879u);
    ScriptExchanges(port, Told(Frame('Z', {0x07, 0xDE, 3, 2, 5}),
                               Frame('Z', Bytes{0x07, 0xDE, 3, 2, 5} + Bytes(3 * 4, 0) + Be32(6) + Bytes(92 * 4, 0))));
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    EXPECT_TRUE(port.Device().Done());
}

TEST_F(Bams, EventRing) {
    plat::ScopedFakeClock clock;
    clock->SetLocalTime({2024, 5, 17, 13, 45, 30, 0, 5});
    KitPort port;
    const int m = port.AddMethod(Method());
    BindOptions options;
    options.optionText = kQuiet.c_str();
    DriverUnderTest driver(kPlugin, port, options);
    ASSERT_TRUE(driver.Bound());
    for (int i = 1; i <= 51; ++i) ASSERT_EQ(driver.WriteWord(0, 0, 1000 + i, "EVENT", i), PROTOCOL_OK);
    const fs::path events = Data() / "Event";
    EXPECT_EQ(ReadText(events / "Event_00.ini"), "2024,05,17,13,45,30,51,1051,");
    EXPECT_EQ(ReadText(events / "Event_49.ini"), "2024,05,17,13,45,30,2,1002,");
    EXPECT_FALSE(fs::exists(events / "Event_50.ini"));
    // A month of 13 keeps only the year.
    WriteText(events / "Event_01.ini", "2024,13,17,13,45,30,50,1050,");
    Bytes payload;
    for (int i = 0; i < 50; ++i) {
        const int code = 51 - i;
        payload = payload + (i == 1 ? Be16(2024) + Bytes(8, 0)
                                    : Be16(2024) + Bytes{5, 17, 13, 45, 30, uint8_t(code)} + Be16(1000 + code));
    }
    ScriptExchanges(port, Told(Frame('E'), Frame('E', payload)));
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    EXPECT_TRUE(port.Device().Done());
}

// ---- The settings frame ---------------------------------------------------------------------------

// The commands the driver posted to the program's main window since this object was made.
class MainWindowCommands {
public:
    MainWindowCommands() : seen_(vl::testkit::PostedCommands().size()) {}
    // The next command and value posted, or {0, 0}.
    std::pair<int32_t, int32_t> Take() {
        const std::vector<vl::testkit::PostedCommand> posted = vl::testkit::PostedCommands();
        if (seen_ >= posted.size()) return {0, 0};
        const vl::testkit::PostedCommand& c = posted[seen_++];
        return {c.command, c.value};
    }

private:
    size_t seen_;
};

// Period 3000 ms, device 10.1.2.3 port 5020, stored fields, the clock 2025-03-04 05:06:07, station 111.
Bytes SettingsPayload(uint16_t period = 3000) {
    return Be16(period) + Bytes{10, 1, 2, 3} + Be16(5020) + Be16(77) + Bytes{88} + Be16(2025) + Be16(3) + Be16(4) +
           Be16(5) + Be16(6) + Be16(7) + Be16(111);
}

std::string ScanFileText() {
    std::string text = "DEVICE, TCP/IP, 192.168.0.5, 5000,\r\nprotocol, DLL-BAMS DC System, 110,\r\nBUF_LENGTH, 100\n";
    text += "; " + std::string(400, 'x') + "\r\n";  // a line longer than any line buffer
    for (int i = 0; i < 120; ++i) text += "READ, 1, A, 0, 0, 1 ; line " + std::to_string(i) + "\r\n";
    return text + "DEVICE, UDP/IP, 1.1.1.1, 9,";
}

struct SettingsRun {
    std::string option;
    Bytes payload;
    bool scanFile;
};

// Answers the settings frame's result; the port number through `portNumber`.
int32_t RunSettings(const SettingsRun& run, KitPort& port) {
    const int m = port.AddMethod(Method());
    BindOptions options;
    options.optionText = run.option.c_str();
    DriverUnderTest driver(kPlugin, port, options);
    EXPECT_TRUE(driver.Bound());
    char name[32];
    std::snprintf(name, sizeof name, "SCAN.%03d", port.Number());
    if (run.scanFile) {
        WriteText(Project() / "SCAN" / name, ScanFileText());
    } else {
        fs::remove(Project() / "SCAN" / name);
    }
    ScriptExchanges(port, Told(ToHex(Wire('S', 110, run.payload)), Frame('S')));
    const int32_t r = driver.Read(m).back();
    EXPECT_TRUE(port.Device().Done());
    return r;
}

TEST_F(Bams, NewSettingsRewriteTheScanFileAndRestartThePort) {
    plat::ScopedFakeClock clock;
    MainWindowCommands program;
    KitPort port;
    const int m = port.AddMethod(Method());
    BindOptions options;
    options.optionText = "110,60000,0,100,0,\\Data,1";
    DriverUnderTest driver(kPlugin, port, options);
    ASSERT_TRUE(driver.Bound());
    char name[32];
    std::snprintf(name, sizeof name, "SCAN.%03d", port.Number());
    const fs::path scan = Project() / "SCAN" / name;
    WriteText(scan, ScanFileText());
    // Answered with the station the frame came for.
    ScriptExchanges(port, Told(ToHex(Wire('S', 110, SettingsPayload())), Frame('S')));
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    ExpectStores(port, Words(33, {1, 3000, 10, 1, 2, 3, 5020, 77, 88, 111}), "settings");
    ASSERT_EQ(gClockSets.size(), 1u);
    EXPECT_EQ(gClockSets[0].year, 2025);
    EXPECT_EQ(gClockSets[0].hour, 5);
    std::string expected = ScanFileText();
    auto replace = [&](const std::string& from, const std::string& to) {
        expected.replace(expected.find(from), from.size(), to);
    };
    replace("DEVICE, TCP/IP, 192.168.0.5, 5000,", "DEVICE, TCP/IP, 10.1.2.3, 5020,");
    replace("protocol, DLL-BAMS DC System, 110,", "PROTOCOL, DLL-BAMS DC System, 111, 3000, 0, 100, 0, \\Data, 1,");
    replace("BUF_LENGTH, 100\n", "BUF_LENGTH, 100\r\n");
    replace("DEVICE, UDP/IP, 1.1.1.1, 9,", "DEVICE, UDP/IP, 10.1.2.3, 5020,\r\n");
    EXPECT_EQ(ReadText(scan), expected);
    char old[32];
    std::snprintf(old, sizeof old, "scan%03d.old", port.Number());
    EXPECT_EQ(ReadText(Project() / "SCAN" / old), ScanFileText());
    EXPECT_EQ(program.Take(), std::make_pair(849, 5000 + port.Number()));
    // The station is 111 now: a frame for 110 is dropped.
    port.ClearLogs();
    ScriptExchanges(port, {{"", {Frame('a', {}, 110) + " " + Frame('a', {}, 111)}}, {Frame('a', {}, 111), {}}});
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    ExpectStores(port, Words(22, {1}), "new station");
}

// No scan file to rewrite: the port is restarted all the same.
TEST_F(Bams, SettingsWithoutAScanFileStillRestartThePort) {
    plat::ScopedFakeClock clock;
    MainWindowCommands program;
    KitPort port;
    EXPECT_EQ(RunSettings({"110,60000", SettingsPayload(), false}, port), PROTOCOL_OK);
    EXPECT_EQ(program.Take(), std::make_pair(849, 5000 + port.Number()));
}

// The settings of a device on a serial line (no address, no port, a short period) are taken as
// they come: the scan file carries them and the port is restarted.
TEST_F(Bams, SettingsAreTakenAsTheDeviceSendsThem) {
    plat::ScopedFakeClock clock;
    MainWindowCommands program;
    Bytes payload = SettingsPayload(50);
    for (int i = 2; i <= 7; ++i) payload[i] = 0;  // address 0.0.0.0, port 0
    KitPort port;
    EXPECT_EQ(RunSettings({"110,60000", payload, true}, port), PROTOCOL_OK);
    char name[32];
    std::snprintf(name, sizeof name, "SCAN.%03d", port.Number());
    const std::string text = ReadText(Project() / "SCAN" / name);
    EXPECT_NE(text.find("PROTOCOL, DLL-BAMS DC System, 111, 50, 0, 100, 0, \\Data, 1,\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("DEVICE, TCP/IP, 0.0.0.0, 0,\r\n"), std::string::npos);
    EXPECT_EQ(program.Take(), std::make_pair(849, 5000 + port.Number()));
}

// No rewrite, no restart with the rewrite switched off.
TEST_F(Bams, SettingsThatChangeNothing) {
    plat::ScopedFakeClock clock;
    MainWindowCommands program;
    {
        KitPort port;
        EXPECT_EQ(RunSettings({"110,60000,0,100,0,\\Data,0", SettingsPayload(), true}, port), PROTOCOL_OK);
        char name[32];
        std::snprintf(name, sizeof name, "SCAN.%03d", port.Number());
        EXPECT_EQ(ReadText(Project() / "SCAN" / name), ScanFileText());
        EXPECT_EQ(program.Take(), std::make_pair(0, 0));
    }
    // A clock out of range is not set.
    gClockSets.clear();
    Bytes badClock = SettingsPayload();
    badClock[13] = 13;  // month 13
    KitPort port;
    RunSettings({"110,60000,0,100,0,\\Data,0", badClock, false}, port);
    EXPECT_TRUE(gClockSets.empty());
}

// ---- Kept values and the data folder -------------------------------------------------------------

TEST_F(Bams, KeptValuesOverARestart) {
    plat::ScopedFakeClock clock;
    BindOptions options;
    options.optionText = kQuiet.c_str();
    int number = 0;
    {
        KitPort port;
        number = port.Number();
        port.Preload({DATA_TYPE_DWORD, 105, 4294967291.0, ""});
        port.Preload({DATA_TYPE_WORD, 49, 49, ""});
        port.Preload({DATA_TYPE_WORD, 108, 108, ""});
        DriverUnderTest driver(kPlugin, port, options);
        ASSERT_TRUE(driver.Bound());
    }
    char name[32];
    std::snprintf(name, sizeof name, "BAMS_OLD%03d.ini", number);
    const std::string text = ReadText(Project() / "SCAN" / name);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 165);
    for (const char* line : {"000,0,\r\n", "105,-5,\r\n", "155,49,\r\n", "164,108,\r\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    // Loaded at the next start, up to the first line missing.
    WriteText(Project() / "SCAN" / name, "000,4294967295,\r\n001,7\r\n002\r\n");
    KitPort again(number);
    DriverUnderTest driver(kPlugin, again, options);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(again.Dword(0), 4294967295u);
    EXPECT_EQ(again.Dword(1), 7u);
    EXPECT_EQ(again.Stores().size(), 2u);
}

// The data folder is the option's panel path as it stands: a report saved there is found there.
TEST_F(Bams, TheDataFolderIsThePanelPathAsItStands) {
    plat::ScopedFakeClock clock;
    KitPort port;
    const int m = port.AddMethod(Method());
    BindOptions options;
    options.optionText = "110,60000,0,100,0,\\Archive,1";
    DriverUnderTest driver(kPlugin, port, options);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.WriteWord(2014, 0x0131, 77, "DAY", 100), PROTOCOL_OK);
    EXPECT_TRUE(fs::exists(Base() / "Archive" / "Day" / "2014" / "01" / "31.dat"));
    EXPECT_FALSE(fs::exists(Project() / "Archive"));
    ScriptExchanges(port, Told(Frame('H', {0x07, 0xDE, 1, 31}),
                               Frame('H', Bytes{0x07, 0xDE, 1, 31} + Be32(77) + Bytes(96 * 4, 0))));
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    EXPECT_TRUE(port.Device().Done());
    std::error_code ec;
    fs::remove_all(Base() / "Archive", ec);
}

TEST_F(Bams, TitleVersionCaptionsAndBlockWrite) {
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "BAMS DC System");
    EXPECT_EQ(driver.MinorVersion(), 9);
    RecordingDraw draw;
    driver.DrawTitle(draw);
    ASSERT_EQ(draw.Calls().size(), 5u);
    EXPECT_EQ(draw.Calls()[2].text, "Start address,");
    EXPECT_EQ(draw.Calls()[4].text, "Read Size(BAMS DC System)");
    port.AddMethod(Method().Station(110).Type("ANY").Start(0x1F, true).Buffer(7).Size(2));
    RecordingDraw row;
    driver.DrawMethod(row, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[2].text, " 1Fh");
    EXPECT_EQ(row.Calls()[4].rect.left, (12 + 15 + 12 + 12 + 4) * 9);  // unit 9: the read size 4 units into its cell
    const uint8_t block[2] = {1, 2};
    EXPECT_EQ(driver.WriteBlock(0, 0, block, 2, BLOCK_WRITE_BYTE), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver.ErrorText(), "This protocol is not supported BLOCK Write. (block_size=2, block_type=1(byte))");
}

}  // namespace
