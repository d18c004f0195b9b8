// Koyama Torquewish torque controller (pdrv202): the STS, PARA and DATA reads with their reply
// codes, header resynchronisation and acknowledgement, and the PARA and WORK writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "drivers/cards/common/tests/cell_stores.h"
#include "drivers/cards/common/tests/list_look.h"
#include "drivers/framework/testkit/kit.h"

namespace {

using namespace vl::testkit;
using namespace cards::test;

const char* kPlugin = "pdrv202";

std::string Words(const std::vector<uint16_t>& words) {
    std::string hex;
    char w[8];
    for (uint16_t v : words) {
        std::snprintf(w, sizeof w, " %02X %02X", v >> 8, v & 0xFF);
        hex += w;
    }
    return hex;
}

// A reply: the header, the length (the reply code and the data), the reply code, the data.
std::string Reply(uint16_t code, const std::string& dataHex) {
    const size_t n = Hex(dataHex).size() + 2;
    char head[40];
    std::snprintf(head, sizeof head, "86 68 68 83 %02zX %02zX %02X %02X ", n >> 8, n & 0xFF, code >> 8, code & 0xFF);
    return head + dataHex;
}

// The 125 parameters in a PARA reply after 22 bytes of other data: n bytes in all (280 normally).
std::vector<uint16_t> Parameters() {
    std::vector<uint16_t> p(125);
    for (int i = 0; i < 125; ++i) p[i] = static_cast<uint16_t>(1000 + i);
    return p;
}
std::string ParameterReply(size_t total) {
    std::string data = Repeat(0xEE, 22) + Words(Parameters());
    Bytes b = Hex(data);
    b.resize(total - 8, 0x55);
    return Reply(0x1231, ToHex(b));
}

Stores Ws(int32_t first, std::initializer_list<double> values) { return Numbers(first, values, kWithDouble); }

const std::string kAck = "02 04";
Method Controller(const char* type) { return Method().Type(type).Buffer(10); }

TEST(Torque, Reads) {
    const Case cases[] = {
        {"STS: the words, then the acknowledgement", Controller("STS"),
         {{"02 00", {Reply(0x1230, Words({1, 2, 0xFFFF}))}}, {kAck}}, PROTOCOL_OK, Ws(10, {1, 2, 0xFFFF})},
        {"DATA passes over a reply with another code", Controller("DATA"),
         {{"02 03", {Reply(0x1230, Words({9})), Reply(0x1232, Words({7, 8}))}}, {kAck}}, PROTOCOL_OK, Ws(10, {7, 8})},
        {"PARA; a length of 12 holds five words", Controller("PARA"),
         {{"02 01", {Reply(0x1231, Words({1, 2, 3, 4, 5}))}}, {kAck}}, PROTOCOL_OK, Ws(10, {1, 2, 3, 4, 5})},
        {"para in lower case is no command: STS is asked", Controller("para"),
         {{"02 00", {Reply(0x1230, Words({4}))}}, {kAck}}, PROTOCOL_OK, Ws(10, {4})},
        {"any other text is STS; noise and a false start before the header", Controller("X"),
         {{"02 00", {"00 86 86 68 68 86 68 68 83 00 04 12 30", "00 2A"}}, {kAck}}, PROTOCOL_OK, Ws(10, {42})},
        {"a reply too short for its reply code is not ours", Controller("STS"),
         {{"02 00", {"86 68 68 83 00 00", Reply(0x1230, "")}}, {kAck}}, PROTOCOL_OK},
        {"silence", Controller("STS"), {{"02 00"}}, PROTOCOL_TIMEOUT},
        {"a reply past the receive area", Controller("STS"), {{"02 00", {"86 68 68 83 FF FF " + Repeat(0, 1018)}}},
         PROTOCOL_SIZE_TOO_BIG},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Torque, Writes) {
    std::vector<uint16_t> written = Parameters();
    written[7] = 500;
    const Case cases[] = {
        {"WORK with its length field", WriteWord(0, 0, 300, "WORK"), {{"02 05 00 02 01 2C"}}, PROTOCOL_OK},
        {"WORK without, a bit's value as it is", WriteBit(0, 0, 5, "WORK", 1), {{"02 05 00 05"}}, PROTOCOL_OK},
        {"work in lower case is no command", WriteWord(0, 0, 1, "work"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write command input error. Write command = PARA, WORK."},
        {"PARA: the block read, entry 7 replaced, written whole", WriteWord(0, 0x7, 500, "PARA"),
         {{"02 01", {ParameterReply(280)}}, {kAck}, {"02 02 00 FA" + Words(written)}}, PROTOCOL_OK},
        {"PARA without the length field; a block of 281 bytes", WriteWord(0, 0x7, 500, "PARA", 1),
         {{"02 01", {ParameterReply(281)}}, {kAck}, {"02 02" + Words(written)}}, PROTOCOL_OK},
        {"a block of 279 bytes", WriteWord(0, 0x7, 500, "PARA"), {{"02 01", {ParameterReply(279)}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received parameter size Error. Needed size = 280, Received size = 279"},
        {"PARA to 125 is refused unsent", WriteWord(0, 0x125, 1, "PARA"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write address range error. Address range = 0 ~ 124."},
        {"an unknown command", WriteWord(0, 0, 1, "STS"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write command input error. Write command = PARA, WORK."},
        {"an address with a digit A-F is refused unsent", WriteWord(0, 0x1A, 1, "PARA"), {}, PROTOCOL_BAD_ADDRESS},
        // WORK does not use the address.
        {"WORK to address 1Ah is sent", WriteWord(0, 0x1A, 300, "WORK"), {{"02 05 00 02 01 2C"}}, PROTOCOL_OK},
        {"WORK with NaN is refused unsent", WriteWord(0, 0, std::nan(""), "WORK"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"PARA with infinity reads no block", WriteWord(0, 0x7, HUGE_VAL, "PARA"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
        // All the address's digits: parameter 10005 is past the block.
        {"PARA to 10005h is refused unsent", WriteWord(0, 0x10005, 1, "PARA"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write address range error. Address range = 0 ~ 124."},
        // Cut to 16 bits first, 65539 would have changed parameter 3.
        {"PARA to 65539h is refused unsent", WriteWord(0, 0x65539, 1, "PARA"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write address range error. Address range = 0 ~ 124."},
        {"no block", WriteWord(0, 0x7, 1, "PARA"), {{"02 01"}}, PROTOCOL_TIMEOUT},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Torque, PresentsItselfAndItsList) {
    ExpectListLook(kPlugin, {"Koyama Torquewish Controller", 9,
                             {"Station,", "Command,", "Start Address,", "Buf address,",
                              "Read Size(Koyama Torquewish Controller)"},
                             51, 101, 55, 105});
}

}  // namespace
