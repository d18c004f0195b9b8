// Yokogawa FA-M3 controllers over the ASCII PC link on a serial line.
//
//   request  STX station(2) CPU(2) "0" command device,count [sum(2)] ETX [CR]
//   reply    STX station(2) CPU(2) "OK" data [sum(2)] ETX [CR], or "ER" and two error codes
//
// Reads: "WRD" of words (word devices, and bit devices named in upper case, 16 devices a word) or
// "BRD" of single bits (bit devices named in lower case, ten devices a cell by their decimal
// numbers). Writes: "WWR" of one word, "BWR" of one bit, a bit of a word device by reading the
// word and writing it back, and "MDR" for the keyword RESET. The sum is the 8-bit sum of every
// character after STX, as two upper-case hexadecimal digits before ETX.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "drivers/framework/driver.h"
#include "drivers/plc-b/common/fa_m3_replies.h"

namespace {

constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;
constexpr uint8_t kCr = 0x0D;
constexpr int32_t kReadReplyMinimum = 11;
constexpr int32_t kWriteReplyMinimum = 8;
constexpr uint8_t kResetCode = 138;

enum class Access : uint8_t { Word, WordOfBits, Bits };

// A device as a request names it: its letters on the wire (one letter and five digits, or two
// letters and four), its code and how a read reaches it.
struct Device {
    char letters[3] = {'D', 0, 0};
    uint8_t code = 'D';
    Access access = Access::Word;
    int32_t Digits() const { return letters[1] ? 4 : 5; }
};

struct PortState {
    uint8_t deviceCode = 'D';
    uint8_t cpuNumber = 1;
    bool checksumOn = false;
    bool crOn = true;
    bool wordAccess = true;
    uint16_t lastWord = 0;
    int32_t expectedDataLength = 0;
};

// Read keywords in the order they are tried; the whole text is compared.
struct ReadKeyword {
    const char* text;
    uint8_t code;
    bool anyCase;
    Access access;
};
constexpr ReadKeyword kReadKeywords[] = {
    {"D", 'D', true, Access::Word},         {"B", 'B', true, Access::Word},
    {"R", 'R', true, Access::Word},         {"V", 'V', true, Access::Word},
    {"Z", 'Z', true, Access::Word},         {"W", 'W', true, Access::Word},
    {"TI", 128, true, Access::Word},        {"TS", 129, true, Access::Word},
    {"TP", 130, true, Access::Word},        {"CI", 132, true, Access::Word},
    {"CS", 133, true, Access::Word},        {"CP", 134, true, Access::Word},
    {"X", 'X', false, Access::WordOfBits},  {"Y", 'Y', false, Access::WordOfBits},
    {"I", 'I', false, Access::WordOfBits},  {"E", 'E', false, Access::WordOfBits},
    {"M", 'M', false, Access::WordOfBits},  {"L", 'L', false, Access::WordOfBits},
    {"TU", 131, false, Access::WordOfBits}, {"CU", 135, false, Access::WordOfBits},
    {"x", 'x', false, Access::Bits},        {"y", 'y', false, Access::Bits},
    {"i", 'i', false, Access::Bits},        {"e", 'e', false, Access::Bits},
    {"m", 'm', false, Access::Bits},        {"l", 'l', false, Access::Bits},
    {"tu", 136, false, Access::Bits},       {"cu", 137, false, Access::Bits},
};

// Write keywords, compared with the upper-cased text; X, TS and CS are not writable.
constexpr ReadKeyword kWriteKeywords[] = {
    {"D", 'D', false, Access::Word},        {"B", 'B', false, Access::Word},
    {"R", 'R', false, Access::Word},        {"V", 'V', false, Access::Word},
    {"Z", 'Z', false, Access::Word},        {"W", 'W', false, Access::Word},
    {"TI", 128, false, Access::Word},       {"TP", 130, false, Access::Word},
    {"CI", 132, false, Access::Word},       {"CP", 134, false, Access::Word},
    {"Y", 'Y', false, Access::WordOfBits},  {"I", 'I', false, Access::WordOfBits},
    {"E", 'E', false, Access::WordOfBits},  {"M", 'M', false, Access::WordOfBits},
    {"L", 'L', false, Access::WordOfBits},  {"TU", 131, false, Access::WordOfBits},
    {"CU", 135, false, Access::WordOfBits},
};

Device DeviceOf(const ReadKeyword& k) {
    Device d;
    d.code = k.code;
    d.access = k.access;
    d.letters[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(k.text[0])));
    d.letters[1] = static_cast<char>(std::toupper(static_cast<unsigned char>(k.text[1])));
    return d;
}

template <size_t N>
const ReadKeyword* FindKeyword(const ReadKeyword (&table)[N], const char* text) {
    for (const ReadKeyword& k : table) {
        if (k.anyCase ? strcasecmp(text, k.text) == 0 : std::strcmp(text, k.text) == 0) return &k;
    }
    return nullptr;
}

// A read's device: the keyword's, or for any other text a word device named by its first letter
// (an empty text reads D).
Device ParseReadDevice(const char* text) {
    if (const ReadKeyword* k = FindKeyword(kReadKeywords, text)) return DeviceOf(*k);
    Device d;
    if (text[0]) d.letters[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return d;
}

bool IsWordDevice(uint8_t code) {
    switch (code) {
        case 'B': case 'D': case 'R': case 'V': case 'W': case 'Z':
        case 128: case 129: case 130: case 132: case 133: case 134: return true;
        default: return false;
    }
}

// CPU number, checksum and CR, each a byte field; an empty text keeps CPU 1, no sum, CR on.
void ParseDriverOptions(LOCAL_PORT_STRUCT* port, PortState* st) {
    const auto text = drv::OptionText(port);
    if (text.empty()) return;
    CommaBlockString t(text.c_str());
    uint8_t cpu = 0, sum = 0, cr = 0;
    t.GetByte(cpu);
    t.GetByte(sum);
    t.GetByte(cr);
    st->cpuNumber = cpu >= 1 && cpu <= 4 ? cpu : 1;
    st->checksumOn = sum != 0;
    st->crOn = cr != 0;
}

constexpr drv::FrameRule kEndsAtCr{.end = drv::EndRule::Terminator(kCr), .capacity = LOCAL_PORT_REPLY_BUFFER};
constexpr drv::FrameRule kEndsAtEtx{.end = drv::EndRule::Terminator(kEtx), .capacity = LOCAL_PORT_REPLY_BUFFER};
const drv::FrameRule& ReplyRule(const PortState* st) { return st->crOn ? kEndsAtCr : kEndsAtEtx; }

// STX, the station modulo 33 (0 counting as 1), the CPU and the fixed "0".
drv::FrameWriter Head(LOCAL_PORT_STRUCT* port, const PortState* st, uint8_t station) {
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    f.RawByte(kStx).Decimal((station == 0 ? 1 : station) % 33, 2).Decimal(st->cpuNumber, 2).Text("0");
    return f;
}

// The sum when on, ETX and CR when on; the frame's length.
int32_t Tail(const PortState* st, drv::FrameWriter& f) {
    if (st->checksumOn) f.Sum8Hex(1);
    f.RawByte(kEtx);
    if (st->crOn) f.RawByte(kCr);
    return f.LengthOr(PROTOCOL_SIZE_TOO_BIG);
}

// The device's letters and its number, which must fit the digits the frame gives it. A number
// the field cannot carry would reach the controller as another device; it is refused unsent.
bool PutDevice(LOCAL_PORT_STRUCT* port, drv::FrameWriter& f, const Device& d, int64_t number) {
    const int64_t limit = d.Digits() == 4 ? 9999 : 99999;
    if (number < 0 || number > limit) {
        drv::RefuseTooLong(port, "Device Number", number, limit, PROTOCOL_BAD_ADDRESS);
        return false;
    }
    f.Text(d.letters).Decimal(number, d.Digits()).Text(",");
    return true;
}

// The read request of `size` cells from `start`; the frame's length, or minus the refusal.
int32_t BuildReadRequest(LOCAL_PORT_STRUCT* port, PortState* st, uint8_t station, const Device& d, int64_t start,
                         int32_t size) {
    st->deviceCode = d.code;
    st->wordAccess = d.access != Access::Bits;
    if (size > 99) return -drv::RefuseTooLong(port, "Read Size", size, 99);
    drv::FrameWriter f = Head(port, st, static_cast<uint8_t>(station));
    f.Text(st->wordAccess ? "WRD" : "BRD");
    const int64_t first = d.access == Access::Word ? start
                          : d.access == Access::WordOfBits ? (start - 1) * 16 + 1
                                                           : start * 10 + 1;
    if (!PutDevice(port, f, d, first)) return -PROTOCOL_BAD_ADDRESS;
    if (st->wordAccess) {
        f.Decimal(size, 2);
        st->expectedDataLength = size * 4;
    } else {
        f.Decimal(size * 10, 3);
        st->expectedDataLength = size * 10;
    }
    return Tail(st, f);
}

int32_t Refuse(LOCAL_PORT_STRUCT* port, const char* text) {
    SetProtocolErrorMessage(port, text);
    return PROTOCOL_DRIVER_ERROR;
}

// The checks of a complete reply in their order: STX, the station and CPU of the request, the
// device's error codes, OK, the sum, ETX, CR.
int32_t CheckReply(LOCAL_PORT_STRUCT* port, const PortState* st) {
    const char* a = port->replyBuffer;
    const int32_t n = port->receivedCount;
    if (static_cast<uint8_t>(a[0]) != kStx) return Refuse(port, "Received STX Code Error.");
    if (strncasecmp(a + 1, reinterpret_cast<const char*>(port->requestFrame) + 1, 4) != 0) {
        return Refuse(port, "Received Station Error.");
    }
    if (strncasecmp(a + 5, "ER", 2) == 0) {
        // The codes are taken from the reply's own characters; a reply cut before them reads
        // its missing digits as 0.
        char codes[4] = {'0', '0', '0', '0'};
        for (int32_t i = 0; i < 4 && 7 + i < n; ++i) codes[i] = a[7 + i];
        return fa_m3::ReportEndCode(port, HexToByte(codes), HexToByte(codes + 2));
    }
    if (strncasecmp(a + 5, "OK", 2) != 0) return Refuse(port, "Received OK Error.");
    const int32_t etx = st->crOn ? n - 2 : n - 1;
    if (st->checksumOn && HexToByte(a + etx - 2) != drv::Checksum8SkipFirst(a, etx - 2)) {
        return Refuse(port, "Received CRC Code Bad.");
    }
    if (static_cast<uint8_t>(a[etx]) != kEtx) return Refuse(port, "Received ETX Code Error.");
    if (st->crOn && static_cast<uint8_t>(a[n - 1]) != kCr) return Refuse(port, "Received CR Code Error.");
    return PROTOCOL_OK;
}

int32_t CheckReadReply(LOCAL_PORT_STRUCT* port, const PortState* st, const SCAN_METHOD_STRUCT* m) {
    int32_t r = CheckReply(port, st);
    if (r != PROTOCOL_OK) return r;
    const char* a = port->replyBuffer;
    const int32_t length = port->receivedCount - 8 - (st->crOn ? 1 : 0) - (st->checksumOn ? 2 : 0);
    if (length != st->expectedDataLength) return Refuse(port, "Received Read Data Size Error.");
    const int32_t base = m->bufferAddress;
    if (st->wordAccess) {
        for (int32_t i = 0; i < length / 4; ++i) PokeValueFromInt64(port, m, base + i, HexToWord(a + 7 + 4 * i));
        return PROTOCOL_OK;
    }
    // The first device read is start * 10 + 1: bit 0 of the first cell stays clear, and the
    // last device (start + size) * 10 goes alone into the cell after the others.
    fa_m3::StoreDecades(port, m, reinterpret_cast<const uint8_t*>(a + 7), length / 10, '1', true);
    return PROTOCOL_OK;
}

// ---- Writes ---------------------------------------------------------------------------------------

struct WriteDevice {
    bool reset = false;
    bool known = false;
    Device device;
};

WriteDevice ParseWriteDevice(const char* upper) {
    WriteDevice w;
    if (std::strcmp(upper, "RESET") == 0) {
        w.reset = w.known = true;
        w.device.code = kResetCode;
    } else if (const ReadKeyword* k = FindKeyword(kWriteKeywords, upper)) {
        w.known = true;
        w.device = DeviceOf(*k);
    }
    return w;
}

struct UpperText {
    char text[64] = {};
    explicit UpperText(const char* s) {
        for (size_t i = 0; s && s[i] && i + 1 < sizeof text; ++i) {
            text[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
        }
    }
};

// The station range holds for the station as given: its low 8 bits would pass 257 as station 1.
int32_t CheckWriteRequest(LOCAL_PORT_STRUCT* port, const WriteDevice& w, int32_t station, int64_t number) {
    if (!w.known) {
        return Refuse(port, fa_m3::kWriteDeviceError);
    }
    if (station < 1 || station > 32) return Refuse(port, "Write Station Error. Station = 1 ~ 32.");
    if (number == 0 && !w.reset) return Refuse(port, fa_m3::kWriteAddressError);
    return PROTOCOL_OK;
}

// A write frame of the command with its device field and data; the frame's length, or minus the
// refusal. A word written to a bit device covers the 16 devices from number * 16 - 15.
int32_t BuildWrite(LOCAL_PORT_STRUCT* port, PortState* st, const WriteDevice& w, int32_t station, int64_t number,
                   bool word, uint32_t value) {
    int32_t r = CheckWriteRequest(port, w, station, number);
    if (r != PROTOCOL_OK) return -r;
    st->deviceCode = w.device.code;
    drv::FrameWriter f = Head(port, st, static_cast<uint8_t>(station));
    if (w.reset) {
        f.Text("MDR");
        return Tail(st, f);
    }
    f.Text(word ? "WWR" : "BWR");
    const int64_t first = word && !IsWordDevice(w.device.code) ? number * 16 - 15 : number;
    if (!PutDevice(port, f, w.device, first)) return -PROTOCOL_BAD_ADDRESS;
    if (word) f.Text("01,").Hex(value & 0xFFFF, 4);
    else f.Text("001,").Decimal(value ? 1 : 0, 1);
    return Tail(st, f);
}

// Sends the write frame and waits in the call for its reply; RESET is answered at once.
int32_t SendWrite(LOCAL_PORT_STRUCT* port, PortState* st, bool reset, int32_t length) {
    if (length < 0) return -length;
    if (reset) {
        drv::SendFrame(port, port->requestFrame, length, true);
        return PROTOCOL_OK;
    }
    const int32_t r = drv::Exchange(port, port->requestFrame, length, ReplyRule(st), drv::PortReply(port),
                                    {.clearInputFirst = true, .minLength = kWriteReplyMinimum});
    return r == drv::kFrameComplete ? CheckReply(port, st) : r;
}

// The word a bit write changes, read within the call against the read time-out.
int32_t ReadWordForBitWrite(LOCAL_PORT_STRUCT* port, PortState* st, uint8_t station, const Device& d,
                            int32_t reg) {
    const int32_t length = BuildReadRequest(port, st, station, d, reg, 1);
    if (length < 0) return -length;
    const int32_t r = drv::Exchange(port, port->requestFrame, length, ReplyRule(st), drv::PortReply(port),
                                    {.clearInputFirst = true, .minLength = kReadReplyMinimum,
                                     .timeoutSec = port->readTimeoutSec});
    if (r != drv::kFrameComplete) return r;
    const int32_t checked = CheckReply(port, st);
    if (checked != PROTOCOL_OK) return checked;
    st->lastWord = HexToWord(port->replyBuffer + 7);
    return PROTOCOL_OK;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "YOKOGAWA FA-M3 Serial"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    ParseDriverOptions(port, st);
    return 1;
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y,
                          "station,       read type,    address,   buf address,  read size (YOKOGAWA FA-M3 Serial)");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* m) {
    drv::DrawOneLineRow(dc, x, y, m);
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st || !MethodAt(port, methodIndex)) return PROTOCOL_BAD_COMMAND;
    SCAN_METHOD_STRUCT* m = port->readMethods + methodIndex;
    const auto text = drv::TypeText(m);
    const Device d = ParseReadDevice(text.c_str());
    // Word reads number their words from 1; the method keeps the 1 it was given in place of 0.
    if (d.access != Access::Bits && m->startAddress == 0 && !port->readPending) {
        drv::StoreMethodField(m->startAddress, 1);
    }
    const int32_t r = drv::ReadStep(port, ReplyRule(st), drv::PortReply(port),
                                    {.frame = port->requestFrame, .minLength = kReadReplyMinimum,
                                     .clearInputFirst = true},
                                    [&](uint8_t*, int32_t) {
                                        return BuildReadRequest(port, st, static_cast<uint8_t>(m->station), d,
                                                                m->startAddress, m->readSize ? m->readSize : 1);
                                    });
    if (r != drv::kFrameComplete) return r;
    return CheckReadReply(port, st, m);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t, const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const UpperText keyword(extra1);
    const WriteDevice w = ParseWriteDevice(keyword.text);
    int32_t number = 0;
    if (w.known && !w.reset && !drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), number)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    // The word is the value's low 16 bits, which a NaN or an infinity has not; RESET sends no value.
    if (w.known && !w.reset && !std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    return SendWrite(port, st, w.reset, BuildWrite(port, st, w, station, number, true, drv::WrapToU32(value)));
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t, const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const UpperText keyword(extra1);
    const WriteDevice w = ParseWriteDevice(keyword.text);
    const uint8_t s = static_cast<uint8_t>(station);
    if (w.known && IsWordDevice(w.device.code)) {
        int32_t reg = 0, bit = 0;
        if (!drv::SplitBitAddress(static_cast<uint32_t>(address), reg, bit)) {
            return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
        }
        // The word is read first; a station or register the write refuses is refused by the
        // write that follows it, as the controller's link has it.
        int32_t r = ReadWordForBitWrite(port, st, s, w.device, reg);
        if (r != PROTOCOL_OK) return r;
        const auto mask = static_cast<uint16_t>(1u << bit);
        st->lastWord = value ? static_cast<uint16_t>(st->lastWord | mask) : static_cast<uint16_t>(st->lastWord & ~mask);
        return SendWrite(port, st, false, BuildWrite(port, st, w, station, reg, true, st->lastWord));
    }
    int32_t number = 0;
    if (!w.reset && w.known && !drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), number)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    return SendWrite(port, st, w.reset, BuildWrite(port, st, w, station, number, false, value));
}
