// AirMedia server (pdrv073): modem reports assembled by their length bytes and stored by their
// reply letter under the read method of their LLI, the frame checks with their texts, and the
// write commands and read requests with their frames and refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"
#include "drivers/other/common/tests/plugin_look.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv073";
constexpr uint32_t kLli = 0x01020304;

std::string HexOf(const std::vector<int>& bytes) {
    std::string hex;
    for (int b : bytes) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X ", b & 0xFF);
        hex += pair;
    }
    return hex;
}

// A report: length, six unexamined bytes, the LLI, four unexamined bytes, the identifier length
// digits and identifier, the letter, the data and the trailer.
std::string Report(uint32_t lli, const std::string& ident, char letter, const std::vector<int>& data,
                   int trailer = 0x7E, const char* lengthDigits = nullptr) {
    std::vector<int> b = {0, 0, 'h', 'd', 'r', '0', '0', '0', int(lli >> 24), int(lli >> 16 & 0xFF),
                          int(lli >> 8 & 0xFF), int(lli & 0xFF), 0, 0, 0, 0};
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02d", static_cast<int>(ident.size()));
    const char* d = lengthDigits ? lengthDigits : digits;
    b.push_back(d[0]);
    b.push_back(d[1]);
    for (char c : ident) b.push_back(c);
    b.push_back(letter);
    b.insert(b.end(), data.begin(), data.end());
    b.push_back(trailer);
    const int size = static_cast<int>(b.size()) - 2;
    b[0] = size >> 8;
    b[1] = size & 0xFF;
    return HexOf(b);
}

// An outgoing frame to kLli with sequence 1.
std::string Outgoing(const std::string& session, const std::vector<int>& letterAndParameters) {
    std::vector<int> b = {0, 0, 'H', 'R', '0', '0', '0', '0', 1, 2, 3, 4, 0, 1, 0, '0', '0', 0x15, 0xC0};
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02d", static_cast<int>(session.size()));
    b.push_back(digits[0]);
    b.push_back(digits[1]);
    for (char c : session) b.push_back(c);
    b.insert(b.end(), letterAndParameters.begin(), letterAndParameters.end());
    const int size = static_cast<int>(b.size()) - 2;
    b[0] = size >> 8;
    b[1] = size & 0xFF;
    return HexOf(b);
}

std::vector<StoreExpect> Cells(std::initializer_list<std::pair<int, double>> cells) {
    std::vector<StoreExpect> out;
    for (const auto& [cell, v] : cells) {
        const auto s = WordDwordFloat(cell, v);
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

Method Schedule() { return Method().Start(static_cast<int32_t>(kLli), true).Buffer(100); }

TEST(AirMediaServer, Reports) {
    const std::string q = Report(kLli, "ID", 'Q', {5});
    const Case cases[] = {
        {"Q in pieces: trailer, then its byte at B", Schedule(), {{"", {q.substr(0, 3 * 5), q.substr(3 * 5)}}},
         PROTOCOL_OK, Cells({{172, 0x7E}, {100, 5}})},
        {"S stores at B+1", Schedule(), {{"", {Report(kLli, "", 'S', {9})}}}, PROTOCOL_OK,
         Cells({{172, 0x7E}, {101, 9}})},
        {"F: a byte and three words low first", Schedule(), {{"", {Report(kLli, "X", 'F', {1, 0x34, 0x12, 2, 0, 0xFF, 0xFF})}}},
         PROTOCOL_OK, Cells({{172, 0x7E}, {100, 1}, {102, 0x1234}, {103, 2}, {104, 65535}})},
        {"H: a word high first at B+55", Schedule(), {{"", {Report(kLli, "", 'H', {0x12, 0x34})}}}, PROTOCOL_OK,
         Cells({{172, 0x7E}, {155, 0x1234}})},
        {"G, not in the table, stores only the trailer", Schedule(), {{"", {Report(kLli, "", 'G', {1, 2, 3}, 9)}}},
         PROTOCOL_OK, Cells({{172, 9}})},
        {"Q with two data bytes", Schedule(), {{"", {Report(kLli, "ID", 'Q', {5, 6})}}}, PROTOCOL_REPLY_REJECTED, {},
         "Q Command Received Data Size Error. Need Size = 23, Received= 24"},
        {"length 0 completes with the third byte", Schedule(), {{"", {"00 00 41"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Data Size Too Short. Need Size > 18, Received Size = 3"},
        {"an identifier length past the frame", Schedule(), {{"", {Report(kLli, "", 'Q', {5}, 0x7E, "99")}}},
         PROTOCOL_REPLY_REJECTED, {}, "? Command Received Data Size Error. Need Size = 122, Received= 21"},
        {"an LLI without a schedule", Schedule(), {{"", {Report(0xA1B2C3D4, "", 'Q', {5})}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Modem LLI Does Not Defined Read Schedule. Modem LLI(Address) = A1B2C3D4h"},
        {"more than 1022 further bytes", Schedule(), {{"", {"FF FF " + Repeat(0, 1022)}}}, PROTOCOL_SIZE_TOO_BIG},
        {"silence is not counted", Schedule(), {{""}}, PROTOCOL_NOT_COUNTED},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The longer letters: D's 49 high-first words go 70 cells past its first three, and a's last
// data byte to B+1, after its words and bytes at B+60 on.
TEST(AirMediaServer, LongReports) {
    std::vector<int> d = {7, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    std::vector<StoreExpect> dStores = Cells({{172, 0x7E}, {100, 7}, {102, 0x0201}, {103, 0x0403}, {104, 0x0605}});
    for (int i = 0; i < 49; ++i) {
        d.insert(d.end(), {i, 0x80 + i});
        const auto w = WordDwordFloat(175 + i, i * 256 + 0x80 + i);
        dStores.insert(dStores.end(), w.begin(), w.end());
    }
    std::vector<int> a = {3};
    std::vector<StoreExpect> aStores = Cells({{172, 0x7E}, {100, 3}});
    for (int i = 0; i < 9; ++i) {
        a.insert(a.end(), {0x10, i});
        const auto w = WordDwordFloat(160 + i, 0x1000 + i);
        aStores.insert(aStores.end(), w.begin(), w.end());
    }
    a.insert(a.end(), {0x21, 0x22, 0x23, 0x44});
    const auto aTail = Cells({{169, 0x21}, {170, 0x22}, {171, 0x23}, {101, 0x44}});
    aStores.insert(aStores.end(), aTail.begin(), aTail.end());
    const Case cases[] = {
        {"D: a byte, three words low first, 49 words high first from B+75", Schedule(),
         {{"", {Report(kLli, "ID", 'D', d)}}}, PROTOCOL_OK, dStores},
        {"a: words from B+60, three bytes from B+69, the last byte at B+1", Schedule(),
         {{"", {Report(kLli, "", 'a', a)}}}, PROTOCOL_OK, aStores},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// Every read method is a schedule entry and the read's own index is not used: a report goes to
// the first method of its LLI, whichever method the host is reading.
TEST(AirMediaServer, FirstScheduleOfAnLliTakesTheReport) {
    plat::ScopedFakeClock clock;
    KitPort port;
    port.AddMethod(Method().Start(5).Buffer(300));
    port.AddMethod(Schedule());
    const int second = port.AddMethod(Method().Start(static_cast<int32_t>(kLli)).Buffer(500));
    ScriptExchanges(port, {{"", {Report(kLli, "", 'Q', {9})}}});
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Read(second).back(), PROTOCOL_OK);
    EXPECT_EQ(port.Word(100), 9);
    EXPECT_EQ(port.Word(172), 0x7E);
    EXPECT_FALSE(port.Written(DATA_TYPE_WORD, 500));
    EXPECT_FALSE(port.Written(DATA_TYPE_WORD, 572));
}

TEST(AirMediaServer, Writes) {
    const auto lli = static_cast<int32_t>(kLli);
    const Case cases[] = {
        {"V 300 sends its low byte", WriteWord(0, lli, 300, "V", 3), {{Outgoing("FS", {'V', 3, 0x2C})}}, PROTOCOL_OK},
        {"w 300 sends both bytes", WriteWord(0, lli, 300, "w", 5), {{Outgoing("FS", {'w', 5, 1, 0x2C})}}, PROTOCOL_OK},
        {"v", WriteWord(0, lli, 0x1234, "v", 1), {{Outgoing("FS", {'v', 1, 0x12, 0x34})}}, PROTOCOL_OK},
        {"V with NaN is refused unsent", WriteWord(0, lli, std::nan(""), "V", 3), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"w with infinity is refused unsent", WriteWord(0, lli, HUGE_VAL, "w", 5), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
        {"U 15 on", WriteBit(0, lli, 2, "U", 15), {{Outgoing("FS", {'U', 15, 1})}}, PROTOCOL_OK},
        {"u 7 off", WriteBit(0, lli, 0, "u", 7), {{Outgoing("FS", {'u', 7, 0})}}, PROTOCOL_OK},
        {"U 16 refused", WriteBit(0, lli, 1, "U", 16), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Command Bit Address Error. Need Address = 0 ~ 15, Write Address = 16"},
        {"u 8 refused", WriteBit(0, lli, 1, "u", 8), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Command Bit Address Error. Need Address = 0 ~ 7, Write Address = 8"},
        {"V 48 refused", WriteWord(0, lli, 1, "V", 48), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Command Word Address Error. Need Address = 0 ~ 47, Write Address = 48"},
        {"O.7A sends the session text", WriteWord(0, lli, 0, "O. 7A.x"), {{Outgoing("FS", {'O', '7', 'A'})}},
         PROTOCOL_OK},
        {"O. alone", WriteWord(0, lli, 0, "O."), {}, PROTOCOL_DRIVER_ERROR, {},
         "Session ID Write Patameter Error. Extra1 = O.??, ?? = Session ID"},
        {"O without the point is unknown", WriteWord(0, lli, 0, "O"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Command Input Error. Write Command = O., U, u, V, v, w \nRead Request Command = P, Q, S, B, C, D, H, J, M, "
         "b, c, e, f, h, j, m, p, r"},
        {"an empty command", WriteWord(0, lli, 0, ""), {}, PROTOCOL_DRIVER_ERROR, {},
         "Please Input Read Request/Write Command."},
        {.name = "the session from the option text",
         .call = WriteWord(0, lli, 300, "V", 3),
         .exchanges = {{Outgoing("AB12", {'V', 3, 0x2C})}},
         .result = PROTOCOL_OK,
         .option = " AB12"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(AirMediaServer, ReadRequests) {
    plat::ScopedFakeClock clock;
    KitPort port;
    port.AddMethod(Schedule());
    ScriptExchanges(port, {{Outgoing("FS", {'Q'}), {Report(kLli, "", 'Q', {4})}}, {Outgoing("FS", {'H'}).replace(39, 2, "02")}});
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.WriteWord(0, static_cast<int32_t>(kLli), 0, "Q"), PROTOCOL_OK);
    EXPECT_EQ(port.Word(100), 4);
    EXPECT_EQ(port.Word(172), 0x7E);
    EXPECT_EQ(driver.WriteWord(0, static_cast<int32_t>(kLli), 0, "H"), PROTOCOL_OK);  // silence ends it with 1
}

TEST(AirMediaServer, PresentsItself) {
    const auto look = other::test::LookOf(kPlugin, Schedule(), "AirMedia Server", 7);
    ASSERT_EQ(look.title.size(), 5u);
    EXPECT_EQ(look.title[4].text, "read size(AirMedia Server)");
    EXPECT_EQ(look.row[2].text, "1020304h");
}

}  // namespace
