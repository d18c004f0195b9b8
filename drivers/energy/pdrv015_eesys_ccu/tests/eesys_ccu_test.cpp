// EESYS CCU reads and writes, the charge record and its side files, through the real plug-in bound
// by the real loader, in a temporary project folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "drivers/energy/common/tests/passed_over.h"
#include "drivers/framework/testkit/kit.h"

namespace fs = std::filesystem;

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv015";

fs::path Base() { return fs::temp_directory_path() / ("vl-eesys-" + std::to_string(getpid())); }
fs::path Scan() { return Base() / "NandFlash" / "Drovanique" / "Project" / "SCAN"; }

class ProjectFolder : public testing::Environment {
public:
    void SetUp() override {
        fs::create_directories(Scan());
        setenv("VANTORELISK_BASE", Base().c_str(), 1);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(Base(), ec);
    }
};
const testing::Environment* const kProject = testing::AddGlobalTestEnvironment(new ProjectFolder);

std::string ToHex(const Bytes& b) {
    std::string out;
    char hex[4];
    for (uint8_t v : b) {
        std::snprintf(hex, sizeof hex, "%02X ", v);
        out += hex;
    }
    if (!out.empty()) out.pop_back();
    return out;
}

// CRC-16/UMTS bit by bit: polynomial 8005h, most significant bit first, start 0.
uint16_t Umts(const Bytes& b, size_t from, size_t to) {
    uint16_t crc = 0;
    for (size_t i = from; i < to; ++i) {
        crc ^= static_cast<uint16_t>(b[i] << 8);
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x8005) : crc << 1;
    }
    return crc;
}

// A CCU frame: 'S', the data length, the op, the data, the CRC and 'E'; badCrc spoils the CRC.
std::string Ccu(char op, const Bytes& data, bool badCrc = false) {
    Bytes f = {'S', uint8_t(data.size() >> 8), uint8_t(data.size()), uint8_t(op)};
    f.insert(f.end(), data.begin(), data.end());
    const uint16_t crc = static_cast<uint16_t>(Umts(f, 1, f.size()) ^ (badCrc ? 1 : 0));
    f.push_back(uint8_t(crc >> 8));
    f.push_back(uint8_t(crc));
    f.push_back('E');
    return ToHex(f);
}
std::string Ccu(char op, const std::string& data, bool badCrc = false) { return Ccu(op, Hex(data), badCrc); }

// A server frame: 'S', the op, the data, the 16-bit sum from the op on, 'E'.
std::string Server(const Bytes& body, bool badSum = false) {
    Bytes f = {'S'};
    f.insert(f.end(), body.begin(), body.end());
    uint16_t sum = 0;
    for (size_t i = 1; i < f.size(); ++i) sum = static_cast<uint16_t>(sum + f[i]);
    if (badSum) ++sum;
    f.push_back(uint8_t(sum >> 8));
    f.push_back(uint8_t(sum));
    f.push_back('E');
    return ToHex(f);
}
std::string Server(const std::string& body, bool badSum = false) { return Server(Hex(body), badSum); }

Bytes Counting(int n) {
    Bytes b;
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(i + 1));
    return b;
}

std::vector<StoreExpect> All(int32_t cell, const std::vector<double>& values) {
    std::vector<StoreExpect> out;
    for (double v : values) {
        for (int type : {DATA_TYPE_WORD, DATA_TYPE_DWORD, DATA_TYPE_FLOAT, DATA_TYPE_DOUBLE, DATA_TYPE_INT64}) {
            out.push_back({type, cell, v, {}});
        }
        ++cell;
    }
    return out;
}

// The 73 values of an 85-byte reply of op F whose data bytes count 1, 2, 3 ...
std::vector<double> DataReplyValues() {
    std::vector<double> v = {'F'};
    for (int k = 0; k < 6; ++k) v.push_back((2 * k + 1) * 256 + 2 * k + 2);
    for (int b = 13; b <= 78; ++b) v.push_back(b);
    return v;
}

// A 355-byte reply: zeros but module 0's first 12-bit pair (12 34 56) and module 9's first word.
Bytes ModuleData() {
    Bytes d(348, 0);
    d[28] = 0x12;
    d[29] = 0x34;
    d[30] = 0x56;
    d[28 + 32 * 9 + 11] = 0x01;
    d[28 + 32 * 9 + 12] = 0x02;
    return d;
}
std::vector<double> ModuleValues() {
    std::vector<double> v(22 + 260, 0);
    v[22] = 0x123;
    v[23] = 0x456;
    v[22 + 26 * 9 + 8] = 0x0102;
    return v;
}

const std::string kZeroFare = Server("02 00 00 00 00 00 00 00 00 FF");

// The CHARGE frame of a record that is zero but for the bytes given, sequence 1.
std::string ChargeFrame(const std::vector<std::pair<int, std::string>>& fields) {
    Bytes f(197, 0);
    f[0] = 'S';
    f[1] = 1;
    f[3] = 1;
    auto digits = [&](int at, int n) {
        for (int i = 0; i < n; ++i) f[at + i] = '0';
    };
    digits(12, 5);
    digits(17, 6);
    digits(23, 4);
    digits(31, 4);
    digits(35, 4);
    digits(40, 16);
    for (int m = 0; m < 10; ++m) digits(57 + 14 * m, 10);
    for (const auto& [at, bytes] : fields) {
        const Bytes b = Hex(bytes);
        std::copy(b.begin(), b.end(), f.begin() + at);
    }
    uint16_t sum = 0;
    for (int i = 1; i < 197; ++i) sum = static_cast<uint16_t>(sum + f[i]);
    f.push_back(uint8_t(sum >> 8));
    f.push_back(uint8_t(sum));
    f.push_back('E');
    return ToHex(f);
}

TEST(EesysCcu, ReadsByTable) {
    const std::string d = Ccu('D', "FF");
    const std::string p = Ccu('P', "FF");
    const std::string ack = Ccu('A', "FF");
    const Case cases[] = {
        {"d reads the data block: 73 values from the op code on, then A", Method().Type("d").Buffer(100),
         {{d, {Ccu('F', Counting(78))}}, {ack}}, PROTOCOL_OK, All(100, DataReplyValues())},
        {"P: the module blocks with their 12-bit pairs", Method().Type("P").Buffer(0),
         {{p, {Ccu('R', ModuleData())}}, {ack}}, PROTOCOL_OK, All(0, ModuleValues())},
        {"an empty type text reads P", Method().Type("").Buffer(0), {{p, {Ccu('R', ModuleData())}}, {ack}},
         PROTOCOL_OK, All(0, ModuleValues())},
        {"a D read passes over an R frame and takes the next one's length", Method().Type("D").Buffer(100),
         {{d, {Ccu('R', ModuleData()) + " " + Ccu('B', Counting(78))}}, {ack}}, PROTOCOL_OK,
         [] {
             auto v = DataReplyValues();
             v[0] = 'B';
             return All(100, v);
         }()},
        {"a P reply of 354 bytes", Method().Type("P"), {{p, {Ccu('R', Bytes(347, 0))}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Data Size Mismatched. Recv Size = 354, Need Size = 355"},
        {"a wrong CRC draws N", Method().Type("D"), {{d, {Ccu('F', Counting(78), true)}}, {Ccu('N', "FF")}},
         PROTOCOL_REPLY_REJECTED, {}},
        {"FARE: the fare at the buffer address, no acknowledgement", Method().Type("FARE").Buffer(7),
         {{kZeroFare, {Server("05 01 2C")}}}, PROTOCOL_OK, All(7, {300})},
        {"an E in the fare ends the frame when it is the seventh byte", Method().Type("FARE").Buffer(7),
         {{kZeroFare, {Server("05 00 45 00 45").substr(0, 17) + " 45"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received BCC Error. Recv BCC = 0045h, Need BCC = 004Ah"},
        {"CHARGE taken", Method().Type("charge"), {{ChargeFrame({}), {Server("03 00 01")}}}, PROTOCOL_OK, {}},
        {"CHARGE refused", Method().Type("CHARGE"), {{ChargeFrame({}), {Server("04 00 00")}}}, PROTOCOL_REPLY_REJECTED,
         {}, "Received NAK from Server. Recv OP Code = 04h, Need OP Code = 03h"},
        {"another op code of the server", Method().Type("CHARGE"), {{ChargeFrame({}), {Server("09 00 00")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Unknown OP Code from Server. Recv OP Code = 09h"},
        {"a wrong server sum", Method().Type("FARE"), {{kZeroFare, {Server("05 01 2C", true)}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received BCC Error. Recv BCC = 0033h, Need BCC = 0032h"},
        {"silence", Method().Type("D"), {{d}}, PROTOCOL_TIMEOUT, {}},
        {"a length past the receive area", Method().Type("D"), {{d, {"53 FF FF 46 " + Repeat(0, 1020)}}},
         PROTOCOL_SIZE_TOO_BIG, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(EesysCcu, CommandWritesByTable) {
    const std::string ack = Ccu('A', "FF");
    const Case cases[] = {
        {"R with 1 sends 01", WriteWord(0, 0, 1, "R"), {{Ccu('R', "01"), {ack}}}, PROTOCOL_OK, {}},
        {"R with 2 sends 00", WriteWord(0, 0, 2, "r"), {{Ccu('R', "00"), {ack}}}, PROTOCOL_OK, {}},
        {"R answered otherwise", WriteWord(0, 0, 1, "R"), {{Ccu('R', "01"), {Ccu('X', "FF")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Unknown Error Code Returned. Error Code = 58h"},
        {"B answered with data: taken, nothing stored", WriteWord(0, 0, 0, "B"),
         {{Ccu('B', "FF"), {Ccu('D', Counting(78))}}}, PROTOCOL_OK, {}},
        {"B refused", WriteWord(0, 0, 0, "B"), {{Ccu('B', "FF"), {Ccu('N', "FF")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received NAK OP Code. Check CCU Status or OP Code."},
        {"B answered with another op", WriteWord(0, 0, 0, "B"), {{Ccu('B', "FF"), {Ccu('Q', "FF")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Unknown OP Code. OP Code = Q(51h)."},
        {"B answered with op 0: the text keeps its code", WriteWord(0, 0, 0, "B"), {{Ccu('B', "FF"), {Ccu('\0', "FF")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Unknown OP Code. OP Code = ?(00h)."},
        {"SET is the S command", WriteBit(0, 0, 1, "SET"), {{Ccu('S', "FF"), {ack}}}, PROTOCOL_OK, {}},
        {"F sends the plug status", WriteWord(0, 0, 0, "F"), {{Ccu('F', Bytes(14, 0)), {ack}}}, PROTOCOL_OK, {}},
        {"R_TIME is a status field and sends nothing", WriteWord(0, 0, 90, "R_TIME"), {}, PROTOCOL_OK, {}},
        {"no command", WriteWord(0, 0, 1, "X"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Please Input Write Command(Extra1). Command = R, B, F, S, CHARGE, FARE....."},
        {"an unanswered command", WriteWord(0, 0, 0, "B"), {{Ccu('B', "FF")}}, PROTOCOL_TIMEOUT, {}},
        {"MONEY past five digits is kept, nothing sent", WriteWord(0, 0, 100000, "MONEY"), {}, PROTOCOL_OK, {}},
        {"MONEY NaN is refused", WriteWord(0, 0, std::nan(""), "MONEY"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"a plug status of -inf is refused", WriteWord(0, 0x0006, -HUGE_VAL, "F", 1), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = -inf is not a finite number."},
        {"C_FAULT past byte 4", WriteWord(0, 0x0005, 1, "C_FAULT"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Fault Input Address Error of Charge Status Setting Data. Address = 0 ~ 4."},
        {"M_VOLT of module 10", WriteWord(0, 0x0010, 1, "M_VOLT"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Modele No. Input Error of Charge Status Setting Data. Address(Module) = 0 ~ 9."},
        {"a module tag with a letter", WriteWord(0, 0x000A, 1, "M_VOLT"), {}, PROTOCOL_BAD_ADDRESS, {}},
        {"plug status past 9", WriteWord(0, 0x0010, 1, "F", 1), {}, PROTOCOL_REPLY_REJECTED, {},
         "Charge Plug Connection Status Data Input Address Range Error. Address Range = 0 ~ 9."},
        {"a fault tag above FFFFh is read whole: 10003 is past byte 4, not byte 3", WriteWord(0, 0x10003, 1, "C_FAULT"),
         {}, PROTOCOL_REPLY_REJECTED, {}, "Fault Input Address Error of Charge Status Setting Data. Address = 0 ~ 4."},
        {"a plug status tag above FFFFh is read whole", WriteWord(0, 0x10003, 1, "F", 1), {}, PROTOCOL_REPLY_REJECTED,
         {}, "Charge Plug Connection Status Data Input Address Range Error. Address Range = 0 ~ 9."},
        {"a command that takes no address takes one above FFFFh", WriteWord(0, 0x1000A, 2, "R"),
         {{Ccu('R', "00"), {Ccu('A', "FF")}}}, PROTOCOL_OK, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// A CCU frame that answers another request restarts the read's wait with a full time-out (3 s);
// such frames every 1.5 s end the read with a time-out at four time-outs (12 s).
TEST(EesysCcu, AFrameOfAnotherRequestRestartsTheWait) {
    const std::string d = Ccu('D', "FF");
    const std::string other = Ccu('R', "FF");
    const std::string answer = Ccu('F', Counting(78));
    const Case cases[] = {
        {.name = "the answer at 4.5 s after another request's frame at 2.5 s",
         .call = Method().Type("D").Buffer(100),
         .exchanges = {{d, {After(2500, other), After(4500, answer)}}, {Ccu('A', "FF")}},
         .result = PROTOCOL_OK,
         .stores = All(100, DataReplyValues()),
         .lineEnds = "SRRS"},
        {.name = "other frames every 1.5 s: a time-out at 12 s",
         .call = Method().Type("D").Buffer(100),
         .exchanges = {{d, energy::test::OtherFramesThen(other, answer)}},
         .result = PROTOCOL_TIMEOUT,
         .unread = 85},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// Writes on one binding: the record's fields reach the CHARGE frame, the plug status the F frame.
TEST(EesysCcu, RecordFieldsReachTheirFrames) {
    KitPort port(21);
    port.AddMethod(Method().Type("P").Buffer(0));
    port.AddMethod(Method().Type("fare").Buffer(20));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "EESYS CCU Controller");
    EXPECT_EQ(driver.MinorVersion(), 9);
    auto expect = [&](const std::string& request, const std::string& reply) {
        port.Device().Expect(Hex(request), std::vector<Bytes>{Hex(reply)});
    };
    EXPECT_EQ(driver.WriteWord(0, 0, 70000, "CARDID"), PROTOCOL_OK);
    EXPECT_EQ(driver.WriteWord(0, 0, 42, "money"), PROTOCOL_OK);
    EXPECT_EQ(driver.WriteWord(0, 0, 5999, "T_TIME"), PROTOCOL_OK);
    EXPECT_EQ(driver.WriteWord(0, 0x0004, 7, "C_FAULT"), PROTOCOL_OK);
    EXPECT_EQ(driver.WriteWord(0, 0x0009, 1234, "M_VOLT"), PROTOCOL_OK);
    EXPECT_EQ(driver.WriteWord(0, 0x0012, 1234, "M_VOLT"), PROTOCOL_REPLY_REJECTED);  // tag 12 is module 12
    // CARDID keeps all of 70000: 00 01 11 70.
    expect(ChargeFrame({{8, "00 01 11 70"}, {12, "'00042'"}, {23, "'9959'"}, {56, "07"}, {183, "'1234'"}}),
           Server("03 00 01"));
    EXPECT_EQ(driver.WriteWord(0, 0, 0, "CHARGE"), PROTOCOL_OK);
    EXPECT_EQ(driver.WriteWord(0, 0x0006, 0x0102, "F", 1), PROTOCOL_OK);
    expect(Ccu('F', "00 00 00 00 00 00 01 02 00 00 00 00 00 00"), Ccu('A', "FF"));
    EXPECT_EQ(driver.WriteWord(0, 0, 0, "F"), PROTOCOL_OK);
    expect(Server("02 00 00 00 00 00 01 11 70 FF"), Server("05 01 2C"));
    EXPECT_EQ(driver.WriteWord(0, 0, 0, "FARE"), PROTOCOL_OK);
    EXPECT_EQ(port.Word(20), 300);
    // The second CHARGE carries sequence 2.
    std::string second = ChargeFrame({{3, "02"}, {8, "00 01 11 70"}, {12, "'00042'"}, {23, "'9959'"}, {56, "07"},
                                      {183, "'1234'"}});
    expect(second, Server("03 00 01"));
    EXPECT_EQ(driver.WriteWord(0, 0, 0, "CHARGE"), PROTOCOL_OK);
    EXPECT_TRUE(port.Device().Faults().empty()) << port.Device().Faults().front();
}

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The charge record is read at start, fewer than 88 fields leaving the rest zero, and written at
// stop field for field; a figure of 2^31 or more is written negative and read back whole.
TEST(EesysCcu, ChargeAndPlugFiles) {
    const fs::path charge = Scan() / "chargeStatus_022.ini";
    std::ofstream(charge, std::ios::binary) << "1,2,-1294967296,123,4\r\n";
    std::ofstream(Scan() / "plugStatus_022.ini", std::ios::binary) << "1,2,3,4,5,6,258,-1\n";
    {
        KitPort port(22);
        DriverUnderTest driver(kPlugin, port);
        ASSERT_TRUE(driver.Bound());
        port.Device().Expect(Hex(ChargeFrame({{4, "00 01 00 02 B2 D0 5E 00"}, {12, "'00123000004'"}})),
                             std::vector<Bytes>{Hex(Server("03 00 01"))});
        EXPECT_EQ(driver.WriteWord(0, 0, 0, "CHARGE"), PROTOCOL_OK);
        port.Device().Expect(Hex(Ccu('F', "01 02 03 04 05 06 01 02 FF FF 00 00 00 00")),
                             std::vector<Bytes>{Hex(Ccu('A', "FF"))});
        EXPECT_EQ(driver.WriteWord(0, 0, 0, "F"), PROTOCOL_OK);
        EXPECT_EQ(driver.WriteWord(0, 0, 77, "QUANTITY"), PROTOCOL_OK);
    }
    std::string modules;
    for (int m = 0; m < 10; ++m) modules += "0,0,0,0,0,0,0,";
    EXPECT_EQ(ReadFile(charge), "1,2,-1294967296,123,77,0,0,0,0,0,0,0,0,0,0,0,0,0," + modules);
    EXPECT_FALSE(fs::exists(charge.string() + ".new"));
}

// A record that does not fit the CHARGE frame, read from its file or written, is refused unsent
// rather than sent with its leading digits only.
TEST(EesysCcu, ChargeRecordTooWideForItsFrame) {
    std::ofstream(Scan() / "chargeStatus_023.ini", std::ios::binary) << "0,0,0,1234567,";
    KitPort port(23);
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.WriteWord(0, 0, 0, "CHARGE"), PROTOCOL_REPLY_REJECTED);
    EXPECT_EQ(driver.ErrorText(), "Charge Status Data Range Error. MONEY = 1234567, Need 0 ~ 99999.");
    EXPECT_EQ(driver.WriteWord(0, 0, 42, "MONEY"), PROTOCOL_OK);
    EXPECT_EQ(driver.WriteWord(0, 0, 6000, "T_TIME"), PROTOCOL_OK);
    EXPECT_EQ(driver.WriteWord(0, 0, 0, "CHARGE"), PROTOCOL_REPLY_REJECTED);
    EXPECT_EQ(driver.ErrorText(), "Charge Status Data Range Error. T_TIME = 6000, Need 0 ~ 5999.");
    // 4294967297 and -4294967295 are 1 in their low 32 bits, which the frame would carry as 00001:
    // each is kept as the largest 32-bit figure, which no field carries, in place of the 42 before.
    EXPECT_EQ(driver.WriteWord(0, 0, 5999, "T_TIME"), PROTOCOL_OK);
    for (double money : {4294967297.0, -4294967295.0}) {
        EXPECT_EQ(driver.WriteWord(0, 0, money, "MONEY"), PROTOCOL_OK);
        EXPECT_EQ(driver.WriteWord(0, 0, 0, "CHARGE"), PROTOCOL_REPLY_REJECTED) << money;
        EXPECT_EQ(driver.ErrorText(), "Charge Status Data Range Error. MONEY = 4294967295, Need 0 ~ 99999.");
    }
    // A figure no integer holds is refused at the write, and the 42 before does not go out in its
    // place either.
    for (double money : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        EXPECT_EQ(driver.WriteWord(0, 0, 42, "MONEY"), PROTOCOL_OK);
        EXPECT_EQ(driver.WriteWord(0, 0, money, "MONEY"), PROTOCOL_SIZE_TOO_BIG) << money;
        EXPECT_EQ(driver.WriteWord(0, 0, 0, "CHARGE"), PROTOCOL_REPLY_REJECTED) << money;
        EXPECT_EQ(driver.ErrorText(), "Charge Status Data Range Error. MONEY = 4294967295, Need 0 ~ 99999.");
    }
    EXPECT_TRUE(port.Device().Writes().empty());
}

TEST(EesysCcu, CaptionsRowAndBlockWrite) {
    KitPort port(24);
    port.AddMethod(Method().Type("D").Start(0x1F, true).Buffer(7).Size(73));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    RecordingDraw title, row;
    driver.DrawTitle(title);
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[1].text, "read Command,");
    EXPECT_EQ(title.Calls()[4].text, "read Size(EESYS CCU Controller)");
    driver.DrawMethod(row, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[2].text, " 1Fh");
    EXPECT_EQ(row.Calls()[4].rect.left, (12 + 15 + 12 + 12 + 4) * 9);  // unit 9: the read size 4 units into its cell
    const uint8_t block[2] = {1, 2};
    EXPECT_EQ(driver.WriteBlock(0, 0, block, 2, BLOCK_WRITE_USHORT), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver.ErrorText(), "Block Write Array Type Input Error. Use Byte or String Array. \n(Input Array type = ushort)");
    EXPECT_TRUE(port.Device().Writes().empty());
}

}  // namespace
