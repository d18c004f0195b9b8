// DCU-100C units (pdrv220): the data request and the answer's typed values, the answer checks in
// their order, and the CLEAR and output writes with their acknowledgement.
#include <gtest/gtest.h>

#include <string>

#include "drivers/cards/common/tests/cell_stores.h"
#include "drivers/cards/common/tests/list_look.h"
#include "drivers/cards/common/tests/unit_frames.h"
#include "drivers/framework/testkit/kit.h"

namespace {

using namespace vl::testkit;
using namespace cards::test;

const char* kPlugin = "pdrv220";

Stores Ns(int32_t first, std::initializer_list<double> values) { return Numbers(first, values, kWordDwordFloat); }

Method Unit(int station) { return Method().Station(station).Type("DATA").Buffer(10); }

TEST(Dcu100c, Reads) {
    const std::string request = UnitRequest("A9 33");
    ASSERT_EQ(request, "02 A9 33 98 03");
    const Case cases[] = {
        {"a nibble, twelve bits and sixteen bits", Unit(3), {{request, {UnitAnswer("A9 33 A1 '5' A0 '12' A2 '2345'")}}},
         PROTOCOL_OK, Ns(10, {5, 66, 0x2345})},
        {"the highest twelve-bit value; a marker with no value", Unit(3),
         {{request, {UnitAnswer("A9 33 A0 'oo' A1 A2 3F 3F 3F 3F")}}}, PROTOCOL_OK, Ns(10, {4095, 0xFFFF})},
        {"station 17 is address 1", Unit(17), {{UnitRequest("A9 31"), {UnitAnswer("A9 31 A1 '7'")}}}, PROTOCOL_OK,
         Ns(10, {7})},
        {"data without a marker first store nothing", Unit(3), {{request, {UnitAnswer("A9 33 '12'")}}}, PROTOCOL_OK},
        {"a value the data do not hold in full is not stored", Unit(3),
         {{request, {UnitAnswer("A9 33 A1 '1' A2 '23'")}}}, PROTOCOL_OK, Ns(10, {1})},
        {"an EOT before the sixth byte ends nothing", Unit(3), {{request, {"01 A9 33 A1 04", "31 8F 04"}}},
         PROTOCOL_OK, Ns(10, {4, 1})},
        {"another OP code", Unit(3), {{request, {UnitAnswer("AD 33 06")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received OP Code Data Error. Need OP Code = A9h, Received OP Code = ADh"},
        {"another address", Unit(3), {{request, {UnitAnswer("A9 34 A1 '1'")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received DCU Address Error. Need Address = 03, Received Address = 04"},
        {"a wrong BCC; noise before the SOH", Unit(3), {{request, {"7F 01 A9 33 A1 31 00 04"}}}, PROTOCOL_DRIVER_ERROR,
         {}, "Received BCC Data Error. Need BCC = 8B, Received BCC = 00"},
        {"silence", Unit(3), {{request}}, PROTOCOL_TIMEOUT},
        {"receive area full", Unit(3), {{request, {"01 " + Repeat(0x41, 1023)}}}, PROTOCOL_SIZE_TOO_BIG},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Dcu100c, Writes) {
    const std::string ack = UnitAnswer("AD 33 06");
    const Case cases[] = {
        {"CLEAR in any case", WriteWord(3, 0, 1, "clear"), {{UnitRequest("A4 33"), {ack}}}, PROTOCOL_OK},
        {"output 7 on", WriteWord(3, 0x7, 1, "OUT"), {{UnitRequest("A5 33 30 37 31"), {ack}}}, PROTOCOL_OK},
        {"output 12 off by a bit write", WriteBit(3, 0x12, 0, ""), {{UnitRequest("A5 33 30 3C 30"), {ack}}},
         PROTOCOL_OK},
        {"a refused acknowledgement", WriteWord(3, 0x7, 1, "OUT"),
         {{UnitRequest("A5 33 30 37 31"), {UnitAnswer("AD 33 15")}}}, PROTOCOL_DRIVER_ERROR, {},
         "ACK Data Error. Need Code = 06h, Received Code = 15h"},
        {"an answer of another unit", WriteWord(3, 0, 0, "CLEAR"), {{UnitRequest("A4 33"), {UnitAnswer("AD 35 06")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Received DCU Address Error. Need Address = 03, Received Address = 05"},
        {"an output past the character's range is refused unsent", WriteWord(3, 0x208, 1, "OUT"), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Request Too Long. Output number = 208, Limit = 207"},
        {"the output is the number's low 8 bits", WriteWord(3, 0x256, 1, "OUT"),
         {{UnitRequest("A5 33 30 30 31"), {ack}}}, PROTOCOL_OK},
        {"an output address with a digit A-F is refused unsent", WriteWord(3, 0x1A, 1, "OUT"), {},
         PROTOCOL_BAD_ADDRESS},
        // All the address's digits: 10005, whose low 8 bits are 21 (character 45h), not output 5.
        {"an output at 10005h is output 21", WriteWord(3, 0x10005, 1, "OUT"), {{UnitRequest("A5 33 30 45 31"), {ack}}},
         PROTOCOL_OK},
        {"CLEAR does not use the address", WriteWord(3, 0x1A, 1, "CLEAR"), {{UnitRequest("A4 33"), {ack}}},
         PROTOCOL_OK},
        {"silence", WriteWord(3, 0, 0, "CLEAR"), {{UnitRequest("A4 33")}}, PROTOCOL_TIMEOUT},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Dcu100c, PresentsItselfAndItsList) {
    ExpectListLook(kPlugin, {"DCU-100C", 7,
                             {"DCU No,", "Command,", "start address,", "buf address,",
                              "read size(DCU-100C)"},
                             56, 106, 60, 110});
}

}  // namespace
