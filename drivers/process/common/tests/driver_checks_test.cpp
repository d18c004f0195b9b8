// The small checks of the process and sensor drivers: the option's first field as the tokenizer
// reads it, command texts that must stay one line, the refusal texts, and store cells.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "drivers/framework/core/error_text.h"
#include "drivers/process/common/driver_checks.h"

namespace {

struct Port {
    LOCAL_PORT_STRUCT record{};
    Port() = default;
    explicit Port(const char* option, size_t length) { std::memcpy(record.optionText, option, length); }
    ~Port() { ClearProtocolErrorText(&record); }
    std::string Text() const { return record.errorText ? record.errorText : ""; }
};

TEST(DriverChecks, FirstOptionField) {
    struct Case {
        const char* option;
        int16_t value;
    } cases[] = {
        {"", 0},        {"1", 1},       {" 7,3", 7},      {"-5", -5},     {"12ab", 12},
        {"abc", 0},     {",9", 0},      {"70000", 4464},  {"2000,1", 2000},
    };
    for (const Case& c : cases) {
        Port port(c.option, std::strlen(c.option));
        EXPECT_EQ(proc::FirstOptionField(&port.record), c.value) << '"' << c.option << '"';
    }
    // A full option field without a terminating zero is read within its 80 bytes.
    char full[LOCAL_PORT_OPTION_TEXT];
    std::memset(full, '9', sizeof full);
    full[0] = '3';
    full[1] = ',';
    Port port(full, sizeof full);
    EXPECT_EQ(proc::FirstOptionField(&port.record), 3);
}

TEST(DriverChecks, OneLineText) {
    // A tab, ESC or DEL fits a CR-ended line; only CR and LF end or split it.
    for (const char* good : {"sp1E-8", "!AC ~", "", "A\tB", "\x1B" "AC", "AC\x7F", "\xC7\xD1"}) {
        EXPECT_TRUE(proc::IsOneLine(good)) << good;
    }
    EXPECT_TRUE(proc::IsOneLine(nullptr));
    for (const char* bad : {"AC\rRE", "AC\n", "\rAC"}) EXPECT_FALSE(proc::IsOneLine(bad)) << bad;
    // The first byte that ends a frame, by the frame's own end codes.
    EXPECT_EQ(proc::FirstFrameEnd("RUN\r1\x03", "\x03"), 5);
    EXPECT_EQ(proc::FirstFrameEnd("RUN\r1", "\x03"), -1);
    EXPECT_EQ(proc::FirstFrameEnd("AB\nC\r", proc::kLineEnds), 2);
}

TEST(DriverChecks, RefusalTexts) {
    Port port;
    EXPECT_EQ(proc::RefuseSplitLine(&port.record, 2007), 2007);
    EXPECT_EQ(port.Text(), "Command Input Error. A command is one line: CR and LF cannot be sent in it.");
    EXPECT_EQ(proc::RefuseValueField(&port.record, 1234567.0, 6, 2006), 2006);
    EXPECT_EQ(port.Text(), "Setting Value Error. Value = 1234567 does not fit its field of 6 characters.");
    EXPECT_EQ(proc::RefuseValueField(&port.record, -23456.7, 6, 2007), 2007);
    EXPECT_EQ(port.Text(), "Setting Value Error. Value = -23456.7 does not fit its field of 6 characters.");
}

TEST(DriverChecks, CellInRange) {
    static_assert(proc::CellInRange(0) && proc::CellInRange(0xFFFF));
    static_assert(!proc::CellInRange(0x10000) && !proc::CellInRange(-1));
}

}  // namespace
