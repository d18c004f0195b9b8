// SLR5100 UHF RFID reader (GEN2 tags). Reads send the reader's queries (TEMP, VER, ANT, OUT,
// MODE, INV_T, or any code written as a number); writes send the same and the reader's settings
// and commands (APP, BAUD, FREQ, S_ANT, BOOT, DEL, TAG_I). Every value goes into WORD, DWORD,
// FLOAT, DOUBLE and INT64 of its cell from the method's buffer address (a write's address) on:
// first the reply's status word, then the reply's fields by command.
//
//   request  FF n code payload cH cL       n = payload bytes
//   reply    FF m code sH sL data cH cL    m = data bytes, s = status (0000h success)
//   check    over every byte after FFh: a 16-bit register from FFFFh takes each bit, most
//            significant first, into its bit 0 and is XORed with 1021h when its top bit fell out
#include <cmath>
#include <cstring>
#include <string>

#include "common/text_number.h"
#include "drivers/cards/common/card_write.h"
#include "drivers/framework/driver.h"

namespace {

constexpr uint8_t kHeader = 0xFF;
constexpr int32_t kShortest = 7;  // FF, length, code, status word, check

enum Command : uint8_t {
    kVersion = 0x03,
    kApplication = 0x04,
    kBaud = 0x06,
    kBoot = 0x09,
    kMode = 0x0C,
    kTagInfo = 0x22,
    kInventory = 0x29,
    kDelete = 0x2A,
    kAntenna = 0x61,
    kOutput = 0x62,
    kTemperature = 0x72,
    kSetAntenna = 0x91,
    kFrequency = 0x97,
};

// The read keywords come first; writes know them all.
constexpr drv::Keyword kKeywords[] = {
    {"TEMP", kTemperature}, {"VER", kVersion}, {"ANT", kAntenna},  {"OUT", kOutput},   {"MODE", kMode},
    {"INV_T", kInventory},  {"APP", kApplication}, {"BAUD", kBaud}, {"FREQ", kFrequency},
    {"S_ANT", kSetAntenna}, {"BOOT", kBoot},   {"DEL", kDelete},    {"TAG_I", kTagInfo},
};
constexpr int kReadKeywords = 6;

// The inventory reply echoes this word.
constexpr uint16_t kInventoryEcho = 0x00BF;

struct PortState {
    uint8_t command = kVersion;
    uint16_t subOption = 0;
    uint16_t optionValue = 0;  // the number after "S_ANT." of a sub-option 4 write, kept, not sent
};

constexpr drv::CodeText kStatusTexts[] = {
    {0x0100, "Data size mismatched.", nullptr},
    {0x0101, "Unavailable command.", nullptr},
    {0x0105, "Unavailable parameter.", nullptr},
    {0x010A, "Unavailable baud rate.", nullptr},
    {0x010B, "Unavailable country.", nullptr},
    {0x0200, "Application layer program CRC error.", nullptr},
    {0x0302, "FLASH undefined error.", nullptr},
    {0x0400, "Tag serching error(failure of read/write Lock, ...).", nullptr},
    {0x0402, "Unavailable protocol(GEN2 or 8B, ...).", nullptr},
    {0x040A, "Normal tag error(read/write Lock, Kill command).", nullptr},
    {0x040B, "Read size mismatch(max = 96 character).", nullptr},
    {0x040C, "Unknown Kill password.", nullptr},
    {0x0420, "GEN2 other error.", nullptr},
    {0x0423, "Memory overrun bad PC error.", nullptr},
    {0x0424, "Memory locked.", nullptr},
    {0x042B, "Insufficient power.", nullptr},
    {0x042F, "Non-specific error.", nullptr},
    {0x0430, "Unknown error.", nullptr},
    {0x0500, "Unavailable frequency.", nullptr},
    {0x0504, "Over temperature.", nullptr},
    {0x0505, "Over reflection.", nullptr},
    {0x7F00, "System recognition error.", nullptr},
    {0xAA02, "Failure of OEM write.", nullptr},
    {0xAA03, "Failure of OEM read.", nullptr},
    {0xAA04, "Failure of testing and inspection command.", nullptr},
    {0xAA1B, "Failure of gross gain test.", nullptr},
    {0xAA24, "Failure of command.", nullptr},
    {0xAA27, "Failure of command.", nullptr},
    {0xAA2C, "Failure of command.", nullptr},
    {0xAA2A, "Failure of OEM format.", nullptr},
    {0xAA2E, "Failure of register write.", nullptr},
    {0xAA2F, "Failure of register read.", nullptr},
    {0xFF01, "Failure of reset timer.", nullptr},
    {0xFF02, "Failure of OEM reset.", nullptr},
    {0xFF09, "Error of GPIO specification.", nullptr},
    {0xFF0A, "Failure of QM100 chipset initialize.", nullptr},
};
constexpr drv::CodeText kUnknownStatus{0, "Received unknown status data.", nullptr};

const char* StatusText(uint16_t status) {
    if ((status >= 0xFF03 && status <= 0xFF08) || (status >= 0xFF0B && status <= 0xFF0E)) {
        return "Failure of operation.";
    }
    return drv::CodeTextFor(kStatusTexts, status, kUnknownStatus);
}

// The check over every byte given (the whole frame after FFh, however long).
uint16_t FrameCheck(const uint8_t* bytes, int32_t n) {
    uint16_t reg = 0xFFFF;
    for (int32_t i = 0; i < n; ++i) {
        for (int bit = 7; bit >= 0; --bit) {
            const bool top = (reg & 0x8000) != 0;
            reg = static_cast<uint16_t>((reg << 1) | ((bytes[i] >> bit) & 1));
            if (top) reg ^= 0x1021;
        }
    }
    return reg;
}

uint8_t CommandCode(const char* text, bool writeSet) {
    drv::KeywordTable table(kKeywords, drv::KeywordCase::IgnoreCase);
    if (!writeSet) table.count = kReadKeywords;
    const int32_t code = table.Lookup(text, -1);
    if (code >= 0) return static_cast<uint8_t>(code);
    // A code written as a number: two characters are hexadecimal digits, anything else decimal.
    if (std::strlen(text) == 2) return HexToByte(text);
    return static_cast<uint8_t>(textnum::ReadDecimal(text));
}

int32_t BuildRequest(uint8_t* frame, int32_t room, PortState& st, int32_t station, uint16_t sub, uint32_t value) {
    drv::FrameWriter f(frame, room);
    f.RawByte(kHeader).RawByte(0).RawByte(st.command);
    const uint8_t stationLow = static_cast<uint8_t>(station);
    switch (st.command) {
        case kBaud: f.Dword(value); break;
        case kTagInfo: f.RawByte(0).RawByte(0).RawByte(0).Word(value & 0xFFFF); break;
        case kInventory:
            f.RawByte(0).RawByte(0xBF).RawByte(sub == 1 ? 1 : 0);
            st.subOption = kInventoryEcho;
            break;
        case kAntenna:
            st.subOption = sub >= 2 && sub <= 5 ? sub : 2;
            f.RawByte(static_cast<uint8_t>(st.subOption));
            break;
        case kOutput: f.RawByte(1); break;
        case kSetAntenna:
            st.subOption = sub >= 2 && sub <= 4 ? sub : 0;
            f.RawByte(static_cast<uint8_t>(st.subOption));
            if (st.subOption == 0) {
                f.RawByte(static_cast<uint8_t>(value)).RawByte(static_cast<uint8_t>(value));
            } else if (st.subOption == 2) {
                // The station number says how many antennas: one byte of the value each, twice.
                const int entries = station >= 2 && station <= 4 ? station : 1;
                for (int e = entries - 1; e >= 0; --e) {
                    const uint8_t b = static_cast<uint8_t>(value >> (8 * e));
                    f.RawByte(b).RawByte(b);
                }
            } else {
                f.RawByte(stationLow).Dword(value);
                if (st.subOption == 4) f.RawByte(0x01).RawByte(0xF4);
            }
            break;
        case kFrequency: f.RawByte(static_cast<uint8_t>(value)); break;
        default: break;
    }
    if (!f.Ok()) return -PROTOCOL_SIZE_TOO_BIG;
    frame[1] = static_cast<uint8_t>(f.Length() - 3);
    return f.Check16(FrameCheck(frame + 1, f.Length() - 1), drv::WordOrder::HighFirst).LengthOr(PROTOCOL_SIZE_TOO_BIG);
}

// The length byte gives the data; the frame is seven bytes more. A byte before FFh is dropped.
constexpr drv::FrameRule kReplyRule{.start = drv::StartFilter::Byte(kHeader),
                                    .end = drv::EndRule::LengthField(2, 1, 1, true, 7)};

// A complete frame: its check, then whether it answers the request in flight (a frame of another
// command, or for another antenna or inventory, is dropped and the wait goes on).
int32_t TakeReply(LOCAL_PORT_STRUCT* port, const PortState& st, const uint8_t* rx, int32_t count) {
    const uint16_t check = FrameCheck(rx + 1, count - 3);
    const uint16_t received = drv::GetBigEndianWord(rx + count - 2);
    if (check != received) {
        SetProtocolErrorText(port, "Received bcc error. Needed bcc = %04X, Received bcc = %04X", check, received);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (rx[2] != st.command) return drv::kDropFrame;
    if (count > kShortest) {
        if (st.command == kInventory && drv::GetBigEndianWord(rx + 5) != st.subOption) return drv::kDropFrame;
        if (st.command == kAntenna && rx[5] != st.subOption) return drv::kDropFrame;
    }
    return drv::kFrameComplete;
}

void StoreNumber(LOCAL_PORT_STRUCT* port, int32_t cell, uint32_t value) {
    PokeWordDwordFloatDoubleInt64FromDword(port, cell, value);
}

// The fields of an accepted reply, read only from its data (offset 5 up to the check).
class ReplyFields {
public:
    ReplyFields(LOCAL_PORT_STRUCT* port, const uint8_t* rx, int32_t count) : port_(port), rx_(rx), end_(count - 2) {}
    bool Holds(int32_t at, int32_t n) const { return at >= 5 && n >= 0 && at + n <= end_; }
    uint32_t Value(int32_t at, int32_t n) const {
        switch (n) {
            case 1: return rx_[at];
            case 2: return drv::GetBigEndianWord(rx_ + at);
            case 3: return uint32_t{rx_[at]} << 16 | drv::GetBigEndianWord(rx_ + at + 1);
            default: return n >= 4 ? drv::GetBigEndianDword(rx_ + at) : 0;
        }
    }
    // One number of n bytes into cell; answers the next cell.
    int32_t Store(int32_t cell, int32_t at, int32_t n) const {
        StoreNumber(port_, cell, Value(at, n));
        return cell + 1;
    }
    // A data field: its first bytes as a number and up to 40 of them as hexadecimal text.
    int32_t StoreField(int32_t cell, int32_t at, int32_t n) const {
        StoreNumber(port_, cell, n > 0 ? Value(at, n) : 0);
        char text[81] = {};
        for (int32_t i = 0; i < n && i < 40; ++i) drv::PutHexByte(text + 2 * i, rx_[at + i]);
        PokeString(port_, cell, text);
        return cell + 1;
    }

private:
    LOCAL_PORT_STRUCT* port_;
    const uint8_t* rx_;
    int32_t end_;
};

// Fixed groups of fields from offset 6: the widths of one group, repeated.
template <size_t N>
void StoreGroups(const ReplyFields& data, int32_t cell, int groups, const int (&widths)[N]) {
    int32_t at = 6;
    for (int g = 0; g < groups; ++g) {
        for (int w : widths) {
            cell = data.Store(cell, at, w);
            at += w;
        }
    }
}

// The tag list of an inventory reply: the count at offset 8, then nine cells a tag from k + 2.
// A tag is stored only when all its fields, their counted data included, lie in the data
// received; storing stops at the first that does not.
void StoreTags(LOCAL_PORT_STRUCT* port, const ReplyFields& data, const uint8_t* rx, int32_t count, int32_t k) {
    if (!data.Holds(8, 1)) return;
    const int tags = rx[8];
    StoreNumber(port, k + 1, static_cast<uint32_t>(tags));
    int32_t at = 9, cell = k + 2;
    for (int t = 0; t < tags; ++t) {
        if (at + 22 > count || !data.Holds(at, 14)) return;
        const int32_t firstBytes = static_cast<int32_t>(data.Value(at + 12, 2) / 8);  // counted in bits
        const int32_t second = at + 14 + firstBytes;
        if (!data.Holds(second, 2)) return;
        const int32_t secondBytes = static_cast<int32_t>(data.Value(second, 2) / 8);
        if (!data.Holds(second + 2, secondBytes)) return;
        // Three bytes, a 24-bit, a 32-bit and a 16-bit value, then the first counted field.
        const int32_t widths[][2] = {{0, 1}, {1, 1}, {2, 1}, {3, 3}, {6, 4}, {10, 2}};
        for (const auto& w : widths) cell = data.Store(cell, at + w[0], w[1]);
        cell = data.StoreField(cell, at + 14, firstBytes);
        // The second field begins with a word; the two bytes after the stored ones are not stored.
        StoreNumber(port, cell++, secondBytes >= 4 ? data.Value(second + 2, 2) : 0);
        cell = data.StoreField(cell, second + 4, secondBytes - 4);
        at = second + 2 + secondBytes;
    }
}

int32_t StoreReply(LOCAL_PORT_STRUCT* port, const PortState& st, const uint8_t* rx, int32_t count, int32_t k) {
    const uint16_t status = drv::GetBigEndianWord(rx + 3);
    StoreNumber(port, k, status);
    if (status != 0) {
        SetProtocolErrorText(port, "%s Status code = %04X", StatusText(status), status);
        return PROTOCOL_REPLY_REJECTED;
    }
    const ReplyFields data(port, rx, count);
    int32_t cell = k + 1;
    switch (st.command) {
        case kVersion:
        case kApplication:
            if (data.Holds(5, 20)) {
                for (int32_t at = 5; at < 25; at += 4) cell = data.Store(cell, at, 4);
            }
            break;
        case kTemperature:
        case kMode:
            if (data.Holds(5, 1)) data.Store(cell, 5, 1);
            break;
        case kTagInfo:
            if (data.Holds(5, 4)) data.Store(data.Store(data.Store(cell, 5, 1), 6, 2), 8, 1);
            break;
        case kAntenna:
            if ((st.subOption == 2 || st.subOption == 5) && data.Holds(6, 2)) {
                data.Store(data.Store(cell, 6, 1), 7, 1);
            } else if (st.subOption == 3 && data.Holds(6, 8 * 5)) {
                StoreGroups(data, cell, 8, {1, 2, 2});
            } else if (st.subOption == 4 && data.Holds(6, 8 * 7)) {
                StoreGroups(data, cell, 8, {1, 2, 2, 2});
            }
            break;
        case kOutput:
            if (data.Holds(6, 6)) data.Store(data.Store(data.Store(cell, 6, 2), 8, 2), 10, 2);
            break;
        case kInventory: StoreTags(port, data, rx, count, k); break;
        default: break;
    }
    return PROTOCOL_OK;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "SLR5100 RF Protocol"); }

// The reader takes no options; an option text is not read.
int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    if (!st || !method) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        st->command = CommandCode(drv::TypeText(method).c_str(), false);
        const int32_t length = BuildRequest(port->requestFrame, LOCAL_PORT_REQUEST_FRAME, *st, method->station,
                                            static_cast<uint16_t>(method->startAddress), 0);
        if (length < 0) return -length;
        return drv::StartRead(port, port->requestFrame, length, reply, kShortest, true);
    }
    // A frame of another command (or sub-option) is skipped within the request's one time-out.
    const int32_t r = drv::CollectReplyUntil(port, kReplyRule, reply, kShortest, drv::AfterDroppedFrame::KeepDeadline,
                                             [&](const uint8_t* rx, int32_t n) { return TakeReply(port, *st, rx, n); });
    if (r != drv::kFrameComplete) return r;
    return StoreReply(port, *st, reinterpret_cast<const uint8_t*>(port->replyBuffer), port->receivedCount,
                      method->bufferAddress);
}

namespace {

const int64_t kBaudRates[] = {9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};
const int64_t kFrequencies[] = {1, 6, 8, 10};

template <size_t N>
bool OneOf(int64_t value, const int64_t (&allowed)[N]) {
    for (int64_t a : allowed) {
        if (a == value) return true;
    }
    return false;
}

// A setting is checked as written, the fraction dropped: its low 32 bits would pass 2^32 + 9600 as
// 9600 and 2^32 + 6 as frequency 6.
int32_t CheckSettingValue(LOCAL_PORT_STRUCT* port, uint8_t command, int64_t value) {
    if (command == kBaud && !OneOf(value, kBaudRates)) {
        SetProtocolErrorText(port, "Baud rate setting value error. setting value = 9600, 19200, 38400, 57600, "
                                   "115200, ...");
        return PROTOCOL_DRIVER_ERROR;
    }
    if (command == kFrequency && !OneOf(value, kFrequencies)) {
        SetProtocolErrorText(port, "Frequency setting value error. setting value = 1, 6, 8, 10.");
        return PROTOCOL_DRIVER_ERROR;
    }
    return PROTOCOL_OK;
}

}  // namespace

// The write address names the first cell as the operator typed it (12 reaches cell 12); the
// cell field is 16 bits wide, so an address past 65535 would store the reply in another cell
// than the one typed and is refused unsent.
int32_t cards::WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t cell, const char* extra1,
                                double value, uint16_t extra2) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    st->command = CommandCode(extra1, true);
    if (st->command == 0) {
        SetProtocolErrorText(port, "Write command input error. \nWrite command = TEMP, VER, ANT, OUT, MODE, INV_T, "
                                   "APP, BAUD, FREQ, S_ANT, BOOT, DEL, TAG_I.");
        return PROTOCOL_DRIVER_ERROR;
    }
    if (int32_t r = CheckSettingValue(port, st->command, drv::TruncToInt64(value)); r != PROTOCOL_OK) return r;
    // TAG_I and S_ANT send the value's bits; one that is no number has none (they went out as 0).
    if ((st->command == kTagInfo || st->command == kSetAntenna) && !std::isfinite(value)) {
        return drv::RefuseNonFiniteValue(port, value);
    }
    const uint32_t v = drv::WrapToU32(value);
    if (st->command == kSetAntenna && extra2 == 4) {
        st->optionValue = 0;
        CommaBlockString fields(extra1);
        fields.SetSeparator('.');
        char keyword[40];
        fields.GetToken(keyword, sizeof keyword);
        if (!fields.IsEnd()) {
            int16_t number = 0;
            fields.GetShort(number);
            st->optionValue = static_cast<uint16_t>(number);
        }
    }
    if (cell > 0xFFFF) return drv::RefuseTooLong(port, "Write Address", cell, 0xFFFF, PROTOCOL_BAD_ADDRESS);
    const int32_t length = BuildRequest(port->requestFrame, LOCAL_PORT_REQUEST_FRAME, *st, station, extra2, v);
    if (length < 0) return -length;
    const int32_t r = drv::ExchangeUntil(port, port->requestFrame, length, kReplyRule, drv::PortReply(port),
                                         {.clearInputFirst = true, .minLength = kShortest},
                                         drv::AfterDroppedFrame::KeepDeadline,
                                         [&](const uint8_t* rx, int32_t n) { return TakeReply(port, *st, rx, n); });
    if (r != drv::kFrameComplete) return r;
    return StoreReply(port, *st, reinterpret_cast<const uint8_t*>(port->replyBuffer), port->receivedCount, cell);
}

namespace {

drv::ColumnLayout Columns() {
    drv::ColumnLayout layout = drv::ColumnLayout::Widths(15, 15, 12, 12, 50);
    layout.lastCellEnd = 58;  // the row's last cell is 54 units wide
    return layout;
}

}  // namespace

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"station,", "read Command,", "sub command,", "buf address,",
                                            "read Size(SLR5100 RF Protocol)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, Columns());
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, Columns());
}
