// Screw Manager BM series tightening controllers: the controller talks on its own and the driver
// only listens, parsing each text message into fixed cells (WORD, DWORD, FLOAT and DOUBLE of one
// index). Two dialects by option:
//   mode 0  CR LF lines: result records of comma-separated fields, "WORK ON"/"WORK OFF" lines
//   mode 1  messages framed by their content: a start of CR LF or ",w", header words ("ms", "OK",
//           "NG ON", "NG OFF", "P.ON", "WORK ON/OFF"), then two bytes and trailing digits
// The first 41 WORD and FLOAT cells are kept in SCAN\saveWoldMem<port>.ini across restarts.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "drivers/framework/driver.h"

namespace {

struct PortState {
    int32_t messageKind = 255;
    uint8_t mode = 0;
    bool headerSeen = false;
    bool msSeen = false;
    bool verdictSeen = false;
    bool carriedCr = false;
    uint16_t digitWaitMs = 50;
    // Mode 1: after a header with its verdict, two more bytes are awaited (1), then in (2).
    uint8_t tail = 0;
};

constexpr int32_t kMinMessage = 9;
constexpr int32_t kArea = LOCAL_PORT_REPLY_BUFFER;
constexpr int kLastSavedIndex = 41;
constexpr int kLastRestoredIndex = 40;

std::string SideFile(const LOCAL_PORT_STRUCT* port) {
    return drv::ProjectFilePathFor(drv::ProjectFolderRule::RegistryProbedThreeLevel, "SCAN\\saveWoldMem%03d.ini",
                                   port->portNumber);
}

void Put(LOCAL_PORT_STRUCT* port, int32_t cell, double v) { PokeWordDwordFloatDoubleFromDouble(port, cell, v); }

bool Contains(std::string_view text, const char* word) { return text.find(word) != std::string_view::npos; }
bool EndsWith(std::string_view text, std::string_view word) {
    return text.size() >= word.size() && text.substr(text.size() - word.size()) == word;
}
bool Begins(std::string_view text, const char* word) { return text.substr(0, std::strlen(word)) == word; }

// A field's value: its decimal number; when that is 0, ON, UP, OK and NG ON count 1.
double TokenValue(std::string_view field) {
    const std::string copy(field.substr(0, 49));
    const double v = std::strtod(copy.c_str(), nullptr);
    if (v != 0) return v;
    return Begins(field, "ON") || Begins(field, "UP") || Begins(field, "OK") || Begins(field, "NG ON") ? 1 : 0;
}

std::vector<std::string_view> SplitFields(std::string_view text, size_t limit) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (fields.size() < limit) {
        const size_t comma = text.find(',', start);
        fields.push_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return fields;
}

void ParseMode0(LOCAL_PORT_STRUCT* port, std::string_view m) {
    if (Contains(m, "F_Timeout") || Contains(m, "P.ON") || Contains(m, "Error")) return;
    if (Contains(m, "WORK ON")) return Put(port, 27, 1);
    if (Contains(m, "WORK OFF")) return Put(port, 27, 0);
    const bool kind0 = EndsWith(m, "\n\r\r\n");
    const std::string_view text = m.substr(0, m.size() - 2);  // the final CR LF cut off
    const int kind = kind0 ? 0 : (text.size() >= 6 && text.substr(1, 5) == ",,,,,") ? 2 : 1;
    const std::vector<std::string_view> fields = SplitFields(text, 101);
    if (kind == 0) {
        for (int c = 0; c <= 10; ++c) Put(port, c, 0);
        for (size_t t = 0; t < fields.size() && t < 11; ++t) Put(port, static_cast<int32_t>(t), TokenValue(fields[t]));
    } else if (kind == 1) {
        for (int c = 20; c <= 26; ++c) Put(port, c, 0);
        for (size_t t = 0; t < fields.size() && t < 7; ++t) Put(port, 20 + static_cast<int32_t>(t), TokenValue(fields[t]));
    } else {
        for (size_t t : {0u, 5u, 6u})
            if (t < fields.size()) Put(port, 20 + static_cast<int32_t>(t), TokenValue(fields[t]));
    }
}

void ParseMode1(LOCAL_PORT_STRUCT* port, std::string_view m) {
    if (Contains(m, "WORK ON")) Put(port, 25, 1);
    else if (Contains(m, "WORK OFF")) Put(port, 25, 0);
    const bool kind2 = m.size() >= 4 && m.substr(2, 2) == ",,";
    std::vector<std::string_view> fields = SplitFields(m.substr(kind2 ? 4 : 2), 1000);
    for (auto& f : fields) f = f.substr(0, 49);
    if (kind2) {
        for (size_t t = 0; t < fields.size() && t <= 2; ++t) {
            const std::string_view f = fields[t];
            if (Begins(f, "NG OFF")) Put(port, 23, 0);
            else if (Begins(f, "NG ON")) Put(port, 23, 1);
            else if (!f.empty() && t != 1) Put(port, 24, TokenValue(f));
        }
        return;
    }
    // The first field of two characters or more naming P.ON or ms decides the record and is its
    // field 0; fields before it are not counted.
    size_t first = 0;
    int kind = -1;
    for (; first < fields.size() && kind < 0; ++first) {
        if (fields[first].size() < 2) continue;
        if (Contains(fields[first], "P.ON")) kind = 0;
        else if (Contains(fields[first], "ms")) kind = 1;
    }
    if (kind < 0) return;
    --first;
    int32_t c = 0;
    if (kind == 0) {
        for (int i = 0; i <= 7; ++i) Put(port, i, 0);
        for (size_t i = first + 2; i < fields.size() && i - first <= 101 && c < 8; ++i) Put(port, c++, TokenValue(fields[i]));
        return;
    }
    for (size_t t = 0; first + t < fields.size() && t <= 6; ++t) {
        const std::string_view f = fields[first + t];
        Put(port, 20 + c++, TokenValue(f));
        if (Begins(f, "OK")) {
            Put(port, 23, 0);
            if (first + t + 1 < fields.size()) Put(port, 24, TokenValue(fields[first + t + 1]));
            return;
        }
        if (f.size() == 2 && (f[0] == 'N' || f[0] == 'n') && (f[1] == 'G' || f[1] == 'g')) ++t;  // the next is skipped
    }
}

// Mode 1, per byte: the line-start rule, then the header rules.
drv::ByteVerdict Mode1Byte(const uint8_t* area, int32_t count, void* context) {
    auto* st = static_cast<PortState*>(context);
    const uint8_t last = area[count - 1];
    if (count == 1) return last == '\r' || last == ',' ? drv::ByteVerdict::Next() : drv::ByteVerdict::DropLeading(1);
    if (count == 2) {
        const bool start = (area[0] == '\r' && last == '\n') || (area[0] == ',' && (last == 'w' || last == 'W'));
        if (start) return drv::ByteVerdict::Next();
        return last == '\r' || last == ',' ? drv::ByteVerdict::DropLeading(1) : drv::ByteVerdict::DropLeading(2);
    }
    if (count < kMinMessage) return drv::ByteVerdict::Next();
    if (st->headerSeen) return drv::ByteVerdict::Next();  // the length test completes it
    const std::string_view text(reinterpret_cast<const char*>(area), static_cast<size_t>(count));
    if (EndsWith(text, "WORK ON") || EndsWith(text, "WORK OFF")) return drv::ByteVerdict::CompleteNow();
    st->msSeen = st->msSeen || Contains(text, "ms");
    st->verdictSeen = st->verdictSeen || Contains(text, "OK") || Contains(text, "NG ON");
    if ((st->msSeen && st->verdictSeen) || (st->verdictSeen && Contains(text, ",,,"))) {
        st->headerSeen = true;
        st->tail = 1;
        return drv::ByteVerdict::CompleteNow();  // the header: DriverRead waits for two more bytes
    }
    if (Contains(text, "NG OFF")) {
        st->headerSeen = true;
        return drv::ByteVerdict::CompleteNow();
    }
    return drv::ByteVerdict::Next();
}

// Trailing digits: a digit is kept, a CR ends them and belongs to the next message, any other byte
// ends them and is dropped.
constexpr int32_t kDigitsEndCr = 3001, kDigitsEndOther = 3002, kDigitsTimeUp = 3003;
drv::ByteVerdict DigitByte(const uint8_t* area, int32_t count, void*) {
    const uint8_t b = area[count - 1];
    if (b >= '0' && b <= '9') return drv::ByteVerdict::Next();
    return drv::ByteVerdict::Result(b == '\r' ? kDigitsEndCr : kDigitsEndOther);
}

void ClearReception(LOCAL_PORT_STRUCT* port, PortState& st) {
    const drv::ReplyState reply = drv::PortReply(port);
    std::memset(reply.area, 0, kArea);
    drv::ResetReply(reply, kMinMessage);
    st.headerSeen = st.msSeen = st.verdictSeen = false;
    st.tail = 0;
    if (port->responseTimer) port->responseTimer->Reset();
}

// "index,word,float," lines: indexes 0 to 40 restore their WORD (and FLOAT) cells without marking
// them as newly written.
void ApplySavedMemoryLine(LOCAL_PORT_STRUCT* port, const char* line) {
    if (!line[0]) return;
    CommaBlockString fields;
    fields.Set(line);
    int32_t index = 0;
    fields.GetInt(index);
    if (fields.IsEnd() || index < 0 || index > kLastRestoredIndex) return;
    uint16_t word = 0;
    fields.GetUShort(word);
    if (index < port->wordCount && port->wordMemory) {
        PokeWord(port, index, word);
        port->wordMemory[index].written = 0;
    }
    if (fields.IsEnd()) return;
    float value = 0;
    fields.GetFloat(value);
    if (index < port->floatCount && port->floatMemory) {
        PokeFloat(port, index, value);
        port->floatMemory[index].written = 0;
    }
}

void SaveDriverState(const LOCAL_PORT_STRUCT* port) {
    std::FILE* f = std::fopen(SideFile(port).c_str(), "wb");
    if (!f) return;
    for (int32_t i = 0; i < port->wordCount && i <= kLastSavedIndex; ++i)
        std::fprintf(f, "%01d,%01d,%5.4f, \n", i, PeekWORD(port, i), i < port->floatCount ? PeekFLOAT(port, i) : 0.0f);
    std::fclose(f);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "Screw Manager BM Series"); }

// Option: mode (1 selects mode 1), digit wait in milliseconds (0 to 500, else 50).
int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    if (std::FILE* f = std::fopen(SideFile(port).c_str(), "rb")) {
        char line[100];
        while (ReadTextLine(f, line, sizeof line) == 1) ApplySavedMemoryLine(port, line);
        std::fclose(f);
    }
    static constexpr drv::OptionField kOptions[] = {{"mode", 0, INT32_MIN, INT32_MAX}, {"digit wait", 50, 0, 500}};
    int32_t values[2];
    drv::ReadOptions(port, kOptions, values);
    st->mode = values[0] == 1 ? 1 : 0;
    st->digitWaitMs = static_cast<uint16_t>(values[1]);
    return 1;
}

int32_t DriverUnInit(LOCAL_PORT_STRUCT* port) {
    if (DriverStateOf<PortState>(port)) SaveDriverState(port);
    FreeDriverState(port);
    return 1;
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Equip. ID,", "Command,", "G/L-ID,", "Buf address,",
                                            "Read Size(Screw Manager BM Series)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Standard());
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        // A new listen: what has arrived of a message so far is kept.
        port->readPending = 1;
        *reply.expected = kMinMessage;
        st->headerSeen = st->msSeen = st->verdictSeen = false;
        st->tail = 0;
        if (port->responseTimer) port->responseTimer->Reset();
        if (st->carriedCr) {
            reply.area[0] = '\r';
            *reply.count = 1;
            st->carriedCr = false;
        }
        return PROTOCOL_PENDING;
    }
    // The received line ends once the whole message is in (a mode-1 header, its two further bytes
    // and its digits are one message), not at each stage of its collection.
    drv::FrameRule rule{.end = drv::EndRule::CrLf(), .lineEnd = false};
    if (st->mode == 1) rule = drv::FrameRule{.end = drv::EndRule::Fixed(), .onByte = {Mode1Byte, st}, .lineEnd = false};
    // A quiet controller is no failure; the bytes received so far are kept.
    const drv::Deadline deadline = drv::PortReadDeadline(port).Answering(PROTOCOL_NOT_COUNTED);
    for (;;) {
        if (st->mode == 1 && st->tail == 0) *reply.expected = INT32_MAX;  // the header rules end it
        const int32_t r = drv::CollectReply(port, rule, reply, deadline);
        if (r == PROTOCOL_SIZE_TOO_BIG) {
            ClearReception(port, *st);
            return r;
        }
        if (r != drv::kFrameComplete) return r;
        if (st->tail != 1) break;
        if (*reply.expected == INT32_MAX) {
            *reply.expected = *reply.count + 2;  // the header is in: two more bytes
            continue;
        }
        st->tail = 2;
        break;
    }
    if (st->tail == 2) {
        // Trailing digits for at most digitWaitMs.
        TickStopwatch watch;
        watch.Reset();
        const drv::FrameRule digits{.end = drv::EndRule::Fixed(), .onByte = {DigitByte, nullptr}, .lineEnd = false};
        *reply.expected = INT32_MAX;
        const int32_t r = drv::AwaitFrame(drv::PortBytes(port), digits, reply,
                                          drv::Deadline::Millis(&watch, st->digitWaitMs).Answering(kDigitsTimeUp));
        if (r == kDigitsEndCr || r == kDigitsEndOther) {
            --*reply.count;
            st->carriedCr = r == kDigitsEndCr;
        }
    }
    CallDisplayRecvCodeNextLine(port->portNumber);
    const std::string_view message(reinterpret_cast<const char*>(reply.area), static_cast<size_t>(*reply.count));
    if (st->mode == 1) ParseMode1(port, message);
    else ParseMode0(port, message);
    ClearReception(port, *st);
    return PROTOCOL_OK;
}

// Writes send nothing (the controller is only listened to); each counts as done.
int32_t DriverWriteBit(LOCAL_PORT_STRUCT*, int32_t, int32_t, uint16_t, const char*, uint16_t, const char*) {
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT*, int32_t, int32_t, double, const char*, uint16_t, const char*) {
    return PROTOCOL_OK;
}

// Block writes are refused with the proper-array-type text.
int32_t DriverWriteBlock(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const void* block, int16_t count,
                         uint8_t blockType, const char* extra1, uint16_t extra2, const char* addressHex) {
    return WriteBlockProperTypeError(port, station, address, block, count, blockType, extra1, extra2, addressHex);
}
