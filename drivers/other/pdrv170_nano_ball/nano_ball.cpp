// Nano Ball System: a read fetches six data registers of 06100..06199 in one ASCII frame
//   request  '%' ID(2) '#' "RDD" "061"nn "061"mm BCC(2) CR      (BCC digits '0' + nibble: 3Ch is "3<")
//   answer   '%' ID(2) '$' 'R' 'D' six values of 4 digits BCC(2) CR   (33 bytes)
//   write    '%' ID(2) '#' "WDD" "061"nn "061"rr value(4) BCC("%02X") CR, answer not read
// The BCC is the XOR of every byte before it.
#include <cmath>
#include <cstdlib>

#include "drivers/framework/driver.h"
#include "platform/clock.h"

namespace {

struct PortState {
    uint16_t writeDelayMs = 50;
    bool bccCheckEnabled = true;
};

constexpr int32_t kAnswerSize = 33;
constexpr int32_t kMinReply = 7;
// The ID is the station's low 8 bits (261 is ID 5), and its field holds two digits.
constexpr int32_t kLastId = 99;

int32_t IdOf(int32_t station) { return station & 0xFF; }

// A lone first byte other than '%' is dropped; the answer ends at CR once seven bytes are in.
constexpr drv::FrameRule kAnswer{.start = drv::StartFilter::Byte('%'), .end = drv::EndRule::Terminator(0x0D)};

// The last two digits of a register number (the six registers all lie in 06100..06199). A
// negative number names no register: -1.
int32_t RegisterDigits(int64_t reg) { return reg < 0 ? -1 : static_cast<int32_t>(reg % 100); }

int32_t RefuseRegister(LOCAL_PORT_STRUCT* port, int64_t reg) {
    SetProtocolErrorText(port, "Register Number Error. Register = %lld, Need 06100 ~ 06199",
                         static_cast<long long>(reg));
    return PROTOCOL_BAD_ADDRESS;
}

// '%', ID, '#', the command and both register numbers: 17 bytes.
void PutHead(drv::FrameWriter& f, int32_t id, const char* command, int32_t first, int32_t last) {
    f.RawByte('%').Decimal(id % 100, 2).RawByte('#').Text(command);
    f.Text("061").Decimal(first, 2).Text("061").Decimal(last, 2);
}

int32_t BuildRead(uint8_t* frame, int32_t room, int32_t id, int32_t first, int32_t last) {
    drv::FrameWriter f(frame, room);
    PutHead(f, id, "RDD", first, last);
    const uint8_t bcc = drv::XorBytes(frame, f.Length());
    f.RawByte(static_cast<uint8_t>('0' + bcc / 16)).RawByte(static_cast<uint8_t>('0' + bcc % 16)).RawByte(0x0D);
    return f.LengthOr(PROTOCOL_SIZE_TOO_BIG);
}

// A BCC character of the answer: '0'..'?' give 0..15, anything else 0.
uint8_t BccNibble(uint8_t c) { return c >= '0' && c <= '?' ? static_cast<uint8_t>(c - '0') : 0; }

int32_t CheckAndStore(LOCAL_PORT_STRUCT* port, const PortState& st, const uint8_t* b, int32_t count,
                      int32_t id, int32_t cell) {
    if (count != kAnswerSize) {
        SetProtocolErrorText(port, "Received Data Size Error. Need Size = 33, Received= %d", count);
        return PROTOCOL_REPLY_REJECTED;
    }
    const char* text = reinterpret_cast<const char*>(b);
    const auto rxId = static_cast<int32_t>(drv::ParseLongField(text + 1, 2));
    if (rxId != id) {
        SetProtocolErrorText(port, "Received Destination ID Error. Need ID = %d, Received ID = %d", id, rxId);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (b[3] != '$') {
        SetProtocolErrorText(port, "Received Header 4 Code Error. Need Header 4 = $, Received= %c", b[3]);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (b[4] != 'R') {
        SetProtocolErrorText(port, "Received Status 1 Code Error. Need Status 1 = R, Received= %c", b[4]);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (b[5] != 'D') {
        SetProtocolErrorText(port, "Received Status 2 Code Error. Need Status 2 = D, Received= %c", b[5]);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (st.bccCheckEnabled) {
        const uint8_t need = drv::XorBytes(b, 30);
        const auto got = static_cast<uint8_t>(BccNibble(b[30]) << 4 | BccNibble(b[31]));
        if (need != got) {
            SetProtocolErrorText(port, "Received Bcc Code Error. Need Bcc Code = %02Xh, Received Bcc Code = %02Xh",
                                 need, got);
            return PROTOCOL_REPLY_REJECTED;
        }
    }
    for (int i = 0; i < 6; ++i)
        PokeWordDwordFloatFromDouble(port, cell + i, static_cast<int16_t>(drv::ParseLongField(text + 6 + 4 * i, 4)));
    return PROTOCOL_OK;
}

// The register of a write is the address as typed (12h is register 12); the command text holds
// the first register. The answer is not read; the pause keeps writes apart on the line.
int32_t WriteRegister(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const char* extra1,
                      double value, uint16_t) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    // ID 105 would go out as 05 and set that unit: refused as a read of it is.
    const int32_t id = IdOf(station);
    if (id > kLastId) return drv::RefuseStationNumber(port, id, kLastId);
    const int32_t first = static_cast<int32_t>(std::atol(extra1 ? extra1 : "") & 0xFF) % 100;
    // The value field holds four digits and no sign: a negative value has no frame, and neither
    // has one that is no number at all.
    if (!std::isfinite(value)) {
        SetProtocolErrorText(port, "Write Value Error. Value = %g, Need 0 ~ 9999", value);
        return PROTOCOL_BAD_ADDRESS;
    }
    const int64_t v = drv::TruncToInt64(value);
    if (v < 0) {
        SetProtocolErrorText(port, "Write Value Error. Value = %lld, Need 0 ~ 9999", static_cast<long long>(v));
        return PROTOCOL_BAD_ADDRESS;
    }
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    PutHead(f, id, "WDD", first, address % 100);
    f.Decimal(v % 10000, 4).Xor8Hex().RawByte(0x0D);
    if (!f.Ok()) return PROTOCOL_SIZE_TOO_BIG;
    drv::SendFrame(port, port->requestFrame, f.Length());
    plat::SleepMs(st->writeDelayMs);
    return PROTOCOL_OK;
}

drv::ColumnLayout Columns() { return drv::ColumnLayout::Widths(15, 15, 12, 14, 50); }

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "Nano Ball System"); }

// Option: write pause in milliseconds, a 16-bit number (an empty field is 0; above 3000 it stays
// 50), then, only when a second field follows, the BCC check (1 on, any other value off). A
// negative pause would become a wait of over a minute per write: it stays 50 as well.
int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    const auto option = drv::OptionText(port);
    if (option.empty()) return 1;
    CommaBlockString fields(option.c_str());
    int16_t pause = 0;
    fields.GetShort(pause);
    if (pause >= 0 && pause <= 3000) st->writeDelayMs = static_cast<uint16_t>(pause);
    if (!fields.IsEnd()) {
        int16_t check = 0;
        fields.GetShort(check);
        st->bccCheckEnabled = check == 1;
    }
    return 1;
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station( ID No ),", "Command 1,", "Command 2,", "buf address,",
                                            "read size(HYDRAN 201Ti)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, Columns());
}

// The row in the captions' own cells, the read size under its caption.
void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, Columns().LastCellInColumn());
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    if (!st || !method) return PROTOCOL_BAD_COMMAND;
    // The request carries the ID's last two digits and the answer is held against them: ID 105
    // would ask unit 05 and store its values as its own, so an ID past 99 is refused unsent.
    const int32_t id = IdOf(method->station);
    const drv::ReplyState reply = drv::PortReply(port);
    const drv::ReadRequest request{.frame = port->requestFrame, .minLength = kMinReply, .clearInputFirst = true};
    int32_t r = drv::ReadStep(port, kAnswer, reply, request, [&](uint8_t* frame, int32_t room) {
        if (id > kLastId) return -drv::RefuseStationNumber(port, id, kLastId);
        const int64_t firstReg = std::atol(drv::TypeText(method).c_str());
        const int32_t first = RegisterDigits(firstReg);
        const int32_t last = RegisterDigits(method->startAddress);
        if (first < 0) return -RefuseRegister(port, firstReg);
        if (last < 0) return -RefuseRegister(port, method->startAddress);
        return BuildRead(frame, room, id, first, last);
    });
    if (r != drv::kFrameComplete) return r;
    return CheckAndStore(port, *st, reply.area, *reply.count, id, method->bufferAddress);
}

// The bit value goes into the value field as the 16-bit number it is (5 is sent as 0005).
int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value,
                       const char* extra1, uint16_t extra2, const char*) {
    return drv::ForwardWrite(port, station, address, value, extra1, extra2, WriteRegister,
                             drv::AddressForm::HexDigitsAsDecimal);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value,
                        const char* extra1, uint16_t extra2, const char*) {
    return drv::ForwardWriteWord(port, station, address, value, extra1, extra2, WriteRegister,
                                 drv::AddressForm::HexDigitsAsDecimal);
}
