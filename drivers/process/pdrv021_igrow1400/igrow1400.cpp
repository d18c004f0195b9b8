// iGrow 1400 greenhouse controllers (Link4 Corp). Every read sends one fixed 12-byte request to a
// station; the answer starts with 12h 34h 56h, carries the length L of its data part in bytes 8-9
// (little-endian), the data from byte 10 and a 16-bit byte sum, low byte first. The data is a
// packed sequence of channel values whose layout only a channel list tells: the built-in one, or
// the list of the project's SCAN\CH_INFO%03d.ini named by the read method's user-defined number.
// Writes are accepted and ignored.
#include <cstdio>
#include <ctime>
#include <string>

#include "common/checksum.h"
#include "drivers/framework/support/codec.h"
#include "drivers/framework/support/project_files.h"
#include "drivers/process/common/driver_pattern.h"

namespace {

constexpr uint16_t kByte = 0, kWord = 1, kDword = 2, kFloat = 4, kTime = 32;
constexpr uint16_t kTextFlag = 0x10;
constexpr int kMaxChannels = 256;
constexpr int kLists = 256;
constexpr int kLineSize = 65535;  // at most 65534 characters of the line are kept
constexpr int kFieldSize = 50;    // at most 49 characters a field
constexpr int32_t kShortestAnswer = 14;
constexpr int32_t kDataStart = 10;
constexpr int32_t kLongestText = 80;

struct ChannelList {
    uint16_t codes[kMaxChannels] = {};
    uint16_t count = 0;
};

struct PortState {
    ChannelList defaultChannels;
    ChannelList numberedChannels[kLists];  // list n from file n; entry 0 is never filled
};

constexpr uint16_t kDefault[] = {kFloat, kFloat, kWord,  kWord,  kWord,  kWord,  kWord,  kByte,
                                 kByte,  kFloat, kFloat, kFloat, kFloat, kFloat, kFloat, kFloat,
                                 kFloat, kWord,  kWord,  kWord,  kWord,  kWord,  kByte,  kTime};

// A field's code by its first character, letter case significant; S with at most two digits is a
// text of that many characters (S and S0: one). The two characters are read as the controller's
// tools read them, a sign included: S-9 wraps to a text of 247 characters.
uint16_t ChannelCode(const char* field) {
    switch (field[0]) {
        case 'W': return kWord;
        case 'D': return kDword;
        case 'F': return kFloat;
        case 'T': return kTime;
        case 'S': {
            if (field[1] == '\0') return static_cast<uint16_t>(0x100 | kTextFlag);
            const char digits[3] = {field[1], field[2], '\0'};
            const int64_t n = textnum::ReadDecimal(digits);
            return static_cast<uint16_t>(n * 256 + kTextFlag);
        }
        default: return kByte;
    }
}

// The first line of list file n: comma-separated fields, the first 256 of them. A missing file or
// a line without fields leaves the list empty.
void LoadChannelList(ChannelList& list, int n) {
    const std::string path = drv::ProjectFilePathFor(drv::ProjectFolderRule::Registry, "SCAN\\CH_INFO%03d.ini", n);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return;
    std::string line(kLineSize, '\0');
    const int got = ReadTextLine(f, line.data(), kLineSize);
    std::fclose(f);
    if (!got) return;
    CommaBlockString fields(line.c_str());
    uint16_t count = 0;
    while (!fields.IsEnd() && count < kMaxChannels) {
        char field[kFieldSize] = {};
        fields.GetToken(field, kFieldSize);
        list.codes[count++] = ChannelCode(field);
    }
    list.count = count;
}

// Bytes after the first are taken only while they continue 12h 34h 56h; a 12h among them starts
// the header again.
drv::ByteVerdict SyncAnswerHeader(const uint8_t* a, int32_t count, void*) {
    static const uint8_t kHeader[3] = {0x12, 0x34, 0x56};
    if (count < 2 || count > 3 || a[count - 1] == kHeader[count - 1]) return drv::ByteVerdict::Next();
    return drv::ByteVerdict::DropLeading(a[count - 1] == 0x12 ? count - 1 : 0);
}

constexpr drv::FrameRule kAnswerRule{.start = drv::StartFilter::Byte(0x12),
                                     .end = drv::EndRule::LengthField(11, 8, 2, false, 12),
                                     .onByte = {SyncAnswerHeader, nullptr}};

int32_t CheckAnswer(LOCAL_PORT_STRUCT* port, const uint8_t* a, int32_t n) {
    if (n < kShortestAnswer) {
        SetProtocolErrorText(port, "Received Read Size is Too Short. Need Size >=1 3, Read Size = %02d", n);
        return PROTOCOL_DRIVER_ERROR;
    }
    const uint16_t need = Checksum16(a, n - 2);
    const uint16_t received = drv::GetLittleEndianWord(a + n - 2);
    if (need != received) {
        SetProtocolErrorText(port, "Received BCC Code Error. Need BCC = %04Xh, Read BCC = %04Xh", need, received);
        return PROTOCOL_DRIVER_ERROR;
    }
    return PROTOCOL_OK;
}

// Seconds since 1970 in the panel's local time: year, month, day, hour, minute, second. The
// controller's year is the count since 1910 (its clock 0 is 1980), and the screens made for it
// show that year: 1910 is added to the years since 1900, not 1900.
void StoreTimeStamp(LOCAL_PORT_STRUCT* port, uint32_t seconds, int32_t k) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    if (!localtime_r(&t, &parts)) return;
    const int values[6] = {parts.tm_year + 1910, parts.tm_mon + 1, parts.tm_mday,
                           parts.tm_hour,        parts.tm_min,     parts.tm_sec};
    for (int i = 0; i < 6; ++i) PokeWordDwordFloatFromDouble(port, k + i, values[i]);
}

int32_t ChannelBytes(uint16_t code) {
    if ((code & 0xFF) == kTextFlag) return code >> 8 ? code >> 8 : 1;
    switch (code) {
        case kWord: return 2;
        case kDword:
        case kFloat:
        case kTime: return 4;
        default: return 1;
    }
}

// The channels in list order from byte 10 on. A channel is stored only when all its bytes lie in
// the data part; the first that does not ends the store, and later channels keep their values.
void StoreChannels(LOCAL_PORT_STRUCT* port, const ChannelList& list, const uint8_t* a, int32_t n, int32_t k) {
    const int32_t dataEnd = n - 2;
    int32_t p = kDataStart;
    for (int i = 0; i < list.count; ++i) {
        const uint16_t code = list.codes[i];
        const int32_t size = ChannelBytes(code);
        if (p + size > dataEnd) return;
        if ((code & 0xFF) == kTextFlag) {
            const std::string text(reinterpret_cast<const char*>(a + p),
                                   static_cast<size_t>(size < kLongestText ? size : kLongestText));
            PokeString(port, k, text.c_str());
            k += 1;
        } else if (code == kTime) {
            StoreTimeStamp(port, drv::GetLittleEndianDword(a + p), k);
            k += 6;
        } else {
            double v = a[p];
            if (code == kWord) v = drv::GetLittleEndianWord(a + p);
            if (code == kDword) v = drv::GetLittleEndianDword(a + p);
            if (code == kFloat) v = drv::GetFloat(a + p, drv::ByteOrder::LittleEndian);
            PokeWordDwordFloatFromDouble(port, k, v);
            k += 1;
        }
        p += size;
    }
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "iGrow 1400(Link4 Corp)"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    for (uint16_t code : kDefault) st->defaultChannels.codes[st->defaultChannels.count++] = code;
    for (int n = 1; n < kLists; ++n) LoadChannelList(st->numberedChannels[n], n);
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    const auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::ReadStep(port, kAnswerRule, reply,
                                    {.frame = port->requestFrame, .minLength = 11, .clearInputFirst = true},
                                    [&](uint8_t* frame, int32_t) {
                                        const uint8_t request[10] = {0x12, 0x34, 0x56, static_cast<uint8_t>(m->station),
                                                                     0x07, 0x00, 0x0A, 0x00, 0x00, 0x00};
                                        for (int i = 0; i < 10; ++i) frame[i] = request[i];
                                        frame[10] = ByteSum8(request, 10);
                                        frame[11] = 0x00;
                                        return 12;
                                    });
    if (r != drv::kFrameComplete) return r;
    const int32_t checked = CheckAnswer(port, reply.area, *reply.count);
    if (checked != PROTOCOL_OK) return checked;
    const ChannelList& numbered = st->numberedChannels[m->extraParam[0] & 0xFF];
    const ChannelList& list = numbered.count > 0 ? numbered : st->defaultChannels;
    StoreChannels(port, list, reply.area, *reply.count, m->bufferAddress);
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT*, int32_t, int32_t, uint16_t, const char*, uint16_t, const char*) {
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT*, int32_t, int32_t, double, const char*, uint16_t, const char*) {
    return PROTOCOL_OK;
}

// The caption line and the rows share these columns; a row's sixth cell runs from 4 to 54 units
// past the fifth column.
namespace {
drv::ColumnLayout MethodColumns() {
    drv::ColumnLayout layout = drv::ColumnLayout::Widths(12, 15, 12, 12, 12);
    layout.widths[5] = 50;
    layout.count = 6;
    layout.lastCellEnd = 54;
    return layout;
}
}  // namespace

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,",   "read type,", "start address,",
                                            "buf address,", "read Size,", "User Defined No.(iGrow 1400(Link4 Corp))"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, MethodColumns());
}

// Five centred cells and the user-defined number left-aligned from 4 to 54 units past the fifth.
void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* m) {
    if (!m) return;
    char number[16];
    std::snprintf(number, sizeof number, "%3d", static_cast<int>(m->extraParam[0]));
    drv::DrawMethodRowAndText(dc, x, y, m, MethodColumns(), number);
}
