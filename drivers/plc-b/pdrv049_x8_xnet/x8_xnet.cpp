// RS-Automation X8 controllers over the binary Xnet protocol: data files read with command 94h and
// written with command 97h under a 16-bit mask, every frame closed by CRC-16/ARC (low byte first).
//
//   request  dest own 00 len 02 00 tns(LE) cmd count file type element sub [mask data] crc(LE)
//   reply    own dest ctl len[,len] 42 sts tns(LE) [ext] data crc(LE)
// len counts the bytes from offset 4 to the CRC; a reply whose control bit 0 is set carries a
// 16-bit length. Numbers of 255 or more go out as FFh and 16 bits, low byte first.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "drivers/framework/driver.h"

namespace {

constexpr uint8_t kFeStation = 0xFE;
constexpr uint8_t kRead = 0x94, kWrite = 0x97, kReply = 0x42;
constexpr int32_t kMaxDataBytes = 222;
constexpr int32_t kMaxValues = 111;
constexpr int32_t kStringBytes = 84;

// ---- Data files ----------------------------------------------------------------------------------

enum class Shape : uint8_t { Word, Float, Long, String, Timer };

struct XnetFile {
    bool known = false;
    uint8_t type = 0x89;
    int32_t number = 3;
    Shape shape = Shape::Word;
    int readElementSize = 2;
    // A write changes one word of a timer or counter element, a whole string element, or words
    // and 32-bit values one after the other.
    int WriteElementSize() const { return shape == Shape::Timer ? 2 : readElementSize; }
};

struct FileKeyword {
    const char* prefix;
    uint8_t type;
    int32_t fixedNumber;  // -1: the number follows the prefix
    Shape shape;
    int elementSize;
};

const FileKeyword kFiles[] = {
    {"X", 0x8C, 0, Shape::Word, 2},      {"Y", 0x8B, 1, Shape::Word, 2},     {"SR", 0x84, 2, Shape::Word, 2},
    {"B", 0x85, -1, Shape::Word, 2},     {"N", 0x89, -1, Shape::Word, 2},    {"F", 0x8A, -1, Shape::Float, 4},
    {"L", 0x91, -1, Shape::Long, 4},     {"A", 0x8F, -1, Shape::Word, 2},    {"ST", 0x8D, -1, Shape::String, 84},
    {"TM", 0x86, -1, Shape::Timer, 10},  {"CT", 0x87, -1, Shape::Timer, 10}, {"CR", 0x88, -1, Shape::Timer, 10},
};

// The decimal number after the prefix; none, or one outside 3 to 1535, gives file 3.
int32_t XnetFileNumber(const char* after) {
    const int64_t n = drv::ParseLongField(after, static_cast<int>(strnlen(after, 9)));
    return n < 3 || n > 1535 ? 3 : static_cast<int32_t>(n);
}

// Reads fall back to an integer file numbered after the first character; writes refuse the text.
XnetFile ParseXnetDevice(const char* text, bool forWrite) {
    XnetFile f;
    for (const FileKeyword& k : kFiles) {
        const size_t n = std::strlen(k.prefix);
        if (strncasecmp(text, k.prefix, n) != 0) continue;
        f.known = true;
        f.type = k.type;
        f.shape = k.shape;
        f.readElementSize = k.elementSize;
        f.number = k.fixedNumber >= 0 ? k.fixedNumber : XnetFileNumber(text + n);
        return f;
    }
    f.known = !forWrite;
    if (f.known) f.number = XnetFileNumber(text[0] ? text + 1 : text);
    return f;
}

// ---- Port state ----------------------------------------------------------------------------------

struct XnetPort {
    uint8_t ownStation = 0;
    bool useFEh = true;
    uint8_t destination = 0;  // of the request in progress
    uint16_t transaction = 0;
    int32_t byteCount = 0;
    int32_t writeCount = 0;
    double writeValues[kMaxValues] = {};
    char writeString[100] = {};
};

// ---- Frames --------------------------------------------------------------------------------------

void AppendXnetNumber(drv::FrameWriter& f, uint32_t value) {
    if (value < 0xFF) {
        f.RawByte(static_cast<uint8_t>(value));
    } else {
        f.RawByte(0xFF).Word(value & 0xFFFF, drv::WordOrder::LowFirst);
    }
}

// Everything up to and with the sub-element; the length byte is set by Close.
drv::FrameWriter OpenFrame(LOCAL_PORT_STRUCT* port, XnetPort* st, int32_t station, uint8_t command,
                           const XnetFile& file, uint32_t element, uint32_t sub) {
    st->destination = st->useFEh ? kFeStation : static_cast<uint8_t>(station);
    ++st->transaction;
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    f.RawByte(st->destination).RawByte(st->ownStation).RawByte(0).RawByte(0).RawByte(0x02).RawByte(0);
    f.Word(st->transaction, drv::WordOrder::LowFirst).RawByte(command).RawByte(static_cast<uint8_t>(st->byteCount));
    AppendXnetNumber(f, static_cast<uint32_t>(file.number));
    f.RawByte(file.type);
    AppendXnetNumber(f, element & 0xFFFF);
    AppendXnetNumber(f, sub & 0xFFFF);
    return f;
}

void CloseAndSend(LOCAL_PORT_STRUCT* port, drv::FrameWriter& f) {
    f.Data()[3] = static_cast<uint8_t>(f.Length() - 4);
    f.Check16(Crc16Arc(f.Data(), f.Length()), drv::WordOrder::LowFirst);
    drv::SendFrame(port, f.Data(), f.Length(), true);
}

// The reply's length once its header is in: 8-bit length + 6, or 16-bit length + 7.
int32_t ReplyLength(const uint8_t* a, int32_t, void*) { return (a[2] & 1) ? a[3] + 256 * a[4] + 7 : a[3] + 6; }

// Until three bytes are held the reply is resynchronised on its first two: our station, then the
// station the request went to (a repeated own station starts the frame again).
drv::ByteVerdict SyncFrameStart(const uint8_t* a, int32_t count, void* context) {
    const auto* st = static_cast<const XnetPort*>(context);
    if (count == 1 && a[0] != st->ownStation) return drv::ByteVerdict::DropLeading(1);
    if (count == 2 && a[1] != st->destination) return drv::ByteVerdict::DropLeading(a[1] == st->ownStation ? 1 : 2);
    return drv::ByteVerdict::Next();
}

drv::FrameRule ReplyRule(XnetPort* st) {
    drv::FrameRule rule;
    rule.end = drv::EndRule::LengthFrom(5, ReplyLength);
    rule.capacity = LOCAL_PORT_REPLY_BUFFER;
    rule.onByte = drv::ByteHook{SyncFrameStart, st};
    return rule;
}

constexpr int32_t kMinHeader = 5;

// Where the command byte stands: behind a one- or two-byte length.
int32_t CommandAt(const uint8_t* a) { return (a[2] & 1) ? 5 : 4; }

// The reply checks in their order. 1000: another transaction's reply, to be passed over.
int32_t CheckReply(LOCAL_PORT_STRUCT* port, const XnetPort* st, const uint8_t* a, int32_t n, bool readForm) {
    if (n < 6) {
        SetProtocolErrorText(port, "Received Data Size Too Short. Needed Size >= 6, Received Size = %d.", n);
        return PROTOCOL_REPLY_REJECTED;
    }
    const int32_t p = CommandAt(a);
    const int32_t needed = p + 6 + (readForm ? st->byteCount : 0);
    // A reply too short for its command, status and transaction number is refused before they
    // are read.
    if (n < p + 6) {
        SetProtocolErrorText(port, "Received Data Packet Size Error. Needed Size = %d, Received Size = %d.", needed, n);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (drv::GetLittleEndianWord(a + p + 2) != st->transaction) return PROTOCOL_CODE_BAD;
    if (a[p] != kReply) {
        SetProtocolErrorText(port, "Received Command Data Error. Needed command = 42h, Received command = %02Xh.", a[p]);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (a[p + 1] == 0xF0) {
        SetProtocolErrorText(port, "Received Command Status Error. Needed STS = 00h, Received STS = %02X, Error = %02X.",
                             a[p + 1], a[p + 4]);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (a[p + 1] != 0) {
        SetProtocolErrorText(port, "Received Command Status Error. Needed STS = 00h, Received STS = %02X.", a[p + 1]);
        return PROTOCOL_REPLY_REJECTED;
    }
    const uint16_t crc = Crc16ArcSwapped(a, n - 2);
    const uint16_t received = static_cast<uint16_t>(a[n - 2] << 8 | a[n - 1]);
    if (crc != received) {
        SetProtocolErrorText(port, "Received CRC Data Error. Needed CRC = %04X, Received CRC = %04X.", crc, received);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (n != needed) {
        SetProtocolErrorText(port, "Received Data Packet Size Error. Needed Size = %d, Received Size = %d.", needed, n);
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

// ---- Reads ---------------------------------------------------------------------------------------

void StoreReadValues(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* m, const XnetFile& file, const uint8_t* data,
                     int32_t byteCount) {
    const int size = file.readElementSize;
    const int32_t elements = byteCount / size;
    const int32_t base = m->bufferAddress;
    for (int32_t i = 0; i < elements; ++i) {
        const uint8_t* e = data + i * size;
        switch (file.shape) {
            case Shape::Timer:
                for (int k = 0; k < 5; ++k) PokeValueFromInt64(port, m, base + 5 * i + k, drv::GetLittleEndianWord(e + 2 * k));
                break;
            case Shape::Float:
                PokeValueFromDouble(port, m, base + i, drv::GetFloat(e, drv::ByteOrder::LittleEndian));
                break;
            case Shape::String: {
                char text[kStringBytes + 1] = {};
                std::memcpy(text, e, kStringBytes);
                PokeString(port, base + i, text);
                for (int k = 0; k < kStringBytes / 2; ++k) {
                    PokeValueFromInt64(port, m, base + 42 * i + k, drv::GetLittleEndianWord(e + 2 * k));
                }
                break;
            }
            case Shape::Long:
                PokeValueFromInt64(port, m, base + i, drv::GetLittleEndianDword(e));
                break;
            case Shape::Word:
                PokeValueFromInt64(port, m, base + i, drv::GetLittleEndianWord(e));
                break;
        }
    }
}

// ---- Writes --------------------------------------------------------------------------------------

constexpr const char* kFileList = "X, Y, SR, B, N, F, L, A, ST, TM, CT, CR.";

// "STxx.yyy": the text after the first ".", blanks before it skipped, up to the next ".", CR or
// LF, at most 99 characters. False when there is no ".".
bool ParseStringWrite(const char* extra1, XnetPort* st) {
    const char* dot = std::strchr(extra1, '.');
    if (!dot) return false;
    const char* t = dot + 1;
    while (*t == ' ' || *t == '\t') ++t;
    int32_t n = 0;
    while (n < 99 && t[n] && t[n] != '.' && t[n] != '\r' && t[n] != '\n') ++n;
    std::memset(st->writeString, 0, sizeof st->writeString);
    std::memcpy(st->writeString, t, static_cast<size_t>(n));
    st->writeCount = n;
    return true;
}

// Sends writeValues (or writeString) and waits for the answer within the call.
int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, XnetPort* st, int32_t station, int32_t element, int32_t bit,
                         const XnetFile& file, uint16_t sub, bool bitWrite) {
    const int size = file.WriteElementSize();
    int32_t count = bitWrite || file.shape == Shape::Timer || file.shape == Shape::String ? 1 : st->writeCount;
    if (size * count > kMaxDataBytes) count = kMaxDataBytes / size;
    // Words and longs take each value's integer, which a NaN or an infinity has not; a float
    // carries its bits and a string its text.
    const bool integers = !bitWrite && file.shape != Shape::Float && file.shape != Shape::String;
    for (int32_t i = 0; integers && i < count; ++i) {
        if (!std::isfinite(st->writeValues[i])) return drv::RefuseNonFiniteValue(port, st->writeValues[i]);
    }
    st->byteCount = size * count;

    drv::FrameWriter f = OpenFrame(port, st, station, kWrite, file, static_cast<uint32_t>(element), sub);
    f.Word(bitWrite ? 1u << bit : 0xFFFFu, drv::WordOrder::LowFirst);
    for (int32_t i = 0; i < count; ++i) {
        const double v = bitWrite ? (st->writeValues[0] != 0 ? 0xFFFF : 0) : st->writeValues[i];
        switch (file.shape) {
            case Shape::Float:
                f.Float(static_cast<float>(v), drv::ByteOrder::LittleEndian);
                break;
            case Shape::Long:
                f.Dword(drv::WrapToU32(v), drv::ByteOrder::LittleEndian);
                break;
            case Shape::String: {
                uint8_t text[kStringBytes] = {};
                const int32_t n = st->writeCount < kStringBytes ? st->writeCount : kStringBytes;
                std::memcpy(text, st->writeString, static_cast<size_t>(n));
                f.Bytes(text, kStringBytes);
                break;
            }
            default:
                f.Word(drv::WrapToU16(v), drv::WordOrder::LowFirst);
                break;
        }
    }
    CloseAndSend(port, f);

    // Another transaction's reply is passed over against the write's own deadline: the receive
    // reset restarts the port's response timer, which the write does not wait on.
    drv::ExchangeOptions options;
    options.minLength = kMinHeader;
    options.timeoutSec = port->writeTimeoutSec;
    return drv::AwaitReplyUntil(port, ReplyRule(st), drv::PortReply(port), options,
                                drv::AfterDroppedFrame::KeepDeadline,
                                [&](const uint8_t* frame, int32_t n) {
                                    const int32_t r = CheckReply(port, st, frame, n, false);
                                    return r == PROTOCOL_CODE_BAD ? drv::kDropFrame : r;
                                });
}

// A single value or bit: the file from extra1 (a string for ST), then the transaction.
int32_t WriteOne(LOCAL_PORT_STRUCT* port, int32_t station, int32_t element, int32_t bit, double value,
                 const char* extra1, uint16_t sub, bool bitWrite) {
    auto* st = DriverStateOf<XnetPort>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const char* text = extra1 ? extra1 : "";
    const XnetFile file = ParseXnetDevice(text, true);
    if (!file.known) {
        SetProtocolErrorText(port, "Write command input error. Write command = %s", kFileList);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (element > 0xFFFF) {
        SetProtocolErrorText(port, "Write Address Error. Address = %d, Need 0 ~ 65535", element);
        return PROTOCOL_BAD_ADDRESS;
    }
    st->writeCount = 1;
    st->writeValues[0] = value;
    if (file.shape == Shape::String && !ParseStringWrite(text, st)) {
        SetProtocolErrorText(port,
                             "Write string input error. Input type = STxx.yyy, xx = table no, yyy = write string data.");
        return PROTOCOL_DRIVER_ERROR;
    }
    return WriteTransaction(port, st, station, element, bit, file, sub, bitWrite);
}

// The block's values into writeValues (or its wide text into writeString for ST). False for a
// block type it does not know.
bool FillWriteValues(XnetPort* st, const XnetFile& file, const uint8_t* block, int32_t size, uint8_t type) {
    int32_t elements = 0;
    int width = 1;
    switch (type) {
        case 1: width = 1; break;
        case 4: width = 2; break;
        case 6:
        case 8:
        case 9: width = 4; break;
        case 10: width = 8; break;
        case 11: width = 2; break;
        default: return false;
    }
    elements = size / width;
    if (file.shape == Shape::String) {  // a string block (the caller made sure)
        std::memset(st->writeString, 0, sizeof st->writeString);
        int32_t n = elements < 100 ? elements : 100;
        int32_t kept = 0;
        for (; kept < n; ++kept) {
            const uint16_t c = drv::GetLittleEndianWord(block + 2 * kept);
            if (c == 0) break;
            st->writeString[kept] = c < 0x100 ? static_cast<char>(c) : '?';
        }
        st->writeCount = kept;
        return true;
    }
    st->writeCount = elements < kMaxValues ? elements : kMaxValues;
    for (int32_t i = 0; i < st->writeCount; ++i) {
        const uint8_t* e = block + i * width;
        switch (type) {
            case 1: st->writeValues[i] = e[0]; break;
            case 4: st->writeValues[i] = drv::GetLittleEndianWord(e); break;
            case 6:
            case 8: st->writeValues[i] = drv::GetLittleEndianDword(e); break;
            case 9: st->writeValues[i] = drv::GetFloat(e, drv::ByteOrder::LittleEndian); break;
            case 10: st->writeValues[i] = drv::GetDouble(e, drv::ByteOrder::LittleEndian); break;
            default: st->writeValues[i] = 0; break;  // a string block to a number file
        }
    }
    return true;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "X8 PLC Xnet Protocol"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<XnetPort>(port);
    if (!st) return 0;
    // 1 (or no text): every request to station FEh from station FEh; then our own station.
    const auto option = drv::OptionText(port);
    if (!option.empty()) {
        CommaBlockString fields(option.c_str());
        int16_t mode = 0;
        fields.GetShort(mode);
        st->useFEh = mode == 1;
        if (!fields.IsEnd()) {
            uint16_t own = 0;
            fields.GetUShort(own);
            st->ownStation = own < 250 ? static_cast<uint8_t>(own) : 0;
        }
    }
    if (st->useFEh) st->ownStation = kFeStation;
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t index) {
    auto* st = DriverStateOf<XnetPort>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, index);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const XnetFile file = ParseXnetDevice(drv::TypeText(m).c_str(), false);
    if (!port->readPending) {
        const int32_t bytes = file.readElementSize * (m->readSize & 0xFF);
        st->byteCount = bytes > kMaxDataBytes ? kMaxDataBytes : bytes;
        drv::FrameWriter f = OpenFrame(port, st, m->station, kRead, file, static_cast<uint32_t>(m->startAddress),
                                       m->extraParam[0]);
        CloseAndSend(port, f);
        drv::ResetReply(drv::PortReply(port), kMinHeader);
        if (port->responseTimer) port->responseTimer->Reset();
        port->readPending = 1;
        return PROTOCOL_PENDING;
    }
    // Another transaction's reply is passed over and the response timer starts again.
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::CollectReplyUntil(port, ReplyRule(st), reply, kMinHeader,
                                             drv::AfterDroppedFrame::RestartTimer,
                                             [&](const uint8_t* frame, int32_t n) {
                                                 const int32_t c = CheckReply(port, st, frame, n, true);
                                                 return c == PROTOCOL_CODE_BAD ? drv::kDropFrame : c;
                                             });
    if (r != PROTOCOL_OK) return r;
    StoreReadValues(port, m, file, reply.area + CommandAt(reply.area) + 4, st->byteCount);
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value,
                        const char* extra1, uint16_t extra2, const char*) {
    int32_t element = 0;
    if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), element)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    return WriteOne(port, station, element, 0, value, extra1, extra2, false);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value,
                       const char* extra1, uint16_t extra2, const char*) {
    int32_t element = 0, bit = 0;
    if (!drv::SplitBitAddress(static_cast<uint32_t>(address), element, bit)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    return WriteOne(port, station, element, bit, value, extra1, extra2, true);
}

int32_t DriverWriteBlock(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const void* block,
                         int16_t count, uint8_t blockType, const char* extra1, uint16_t extra2, const char*) {
    auto* st = DriverStateOf<XnetPort>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const XnetFile file = ParseXnetDevice(extra1 ? extra1 : "", true);
    if (!file.known) {
        SetProtocolErrorText(port, "Block write command error. Write command = %s", kFileList);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (count <= 0 || !block) {
        SetProtocolErrorText(port, "Please input writing data for Block Write.");
        return PROTOCOL_DRIVER_ERROR;
    }
    if (file.shape == Shape::String && blockType != 11) {
        SetProtocolErrorText(port, "Please use 'string' write data for ST... Block Write.");
        return PROTOCOL_DRIVER_ERROR;
    }
    if (!FillWriteValues(st, file, static_cast<const uint8_t*>(block), count, blockType)) {
        return WriteBlockProperTypeError(port, station, address, block, count, blockType);
    }
    return WriteTransaction(port, st, station, address & 0xFFFF, 0, file, extra2, false);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "Command,", "Address,", "Buf address,",
                                            "Read Size(X8 PLC Xnet Protocol, RS-Automation)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Standard());
}

// The row in the captions' own cells, the read size under its caption.
void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, drv::ColumnLayout::Standard().LastCellInColumn());
}
