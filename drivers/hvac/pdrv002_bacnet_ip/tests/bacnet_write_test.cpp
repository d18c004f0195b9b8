// BACnet/IP writes through the real plug-in: the read-back of the datatype, then WriteProperty.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "drivers/framework/testkit/kit.h"
#include "drivers/hvac/pdrv002_bacnet_ip/tests/bacnet_frames.h"
#include "drivers/framework/testkit/stray_frames.h"

namespace {

using namespace vl::testkit;
using namespace bacnet_frames;

const char* kPlugin = "pdrv002";

// The read-back of the present-value of one object (invoke ID 1) and its answer.
Exchange ReadBack(unsigned type, unsigned instance, const std::string& results) {
    return {Request("00 05 01 0E " + Spec(Object(type, instance))), {Ack(1, results)}};
}
std::string AnswerOf(unsigned type, unsigned instance, const std::string& value) {
    return Result(Object(type, instance), Value(value));
}
// The WriteProperty of invoke ID 2 and the device's answer.
Exchange Write(unsigned type, unsigned instance, const std::string& value, const std::string& priority,
               std::vector<ReplyChunk> answer) {
    return {Request("00 05 02 0F " + Object(type, instance) + " 19 55 3E " + value + " 3F 49 " + priority),
            std::move(answer)};
}
const std::string kSimpleAck = Reply("20 02 0F");

TEST(BacnetIpWrite, WritesByTable) {
    const Case cases[] = {
        {.name = "a REAL analog output at priority 2",
         .call = WriteWord(0, 0x25, 21.5, "AO"),
         .exchanges = {ReadBack(1, 25, AnswerOf(1, 25, "44 41 A0 00 00")), Write(1, 25, "44 41 AC 00 00", "02", {kSimpleAck})},
         .result = PROTOCOL_OK,
         .noErrorText = true,
         .lineEnds = "SRSR"},
        {"priority from extra2", WriteWord(0, 0x25, 21.5, "AO", 8),
         {ReadBack(1, 25, AnswerOf(1, 25, "44 41 A0 00 00")), Write(1, 25, "44 41 AC 00 00", "08", {kSimpleAck})},
         PROTOCOL_OK, {}},
        {"an address holding a letter names no instance: refused unsent", WriteWord(0, 0x1A, 1, "AV"), {},
         PROTOCOL_BAD_ADDRESS, {}, "Write Address Error. Address = 001A is not a decimal device number."},
        {"a binary output answered Enumerated", WriteBit(0, 3, 1, "BO"),
         {ReadBack(4, 3, AnswerOf(4, 3, "91 00")), Write(4, 3, "91 01", "02", {kSimpleAck})}, PROTOCOL_OK, {}},
        // The length of the frame after a passed-over one is taken once its eight header octets
        // are in, so a nine-octet Simple-ACK is not held back for fourteen.
        {"a short frame of another exchange before the Simple-ACK", WriteWord(0, 0x25, 1, "AV"),
         {ReadBack(2, 25, AnswerOf(2, 25, "21 00")), Write(2, 25, "21 01", "02", {Reply("20 07 0F"), kSimpleAck})},
         PROTOCOL_OK, {}},
        {"another exchange's frame at 2.5 s restarts the wait: the Simple-ACK at 4.5 s", WriteWord(0, 0x25, 1, "AV"),
         {ReadBack(2, 25, AnswerOf(2, 25, "21 00")),
          Write(2, 25, "21 01", "02", {After(2500, Reply("20 07 0F")), After(4500, kSimpleAck)})},
         PROTOCOL_OK, {}},
        {.name = "another exchange's frames every 1.5 s: time-out after four time-outs",
         .call = WriteWord(0, 0x25, 1, "AV"),
         .exchanges = {ReadBack(2, 25, AnswerOf(2, 25, "21 00")),
                       Write(2, 25, "21 01", "02", FramesEvery(1500, 15000, Reply("20 07 0F")))},
         .result = PROTOCOL_TIMEOUT,
         .unread = BytesOfFrames(Reply("20 07 0F"), 3)},
        {"the whole address is the instance: 10025h is instance 10025", WriteWord(0, 0x10025, 1, "AV"),
         {ReadBack(2, 10025, AnswerOf(2, 10025, "21 00")), Write(2, 10025, "21 01", "02", {kSimpleAck})}, PROTOCOL_OK,
         {}},
        {"an unknown type text", WriteWord(0, 1, 1, "XY"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Object Input Error. Available Object = AI, AO, BI, BO, ANALOG, BINARY."},
        {"a read-back answered with an access error writes the error class's Enumerated", WriteWord(0, 1, 1, "AV"),
         {ReadBack(2, 1, Object(2, 1) + " 1E 29 55 5E 91 02 91 20 5F 1F"), Write(2, 1, "91 01", "02", {kSimpleAck})},
         PROTOCOL_OK, {}},
        {"a NULL present-value", WriteWord(0, 1, 1, "AV"), {ReadBack(2, 1, AnswerOf(2, 1, "00"))}, PROTOCOL_REPLY_REJECTED,
         {}, "Write Object Error. Write Object Value Is NULL."},
        {"a Date present-value", WriteWord(0, 1, 1, "AV"), {ReadBack(2, 1, AnswerOf(2, 1, "A4 74 06 1B 01"))},
         PROTOCOL_REPLY_REJECTED, {}, "Write Object Value Type Error. Unsupported Object value."},
        // An integer or a number text has no form for NaN or an infinity: the read-back goes, the
        // write does not.
        {"NaN for an Unsigned present-value is refused unsent", WriteWord(0, 1, std::nan(""), "AV"),
         {ReadBack(2, 1, AnswerOf(2, 1, "21 00"))}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"minus infinity for a Character String present-value is refused unsent", WriteWord(0, 1, -HUGE_VAL, "AV"),
         {ReadBack(2, 1, AnswerOf(2, 1, "72 00 35"))}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = -inf is not a finite number."},
        {"the device refuses the write", WriteWord(0, 1, 1, "AV"),
         {ReadBack(2, 1, AnswerOf(2, 1, "21 00")), Write(2, 1, "21 01", "02", {Reply("50 02 0F 91 02 91 28")})},
         PROTOCOL_REPLY_REJECTED, {}, "PDU Type ERROR Message Received from Controller."},
        {"no read-back", WriteWord(0, 1, 1, "AV"), {{Request("00 05 01 0E " + Spec(Object(2, 1)))}}, PROTOCOL_TIMEOUT, {}},
        {"no answer to the write", WriteWord(0, 1, 1, "AV"),
         {ReadBack(2, 1, AnswerOf(2, 1, "21 00")), Write(2, 1, "21 01", "02", {})}, PROTOCOL_TIMEOUT, {}},
        {"an instance past 22 bits", WriteWord(0, 0x4194304, 1, "AV"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Object Instance Error. First Instance = 4194304, Last Instance = 4194304, Limit = 4194303."},
        {"block writes are refused", WriteBlock(0, 1, Hex("01"), 1), {}, PROTOCOL_DRIVER_ERROR, {},
         "This protocol is not supported BLOCK Write. (block_size=1, block_type=1(byte))"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

}  // namespace
