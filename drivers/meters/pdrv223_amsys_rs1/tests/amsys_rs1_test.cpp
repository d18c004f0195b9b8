// AMSYS RS1 (pdrv223): energy reads by meter address or wildcard, the reply's length byte and end
// byte, the checks in their order, and the address write with its password setting.
#include <gtest/gtest.h>

#include <string>

#include "drivers/framework/testkit/kit.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv223";

// FEh, then the frame from 68h with its sum and 16h.
std::string Request(const std::string& body) { return "FE " + WithSum(body) + " 16"; }
std::string Read(const std::string& address) { return Request("68 " + address + " 68 01 02 52 C3"); }
std::string Reply(const std::string& address, const std::string& data, const std::string& length = "06",
                  const std::string& code = "81", const std::string& id = "52 C3") {
    return WithSum("68 " + address + " 68 " + code + " " + length + " " + id + " " + data) + " 16";
}

TEST(Pdrv223, Reads) {
    const std::string any = "AA AA AA AA AA AA";
    const std::string a = "02 01 06 05 04 03";
    const Method byAddress = Method().Station(0x0102).Start(0x03040506).Buffer(7);
    const std::string good = Reply(a, "45 3C 34 33");  // 12 09 01 00: 109.12
    const Case cases[] = {
        {.name = "by meter address, wake-up bytes before the reply",
         .call = byAddress,
         .exchanges = {{Read(a), {"FE FE " + good.substr(0, 15), good.substr(15)}}},
         .result = PROTOCOL_OK,
         .stores = WordDwordFloat(7, 109.12),
         .lineEnds = "SR"},
        {"MA reads the wildcard address; the reply's address is not compared",
         Method().Station(0x0102).Start(0x03040506).Type("ma"), {{Read(any), {good}}}, PROTOCOL_OK,
         WordDwordFloat(0, 109.12)},
        {"further data after the value", Method().Type("MA"), {{Read(any), {Reply(a, "45 3C 34 33 99 99", "08")}}},
         PROTOCOL_OK, WordDwordFloat(0, 109.12)},
        {"no 16h at the announced length: read on until one ends the bytes", byAddress,
         {{Read(a), {Reply(a, "45 3C 34 33 99")}}}, PROTOCOL_OK,
         WordDwordFloat(7, 109.12)},
        {"too short", byAddress, {{Read(a), {Reply(a, "", "00", "81", "52 C3")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Packet Size is Too Short. Need Size >= 18, Received Size = 14"},
        {"second 68h", byAddress, {{Read(a), {WithSum("68 " + a + " 69 81 06 52 C3 45 3C 34 33") + " 16"}}},
         PROTOCOL_DRIVER_ERROR, {}, "Received Start of Data 2 Code Error. Need Code = 68h, Received Code = 69h"},
        {"control code", byAddress, {{Read(a), {Reply(a, "45 3C 34 33", "06", "C1")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received OP Code Error. Need OP Code = 81h, Received OP Code = C1h"},
        {"identifier 1", byAddress, {{Read(a), {Reply(a, "45 3C 34 33", "06", "81", "53 C3")}}},
         PROTOCOL_DRIVER_ERROR, {},
         "Received Data Identification Code 1 Error. Need DI Code = 52h, Received DI Code = 53h"},
        {"identifier 2", byAddress, {{Read(a), {Reply(a, "45 3C 34 33", "06", "81", "52 C4")}}},
         PROTOCOL_DRIVER_ERROR, {},
         "Received Data Identification Code 2 Error. Need DI Code = C3h, Received DI Code = C4h"},
        {"check sum", byAddress, {{Read(a), {"68 " + a + " 68 81 06 52 C3 45 3C 34 33 00 16"}}}, PROTOCOL_DRIVER_ERROR,
         {}, "Received BCC Data Error. Need BCC = 69, Received BCC = 00"},
        {"silence", byAddress, {{Read(a)}}, PROTOCOL_TIMEOUT, {}},
        {"1024 bytes without an end", byAddress, {{Read(a), {"68 " + a + " 68 81 06 " + Repeat(0x33, 1014)}}},
         PROTOCOL_SIZE_TOO_BIG, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The address write: broadcast, identifier C034h, password field, station and address, each plus
// 33h; no answer is read.
std::string AddressWrite(const std::string& password) {
    return Request("68 99 99 99 99 99 99 68 04 0C 67 F3 " + password + " 35 34 39 38 37 36");
}

TEST(Pdrv223, Writes) {
    const char* kBadSetting = "Write Password Setting Error. The password is 8 hexadecimal digits.";
    const Case cases[] = {
        {"the default password", WriteWord(0x0102, 0x03040506, 0), {{AddressWrite("33 33 33 33")}}, PROTOCOL_OK, {}},
        {"the port's password from the option text", WriteBit(0x0102, 0x03040506, 1),
         {{AddressWrite("35 44 55 66")}}, PROTOCOL_OK, {}, "", "02112233"},
        {"a password setting that is not 8 hexadecimal digits is refused unsent", WriteWord(1, 2, 0), {},
         PROTOCOL_DRIVER_ERROR, {}, kBadSetting, "0211223G"},
        {"a short password setting", WriteWord(1, 2, 0), {}, PROTOCOL_DRIVER_ERROR, {}, kBadSetting, "021122"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv223, PasswordHiddenInCodeViewAndWritePauses) {
    plat::ScopedFakeClock clock;
    KitPort port;
    port.SetOption("02112233");
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    port.Device().Expect(Hex(AddressWrite("35 44 55 66")));
    const uint32_t before = plat::TickCount();
    EXPECT_EQ(driver.WriteWord(0x0102, 0x03040506, 0), PROTOCOL_OK);
    EXPECT_GE(plat::TickCount() - before, 500u);
    EXPECT_TRUE(port.Device().Done());
    std::string shown;
    for (const CodeEvent& e : port.Code())
        if (e.kind == CodeEvent::SentByte) shown.push_back(static_cast<char>(e.byte));
    ASSERT_EQ(shown.size(), 25u);
    EXPECT_EQ(shown.substr(11, 6), std::string("\x67\xF3****", 6));
}

}  // namespace
