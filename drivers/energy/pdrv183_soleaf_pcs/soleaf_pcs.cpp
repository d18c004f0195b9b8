// Soleaf PCS: short ASCII polls of one packet (ST1 .. ST6 or MOD) and comma-separated answers.
//
//   request  ^P sss NAME                    sss: the station, three decimal digits
//   answer   ^D n LL iii ? v0,v1,...,vk BB   n: packet number, LL: length - 5, iii: id,
//                                            BB: two-digit check (optional test)
//
// The check BB is the sum of the digits' values and of the upper-case letters' (A = 10 .. Z = 35)
// over the bytes from the packet number to the last value, modulo 100. At most 21 values are
// stored. The driver writes nothing.
#include <cstdlib>
#include <string>

#include "drivers/energy/common/option_flag.h"
#include "drivers/framework/driver.h"

namespace {

constexpr int32_t kHeader = 5;
constexpr int kMaxValues = 21;

struct PortState {
    bool bccCheck = false;
    int commandCode = 0;  // 0 MOD, 1 .. 6 ST1 .. ST6
};

// The length field (bytes 3-4) read as a decimal number; a field that reads as 0 or less ends
// the answer at its header, and the size check refuses it.
int32_t AnswerLength(const uint8_t* a, int32_t, void*) {
    const char digits[3] = {static_cast<char>(a[3]), static_cast<char>(a[4]), 0};
    const int value = std::atoi(digits);
    return (value > 0 ? value : 0) + kHeader;
}

constexpr drv::FrameRule kAnswerRule{.start = drv::StartFilter::Byte('^'),
                                     .end = drv::EndRule::LengthFrom(kHeader, AnswerLength)};

int ParseReadCommand(const char* type) {
    if ((type[0] == 'S' || type[0] == 's') && (type[1] == 'T' || type[1] == 't') && type[2] >= '1' && type[2] <= '6')
        return type[2] - '0';
    return 0;
}

int TwoDigits(const uint8_t* p) {
    const char digits[3] = {static_cast<char>(p[0]), static_cast<char>(p[1]), 0};
    return std::atoi(digits);
}

int FieldBcc(const uint8_t* p, int32_t first, int32_t end) {
    uint8_t sum = 0;
    for (int32_t i = first; i < end; ++i) {
        if (p[i] >= '0' && p[i] <= '9') sum = static_cast<uint8_t>(sum + (p[i] - '0'));
        else if (p[i] >= 'A' && p[i] <= 'Z') sum = static_cast<uint8_t>(sum + (p[i] - 'A' + 10));
    }
    return sum % 100;
}

int32_t CheckAnswer(LOCAL_PORT_STRUCT* port, const PortState& st, const uint8_t* a, int32_t n) {
    if (n <= 9) {
        SetProtocolErrorText(port, "Received Data Size Too Short. Need Size > 9, Received Size = %d", n);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (a[1] != 'D') {
        SetProtocolErrorText(port, "Start 'D' Code Receive Error. Need Code = D, Received Code = %c", a[1]);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (a[2] != '0' + st.commandCode) {
        SetProtocolErrorText(port, "Received Data Packet No Error. Need No = %d, Received No = %d", st.commandCode,
                             a[2] - '0');
        return PROTOCOL_REPLY_REJECTED;
    }
    if (st.bccCheck) {
        const int computed = FieldBcc(a, 2, n - 2), received = TwoDigits(a + n - 2);
        if (computed != received) {
            SetProtocolErrorText(port, "Received BCC Data Error. Need BCC = %02d, Received BCC = %02d", computed,
                                 received);
            return PROTOCOL_REPLY_REJECTED;
        }
    }
    return PROTOCOL_OK;
}

// The values run from byte 9 to the check digits, which are not taken as a value: they would
// otherwise be stored as one more value, or run into the last value's digits.
void StoreValues(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* m, const uint8_t* a, int32_t n) {
    if (n - 2 <= 9) return;
    const std::string text(reinterpret_cast<const char*>(a + 9), static_cast<size_t>(n - 2 - 9));
    CommaBlockString fields(text.c_str());
    for (int i = 0; i < kMaxValues && !fields.IsEnd(); ++i) {
        char field[20];
        fields.GetToken(field, sizeof field);
        const bool letter = field[0] >= 'A' && field[0] <= 'Z' && field[1] == '\0';
        const int64_t value = letter ? field[0] - 'A' + 10 : std::atol(field);
        PokeValueFromInt64(port, m, m->bufferAddress + i, value);
    }
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "Soleaf PCS(Dass Tech)"); }

// Option field 1: test the answer's check digits when not 0.
int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    st->bccCheck = energy::FirstOptionFieldSet(port, false);
    CallPlcDeviceClear(&port->device);
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!m || !st) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    int32_t r = drv::ReadStep(port, kAnswerRule, reply, {.frame = port->requestFrame, .minLength = kHeader,
                                                          .clearInputFirst = true},
                              [&](uint8_t* frame, int32_t room) {
                                  st->commandCode = ParseReadCommand(drv::TypeText(m).c_str());
                                  // The station's low 8 bits in three digits: 263 polls 007.
                                  char name[4] = "MOD";
                                  if (st->commandCode) std::snprintf(name, sizeof name, "ST%d", st->commandCode);
                                  return drv::FrameWriter(frame, room).Text("^P").Decimal(m->station & 0xFF, 3)
                                      .Text(name).LengthOr(PROTOCOL_SIZE_TOO_BIG);
                              });
    if (r != drv::kFrameComplete) return r;
    r = CheckAnswer(port, *st, reply.area, *reply.count);
    if (r != PROTOCOL_OK) return r;
    StoreValues(port, m, reply.area, *reply.count);
    return PROTOCOL_OK;
}

// No writes: accepted without traffic.
int32_t DriverWriteBit(LOCAL_PORT_STRUCT*, int32_t, int32_t, uint16_t, const char*, uint16_t, const char*) {
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT*, int32_t, int32_t, double, const char*, uint16_t, const char*) {
    return PROTOCOL_OK;
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "read type,", "start address,", "buf address,",
                                            "read Size(Soleaf PCS(Dass Tech))"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Standard());
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, drv::ColumnLayout::Standard());
}
