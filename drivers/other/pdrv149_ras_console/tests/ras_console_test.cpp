// RAS console (pdrv149): the login by prompts with the user and password hidden in the code view,
// the console commands, the status answer's signal lines, the quiet end of an answer without a
// prompt, the time-outs that forget the login, and the writes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"
#include "drivers/other/common/tests/plugin_look.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv149";

std::string Line(const std::string& text) { return (text.empty() ? "" : "'" + text + "' ") + "0D 0A"; }

// The login of a fresh console: CR LF, the user at "login:", the password at "password:".
std::vector<Exchange> Login(const std::string& user = "TELNOPER", const std::string& password = "") {
    return {{Line(""), {"'login:'"}}, {Line(user), {"'password:'"}}, {Line(password), {"'local>'"}}};
}

TEST(RasConsole, FirstCycleLogsIn) {
    const Case cases[] = {
        {"the default user and an empty password", Method().Type("").Buffer(10), Login(), PROTOCOL_OK},
        {.name = "an empty first option field sends an empty user",
         .call = Method().Type("").Buffer(10),
         .exchanges = Login("", "pw"),
         .result = PROTOCOL_OK,
         .option = ",pw"},
        {"a console without a prompt: the answer ends 2 s after the command", Method().Type("").Buffer(10),
         {{Line(""), {"'hello' 0D 0A"}}, {Line(""), {"'local>'"}}}, PROTOCOL_OK},
        {"silence", Method().Type("").Buffer(10), {{Line("")}}, PROTOCOL_TIMEOUT},
        {"1024 bytes on one line", Method().Type("").Buffer(10), {{Line(""), {Repeat('a', 1024)}}},
         PROTOCOL_SIZE_TOO_BIG},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// Logged in by a first cycle, then one cycle of the method's command.
struct CommandRow {
    const char* type;
    int station;
    int start;
    std::vector<std::string> lines;
    std::vector<std::string> answer;
    uint16_t input;
    uint16_t output;
};

TEST(RasConsole, Commands) {
    const CommandRow rows[] = {
        {"", 0, 0, {"show po 1 status"},
         {"'Port 1 Input Signals: DSR DTR' 0D 0A", "'  Port 1 input signals: DSR DCD' 0D 0A 'Port 1 output signals:' 0D 0A",
          "'local>'"},
         5, 0},
        {"STAT", 3, 0, {"show po 3 status"}, {"'x input signals:  RTS CTSX DT' 0D 0A 'local>'"}, 18, 0xFFFF},
        {"POEN", 0, 3, {"set tel list 2004 c enabled", "logout po 4"}, {"'local>'"}, 0xFFFF, 0xFFFF},
        {"PODI", 0, 0, {"set tel list 2001 c disabled", "logout po 1"}, {"'local>'"}, 0xFFFF, 0xFFFF},
        {"INIT", 0, 0, {"initialize delay 0"}, {"'local>'"}, 0xFFFF, 0xFFFF},
        {"POX", 0, 0, {""}, {"'x input signals: DSR' 0D 0A 'local>'"}, 0xFFFF, 0xFFFF},
    };
    for (const CommandRow& row : rows) {
        SCOPED_TRACE(row.type);
        plat::ScopedFakeClock clock;
        KitPort port;
        const int m = port.AddMethod(Method().Station(row.station).Type(row.type).Start(row.start).Buffer(10));
        std::vector<Exchange> script = Login();
        std::string request;
        for (const std::string& l : row.lines) request += Line(l) + " ";
        script.push_back({request, {}});
        for (const std::string& chunk : row.answer) script.back().reply.push_back(chunk);
        ScriptExchanges(port, script);
        DriverUnderTest driver(kPlugin, port);
        ASSERT_TRUE(driver.Bound());
        EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
        EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
        if (row.input != 0xFFFF) {
            EXPECT_EQ(port.Word(10), row.input);
            EXPECT_TRUE(port.Written(DATA_TYPE_WORD, 10));
        } else {
            EXPECT_FALSE(port.Written(DATA_TYPE_WORD, 10));
        }
        if (row.output != 0xFFFF) {
            EXPECT_TRUE(port.Written(DATA_TYPE_WORD, 11));
        }
    }
}

TEST(RasConsole, UserAndPasswordHiddenInCodeView) {
    plat::ScopedFakeClock clock;
    KitPort port;
    const int m = port.AddMethod(Method().Type("").Buffer(10));
    ScriptExchanges(port, Login("oper", "s3cret"));
    DriverUnderTest driver(kPlugin, port, BindOptions{.optionText = "oper,s3cret"});
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    std::string shown;
    for (const CodeEvent& e : port.Code()) {
        if (e.kind == CodeEvent::SentByte) shown += static_cast<char>(e.byte);
    }
    EXPECT_EQ(shown.find("oper"), std::string::npos);
    EXPECT_EQ(shown.find("s3cret"), std::string::npos);
    EXPECT_NE(shown.find("******"), std::string::npos);
}

TEST(RasConsole, SixTimeoutsForgetTheLogin) {
    plat::ScopedFakeClock clock;
    KitPort port;
    const int m = port.AddMethod(Method().Type("").Buffer(10));
    std::vector<Exchange> script = Login();
    for (int i = 0; i < 6; ++i) script.push_back({Line("show po 1 status")});
    script.push_back({Line(""), {"'local>'"}});  // unknown console again: only the line end
    ScriptExchanges(port, script);
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(driver.Read(m).back(), PROTOCOL_TIMEOUT);
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
}

TEST(RasConsole, WritesLogInThenSendTheirCommand) {
    plat::ScopedFakeClock clock;
    KitPort port;
    std::vector<Exchange> script = Login();
    script.push_back({Line("show po 2 status"), {"'a output signals: DTR RTS' 0D 0A 'local>'"}});
    script.push_back({Line("set tel list 2006 c enabled") + " " + Line("logout po 6"), {"'local>'"}});
    ScriptExchanges(port, script);
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.WriteWord(2, 0x12, 0, "STATUS"), PROTOCOL_OK);  // the login only
    EXPECT_EQ(driver.WriteWord(2, 0x12, 0, "STATUS"), PROTOCOL_OK);
    EXPECT_EQ(port.Word(13), 24);  // B = 12: 12h read as 12, the output signals at B+1
    // The address is not used by POEN: one with a digit A-F is sent all the same.
    EXPECT_EQ(driver.WriteBit(0, 0x1A, 5, "POEN"), PROTOCOL_OK);
    EXPECT_TRUE(port.Device().Done());
}

// A status write stores at its address as typed; 1Ah names no cell as typed (up to its letter it
// would be cell 1) and is refused before anything is sent.
TEST(RasConsole, StatusWriteToAnAddressWithALetterIsRefused) {
    RunCase(kPlugin, {"a status write to 1Ah", WriteWord(2, 0x1A, 0, "STATUS"), {}, PROTOCOL_BAD_ADDRESS, {},
                      "Write Address Error. Address = 001A is not a decimal device number."});
}

// The telephone-list entry of POEN and PODI is the value: one that is no number names no entry
// and is refused before anything, the login too, is sent.
TEST(RasConsole, ListWriteOfNoNumberIsRefused) {
    const Case cases[] = {
        {"POEN with NaN", WriteWord(0, 0, std::nan(""), "POEN"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"PODI with infinity", WriteWord(0, 0, HUGE_VAL, "PODI"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// A console that answers every password with a new login prompt: each prompt restarts the
// time-out (3 s), but the read and the write end after four time-outs with 1001 instead of
// logging in for ever.
TEST(RasConsole, WrongPasswordEndsWithinTheBound) {
    auto console = [](const Bytes& request) -> std::vector<Chunk> {
        const std::string text(request.begin(), request.end());
        const char* prompt = text == "op\r\n" ? "password:" : "Login incorrect\r\nlogin:";
        const std::string p(prompt);
        return {Chunk{Bytes(p.begin(), p.end()), 1000}};
    };
    for (const bool write : {false, true}) {
        SCOPED_TRACE(write ? "write" : "read");
        plat::ScopedFakeClock clock;
        KitPort port;
        const int m = port.AddMethod(Method().Type("").Buffer(10));
        port.Device().Respond(console);
        DriverUnderTest driver(kPlugin, port, BindOptions{.optionText = "op,bad"});
        ASSERT_TRUE(driver.Bound());
        const uint32_t start = clock->Tick();
        const int32_t result = write ? driver.WriteWord(1, 0x12, 0, "STATUS") : driver.Read(m).back();
        EXPECT_EQ(result, PROTOCOL_TIMEOUT);
        EXPECT_GE(clock->Tick() - start, 12000u);
        EXPECT_LT(clock->Tick() - start, 13000u);
    }
}

// With a read time-out of 2 s, an answer without a prompt has run out of time when its quiet
// time ends: a time-out, not an answer.
TEST(RasConsole, TimeLimitBeforeQuietTime) {
    plat::ScopedFakeClock clock;
    KitPort port;
    port.SetTimeouts(2, 3);
    const int m = port.AddMethod(Method().Type("").Buffer(10));
    std::vector<Exchange> script = Login();
    script.push_back({Line("show po 1 status"), {After(500, "'x input signals: DSR' 0D 0A")}});
    ScriptExchanges(port, script);
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_TIMEOUT);
    EXPECT_FALSE(port.Written(DATA_TYPE_WORD, 10));
}

// A console already at its prompt: the write's line end is answered by the status lines, each
// line and the prompt ending a received line. All the address's digits are read: 10005h is
// B = 10005, the output signals going to 10006.
TEST(RasConsole, WriteAboveFFFFhStoresAtItsWholeAddress) {
    RunCase(kPlugin, {.name = "a status write to 10005h",
                      .call = WriteWord(2, 0x10005, 0, "STATUS"),
                      .exchanges = {{Line(""), {"'a output signals: DTR RTS' 0D 0A 'local>'"}}},
                      .result = PROTOCOL_OK,
                      .stores = {{DATA_TYPE_WORD, 10006, 24}},
                      .sizes = {.words = 10010},
                      .lineEnds = "SRR"});
}

// The cells are 16-bit numbers: a first cell past 65535 is refused before anything is sent, and
// the output signals of a status at cell 65535 are left out rather than stored at cell 0.
TEST(RasConsole, CellsPast65535) {
    const Case cases[] = {
        {"a status write to 70005h is refused unsent", WriteWord(2, 0x70005, 0, "STATUS"), {}, PROTOCOL_BAD_ADDRESS,
         {}, "Request Too Long. Write Address = 70005, Limit = 65535"},
        {.name = "a status write to 65535h: the output signals are left out",
         .call = WriteWord(2, 0x65535, 0, "STATUS"),
         .exchanges = {{Line(""), {"'a input signals: DSR' 0D 0A 'a output signals: DTR RTS' 0D 0A 'local>'"}}},
         .result = PROTOCOL_OK,
         .stores = {{DATA_TYPE_WORD, 65535, 1}},
         .sizes = {.words = 65536}},
        // The list commands' port index: 70000 would be entry 6465 and port 4465.
        {"a POEN read from start address 70000 is refused unsent", Method().Type("POEN").Start(70000).Buffer(10),
         {}, PROTOCOL_SIZE_TOO_BIG, {}, "Request Too Long. Start Address = 70000, Limit = 65535"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(RasConsole, PresentsItself) {
    const auto look = other::test::LookOf(kPlugin, Method().Type("INIT"), "SunnyWay Ras Telent", 7);
    ASSERT_EQ(look.title.size(), 1u);
    EXPECT_EQ(look.title[0].text, "station,    type,    address, buf address, read size (SunnyWay Ras Telent)");
}

}  // namespace
