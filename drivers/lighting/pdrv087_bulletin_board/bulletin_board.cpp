// Adtronic electric bulletin board: a write-only message display of one or two pages of text
// with an attribute byte per character. Short commands (delete, form, on, off, brightness) and
// whole pages built from the side files or from block writes are sent, each answered by "OK".
//
// Frames both ways: STX, the frame's total length (two bytes, high first), the command, the
// payload, the 8-bit sum of all bytes before it, ETX.
#include <iconv.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "drivers/framework/driver.h"

namespace {

constexpr uint8_t kStx = 0x02, kEtx = 0x03;
constexpr int kPageBytes = 256;
constexpr int kFrameRoom = 1510;

struct BulletinPage {
    uint8_t pageHeader[4];
    uint8_t pageText[kPageBytes];
    uint8_t pageAttributes[kPageBytes];
};

enum Command : int32_t {
    kData = 0, kData2 = 1, kAtt = 2, kAtt2 = 3, kSet = 4, kSet2 = 5, kSet3 = 6,
    kDel = 49, kEvent = 50, kEventDel = 51, kForm = 52, kOff = 53, kOn = 54, kBright = 55, kUnknown = 56,
};

struct PortState {
    int32_t writeCommand = 0;
    uint8_t frameBuffer[kFrameRoom] = {};
    BulletinPage pages[2] = {};
};

// "ON" is taken only as the whole text; the others by their beginning, in this order.
constexpr drv::Keyword kWriteKeywords[] = {{"DEL", kDel},       {"E_DEL", kEventDel}, {"FORM", kForm},
                                           {"OFF", kOff},       {"BRIGHT", kBright},  {"SET3", kSet3},
                                           {"SET2", kSet2},     {"SET", kSet},        {"EVENT", kEvent}};
constexpr drv::KeywordTable kWriteTable(kWriteKeywords, drv::KeywordCase::IgnoreCase);
constexpr drv::Keyword kBlockKeywords[] = {{"DATA2", kData2}, {"DATA", kData}, {"ATT2", kAtt2}, {"ATT", kAtt},
                                           {"SET3", kSet3},   {"SET2", kSet2}, {"SET", kSet},   {"EVENT", kEvent}};
constexpr drv::KeywordTable kBlockTable(kBlockKeywords, drv::KeywordCase::IgnoreCase);

// Complete once 7 bytes are in, the length field's count is reached and the last byte is ETX.
drv::ByteVerdict ReplyEnd(const uint8_t* area, int32_t count, void*) {
    if (count < 7) return drv::ByteVerdict::Next();
    const int32_t length = area[1] * 256 + area[2];
    return count >= length && area[count - 1] == kEtx ? drv::ByteVerdict::CompleteNow() : drv::ByteVerdict::Next();
}
// The hook alone decides the end: the fixed-length test is given a length no answer reaches.
constexpr int32_t kNeverByLength = 1 << 20;
// The full receive area is tested before the time-out.
constexpr drv::FrameRule kReplyRule{.start = drv::StartFilter::Byte(kStx),
                                    .end = drv::EndRule::Fixed(),
                                    .limitBeforeTimeout = true,
                                    .onByte = {ReplyEnd, nullptr}};

int32_t Reject(LOCAL_PORT_STRUCT* port, const char* text) {
    SetProtocolErrorText(port, "%s", text);
    return PROTOCOL_REPLY_REJECTED;
}

// The side files lie in the panel's "C:\temp"; here that is the folder "\temp" of the base.
std::FILE* OpenSideFile(const char* format, int32_t portNumber, std::string& shown) {
    char name[64];
    std::snprintf(name, sizeof name, format, portNumber);
    shown = std::string("C:\\temp\\") + name;
    return std::fopen(drv::HostFilePath(std::string("\\temp\\") + name).c_str(), "rb");
}

// The first line of a side file into frameBuffer; false (with the text set) when there is none.
bool ReadFirstLine(LOCAL_PORT_STRUCT* port, PortState& st, const char* format) {
    std::string shown;
    std::FILE* f = OpenSideFile(format, port->portNumber, shown);
    if (!f) {
        SetProtocolErrorText(port, "Read Text Data File does not Exist. \nFilename = %s.", shown.c_str());
        return false;
    }
    char* line = reinterpret_cast<char*>(st.frameBuffer);
    const bool read = ReadTextLine(f, line, kFrameRoom) == 1 && line[0] != '\0';
    std::fclose(f);
    if (!read) {
        SetProtocolErrorText(port, "Read Text Data Empty. Please Input Text Data. \nFilename = %s.", shown.c_str());
    }
    return read;
}

void LoadText(LOCAL_PORT_STRUCT* port, PortState& st, int page) {
    if (!ReadFirstLine(port, st, page == 0 ? "text_%03d.ini" : "text2_%03d.ini")) return;
    BulletinPage& p = st.pages[page];
    std::memset(p.pageText, 0, sizeof p.pageText);
    const size_t n = std::strlen(reinterpret_cast<const char*>(st.frameBuffer));
    std::memcpy(p.pageText, st.frameBuffer, n < kPageBytes ? n : kPageBytes);
}

void LoadAttributes(LOCAL_PORT_STRUCT* port, PortState& st, int page) {
    if (!ReadFirstLine(port, st, page == 0 ? "att_%03d.ini" : "att2_%03d.ini")) return;
    BulletinPage& p = st.pages[page];
    std::memset(p.pageHeader, 0, sizeof p.pageHeader);
    std::memset(p.pageAttributes, 0, sizeof p.pageAttributes);
    CommaBlockString fields(reinterpret_cast<const char*>(st.frameBuffer));
    for (int i = 0; i < 4 + kPageBytes && !fields.IsEnd(); ++i) {
        uint8_t v = 0;
        fields.GetByte(v);
        (i < 4 ? p.pageHeader[i] : p.pageAttributes[i - 4]) = v;
    }
}

// The board shows text in the panel's multi-byte code page, CP949 (a Hangul syllable in two
// bytes). The text is converted character by character into at most `room` bytes and ends before
// the first character the code page lacks or that would not fit whole. False when the
// conversion cannot be had at all.
bool ToBoardCodePage(std::u16string_view text, size_t room, std::string& out) {
    const char* from = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
    iconv_t cd = iconv_open("CP949", from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    out.assign(room, '\0');
    char* in = const_cast<char*>(reinterpret_cast<const char*>(text.data()));
    size_t inLeft = text.size() * sizeof(char16_t);
    char* to = out.data();
    size_t toLeft = room;
    // Stops at the end of the text, at a character it cannot convert (EILSEQ, a lone surrogate:
    // EINVAL) or at one that does not fit (E2BIG); what came before it is kept.
    iconv(cd, &in, &inLeft, &to, &toLeft);
    iconv_close(cd);
    out.resize(room - toLeft);
    return true;
}

class Frame {
public:
    explicit Frame(uint8_t* f, uint8_t command) : f_(f) {
        f_[0] = kStx;
        f_[3] = command;
    }
    Frame& Byte(uint8_t b) {
        f_[n_++] = b;
        return *this;
    }
    Frame& Zeros(int count) {
        std::memset(f_ + n_, 0, count);
        n_ += count;
        return *this;
    }
    Frame& Copy(const uint8_t* from, int count) {
        std::memcpy(f_ + n_, from, count);
        n_ += count;
        return *this;
    }
    Frame& Page(const BulletinPage& p) { return Copy(p.pageText, kPageBytes).Copy(p.pageAttributes, kPageBytes); }
    // Length field, sum and ETX; answers the length.
    int32_t Close() {
        const int32_t length = n_ + 2;
        f_[1] = static_cast<uint8_t>(length >> 8);
        f_[2] = static_cast<uint8_t>(length);
        uint8_t sum = 0;
        for (int32_t i = 0; i < n_; ++i) sum = static_cast<uint8_t>(sum + f_[i]);
        f_[n_] = sum;
        f_[n_ + 1] = kEtx;
        return length;
    }

private:
    uint8_t* f_;
    int32_t n_ = 4;
};

int32_t PageFrame(PortState& st, int32_t command, uint8_t number) {
    const BulletinPage& p1 = st.pages[0];
    const BulletinPage& p2 = st.pages[1];
    switch (command) {
        case kSet:
            return Frame(st.frameBuffer, 0x30).Byte(number).Byte(0).Copy(p1.pageHeader, 4).Zeros(27).Page(p1).Close();
        case kSet2:
            return Frame(st.frameBuffer, 0x30).Byte(number).Byte(1).Copy(p1.pageHeader, 4).Copy(p2.pageHeader, 4)
                .Zeros(10).Page(p1).Page(p2).Close();
        case kSet3:
            return Frame(st.frameBuffer, 0x30).Byte(number).Byte(2).Zeros(8).Copy(p1.pageHeader, 4).Zeros(8)
                .Page(p1).Page(p2).Close();
        default:  // EVENT
            return Frame(st.frameBuffer, 0x32).Byte(0).Copy(p1.pageHeader, 4).Zeros(27).Page(p1).Close();
    }
}

// Sends the frame and checks the board's answer.
int32_t Transact(LOCAL_PORT_STRUCT* port, PortState& st, int32_t length) {
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::Exchange(port, st.frameBuffer, length, kReplyRule, reply,
                                    {.clearInputFirst = true, .minLength = kNeverByLength});
    if (r != drv::kFrameComplete) return r;
    const uint8_t* rx = reply.area;
    const int32_t n = *reply.count;
    if (n < 6) {
        SetProtocolErrorText(port, "Received Data Size too Short. Recv Size = %1d, Need Size >= 6", n);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (rx[3] != 0x10) {
        SetProtocolErrorText(port, "Received Command Error. Recv Command = %02Xh, Need Command = 10h", rx[3]);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (rx[4] != 'O' || rx[5] != 'K') {
        SetProtocolErrorText(port, "Received OK Data Error. Recv Data = %c%c(%02Xh %02Xh), Need Data = OK", rx[4], rx[5],
                             rx[4], rx[5]);
        return PROTOCOL_REPLY_REJECTED;
    }
    uint8_t sum = 0;
    for (int32_t i = 0; i < n - 2; ++i) sum = static_cast<uint8_t>(sum + rx[i]);
    if (rx[n - 2] != sum) {
        SetProtocolErrorText(port, "Received BCC Error. Recv BCC = %02Xh, Need BCC = %02Xh", rx[n - 2], sum);
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t address, double value, const char* extra1, uint16_t extra2) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    int32_t command = kWriteTable.Lookup(extra1, kUnknown);
    if (command == kUnknown && extra1 && strcasecmp(extra1, "ON") == 0) command = kOn;
    // FORM and BRIGHT send the value as a byte: NaN or an infinity has none.
    if ((command == kForm || command == kBright) && !std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    st->writeCommand = command;
    if (command == kUnknown) {
        return Reject(port, "Please Input Write Command(Extra1). \nCommand = DEL, E_DEL, FORM, OFF, ON, BRIGHT, SET, "
                            "SET2, SET3, EVENT.");
    }
    const uint8_t valueByte = static_cast<uint8_t>(drv::TruncToInt64(value));
    int32_t length = 0;
    switch (command) {
        case kDel: case kEventDel: case kOff: case kOn:
            length = Frame(st->frameBuffer, static_cast<uint8_t>(0x30 + command - kDel + 1)).Close();
            break;
        case kForm:
            length = Frame(st->frameBuffer, 0x34).Byte(valueByte).Byte(static_cast<uint8_t>(extra2)).Close();
            break;
        case kBright: length = Frame(st->frameBuffer, 0x37).Byte(valueByte).Close(); break;
        default: {
            // Only page frames carry the address number: the typed digits of the whole address
            // read as a decimal number, kept in the frame's one byte.
            int32_t number = 0;
            if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), number)) {
                return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
            }
            LoadText(port, *st, 0);
            LoadAttributes(port, *st, 0);
            if (command == kSet2 || command == kSet3) LoadText(port, *st, 1);
            if (command == kSet2) LoadAttributes(port, *st, 1);
            length = PageFrame(*st, command, static_cast<uint8_t>(number));
            break;
        }
    }
    return Transact(port, *st, length);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "Adtronic Electric Bulletin"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT*, int32_t) { return PROTOCOL_NOT_COUNTED; }

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return WriteTransaction(port, address, value, extra1, extra2);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return WriteTransaction(port, address, value, extra1, extra2);
}

int32_t DriverWriteBlock(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, const void* block, int16_t size,
                         uint8_t blockType, const char* extra1, uint16_t, const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const int32_t command = kBlockTable.Lookup(extra1, kUnknown);
    st->writeCommand = command;
    if (command == kUnknown) {
        return Reject(port, "Please Input Write Command(Extra1). \nCommand = DATA, DATA2, ATT, ATT2, SET, SET2, SET3, "
                            "EVENT.");
    }
    const auto* bytes = static_cast<const uint8_t*>(block);
    const int32_t count = size > 0 && bytes ? size : 0;
    if (command == kData || command == kData2) {
        if (blockType != 11) return Reject(port, "BLOCK Write Array Type Error. Need Array Type = char or string.");
        const int32_t chars = count / 2;
        if (chars < 1) return Reject(port, "BLOCK Write Array Size < 1. Input Write Data(size >= 1).");
        std::u16string wide(static_cast<size_t>(chars < kPageBytes ? chars : kPageBytes), u'\0');
        std::memcpy(wide.data(), bytes, wide.size() * 2);
        const size_t end = wide.find(u'\0');
        if (end != std::u16string::npos) wide.resize(end);
        // The page holds 256 bytes: a longer text is cut before the character that would not fit
        // whole, and so is a text at a character the board's code page lacks.
        std::string text;
        if (!ToBoardCodePage(wide, kPageBytes, text)) {
            return Reject(port, "Text Code Page Error. The text cannot be converted to code page 949.");
        }
        BulletinPage& p = st->pages[command == kData ? 0 : 1];
        std::memset(p.pageText, 0, sizeof p.pageText);
        std::memcpy(p.pageText, text.data(), text.size());
        return PROTOCOL_OK;
    }
    if (command == kAtt || command == kAtt2) {
        if (blockType != 1) return Reject(port, "BLOCK Write Array Type Error. Need Array Type = sbyte or byte.");
        if (count < 4) return Reject(port, "BLOCK Write Array Size < 4. Input Write Data(size >= 4).");
        BulletinPage& p = st->pages[command == kAtt ? 0 : 1];
        std::memset(p.pageHeader, 0, sizeof p.pageHeader);
        std::memset(p.pageAttributes, 0, sizeof p.pageAttributes);
        std::memcpy(p.pageHeader, bytes, 4);
        const int32_t rest = (count < 4 + kPageBytes ? count : 4 + kPageBytes) - 4;
        std::memcpy(p.pageAttributes, bytes + 4, rest);
        return PROTOCOL_OK;
    }
    return Transact(port, *st, PageFrame(*st, command, static_cast<uint8_t>(address & 0xFF)));
}

namespace {
const drv::ColumnLayout kColumns = drv::ColumnLayout::Widths(12, 15, 12, 12, 50);
}  // namespace

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "read Command,", "start address,", "buf address,",
                                            "read Size(Adtronic Electric Bulletin)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, kColumns.LastCaptionIndented());
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    // The captions' columns, the read size at its column's left edge: only the caption is set in 4 units.
    drv::DrawMethodRow(dc, x, y, method, kColumns.LastCellInColumn());
}
