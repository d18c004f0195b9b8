// Panel I/O board (pdrv136) through the real plug-in, bound to a recording stand-in of the board's
// library: the port configuration from the options, the reads, every write command with its
// range refusals and its mirrored cell, and a board library that is not there.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"
#include "platform/clock.h"
#include "platform/paths.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv136";

// The stand-in, as the driver loads it.
struct Board {
    const char* (*log)() = nullptr;
    void (*reset)(int32_t, int32_t, int32_t, int32_t) = nullptr;
    // The variable has to be set before a driver is bound, because the driver looks for the
    // library in its init. Opening the same file again yields the copy already loaded, so this log
    // and reset work on the very globals the driver's calls change. The handle is never closed,
    // which keeps the pointers valid after the Board is gone.
    Board() {
        setenv("VANTORELISK_BOARD_LIBRARY", VL_BOARD_FAKE, 1);
        void* lib = dlopen(VL_BOARD_FAKE, RTLD_NOW | RTLD_LOCAL);
        if (!lib) return;
        log = reinterpret_cast<const char* (*)()>(dlsym(lib, "ZavFakeLog"));
        reset = reinterpret_cast<void (*)(int32_t, int32_t, int32_t, int32_t)>(dlsym(lib, "ZavFakeReset"));
    }
};

// The driver mirrors a value through one call that fills several kinds of store, so the same cell
// and value are expected in two more stores than WordDwordFloat lists.
std::vector<StoreExpect> All(int32_t cell, double v) {
    auto s = WordDwordFloat(cell, v);
    s.push_back({4, cell, v});
    s.push_back({5, cell, v});
    return s;
}

struct Row {
    Case c;
    // Starts with ";" when not empty, since it is appended to the two configuration calls. Empty
    // means that the driver refused the case before it reached the library.
    std::string calls;  // the library calls after the port's configuration, in order
};

void RunRows(const Row* rows, size_t count) {
    Board board;
    ASSERT_TRUE(board.log && board.reset);
    for (size_t i = 0; i < count; ++i) {
        // Each source gets its own value, so a read from the wrong one shows. Port B's 0x1A5 has a
        // bit above the low eight and must arrive as 0xA5. The reset comes before RunCase because
        // binding the driver there already logs the configuration.
        board.reset(0x5A, 0x1A5, 1234, 4095);
        RunCase(kPlugin, rows[i].c);
        // The whole log is compared, so an extra call fails the row as surely as a missing one.
        // With no options both configurations are 0.
        EXPECT_EQ(board.log(), "SetPortACfg(0);SetPortBCfg(0)" + rows[i].calls) << rows[i].c.name;
    }
}

// The buffer address is 10, so the stores a read row expects are at cell 10.
Method Read(const char* type, int start = 0) { return Method().Station(1).Type(type).Start(start).Buffer(10).Size(1); }

// Without a usable library every read and write fails at once, and the start says so on the
// message line instead of holding the port's thread with a box: the file it loads and where it
// looked, or the function the library found lacks. (First, while no library is loaded yet.)
void ExpectUnusable(const std::string& atStart, const std::string& atCall) {
    {
        plat::ScopedFakeClock clock;
        KitPort port;
        // The check below compares the whole message list, so messages from earlier bindings have
        // to be gone first.
        ClearHostLogs();
        DriverUnderTest driver(kPlugin, port);
        // Init succeeds even without a library; otherwise the port would not start and no read or
        // write could report the reason.
        ASSERT_TRUE(driver.Bound());
        EXPECT_EQ(Messages(), std::vector<std::string>{atStart});
    }
    // A single result is expected: the missing board is noticed before the read is started, so
    // there is no pending answer first.
    RunCase(kPlugin, {.name = "read", .call = Read("DI"), .errorText = atCall, .results = {PROTOCOL_REPLY_REJECTED}});
    // START1 would be a valid command, but the driver checks for the board before it looks at the
    // keyword, so the text is the same as for the read.
    RunCase(kPlugin, {"write", WriteWord(1, 1, 1, "START1"), {}, PROTOCOL_REPLY_REJECTED, {}, atCall});
}

TEST(PanelIoBoard, AWithoutAUsableBoardLibrary) {
    {
        SCOPED_TRACE("a path of the setting's");
        setenv("VANTORELISK_BOARD_LIBRARY", "/nonexistent/ZOR1000HWCON.so", 1);
        ExpectUnusable("ZOR1000HWCON.so File Not Found...!!! Tried: /nonexistent/ZOR1000HWCON.so",
                       "ZOR1000HWCON.so File Not Found... Check the library file. Tried: /nonexistent/ZOR1000HWCON.so");
    }
    {
        SCOPED_TRACE("beside the program, then the library search path");
        // With the variable unset both remaining places are searched, so this block holds only on
        // a machine where neither has a file of that name.
        unsetenv("VANTORELISK_BOARD_LIBRARY");
        const std::string tried = plat::JoinPath(plat::ProgramFolder(), "ZOR1000HWCON.so") +
                                  ", then the library search path (LD_LIBRARY_PATH and the system's folders)";
        ExpectUnusable("ZOR1000HWCON.so File Not Found...!!! Tried: " + tried,
                       "ZOR1000HWCON.so File Not Found... Check the library file. Tried: " + tried);
    }
    {
        SCOPED_TRACE("a library that lacks a function");
        // This library is found but not accepted, so the text names the file and the function and
        // has no "Tried:" part.
        setenv("VANTORELISK_BOARD_LIBRARY", VL_BOARD_FAKE_LACKING, 1);
        const std::string place = VL_BOARD_FAKE_LACKING;
        ExpectUnusable("ZOR1000HWCON.so (" + place + ") lacks the function PWMRestore...!!!",
                       "ZOR1000HWCON.so (" + place + ") lacks the function PWMRestore... Check the library file.");
    }
}

TEST(PanelIoBoard, Reads) {
    const Row rows[] = {
        {{.name = "DI: port B's low byte", .call = Read("DI"), .stores = All(10, 0xA5), .results = {2, 1}},
         ";GetPortBData()"},
        {{"do: port A", Read("do"), {}, PROTOCOL_OK, All(10, 0x5A)}, ";GetPortAData()"},
        {{"AI channel 1", Read("AI", 1), {}, PROTOCOL_OK, All(10, 4095)}, ";GetADCData(1)"},
        {{"AI at 5 reads channel 0", Read("AIN", 5), {}, PROTOCOL_OK, All(10, 1234)}, ";GetADCData(0)"},
        {{"another text is DI", Read("X"), {}, PROTOCOL_OK, All(10, 0xA5)}, ";GetPortBData()"},
    };
    RunRows(rows, std::size(rows));
}

TEST(PanelIoBoard, Writes) {
    const char* kAddressRange = "Address input range error. Address = 0 ~ 7.";
    // The hexadecimal digits of an address are read as a decimal number: 0x20 is cell 20, 0x10005
    // is cell 10005, and 0x1A has no decimal reading. START and STOP mirror 1 and 0 whatever value
    // is written, FILTER and POL mirror the value reduced to 0 or 1, and the port bits and RESTORE
    // mirror nothing. CARRY2 is expected at SetPWMCounter2, not at the carry frequency function.
    const Row rows[] = {
        {{"DO bit 7 on", WriteBit(1, 7, 1, "DO"), {}, PROTOCOL_OK}, ";SetPortABit(7,1)"},
        {{"DI bit 2", WriteWord(1, 2, 3, "di"), {}, PROTOCOL_OK}, ";SetPortBBit(2,3)"},
        {{"DO address 8 is refused", WriteBit(1, 8, 1, "DO"), {}, PROTOCOL_REPLY_REJECTED, {}, kAddressRange}, ""},
        {{"AIPS 4095", WriteWord(1, 0x20, 4095, "AIPS"), {}, PROTOCOL_OK, All(20, 4095)}, ";SetADCPrescale(4095)"},
        {{"AIPS 4096 is refused", WriteWord(1, 0x20, 4096, "AIPS"), {}, PROTOCOL_REPLY_REJECTED, {},
          "Write input range error. Input range = 0 ~ 4095."},
         ""},
        {{"FILTER 7 is on", WriteWord(1, 0x20, 7, "FILTER"), {}, PROTOCOL_OK, All(20, 1)}, ";SetFiltering(1)"},
        // No finite number lies in a range (NaN was taken as 0), nor has low 16 bits for a port bit.
        {{"AIPS NaN is refused", WriteWord(1, 0x20, std::nan(""), "AIPS"), {}, PROTOCOL_REPLY_REJECTED, {},
          "Write input range error. Input range = 0 ~ 4095."}, ""},
        {{"DO infinity is refused", WriteWord(1, 2, HUGE_VAL, "DO"), {}, PROTOCOL_SIZE_TOO_BIG, {},
          "Write Value Error. Value = inf is not a finite number."}, ""},
        {{"START1X is START1", WriteWord(1, 0x20, 0, "START1X"), {}, PROTOCOL_OK, All(20, 1)}, ";Start_PWM1()"},
        {{"STOP2", WriteWord(1, 0x20, 9, "STOP2"), {}, PROTOCOL_OK, All(20, 0)}, ";Stop_PWM2()"},
        {{"RESTORE stores nothing", WriteWord(1, 0x20, 9, "RESTORE"), {}, PROTOCOL_OK}, ";PWMRestore()"},
        {{"RESTORE uses no address: one with A-F is not refused", WriteWord(1, 0x1A, 9, "RESTORE"), {}, PROTOCOL_OK},
         ";PWMRestore()"},
        {{.name = "AIPS at address 10005h mirrors into cell 10005",
          .call = WriteWord(1, 0x10005, 7, "AIPS"),
          .result = PROTOCOL_OK,
          .stores = All(10005, 7),
          .sizes = PortSizes{.words = 20000, .floats = 20000, .dwords = 20000, .doubles = 20000, .int64s = 20000}},
         ";SetADCPrescale(7)"},
        {{"DI at address 10005h is bit 10005, past 7", WriteWord(1, 0x10005, 1, "DI"), {}, PROTOCOL_REPLY_REJECTED, {},
          kAddressRange},
         ""},
        {{"CARRY2 1024", WriteWord(1, 0x20, 1024, "CARRY2"), {}, PROTOCOL_OK, All(20, 1024)}, ";SetPWMCounter2(1024)"},
        {{"DUTY1 1024", WriteWord(1, 0x20, 1024, "DUTY1"), {}, PROTOCOL_OK, All(20, 1024)}, ";SetPWMDutyRate1(1024.0)"},
        {{"DUTY1 1025 is refused", WriteWord(1, 0x20, 1025, "DUTY1"), {}, PROTOCOL_REPLY_REJECTED, {},
          "Write input range error. Input range = 0 ~ 1024."},
         ""},
        {{"CLOCK2 4", WriteWord(1, 0x20, 4, "CLOCK2"), {}, PROTOCOL_OK, All(20, 4)}, ";SetPWMClkDivider2(4)"},
        {{"CLOCK1 5 is refused", WriteWord(1, 0x20, 5, "CLOCK1"), {}, PROTOCOL_REPLY_REJECTED, {},
          "Write input range error. Input range = 0 ~ 4."},
         ""},
        {{"POL2 0", WriteBit(1, 0x20, 0, "POL2"), {}, PROTOCOL_OK, All(20, 0)}, ";SetPWMPolarity2(0)"},
        {{"PWMPS 255", WriteWord(1, 0x20, 255, "PWMPS"), {}, PROTOCOL_OK, All(20, 255)}, ";SetPWMPrescaler(255)"},
        {{"DT 256 is refused", WriteWord(1, 0x20, 256, "DT"), {}, PROTOCOL_REPLY_REJECTED, {},
          "Write input range error. Input range = 0 ~ 255."},
         ""},
        {{"AIPS 0", WriteWord(1, 0x20, 0, "AIPS"), {}, PROTOCOL_OK, All(20, 0)}, ";SetADCPrescale(0)"},
        {{"STOP alone is refused", WriteWord(1, 0x20, 0, "STOP"), {}, PROTOCOL_REPLY_REJECTED, {},
          "Write Command error. Command = DI, FET, DO. AIPS, FILTER,/n START1 ~ 2, STOP1 ~ 2, RESTORE, CARRY1 ~ 2, "
          "DUTY1 ~ 2, CLOCK1 ~ 2, POL1 ~ 2, PWMPS, DT."},
         ""},
        {{"a write address with a digit A-F is refused", WriteWord(1, 0x1A, 1, "AIPS"), {}, PROTOCOL_BAD_ADDRESS}, ""},
        {{"block writes are refused", WriteBlock(1, 0, Hex("01"), 1), {}, PROTOCOL_DRIVER_ERROR, {},
          "Block Write Array Type Input Error. Use Byte or String Array. \n(Input Array type = byte)"},
         ""},
    };
    RunRows(rows, std::size(rows));
}

// A range holds for the value as written, not for its low 16 bits, which would pass each of these
// as a setting inside the range: nothing is called or mirrored.
TEST(PanelIoBoard, ValuesPastTheirRangeAsWrittenAreRefused) {
    struct Past {
        const char* command;
        double value;
        int limit;
    };
    // Less 65536, 66560 leaves 1024, exactly the limit, and 65791 leaves 255, also the limit.
    // Adding 65536 to -65531 gives 5, and 4294967297 is 2^32 + 1, which would pass as 1 even after
    // a cut to 32 bits.
    const Past values[] = {{"AIPS", 65541, 4095}, {"AIPS", -65531, 4095}, {"CARRY1", 66560, 1024},
                           {"DUTY2", 65537, 1024}, {"CLOCK2", 65540, 4},   {"PWMPS", 65791, 255},
                           {"DT", 4294967297.0, 255}};
    std::vector<Row> rows;
    for (const Past& p : values) {
        char name[48], text[64];
        std::snprintf(name, sizeof name, "%s %.0f is refused", p.command, p.value);
        std::snprintf(text, sizeof text, "Write input range error. Input range = 0 ~ %d.", p.limit);
        rows.push_back({{name, WriteWord(1, 0x20, p.value, p.command), {}, PROTOCOL_REPLY_REJECTED, {}, text}, ""});
    }
    RunRows(rows.data(), rows.size());
}

TEST(PanelIoBoard, PortConfigurationFromTheOptions) {
    Board board;
    ASSERT_TRUE(board.log && board.reset);
    // The text gives port B first, then port A's low and high nibbles, while the driver configures
    // port A first. "255,3,12" makes 3 + 16 * 12 = 195 for port A. In "300,20" the 300 is past 255
    // and becomes 0, the 20 becomes 15, and the absent high nibble stays 0, which leaves 15.
    const std::pair<const char*, const char*> rows[] = {
        {"255,3,12", "SetPortACfg(195);SetPortBCfg(255)"},
        {"300,20", "SetPortACfg(15);SetPortBCfg(0)"},
        {"", "SetPortACfg(0);SetPortBCfg(0)"},
    };
    for (const auto& [option, calls] : rows) {
        // Only the emptied log matters here, as nothing is read. It must happen before the binding
        // below, which sends the configuration.
        board.reset(0, 0, 0, 0);
        plat::ScopedFakeClock clock;
        KitPort port;
        BindOptions options;
        options.optionText = option;
        DriverUnderTest driver(kPlugin, port, options);
        ASSERT_TRUE(driver.Bound());
        EXPECT_EQ(board.log(), std::string(calls)) << option;
    }
}

// One library for the plug-in: a port that ends leaves it to the ports still running.
TEST(PanelIoBoard, PortsShareTheLibrary) {
    Board board;
    ASSERT_TRUE(board.log && board.reset);
    board.reset(0, 0x12, 0, 0);
    plat::ScopedFakeClock clock;
    KitPort first;
    KitPort second;
    const int m = second.AddMethod(Read("DI"));
    // Held by pointer so that it can be ended while the second driver is still bound.
    auto one = std::make_unique<DriverUnderTest>(kPlugin, first);
    DriverUnderTest two(kPlugin, second);
    ASSERT_TRUE(one->Bound() && two.Bound());
    // Were the library unloaded with the first port, the read below would call through function
    // pointers that no longer lead anywhere.
    one.reset();
    // Read gives the results of all its calls; the last one tells how the read ended.
    EXPECT_EQ(two.Read(m).back(), PROTOCOL_OK);
    EXPECT_EQ(second.Word(10), 0x12);
}

TEST(PanelIoBoard, MethodListColumns) {
    Board board;
    KitPort port;
    const int m = port.AddMethod(Method().Station(2, "2").Type("DI").Start(0x1A, true).Buffer(10).Size(3));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    RecordingDraw draw;
    driver.DrawTitle(draw);
    driver.DrawMethod(draw, m);
    // Five captions and then five cells. The count is asserted because the loop below indexes that
    // many calls.
    ASSERT_EQ(draw.Calls().size(), 10u);
    const char* texts[] = {"Cell ID,", "read Command,", "start address,", "buf address,",
                           "read Size(ZAV Velto I/O I Read/Write)", "2", "DI", " 1Ah", " 10", "  3"};
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(draw.Calls()[i].text, texts[i]);
    // Columns of 15, 15, 12, 12 and 50 units; the row in them, the read size from 54 to 104
    // units under its caption, not indented.
    EXPECT_EQ(RowOffsetsFromCaptions(driver, m), (std::vector<int32_t>{0, 0, 0, 0, 0}));
    // The first four columns add up to 15 + 15 + 12 + 12 = 54 units and the last is 50 wide; at
    // nine pixels a unit the cell runs from 486 to 936.
    EXPECT_EQ(draw.Calls()[9].rect.left, 54 * 9);
    EXPECT_EQ(draw.Calls()[9].rect.right, 104 * 9);
}

TEST(PanelIoBoard, AiStartAddressIsShownAsZero) {
    Board board;
    plat::ScopedFakeClock clock;
    KitPort port;
    // Any start address above 1 would do, as the converter has channels 0 and 1 only.
    const int m = port.AddMethod(Read("AI", 5));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    // The driver changes the method in the port's own record, so the method list shows 0 and later
    // reads ask for channel 0 directly.
    EXPECT_EQ(port.Record().readMethods[m].startAddress, 0u);
    EXPECT_EQ(driver.Title(), "ZAV Velto I/O I Read/Write");
    EXPECT_EQ(driver.MinorVersion(), 9);
}

}  // namespace
