// RK512 over 3964R (pdrv058): the link procedure on its own, then the plug-in's FETCH reads with
// continuations, the reaction checks in their order, SEND writes and the read-modify-write of bits.
#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"
#include "drivers/framework/tests/in_process_host.h"
#include "drivers/plc-a/common/link_3964r.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

// RunCase and DriverUnderTest find the driver by this name. The Link3964R tests do without it,
// because they call the link class directly.
const char* kPlugin = "pdrv058";

// A telegram as it goes over the line: DLEs doubled, DLE ETX, and the XOR of all that before it.
std::string Line(const std::string& body, bool blockCheck = true) {
    Bytes out;
    for (uint8_t b : Hex(body)) {
        out.push_back(b);
        // A data byte 10h has to go twice, so that the receiver can tell it from the single DLE
        // that starts DLE ETX.
        if (b == 0x10) out.push_back(0x10);
    }
    out.push_back(0x10);
    out.push_back(0x03);
    if (blockCheck) {
        uint8_t x = 0;
        // The sum runs over the bytes as they were sent, so both halves of a doubled DLE count and
        // cancel each other (10h ^ 10h = 0). For the body 01 02 it is 01 ^ 02 ^ 10 ^ 03 = 10h.
        for (uint8_t b : out) x ^= b;
        // The check byte follows the closing DLE ETX and is not doubled even when it happens to be
        // 10h, as it is for 01 02, which becomes 01 02 10 03 10.
        out.push_back(x);
    }
    return ToHex(out);
}

// One whole transfer: STX / DLE, our telegram / DLE STX, DLE / the reaction, and the closing DLE.
std::vector<Exchange> Transfer(const std::string& telegram, const std::string& reaction, bool blockCheck = true) {
    // Each entry pairs the bytes expected from the driver with the pieces the partner answers. The
    // last DLE has no answer. The same block check setting frames both directions, so a case for
    // plain 3964 needs only this one flag.
    return {{"02", {"10"}}, {Line(telegram, blockCheck), {"10 02"}}, {"10", {Line(reaction, blockCheck)}}, {"10"}};
}

// Each word brings its own leading space, so the result can be appended straight to a four-byte
// reaction header in hex text.
std::string Words(int count, const char* word) {
    std::string s;
    for (int i = 0; i < count; ++i) s += std::string(" ") + word;
    return s;
}

// The first list comes in by value, so the caller's copy stays as it was. The second list follows
// it, which keeps the expected stores in the order of the cells.
std::vector<StoreExpect> Join(std::vector<StoreExpect> a, const std::vector<StoreExpect>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---- The link on its own -----------------------------------------------------------------------

TEST(Link3964R, FramesAndUndoublesTelegrams) {
    // The first check byte works out as 45 ^ 44 ^ 0A ^ 05 ^ FF ^ 1F ^ 10 ^ 03 = FD, the zeros
    // adding nothing. In the second frame the data byte 10h is doubled and drops out of the sum,
    // leaving 45 ^ 44 ^ 10 ^ 03 = 12. The third has no check byte and ends at ETX.
    const struct {
        const char* body;
        bool blockCheck;
        const char* line;
    } frames[] = {
        {"00 00 45 44 0A 00 00 05 FF 1F", true, "00 00 45 44 0A 00 00 05 FF 1F 10 03 FD"},
        {"00 00 45 44 10 00", true, "00 00 45 44 10 10 00 10 03 12"},
        {"10", false, "10 10 10 03"},
    };
    for (const auto& f : frames) {
        SCOPED_TRACE(f.body);
        const Bytes body = Hex(f.body);
        uint8_t out[64];
        // The return value is the framed length including DLE ETX and the check byte, or -1 when
        // the output has too little room. The length found here is used again below, less one, to
        // provoke that refusal.
        int32_t n = plca::r3964::FrameTelegram(body.data(), static_cast<int32_t>(body.size()), f.blockCheck, out, 64);
        ASSERT_GT(n, 0);
        EXPECT_EQ(ToHex(Bytes(out, out + n)), ToHex(Hex(f.line)));
        // Room for the doubled DLE but not for DLE ETX: refused rather than cut.
        EXPECT_EQ(plca::r3964::FrameTelegram(body.data(), static_cast<int32_t>(body.size()), f.blockCheck, out, n - 1), -1);
    }
    Bytes received = Hex("00 10 10 03 10 10 10 03 7F");
    int32_t n = plca::r3964::UndoubleInPlace(received.data(), static_cast<int32_t>(received.size()));
    // Both 10 10 pairs shrink to one 10, while the closing 10 03 and the 7F after it stay. After
    // this step a data 10 03 looks exactly like the closing one, so the end of a telegram has to
    // be found before the bytes are undoubled.
    EXPECT_EQ(ToHex(Bytes(received.begin(), received.begin() + n)), "00 10 03 10 10 03 7F");
}

// One scripted run of the link. The telegram is null for a run that ends without a reaction, and
// then neither the received bytes nor the check sums are compared.
struct LinkCase {
    const char* name;
    bool blockCheck;
    std::vector<Exchange> exchanges;
    int32_t result;
    const char* telegram;  // undoubled, when complete
};

TEST(Link3964R, RunsTheHandshakeStepByStep) {
    // In the first case the received bytes are 00, 10 10, 03, 10 03, 10: a zero, a data 10h, a
    // data 03, the real DLE ETX and the check byte. The pieces are split just before the real DLE,
    // so the link has to carry its state from one step to the next. The expected telegram keeps
    // DLE ETX and the check byte at its end.
    const LinkCase cases[] = {
        {"a data DLE ETX does not end the telegram",
         true,
         {{"02", {"10"}}, {Line("01 02"), {"10", "02"}}, {"10", {"00 10 10 03", "10 03 10"}}},
         drv::kFrameComplete,
         "00 10 03 10 03 10"},
        {"without the block check the telegram ends at DLE ETX",
         false,
         {{"02", {"10"}}, {"01 02 10 03", {"10 02"}}, {"10", {"00 00 00 00 10 03"}}},
         drv::kFrameComplete,
         "00 00 00 00 10 03"},
        {"the partner answers STX with NAK", true, {{"02", {"15"}}}, PROTOCOL_CODE_BAD, nullptr},
        {"the partner refuses the telegram", true, {{"02", {"10"}}, {Line("01 02"), {"15 15"}}}, PROTOCOL_CODE_BAD,
         nullptr},
        {"silence after STX", true, {{"02"}}, PROTOCOL_TIMEOUT, nullptr},
    };
    plat::ScopedFakeClock clock;
    ScopedHost host;
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        KitPort port;
        LOCAL_PORT_STRUCT& rec = port.Record();
        // The script is in place before the link is opened, so that the very first STX already
        // meets its expected exchange.
        ScriptExchanges(port, c.exchanges);
        plca::Link3964R link;
        link.SetBlockCheck(c.blockCheck);
        const Bytes body = Hex("01 02");
        link.Open(&rec);
        int32_t r = PROTOCOL_PENDING;
        // The limit of 100 steps turns a link that never finishes into a failed comparison with
        // PROTOCOL_PENDING instead of an endless loop. The clock moves on after each step, which
        // lets the case without an answer run into its time-out.
        for (int step = 0; step < 100 && r == PROTOCOL_PENDING; ++step) {
            r = link.Step(&rec, body.data(), static_cast<int32_t>(body.size()));
            clock->Advance(100);
        }
        EXPECT_EQ(r, c.result);
        if (c.telegram) {
            const uint8_t* t = link.Telegram(&rec);
            EXPECT_EQ(ToHex(Bytes(t, t + link.TelegramLength())), ToHex(Hex(c.telegram)));
            // With the block check off the telegram ends at ETX and carries no check byte, so
            // there are no two sums to compare.
            if (c.blockCheck) {
                EXPECT_EQ(link.ReceivedCheck(), link.ComputedCheck());
            }
        }
        // Done tells that the whole script was used up. A link that stopped early with the right
        // result code would still fail here, and the bytes it did send are printed.
        EXPECT_TRUE(port.Device().Done()) << ToHex(port.Device().Sent());
    }
}

TEST(Link3964R, WaitsWithinTheCallAndOpensTheNextTransfer) {
    plat::ScopedFakeClock clock;
    ScopedHost host;
    KitPort port;
    LOCAL_PORT_STRUCT& rec = port.Record();
    // Two transfers in one script. The first reaction comes late, so Await has to keep waiting
    // inside the call. The DLE that closes the first transfer and the STX that opens the second go
    // out together as 10 02. After the last DLE nothing more arrives.
    ScriptExchanges(port, {{"02", {"10"}},
                           {Line("01"), {"10 02"}},
                           {"10", {After(500, Line("00 00 00 00 2A"))}},
                           {"10 02", {"10"}},
                           {Line("02"), {"10 02"}},
                           {"10"}});
    plca::Link3964R link;
    SecondTimer timer;
    timer.Reset();
    const uint8_t first = 1, second = 2;
    link.Open(&rec);
    ASSERT_EQ(link.Await(&rec, &first, 1, drv::Deadline::Seconds(&timer, 3)), drv::kFrameComplete);
    // Five data bytes, DLE ETX and the check byte make 8; the length counts the whole undoubled
    // telegram and not just its data.
    EXPECT_EQ(link.TelegramLength(), 8);
    // The true asks for another transfer at once: the closing DLE is followed by the STX of the
    // next telegram. The second Await therefore starts from an STX that is already on its way.
    link.Acknowledge(&rec, true);
    // The deadline below counts from this reset. Without it the time spent on the late first
    // reaction would be taken off the two seconds.
    timer.Reset();
    // The partner's reaction to the second telegram never comes: the own deadline ends the wait.
    EXPECT_EQ(link.Await(&rec, &second, 1, drv::Deadline::Seconds(&timer, 2)), PROTOCOL_TIMEOUT);
    EXPECT_TRUE(port.Device().Done()) << ToHex(port.Device().Sent());
}

// ---- Reads ---------------------------------------------------------------------------------------

TEST(Rk512, Reads) {
    // The first reaction holds 128 of the 300 words asked for (012C in the request). Its four
    // header bytes are zero, and its words fill cells 0 to 127.
    const std::string part1 = "00 00 00 00" + Words(128, "00 01");
    // The remaining 300 - 128 = 172 words come after a short continuation request, FF 00 45 44.
    // That request and its reaction both start with FF instead of 00. These words go on at cell
    // 128, so the value 2 shows where the second part was stored.
    const std::string part2 = "FF 00 00 00" + Words(172, "00 02");
    // Station 1 ends the request with 1F and station 2 with 2F; station 17 (11h) keeps only its
    // low four bits and gives 1F again. Double words and floats take two words per cell, so start
    // 3 and size 4 ask for start 6 and length 8. In an S5 float the first byte holds the sign and
    // exponent, the other three the fraction: 01 40 00 00 is 0.5 * 2 = 1.0, and 83 60 00 00 is
    // -(0.75 * 8) = -6.0.
    const Case cases[] = {
        {.name = "DB10 words 0 to 4",
         .call = Method().Station(1).Type("DB10").Start(0).Size(5).Buffer(3),
         .exchanges = {{"02", {"10"}},
                       {"00 00 45 44 0A 00 00 05 FF 1F 10 03 FD", {"10 02"}},
                       {"10", {"00 00 00 00 00 01 00", "02 00 03 00 04 FF FF 10", "03 17"}},
                       {"10"}},
         .stores = Values(DATA_TYPE_WORD, 3, {1, 2, 3, 4, 65535}),
         .results = {2, 2, 2, 1},
         .lineEnds = "SRSRSRS"},
        {"DB16 goes out as 10 10 and data DLEs come undoubled", Method().Station(2).Type("DB16").Size(1),
         Transfer("00 00 45 44 10 00 00 01 FF 2F", "00 00 00 00 10 10"), PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {0x1010})},
        {"DB alone sends DB 0", Method().Station(1).Type("DB").Size(1),
         Transfer("00 00 45 44 00 00 00 01 FF 1F", "00 00 00 00 00 07"), PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {7})},
        {"F: flags by the byte, DB 10", Method().Station(1).Type("F").Start(3).Size(2),
         Transfer("00 00 45 4D 0A 03 00 02 FF 1F", "00 00 00 00 07 FF"), PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {7, 255})},
        {"I reads inputs, Q outputs", Method().Station(1).Type("I").Size(1),
         Transfer("00 00 45 45 0A 00 00 01 FF 1F", "00 00 00 00 81"), PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {0x81})},
        {"an unknown keyword reads the data block", Method().Station(1).Type("Z5").Size(1),
         Transfer("00 00 45 44 05 00 00 01 FF 1F", "00 00 00 00 00 09"), PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {9})},
        {"DB5.D from 3: start 6, length 8", Method().Station(1).Type("DB5.D").Start(3).Size(4).Data(DATA_TYPE_DWORD),
         Transfer("00 00 45 44 05 06 00 08 FF 1F",
                  "00 00 00 00 00 01 11 70 FF FF FF FF 00 00 00 00 12 34 56 78"),
         PROTOCOL_OK, Values(DATA_TYPE_DWORD, 0, {70000, 4294967295.0, 0, 0x12345678})},
        {"DB1.F: IEEE singles", Method().Station(1).Type("DB1.F").Size(1).Data(DATA_TYPE_FLOAT),
         Transfer("00 00 45 44 01 00 00 02 FF 1F", "00 00 00 00 3F C0 00 00"), PROTOCOL_OK,
         Values(DATA_TYPE_FLOAT, 0, {1.5})},
        {"DB1.F2: S5 floats", Method().Station(1).Type("DB1.F2").Size(2).Data(DATA_TYPE_FLOAT),
         Transfer("00 00 45 44 01 00 00 04 FF 1F", "00 00 00 00 01 40 00 00 83 60 00 00"), PROTOCOL_OK,
         Values(DATA_TYPE_FLOAT, 0, {1.0, -6.0})},
        // Keywords and formats match whatever their letter case.
        {"db1.f2: S5 floats", Method().Station(1).Type("db1.f2").Size(2).Data(DATA_TYPE_FLOAT),
         Transfer("00 00 45 44 01 00 00 04 FF 1F", "00 00 00 00 01 40 00 00 83 60 00 00"), PROTOCOL_OK,
         Values(DATA_TYPE_FLOAT, 0, {1.0, -6.0})},
        {"DB1.f: IEEE singles", Method().Station(1).Type("DB1.f").Size(1).Data(DATA_TYPE_FLOAT),
         Transfer("00 00 45 44 01 00 00 02 FF 1F", "00 00 00 00 3F C0 00 00"), PROTOCOL_OK,
         Values(DATA_TYPE_FLOAT, 0, {1.5})},
        {"i reads inputs", Method().Station(1).Type("i").Size(1),
         Transfer("00 00 45 45 0A 00 00 01 FF 1F", "00 00 00 00 81"), PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {0x81})},
        {"xb2.d from 3: the extended block, start 6, length 2", Method().Station(1).Type("xb2.d").Start(3).Data(DATA_TYPE_DWORD),
         Transfer("00 00 45 58 02 06 00 02 FF 1F", "00 00 00 00 00 01 11 70"), PROTOCOL_OK,
         Values(DATA_TYPE_DWORD, 0, {70000})},
        {"station 17 is CPU 1 on reads", Method().Station(17).Type("DB10").Size(1),
         Transfer("00 00 45 44 0A 00 00 01 FF 1F", "00 00 00 00 00 01"), PROTOCOL_OK, Values(DATA_TYPE_WORD, 0, {1})},
        {.name = "300 words in two reactions",
         .call = Method().Station(1).Type("DB1").Size(300),
         .exchanges = {{"02", {"10"}},
                       {Line("00 00 45 44 01 00 01 2C FF 1F"), {"10 02"}},
                       {"10", {Line(part1)}},
                       {"10 02", {"10"}},
                       {Line("FF 00 45 44"), {"10 02"}},
                       {"10", {Line(part2)}},
                       {"10"}},
         .result = PROTOCOL_OK,
         .stores = Join(SameValues(DATA_TYPE_WORD, 0, 128, 1), SameValues(DATA_TYPE_WORD, 128, 172, 2))},
        {.name = "option 0: 3964 without the block check",
         .call = Method().Station(1).Type("DB10").Size(1),
         .exchanges = Transfer("00 00 45 44 0A 00 00 01 FF 1F", "00 00 00 00 00 05", false),
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_WORD, 0, {5}),
         .option = "0"},
        {"a reaction longer than asked fills only the method's cells", Method().Station(1).Type("DB10").Size(2),
         Transfer("00 00 45 44 0A 00 00 02 FF 1F", "00 00 00 00 00 01 00 02 00 03"), PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {1, 2})},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Rk512, ReactionChecksAndRefusals) {
    // FETCH of two words from DB 10, start 0. A good reaction to it holds four header bytes and
    // four data bytes before DLE ETX.
    const std::string fetch = "00 00 45 44 0A 00 00 02 FF 1F";
    const Method db10 = Method().Station(1).Type("DB10").Size(2);
    // The sizes in the texts count different things. The short reaction 00 00 is 5 bytes long with
    // DLE ETX and its check byte. "Need Size = 2" is the width of the next word, not the 4 bytes
    // of the whole read. Even a reaction with a wrong block check is answered with DLE. An empty
    // exchange list means that nothing may be sent. The limits follow from the doubling: start 128
    // would become 256, past one byte, and 32767 cells are 65534 words, the most that fit into 16
    // bits.
    const Case cases[] = {
        {"no DLE after STX", db10, {{"02", {"15"}}}, PROTOCOL_CODE_BAD},
        {"no DLE STX after the telegram", db10, {{"02", {"10"}}, {Line(fetch), {"10 15"}}}, PROTOCOL_CODE_BAD},
        {"silence", db10, {{"02", {"10"}}, {Line(fetch)}}, PROTOCOL_TIMEOUT},
        {"a reaction too short", db10, Transfer(fetch, "00 00"), PROTOCOL_DRIVER_ERROR, {},
         "Recv Data Size Error. Recv Data Size = 5, Need Size > 6"},
        {"block check", db10,
         {{"02", {"10"}}, {Line(fetch), {"10 02"}}, {"10", {"00 00 00 00 00 01 00 02 10 03 00"}}, {"10"}},
         PROTOCOL_DRIVER_ERROR, {}, "Received CRC Code Error. Recv CRC = 00, Need CRC = 10"},
        {"start code", db10, Transfer(fetch, "00 01 02 00 00 01 00 02"), PROTOCOL_DRIVER_ERROR, {},
         "Recv Start Code Error. Start Code = 00 01 02"},
        {"CP544 error", db10, Transfer(fetch, "00 00 00 0A"), PROTOCOL_DRIVER_ERROR, {},
         "Error Received from CP544. Error Code = 0A"},
        {"a reaction without a value while values remain", db10, Transfer(fetch, "00 00 00 00 01"),
         PROTOCOL_DRIVER_ERROR, {}, "Received Data Size Error. Recv Size = 1, Need Size = 2"},
        {"no DLE ETX within the receive area", db10,
         {{"02", {"10"}}, {Line(fetch), {"10 02"}}, {"10", {Repeat(0x41, 1024)}}}, PROTOCOL_SIZE_TOO_BIG},
        {"a DB past 255 is refused unsent", Method().Station(1).Type("DB300").Size(1), {}, PROTOCOL_BAD_ADDRESS, {},
         "DB Number Range Error. DB Number = 300, Need 0 ~ 255"},
        {"a start past the byte field is refused unsent", Method().Station(1).Type("DB1.D").Start(128).Size(1), {},
         PROTOCOL_BAD_ADDRESS, {}, "Start Address Range Error. Address = 128, Need 0 ~ 127"},
        {"a length past 16 bits is refused unsent", Method().Station(1).Type("DB1.F").Size(40000), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Request Too Long. Read Size = 40000, Limit = 32767"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// ---- Writes --------------------------------------------------------------------------------------

TEST(Rk512, Writes) {
    // The reaction to a SEND is just these four zero bytes. A FETCH reaction has them in front of
    // its data.
    const std::string ok = "00 00 00 00";
    // FETCH of the single word 5 of DB 10, which a bit write sends first to learn the other
    // fifteen bits.
    const std::string fetchW5 = "00 00 45 44 0A 05 00 01 FF 1F";
    auto readBack = [&](const std::string& fetch, const std::string& data) {
        // The header and the data are joined without a space, giving text such as 0080, so this
        // relies on Hex pairing up the digits whatever the spacing.
        return std::vector<Exchange>{{"02", {"10"}}, {Line(fetch), {"10 02"}}, {"10", {Line(ok + data)}}, {"10"}};
    };
    // Puts the SEND after the read-back, so the script only fits a driver that finishes reading
    // and closes that transfer with DLE before it opens the write.
    auto then = [](std::vector<Exchange> a, const std::vector<Exchange>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Write addresses carry their decimal digits as hexadecimal ones: 0x12 is element 12 and goes
    // out as 0C. In a bit write the last digit is the bit, so 0x53 is word 5, bit 3, and 8001
    // becomes 8009 when it is set, or FFFF becomes FFF7 when it is cleared. For flags 0x29 is byte
    // 2, bit 9, which lies outside the byte, so 80 is written back unchanged. A read takes station
    // 17 as CPU 1, but a write refuses everything past 15 before sending.
    const Case cases[] = {
        {"300 to DB10.W word 5", WriteWord(1, 0x5, 300, "DB10.W"),
         {{"02", {"10"}}, {"00 00 41 44 0A 05 00 01 FF 1F 01 2C 10 03 D5", {"10 02"}}, {"10", {Line(ok)}}, {"10"}},
         PROTOCOL_OK},
        {"a value byte 10h goes twice", WriteWord(1, 0x5, 0x1010, "DB10"),
         Transfer("00 00 41 44 0A 05 00 01 FF 1F 10 10", ok), PROTOCOL_OK},
        {"DB1.D: two words, start doubled", WriteWord(1, 0x3, 70000, "DB1.D"),
         Transfer("00 00 41 44 01 06 00 02 FF 1F 00 01 11 70", ok), PROTOCOL_OK},
        {"DB1.F: an IEEE single", WriteWord(1, 0, 1.5, "DB1.F"), Transfer("00 00 41 44 01 00 00 02 FF 1F 3F C0 00 00", ok),
         PROTOCOL_OK},
        {"DB1.F2: an S5 float", WriteWord(1, 0, 1.0, "DB1.F2"),
         Transfer("00 00 41 44 01 00 00 02 FF 1F 01 40 00 00", ok), PROTOCOL_OK},
        // No finite number: no integer, nor a fraction and exponent for the S5 float; a value past
        // the single's range is an infinity once it has passed through single precision.
        {"NaN to DB10.W is refused unsent", WriteWord(1, 0x5, std::nan(""), "DB10.W"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"infinity as an S5 float is refused unsent", WriteWord(1, 0, HUGE_VAL, "DB1.F2"), {}, PROTOCOL_SIZE_TOO_BIG,
         {}, "Write Value Error. Value = inf is not a finite number."},
        {"1e300 as an S5 float is its single's infinity: refused unsent", WriteWord(1, 0, -1e300, "DB1.F2"), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = -inf is not a finite number."},
        {"Q: the value's low byte", WriteWord(3, 0x12, 0x1FF, "Q"), Transfer("00 00 41 41 0A 0C 00 01 FF 3F FF", ok),
         PROTOCOL_OK},
        {"bit 3 of DB10 word 5 set", WriteBit(1, 0x53, 1, "DB10"),
         then(readBack(fetchW5, "80 01"), Transfer("00 00 41 44 0A 05 00 01 FF 1F 80 09", ok)), PROTOCOL_OK},
        {"bit 3 of DB10 word 5 cleared", WriteBit(1, 0x53, 0, "DB10"),
         then(readBack(fetchW5, "FF FF"), Transfer("00 00 41 44 0A 05 00 01 FF 1F FF F7", ok)), PROTOCOL_OK},
        {"a flag byte keeps its high bits out", WriteBit(1, 0x29, 1, "F"),
         then(readBack("00 00 45 4D 0A 02 00 01 FF 1F", "80"), Transfer("00 00 41 4D 0A 02 00 01 FF 1F 80", ok)),
         PROTOCOL_OK},
        {"a failed read-back writes nothing", WriteBit(1, 0x53, 1, "DB10"), Transfer(fetchW5, "00 00 00 0C"),
         PROTOCOL_DRIVER_ERROR, {}, "Error Received from CP544. Error Code = 0C"},
        {"a read-back without the word writes nothing", WriteBit(1, 0x53, 1, "DB10"), Transfer(fetchW5, "00 00 00 00 01"),
         PROTOCOL_DRIVER_ERROR, {}, "Received Data Size Error. Recv Size = 1, Need Size = 2"},
        {"the CP refuses the SEND", WriteWord(1, 0x5, 1, "DB10"), Transfer("00 00 41 44 0A 05 00 01 FF 1F 00 01", "00 00 00 05"),
         PROTOCOL_DRIVER_ERROR, {}, "Error Received from CP544. Error Code = 05"},
        {"no DLE after STX", WriteWord(1, 0x5, 1, "DB10"), {{"02", {"15"}}}, PROTOCOL_CODE_BAD},
        {"silence", WriteWord(1, 0x5, 1, "DB10"), {{"02"}}, PROTOCOL_TIMEOUT},
        {"db1.f2 in lower case: an S5 float", WriteWord(1, 0, 1.0, "db1.f2"),
         Transfer("00 00 41 44 01 00 00 02 FF 1F 01 40 00 00", ok), PROTOCOL_OK},
        {"q: the value's low byte", WriteWord(3, 0x12, 0x1FF, "q"), Transfer("00 00 41 41 0A 0C 00 01 FF 3F FF", ok),
         PROTOCOL_OK},
        {"I is not written", WriteWord(1, 0x5, 1, "I"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Command Data Type Error. Data Type ( Device ) = DB, XB, Q, F, P, C, T, S, B"},
        {"I is not written by bits", WriteBit(1, 0x5, 1, "I"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Command Data Type Error. Data Type ( Device ) = DB, XB, Q, F, P, C, T, A, S"},
        {"no bits of floats", WriteBit(1, 0x53, 1, "DB10.F"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Bit does not Support DWORD or FLOAT."},
        {"station 16 would reach CPU 0", WriteWord(16, 0x5, 1, "DB10"), {}, PROTOCOL_BAD_STATION, {},
         "Station Number Range Error. Station = 16, Need 0 ~ 15"},
        {"a word past the start field", WriteWord(1, 0x256, 1, "DB10"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Start Address Range Error. Address = 256, Need 0 ~ 255"},
        {"word 10005 is read whole, not as word 5", WriteWord(1, 0x10005, 1, "DB10"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Start Address Range Error. Address = 10005, Need 0 ~ 255"},
        {"an address with a letter", WriteWord(1, 0x1A, 1, "DB10"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 001A is not a decimal device number."},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// ---- The plug-in -------------------------------------------------------------------------------

TEST(Rk512, StopCarriesAReadInProgressToItsEnd) {
    // The clock and the port are declared outside the inner block, so they outlive the driver,
    // whose stop still sends, receives and stores.
    plat::ScopedFakeClock clock;
    KitPort port;
    const int m = port.AddMethod(Method().Station(1).Type("DB10").Size(1));
    {
        // The driver is stopped when this object goes out of scope. The inner block makes that
        // happen before the checks below it.
        DriverUnderTest driver(kPlugin, port);
        ASSERT_TRUE(driver.Bound());
        ScriptExchanges(port, Transfer("00 00 45 44 0A 00 00 01 FF 1F", "00 00 00 00 00 2A"));
        // Only one step is made, and it leaves the read pending. The rest of the handshake, the
        // reaction and the store are left to the stop.
        ASSERT_EQ(driver.ReadStep(m), PROTOCOL_PENDING);
    }
    EXPECT_TRUE(port.Device().Done()) << ToHex(port.Device().Sent());
    // The cell holds 2Ah = 42 only if the stop carried the read through to storing its value, not
    // merely to the end of the traffic.
    EXPECT_EQ(port.Word(0), 42);
}

// With no read in progress, the stop reads the current method once more within its two seconds.
TEST(Rk512, StopWithNoReadInProgressReadsTheCurrentMethod) {
    plat::ScopedFakeClock clock;
    KitPort port;
    port.AddMethod(Method().Station(1).Type("DB10").Size(1));
    {
        DriverUnderTest driver(kPlugin, port);
        ASSERT_TRUE(driver.Bound());
        // The script is set, but no read step follows it. The only thing that can use it up is the
        // read made by the stop itself.
        ScriptExchanges(port, Transfer("00 00 45 44 0A 00 00 01 FF 1F", "00 00 00 00 00 07"));
    }
    EXPECT_TRUE(port.Device().Done()) << ToHex(port.Device().Sent());
    // The value of that last read is stored in the method's cell like that of an ordinary read.
    EXPECT_EQ(port.Word(0), 7);
}

TEST(Rk512, IsTheOldGenerationAndDrawsItsColumns) {
    plat::ScopedFakeClock clock;  // the stop reads the method on against this clock
    KitPort port;
    // The second argument of Start marks the address as hexadecimal, which is why the row further
    // down shows it as 1Fh and not as 31.
    const int m = port.AddMethod(Method().Station(3).Type("DB10.W").Start(0x1F, true).Buffer(10).Size(2));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "SIEMENS-RK512");
    EXPECT_EQ(driver.MinorVersion(), 7);
    // The driver's table has no entry for block writes, so a caller has to test it for null before
    // using it.
    EXPECT_EQ(driver.Table().writeBlock, nullptr);

    RecordingDraw title;
    driver.DrawTitle(title, 0, 0);
    // The count is asserted, not just expected, because the loop below indexes the first five
    // calls and would read past the end of a shorter list.
    ASSERT_EQ(title.Calls().size(), 5u);
    const char* captions[] = {"Station,", "Data Type,", "Read Address,", "buf address,", "read size (SIEMENS-RK512)"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(title.Calls()[i].text, captions[i]);
    RecordingDraw row;
    driver.DrawMethod(row, m, 0, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    // The numbers after the data type are padded on the left with spaces, and the padding is part
    // of what is compared. The station is drawn without any.
    const char* texts[] = {"3", "DB10.W", " 1Fh", " 10", "  2"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(row.Calls()[i].text, texts[i]);
}

}  // namespace
