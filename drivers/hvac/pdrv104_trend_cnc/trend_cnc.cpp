// Trend building controllers through a CNC. Items are read and written as text (A1(V),
// S3(S), K1(V=21.50), S2(S=I)), each message between STX and ETX after a 9-byte header: STX,
// the station as a binary byte in requests (byte 2 in replies), the kind character ('v' for
// items, '1', '5', '7' or 'L' for the raw block reads), the sequence number in two hexadecimal
// digits, a control byte (05h read, 04h write, 15h a refusing reply) and "00". A read may go out
// in several frames and come back in several, which are numbered, collected and joined.
//
// Writes carry an access text (six hexadecimal digits and '/'), a setting of the installation:
// value "AccessText" of application "TREND CNC Controller" in the settings, "7C5D1B/" unless set.
#include <strings.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/system/registry_settings.h"
#include "drivers/framework/driver.h"
#include "platform/utf.h"

namespace {

constexpr uint8_t kStx = 0x02, kEtx = 0x03, kNak = 0x15;
constexpr int kSlots = 50;
constexpr int32_t kFrameArea = 128;
constexpr int32_t kHeader = 9;
constexpr int32_t kRequestRoom = 99;  // bytes of a request frame before its ETX
constexpr size_t kJoinedLimit = 6400;
constexpr const char* kDefaultAccess = "7C5D1B/";

// Item types; 0 for the raw block reads.
enum ItemType : int32_t {
    kA = 1, kAStatus = 2, kS = 4, kSStatus = 5, kD = 6, kDStatus = 7, kL = 8, kLStatus = 9, kF = 10,
    kFStatus = 11, kK = 12, kKStatus = 13, kB = 14, kI = 15, kW = 16, kG = 17,
};

constexpr drv::Keyword kItems[] = {
    {"A", kA, 0, true},          {"A_STS", kAStatus, 0, true}, {"S", kS, 0, true},   {"S_STS", kSStatus, 0, true},
    {"D", kD, 0, true},          {"D_STS", kDStatus, 0, true}, {"L", kL, 0, true},   {"L_STS", kLStatus, 0, true},
    {"F", kF, 0, true},          {"F_STS", kFStatus, 0, true}, {"K", kK, 0, true},   {"K_STS", kKStatus, 0, true},
    {"B", kB, 0, true},          {"I", kI, 0, true},           {"W", kW, 0, true},   {"G", kG, 0, true},
};
constexpr drv::KeywordTable kItemTable(kItems, drv::KeywordCase::IgnoreCase);

bool AsksValue(int32_t type) {
    return type == kA || type == kS || type == kD || type == kL || type == kF || type == kK;
}
bool IsSwitch(int32_t type) { return type == kI || type == kW || type == kG; }

struct Slot {
    uint8_t bytes[kFrameArea];
    int32_t length;
};

struct PortState {
    uint8_t currentStation = 0;
    uint8_t messageKind = 'v';
    uint8_t expectedSequence = 0;
    uint8_t lastSequence = 0;
    int32_t itemType = 0;
    char itemLetter = 'A';
    int32_t firstItem = 0;
    int32_t itemCount = 0;  // items asked in this request
    uint8_t nextSequence = 0;
    int32_t replyFrameCount = 0;
    char access[8] = {};
    drv::ReplyBuffer<kFrameArea> reply;
    Slot slots[kSlots];
};

// The access text of write messages: the setting when it is six hexadecimal digits and '/'.
void ReadAccessText(char (&out)[8]) {
    char16_t text[32] = {};
    RegGetString(u"TREND CNC Controller", nullptr, u"AccessText", u"7C5D1B/", text, 32);
    const std::string narrow = plat::Utf16ToUtf8(text);
    bool valid = narrow.size() == 7 && narrow[6] == '/';
    for (int i = 0; valid && i < 6; ++i) valid = std::isxdigit(static_cast<unsigned char>(narrow[i])) != 0;
    std::snprintf(out, sizeof out, "%s", valid ? narrow.c_str() : kDefaultAccess);
}

void PutHeader(drv::FrameWriter& f, uint8_t station, uint8_t kind, uint8_t sequence, uint8_t control) {
    f.RawByte(kStx).RawByte(station).RawByte(0x00).RawByte(kind).Hex(sequence, 2).RawByte(control).Text("00");
}

// The request frames of a keyword read, as many as its items need (at most 51); each is sent.
void SendKeywordRequest(LOCAL_PORT_STRUCT* port, PortState& st, int32_t readSize) {
    st.expectedSequence = st.nextSequence;
    uint8_t sequence = st.expectedSequence;
    const char mark = AsksValue(st.itemType) ? 'V' : 'S';
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    PutHeader(f, st.currentStation, 'v', sequence, 0x05);
    int32_t frames = 1;
    st.itemCount = 0;
    for (int32_t i = 0; i < readSize; ++i) {
        char item[32];
        const int n = std::snprintf(item, sizeof item, "%c%d(%c),", st.itemLetter, st.firstItem + i, mark);
        if (f.Length() + n - 1 > kRequestRoom) {
            // The frame is full: its trailing ',' becomes the ETX and the next frame begins.
            if (frames > kSlots) break;
            port->requestFrame[f.Length() - 1] = kEtx;
            drv::SendFrame(port, port->requestFrame, f.Length());
            f = drv::FrameWriter(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
            PutHeader(f, st.currentStation, 'v', ++sequence, 0x05);
            ++frames;
        }
        f.Text(item);
        ++st.itemCount;
    }
    if (st.itemCount == 0) f.RawByte(kEtx);  // a read of no items: the header alone
    else port->requestFrame[f.Length() - 1] = kEtx;
    st.lastSequence = sequence;
    st.nextSequence = static_cast<uint8_t>(sequence + 1);
    drv::SendFrame(port, port->requestFrame, f.Length());
}

uint8_t RawKind(const char* type) {
    if (strcasecmp(type, "DR") == 0) return '5';
    if (strcasecmp(type, "DI") == 0) return '7';
    if (strcasecmp(type, "LR") == 0) return 'L';
    return '1';
}

// The check of one reply frame (reads and writes); 1 when it passes.
int32_t CheckFrame(LOCAL_PORT_STRUCT* port, const PortState& st, const uint8_t* rx) {
    const char* text = nullptr;
    if (rx[0] != kStx) text = "Received STX Code Error.";
    else if (rx[2] != st.currentStation) text = "Received Station Error.";
    else if (rx[3] != st.messageKind) text = "Read Data Type Error. 읽은 항목 데이터가 다릅니다.";
    else if (rx[6] == kNak) text = "Read Data is NAK.";
    if (!text) return PROTOCOL_OK;
    SetProtocolErrorMessage(port, text);
    return PROTOCOL_DRIVER_ERROR;
}

bool IsContinued(const uint8_t* rx, int32_t n) { return n > 12 && rx[n - 3] == 0x01; }

// The data of a stored frame, by how the frame ends.
void AppendData(std::string& joined, const PortState& st, const uint8_t* rx, int32_t n) {
    int32_t end = n - 1;  // a raw frame has only its ETX after the data
    if (IsContinued(rx, n)) {
        end = n - 3;
    } else if (st.messageKind == 'v') {
        end = (n >= 4 && rx[n - 4] == 0x0D && rx[n - 3] == 0x04) ? n - 4 : n - 2;
    }
    for (int32_t i = kHeader; i < end && joined.size() < kJoinedLimit; ++i) joined += static_cast<char>(rx[i]);
}

bool StartsInv(const char* text) { return strncasecmp(text, "inv", 3) == 0; }

int32_t DecodeKeywords(LOCAL_PORT_STRUCT* port, const PortState& st, const SCAN_METHOD_STRUCT& m,
                       const std::string& joined) {
    CommaBlockString tokens(joined.c_str());
    int32_t cell = m.bufferAddress;
    for (int32_t i = 0; i < st.itemCount; ++i) {
        char token[80];
        tokens.GetToken(token, sizeof token);
        if (!token[0]) break;
        char prefix[32];
        const int p = std::snprintf(prefix, sizeof prefix, "%c%d(", st.itemLetter, st.firstItem + i);
        if (std::strncmp(token, prefix, static_cast<size_t>(p)) != 0) {
            SetProtocolErrorText(port, "Received Data Order Error.");
            return PROTOCOL_DRIVER_ERROR;
        }
        const char* rest = token + p;
        if (std::strlen(rest) >= 2 && StartsInv(rest + 2)) continue;
        if (std::strncmp(rest, "V=", 2) == 0) {
            PokeValueFromDouble(port, &m, cell++, std::strtod(rest + 2, nullptr));
        } else if (std::strncmp(rest, "S=", 2) == 0) {
            const char* s = rest + 2;
            int64_t v = 0;
            if (st.itemType == kB) {
                for (int k = 0; k < 8 && s[k]; ++k) {
                    if (s[k] == 'I' || s[k] == 'i') v += 0x80 >> k;
                }
            } else {
                v = (s[0] == 'I' || s[0] == 'i') ? 1 : 0;
            }
            PokeValueFromInt64(port, &m, cell++, v);
        }
    }
    return PROTOCOL_OK;
}

void DecodeRaw(LOCAL_PORT_STRUCT* port, const PortState& st, const SCAN_METHOD_STRUCT& m, const std::string& joined) {
    const int32_t base = m.bufferAddress;
    if (st.messageKind == '7') {
        for (size_t g = 0; g + 3 <= joined.size(); g += 3) {
            uint16_t v = 0;
            for (size_t k = 0; k < 3; ++k) v |= joined[g + k] == '1' ? 1u << k : 0u;
            PokeWord(port, base + static_cast<int32_t>(g / 3), v);
        }
        return;
    }
    for (size_t g = 0; g + 7 <= joined.size(); g += 7) {
        const std::string number = joined.substr(g, 6);
        const auto cell = base + static_cast<int32_t>(g / 7);
        PokeFloat(port, cell, static_cast<float>(std::strtod(number.c_str(), nullptr)));
        PokeWord(port, cell, static_cast<uint16_t>(static_cast<uint8_t>(joined[g + 6]) - 27));
    }
}

// Joins the stored frames up to the first that fails its check, stores what they carry and
// answers the failing check's result, else the decoding's.
int32_t DecodeReply(LOCAL_PORT_STRUCT* port, const PortState& st, const SCAN_METHOD_STRUCT& m) {
    std::string joined;
    int32_t failed = PROTOCOL_OK;
    for (int32_t i = 0; i < st.replyFrameCount; ++i) {
        const Slot& s = st.slots[i];
        failed = CheckFrame(port, st, s.bytes);
        if (failed != PROTOCOL_OK) break;
        if (s.length >= 11) AppendData(joined, st, s.bytes, s.length);
    }
    int32_t decoded = PROTOCOL_OK;
    if (st.itemType != 0) {
        decoded = DecodeKeywords(port, st, m, joined);
    } else {
        DecodeRaw(port, st, m, joined);
    }
    return failed != PROTOCOL_OK ? failed : decoded;
}

constexpr drv::FrameRule kRule{.end = drv::EndRule::Terminator(kEtx), .capacity = kFrameArea};
constexpr drv::FrameRule kWriteRule{.end = drv::EndRule::Terminator(kEtx), .capacity = kFrameArea,
                                    .limitBeforeTimeout = true};
constexpr int32_t kShortest = 8;

// Takes one complete frame of a read: answers a 'w' frame, drops foreign ones, stores ours. A 'w'
// frame and a foreign one start the response time-out again (within four time-outs); a frame of
// ours that the next one continues keeps the read's deadline.
int32_t TakeFrame(LOCAL_PORT_STRUCT* port, PortState& st, const SCAN_METHOD_STRUCT& m, const uint8_t* rx, int32_t n) {
    if (rx[3] == 'w') {
        static constexpr uint8_t kAnswer[] = {kStx, 0x00, 0x00, 'w', '0', '0', 0x0C, '0', '0', 'D', kEtx};
        drv::SendFrame(port, kAnswer, sizeof kAnswer);
        drv::RestartReadWait(port);
        return drv::kDropFrame;
    }
    uint32_t sequence = 0;
    if (rx[3] != st.messageKind || !drv::ParseHexUpper(reinterpret_cast<const char*>(rx + 4), 2, sequence) ||
        sequence != st.expectedSequence) {
        drv::RestartReadWait(port);
        return drv::kDropFrame;
    }
    if (st.replyFrameCount >= kSlots) return DecodeReply(port, st, m);
    Slot& slot = st.slots[st.replyFrameCount++];
    std::memcpy(slot.bytes, rx, static_cast<size_t>(n));
    slot.length = n;
    if (IsContinued(rx, n)) return drv::kDropFrame;
    if (sequence == st.lastSequence) return DecodeReply(port, st, m);
    ++st.expectedSequence;
    return drv::kDropFrame;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t number, const char* extra1, double value) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const drv::Keyword* item = kItemTable.Find(extra1);
    if (!item) {
        SetProtocolErrorText(port,
                             "Write Command Error.     Digital Command = B, I, W, G. \nAnalog Command = A, S, D, L, F, "
                             "K, A_STS, S_STS, D_STS, L_STS, F_STS, K_STS.");
        return PROTOCOL_DRIVER_ERROR;
    }
    if (station < 0 || station > 255) return drv::RefuseStationNumber(port, station, 255);
    if (number > 255) {
        SetProtocolErrorText(port, "Write Address Range Error. Address = %d, Need 0 ~ 255", number);
        return PROTOCOL_BAD_ADDRESS;
    }
    const char letter = item->text[0];
    char text[400];
    if (item->code == kB) {
        const char state = value != 0 ? 'I' : 'O';
        std::snprintf(text, sizeof text, "%c%d(S%d=%c)", letter, number / 10, (number % 10) % 8, state);
    } else if (IsSwitch(item->code)) {
        std::snprintf(text, sizeof text, "%c%d(S=%c)", letter, number, value != 0 ? 'I' : 'O');
    } else {
        // The value goes as decimal text: NaN or an infinity would put "nan" or "inf" in the item.
        if (!std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
        std::snprintf(text, sizeof text, "%c%d(%c=%3.2f)", letter, number, AsksValue(item->code) ? 'V' : 'S', value);
    }
    st->currentStation = static_cast<uint8_t>(station);
    st->messageKind = 'v';
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    PutHeader(f, st->currentStation, 'v', st->nextSequence, 0x04);
    f.RawByte(0x1E).Text(st->access).Text(text).RawByte(kEtx);
    if (!f.Ok()) return drv::RefuseTooLong(port, "Item Text Length", static_cast<int64_t>(std::strlen(text)), 200);
    st->nextSequence = static_cast<uint8_t>(st->nextSequence + 1);
    const drv::ReplyState reply = st->reply.State();
    const int32_t r = drv::Exchange(port, port->requestFrame, f.Length(), kWriteRule, reply, {.minLength = kShortest});
    if (r != drv::kFrameComplete) return r;
    return CheckFrame(port, *st, reply.area);
}

int32_t WriteHook(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const char* extra1, double value) {
    int32_t number = 0;
    if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), number)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    return WriteTransaction(port, station, number, extra1, value);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "TREND CNC Controller"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    ReadAccessText(st->access);
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t index) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, index);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = st->reply.State();
    if (!port->readPending) {
        if (m->station > 255) return drv::RefuseStationNumber(port, m->station, 255);
        // The method's type text is upper-cased in its record before each request, so the list
        // shows the keyword as it is sent.
        SCAN_METHOD_STRUCT& record = port->readMethods[index];
        const std::string type = drv::UpperCaseTypeText(&record);
        const drv::Keyword* item = kItemTable.Find(type.c_str());
        st->currentStation = static_cast<uint8_t>(m->station);
        st->itemType = item ? item->code : 0;
        st->messageKind = item ? 'v' : RawKind(type.c_str());
        st->firstItem = m->startAddress & 0xFF;
        if (item) {
            st->itemLetter = item->text[0];
            SendKeywordRequest(port, *st, m->readSize);
            // Items past the 51st request frame are never asked: the method's read size becomes
            // the items placed, once and for good.
            if (st->itemCount < m->readSize) {
                drv::StoreMethodField(record.readSize, static_cast<uint16_t>(st->itemCount));
            }
        } else {
            // The count byte is the read size plus 1Bh.
            if (m->readSize + 27 > 255) return drv::RefuseTooLong(port, "Read Size", m->readSize, 255 - 27);
            st->expectedSequence = st->lastSequence = static_cast<uint8_t>(st->firstItem);
            drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
            PutHeader(f, st->currentStation, st->messageKind, st->expectedSequence, 0x05);
            f.RawByte(static_cast<uint8_t>(m->readSize + 27)).RawByte(kEtx);
            drv::SendFrame(port, port->requestFrame, f.Length());
        }
        st->replyFrameCount = 0;
        drv::ResetReply(reply, kShortest);
        if (port->responseTimer) port->responseTimer->Reset();
        port->readPending = 1;
        return PROTOCOL_PENDING;
    }
    return drv::CollectReplyUntil(port, kRule, reply, kShortest, drv::AfterDroppedFrame::KeepDeadline,
                                  [&](const uint8_t* rx, int32_t n) { return TakeFrame(port, *st, *m, rx, n); });
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t, const char*) {
    return WriteHook(port, station, address, extra1, value);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t, const char*) {
    return WriteHook(port, station, address, extra1, value);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y,
                          "station,       read type,    address,   buf address,  read size (TREND CNC Controller)");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawOneLineRow(dc, x, y, method);
}
