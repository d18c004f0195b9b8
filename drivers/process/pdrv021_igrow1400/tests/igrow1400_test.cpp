// iGrow 1400 greenhouse controller (pdrv021): the fixed request, answers synchronised on
// 12h 34h 56h and sized by their length field, the size and sum checks, and the channel values
// unpacked by the built-in list or by a CH_INFO side file of the project's SCAN folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"
#include "drivers/process/common/tests/project_base.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv021";
const auto* const kProject = proc::testing::UseProjectBase("vl-igrow1400");
// Time stamps are broken down in local time: the tests run in a zone without offset.
const int kZone = [] {
    setenv("TZ", "UTC0", 1);
    tzset();
    return 0;
}();

const std::string kRequest0 = "12 34 56 00 07 00 0A 00 00 00 AD 00";

struct Data {
    std::vector<uint8_t> b;
    Data& U8(int v) {
        b.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    Data& U16(unsigned v) { return U8(v & 0xFF).U8(v >> 8); }
    Data& U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
    Data& F32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return U32(v);
    }
    Data& Text(const char* t) {
        for (const char* p = t; *p; ++p) U8(*p);
        return *this;
    }
};

// 12 34 56, station, four unexamined bytes, L, the data, the 16-bit sum low byte first.
std::string Answer(int station, const Data& data, int sumDelta = 0, int length = -1) {
    std::vector<uint8_t> a = {0x12, 0x34, 0x56, static_cast<uint8_t>(station), 0x01, 0x02, 0x03, 0x04};
    const unsigned l = length < 0 ? data.b.size() : static_cast<unsigned>(length);
    a.push_back(l & 0xFF);
    a.push_back(l >> 8);
    a.insert(a.end(), data.b.begin(), data.b.end());
    unsigned sum = sumDelta;
    for (uint8_t v : a) sum += v;
    a.push_back(sum & 0xFF);
    a.push_back((sum >> 8) & 0xFF);
    return ToHex(Bytes(a.begin(), a.end()));
}

struct Stores {
    std::vector<StoreExpect> list;
    Stores& V(int32_t a, double v) {
        for (auto& s : WordDwordFloat(a, v)) list.push_back(s);
        return *this;
    }
    Stores& T(int32_t a, const char* text) {
        list.push_back({DATA_TYPE_STRING, a, 0, text});
        return *this;
    }
    operator std::vector<StoreExpect>() const { return list; }
};

void WriteList(int n, const std::string& content) {
    char name[32];
    std::snprintf(name, sizeof name, "CH_INFO%03d.ini", n);
    std::ofstream(proc::testing::ProjectBase::Scan() / name, std::ios::binary) << content;
}

Method WithList(int station, int list) {
    Method m = Method().Station(station);
    m.m.extraParam[0] = static_cast<uint32_t>(list);
    return m;
}

// The built-in list: F F W W W W W B B F F F F F F F F W W W W W B T.
Data DefaultData() {
    Data d;
    d.F32(1.5f).F32(-2.0f);
    for (int i = 1; i <= 5; ++i) d.U16(i * 100);
    d.U8(6).U8(7);
    for (int i = 0; i < 8; ++i) d.F32(i * 0.5f);
    for (int i = 0; i < 5; ++i) d.U16(60000 + i);
    d.U8(255).U32(0);
    return d;
}

Stores DefaultStores(int32_t k) {
    Stores s;
    s.V(k, 1.5).V(k + 1, -2);
    for (int i = 1; i <= 5; ++i) s.V(k + 1 + i, i * 100);
    s.V(k + 7, 6).V(k + 8, 7);
    for (int i = 0; i < 8; ++i) s.V(k + 9 + i, i * 0.5);
    for (int i = 0; i < 5; ++i) s.V(k + 17 + i, 60000 + i);
    s.V(k + 22, 255);
    const double stamp[] = {1980, 1, 1, 0, 0, 0};
    for (int i = 0; i < 6; ++i) s.V(k + 23 + i, stamp[i]);
    return s;
}

class Pdrv021 : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        WriteList(5, "W,F\r\n");
        WriteList(7, "S4,B");
        WriteList(8, "W\nF\n");
        WriteList(9, "W,B");
        WriteList(10, "W,D");
        WriteList(11, "S,S123,T");
        WriteList(12, "\r\nW");
        WriteList(13, "S-9,B");
    }
};

TEST_F(Pdrv021, Reads) {
    const Case cases[] = {
        {.name = "the built-in list at station 0; a time stamp of 0 stores the year 1980",
         .call = Method().Station(0).Buffer(10),
         .exchanges = {{kRequest0, {Answer(0, DefaultData())}}},
         .result = PROTOCOL_OK,
         .stores = DefaultStores(10),
         .noErrorText = true,
         .lineEnds = "SR"},
        {"stray bytes and a broken header before the answer, in pieces", Method().Station(0),
         {{kRequest0, {"00 12 34 12 12 34 ", Answer(0, DefaultData())}}}, PROTOCOL_OK, DefaultStores(0)},
        {"list 5 from its file: W,F", WithList(3, 5),
         {{"12 34 56 03 07 00 0A 00 00 00 B0 00", {Answer(3, Data().U16(513).F32(2.25f))}}}, PROTOCOL_OK,
         Stores().V(0, 513).V(1, 2.25)},
        {"list 6 has no file: the built-in list", WithList(0, 6), {{kRequest0, {Answer(0, DefaultData())}}},
         PROTOCOL_OK, DefaultStores(0)},
        {"S4 then B: the byte after the text", WithList(0, 7), {{kRequest0, {Answer(0, Data().Text("ABCD").U8(9))}}},
         PROTOCOL_OK, Stores().T(0, "ABCD").V(1, 9)},
        {"one field a line: only the first line", WithList(0, 8), {{kRequest0, {Answer(0, Data().U16(7).U8(1))}}},
         PROTOCOL_OK, Stores().V(0, 7)},
        {"an empty first line: the built-in list", WithList(0, 12), {{kRequest0, {Answer(0, DefaultData())}}},
         PROTOCOL_OK, DefaultStores(0)},
        {"S is one character, S123 twelve", WithList(0, 11),
         {{kRequest0, {Answer(0, Data().Text("xABCDEFGHIJKL").U32(86400))}}}, PROTOCOL_OK,
         Stores().T(0, "x").T(1, "ABCDEFGHIJKL").V(2, 1980).V(3, 1).V(4, 2).V(5, 0).V(6, 0).V(7, 0)},
        {"S-9: the count's sign wraps it to 247 characters, 80 of them kept", WithList(0, 13),
         {{kRequest0, {Answer(0, Data().Text(std::string(247, 'a').c_str()).U8(5))}}}, PROTOCOL_OK,
         Stores().T(0, std::string(80, 'a').c_str()).V(1, 5)},
        {"the data's last byte is stored", WithList(0, 9), {{kRequest0, {Answer(0, Data().U16(1).U8(2))}}},
         PROTOCOL_OK, Stores().V(0, 1).V(1, 2)},
        {"a channel past the data is not read from the sum", WithList(0, 10),
         {{kRequest0, {Answer(0, Data().U16(1).U16(2))}}}, PROTOCOL_OK, Stores().V(0, 1)},
        {"L 2: 14 bytes pass", WithList(0, 5), {{kRequest0, {Answer(0, Data().U16(4))}}}, PROTOCOL_OK,
         Stores().V(0, 4)},
        {"L 1: 13 bytes", Method().Station(0), {{kRequest0, {Answer(0, Data().U8(4))}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Read Size is Too Short. Need Size >=1 3, Read Size = 13"},
        {"a wrong sum", Method().Station(0), {{kRequest0, {Answer(0, Data().U16(4), 1)}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received BCC Code Error. Need BCC = 00ACh, Read BCC = 00ADh"},
        {"silence", Method().Station(0), {{kRequest0}}, PROTOCOL_TIMEOUT, {}},
        {"a length past the receive area", Method().Station(0),
         {{kRequest0, {"12 34 56 00 00 00 00 00 FF FF " + Repeat(0, 1014)}}}, PROTOCOL_SIZE_TOO_BIG, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST_F(Pdrv021, WritesAreIgnored) {
    const Case cases[] = {
        {"bit", WriteBit(1, 0, 1, "x"), {}, PROTOCOL_OK, {}},
        {"word", WriteWord(1, 0, 5, "x"), {}, PROTOCOL_OK, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST_F(Pdrv021, LoadsAsTheBaseGenerationAndDrawsSixColumns) {
    KitPort port;
    const int m = port.AddMethod(WithList(1, 42).Start(0x1F, true));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "iGrow 1400(Link4 Corp)");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw title;
    driver.DrawTitle(title, 0, 0);
    ASSERT_EQ(title.Calls().size(), 6u);
    EXPECT_EQ(title.Calls()[5].text, "User Defined No.(iGrow 1400(Link4 Corp))");
    RecordingDraw row;
    driver.DrawMethod(row, m, 0, 0);
    ASSERT_EQ(row.Calls().size(), 6u);
    EXPECT_EQ(row.Calls()[2].text, " 1Fh");  // written in hexadecimal
    EXPECT_EQ(row.Calls()[5].text, " 42");
    EXPECT_EQ(row.Calls()[5].rect.left, (12 + 15 + 12 + 12 + 12 + 4) * 9);
}

}  // namespace
