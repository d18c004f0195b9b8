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

TEST(DriverChecks, OneCommandText) {
    EXPECT_TRUE(proc::IsOneCommand("sp1E-8"));
    EXPECT_TRUE(proc::IsOneCommand("!AC ~"));
    EXPECT_TRUE(proc::IsOneCommand(""));
    EXPECT_TRUE(proc::IsOneCommand(nullptr));
    for (const char* bad : {"AC\rRE", "AC\n", "\x1B" "AC", "A\tB", "AC\x7F"}) EXPECT_FALSE(proc::IsOneCommand(bad));
    // Bytes of 80h and above are not control characters of the line.
    EXPECT_TRUE(proc::IsOneCommand("\xC7\xD1"));
}

TEST(DriverChecks, RefusalTexts) {
    Port port;
    EXPECT_EQ(proc::RefuseCommandText(&port.record, 2007), 2007);
    EXPECT_EQ(port.Text(), "Command Input Error. A command is one line of printable characters.");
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
