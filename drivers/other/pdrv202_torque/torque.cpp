// Koyama Torquewish torque controller. A request is a two-byte command code; a reply starts with
// the header 86 68 68 83, a length L and a reply code (big-endian), then L - 2 bytes of
// big-endian words. Every reply whose words were stored is acknowledged with 02 04.
//
//   reads   "STS" 0200h (reply 1230h), "PARA" 0201h (1231h), "DATA" 0203h (1232h); the words of
//           the reply from the method's buffer address on
//   writes  "PARA" 0202h: the 125-word parameter block read back, one entry replaced, written
//           whole; "WORK" 0205h: the value. With extra2 0 a length field follows the code.
// A reply with another reply code is not ours: it is dropped and the wait goes on.
#include <cmath>
#include <cstring>

#include "drivers/framework/driver.h"
#include "drivers/framework/support/header_resync.h"

namespace {

constexpr uint16_t kStatus = 0x0200, kParameters = 0x0201, kWriteParameters = 0x0202, kData = 0x0203,
                   kWork = 0x0205;
constexpr int32_t kHeaderSize = 6;   // header and length: the length of the rest is known then
constexpr int32_t kFirstWord = 8;
constexpr int kParameterCount = 125;
constexpr int32_t kParameterOffset = 30;  // the block's words in a PARA reply
constexpr uint8_t kAck[] = {0x02, 0x04};

constexpr drv::LeadingHeader kHeader{{0x86, 0x68, 0x68, 0x83}, 4};
constexpr drv::FrameRule kReplyRule{.end = drv::EndRule::LengthField(kHeaderSize, 4, 2, true, kHeaderSize),
                                .onByte = drv::HeaderResyncHook(&kHeader)};

struct TorqueState {
    uint16_t command = kStatus;
    int16_t parameters[kParameterCount] = {};
    uint8_t writeFrame[512] = {};
};

constexpr drv::Keyword kReadCommands[] = {{"STS", kStatus}, {"PARA", kParameters}, {"DATA", kData}};
// The texts are compared as written: "para" is none of them (a read then asks STS).
constexpr drv::KeywordTable kReadTable(kReadCommands, drv::KeywordCase::Exact);
constexpr drv::Keyword kWriteCommands[] = {{"PARA", kWriteParameters}, {"WORK", kWork}};
constexpr drv::KeywordTable kWriteTable(kWriteCommands, drv::KeywordCase::Exact);

uint16_t ReplyCodeOf(uint16_t command) {
    switch (command) {
        case kParameters: return 0x1231;
        case kData: return 0x1232;
        default: return 0x1230;
    }
}

// Ours when it carries the reply code of the request; a reply too short to hold a reply code
// (a length below 2) is not ours either.
bool IsOurs(const TorqueState& st, const uint8_t* rx, int32_t n) {
    return n >= kFirstWord && drv::GetBigEndianWord(rx + 6) == ReplyCodeOf(st.command);
}

// The two bytes of a request; the command is kept to match its reply.
void PutRequest(TorqueState& st, uint16_t command, uint8_t* frame) {
    st.command = command;
    drv::PutBigEndianWord(frame, command);
}

void Acknowledge(LOCAL_PORT_STRUCT* port) { drv::SendFrame(port, kAck, sizeof kAck, true); }

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "Koyama Torquewish Controller"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<TorqueState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<TorqueState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        PutRequest(*st, static_cast<uint16_t>(kReadTable.Lookup(drv::TypeText(m).c_str(), kStatus)),
                    port->requestFrame);
        return drv::StartRead(port, port->requestFrame, 2, reply, kHeaderSize, true);
    }
    const int32_t r = drv::CollectReplyUntil(port, kReplyRule, reply, kHeaderSize, drv::AfterDroppedFrame::KeepDeadline, [&](const uint8_t* rx, int32_t n) {
        return IsOurs(*st, rx, n) ? drv::kFrameComplete : drv::kDropFrame;
    });
    if (r != drv::kFrameComplete) return r;
    const int32_t n = *reply.count;
    for (int32_t i = 0; i < (n - kFirstWord) / 2; ++i) {
        PokeWordDwordFloatDoubleFromWord(port, m->bufferAddress + i, drv::GetBigEndianWord(reply.area + kFirstWord + 2 * i));
    }
    Acknowledge(port);
    return PROTOCOL_OK;
}

namespace {

// The parameter block as the controller holds it, within the read time-out.
int32_t ReadParameterBlock(LOCAL_PORT_STRUCT* port, TorqueState& st) {
    uint8_t request[2];
    PutRequest(st, kParameters, request);
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::ExchangeUntil(port, request, sizeof request, kReplyRule, reply,
                                         {.clearInputFirst = true, .minLength = kHeaderSize,
                                          .timeoutSec = port->readTimeoutSec},
                                         drv::AfterDroppedFrame::KeepDeadline,
                                         [&](const uint8_t* rx, int32_t n) {
                                             return IsOurs(st, rx, n) ? drv::kFrameComplete : drv::kDropFrame;
                                         });
    if (r != drv::kFrameComplete) return r;
    const int32_t n = *reply.count;
    if (n < kParameterOffset || (n - kParameterOffset) / 2 != kParameterCount) {
        SetProtocolErrorText(port, "Received parameter size Error. Needed size = 280, Received size = %d", n);
        return PROTOCOL_REPLY_REJECTED;
    }
    for (int i = 0; i < kParameterCount; ++i) {
        st.parameters[i] = static_cast<int16_t>(drv::GetBigEndianWord(reply.area + kParameterOffset + 2 * i));
    }
    Acknowledge(port);
    return PROTOCOL_OK;
}

// The parameter number is the address as the operator typed it, all of its digits, kept to 16
// bits; an address with a digit A-F names no parameter. WORK does not use the address. No answer
// to the write itself is awaited.
int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t writeAddress, const char* extra1, double value,
                         uint16_t extra2) {
    auto* st = DriverStateOf<TorqueState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const int32_t command = kWriteTable.Lookup(extra1 ? extra1 : "", -1);
    if (command < 0) {
        SetProtocolErrorMessage(port, "Write command input error. Write command = PARA, WORK.");
        return PROTOCOL_DRIVER_ERROR;
    }
    // PARA and WORK both send the value's 16 bits; one that is no number has none (it went out as
    // 0), and refused it reads no parameter block either.
    if (!std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    const uint16_t v = drv::WrapToU16(value);
    if (command == kWriteParameters) {
        int32_t address = 0;
        if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(writeAddress), address)) {
            return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(writeAddress));
        }
        // The whole typed number meets the range: cut to 16 bits first, 65539 would change
        // parameter 3.
        if (address > kParameterCount - 1) {
            SetProtocolErrorMessage(port, "Write address range error. Address range = 0 ~ 124.");
            return PROTOCOL_DRIVER_ERROR;
        }
        if (int32_t r = ReadParameterBlock(port, *st); r != PROTOCOL_OK) return r;
        st->parameters[address] = static_cast<int16_t>(v);
    }
    st->command = static_cast<uint16_t>(command);
    const int32_t dataBytes = command == kWriteParameters ? 2 * kParameterCount : 2;
    drv::FrameWriter f(st->writeFrame, sizeof st->writeFrame);
    f.Word(st->command);
    if (extra2 == 0) f.Word(static_cast<uint32_t>(dataBytes));
    if (command == kWriteParameters) {
        for (int16_t p : st->parameters) f.Word(static_cast<uint16_t>(p));
    } else {
        f.Word(v);
    }
    drv::SendFrame(port, st->writeFrame, f.Length(), true);
    drv::ResetReply(drv::PortReply(port), kHeaderSize);
    return PROTOCOL_OK;
}

}  // namespace

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return WriteTransaction(port, address, extra1, value, extra2);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return WriteTransaction(port, address, extra1, value, extra2);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "Command,", "Start Address,", "Buf address,",
                                            "Read Size(Koyama Torquewish Controller)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Standard());
}
