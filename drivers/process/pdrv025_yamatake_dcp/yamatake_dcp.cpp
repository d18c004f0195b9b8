// Yamatake DCP series program controllers over the CPL text protocol:
//
//   STX, station address "%02X", sub-address "%02X", "X..." request text, ETX,
//   [the LRC of STX to ETX as two hexadecimal characters: data requests only], CR LF
//
// Data words are read with XRS and written with XWS (a word) and XWB (a bit). A program pattern is
// moved as a file transfer: open (XFO), read or write one segment (XFR, XFW), close (XFC), or
// delete (XFD). A read of a file chains open, segment and close within one read item; a write
// runs its exchanges within its call. Segment words may be kept in a side text file per program
// ("SCAN\file%04d.txt", one word a line), written by an "R_FILE2" read and sent by "W_FILE".
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "drivers/process/common/driver_pattern.h"
#include "drivers/process/common/text_fields.h"

namespace {

constexpr uint8_t kStx = 0x02, kEtx = 0x03;
constexpr int32_t kDataReplyLength = 12;  // the shortest XRS reply
constexpr int32_t kReplyLength = 11;      // of every other request
constexpr int kMaxValues = 149;
constexpr int kSegmentWords = 41;         // a step segment; segment 0 has 7
constexpr drv::ProjectFolderRule kFolder = drv::ProjectFolderRule::RegistryProbedThreeLevel;

enum Step : uint16_t {
    kOpenRead = 0, kReadSegment = 1, kClose = 2, kDataRead = 3, kOpenWrite = 4, kWriteSegment = 5,
    kBitWrite = 6, kDataBit = 7, kSetMask = 8, kDelete = 9, kUnknown = 10,
};

bool IsFileStep(uint16_t step) { return step <= kClose || step == kOpenWrite || step == kWriteSegment || step == kDelete; }

struct PortState {
    bool segmentFailed = false;
    bool saveToTextFile = false;
    uint16_t step = kDataRead;
    int32_t expected = kReplyLength;  // of the request in flight
    uint16_t segmentWords[kSegmentWords] = {};
};

constexpr drv::FrameRule kReplyRule{.end = drv::EndRule::CrLf()};

// ---- Frames ------------------------------------------------------------------------------------

// Builds the request of text in the port's request frame, the input emptied first; with a
// blocking send the caller waits for the reply itself, else it is a read's send phase.
int32_t SendRequest(LOCAL_PORT_STRUCT* port, PortState& st, uint16_t station, const char* text, bool blocking) {
    const bool checksum = std::strncmp(text, "XRS", 3) == 0 || std::strncmp(text, "XWS", 3) == 0;
    uint8_t* frame = port->requestFrame;
    drv::FrameWriter f(frame, LOCAL_PORT_REQUEST_FRAME);
    f.RawByte(kStx).Hex(station & 0xFF, 2).Hex(station >> 8, 2).Text(text).RawByte(kEtx);
    if (checksum) f.Hex(drv::Lrc8(frame, 0, f.Length()), 2);
    f.RawByte('\r').RawByte('\n');
    if (!f.Ok()) return drv::RefuseTooLong(port, "Request Length", static_cast<int64_t>(std::strlen(text)) + 11,
                                           LOCAL_PORT_REQUEST_FRAME);
    st.expected = std::strncmp(text, "XRS", 3) == 0 ? kDataReplyLength : kReplyLength;
    if (blocking) {
        drv::SendFrame(port, frame, f.Length(), true);
        return PROTOCOL_OK;
    }
    return drv::StartRead(port, frame, f.Length(), drv::PortReply(port), st.expected, true);
}

template <typename... Args>
int32_t Send(LOCAL_PORT_STRUCT* port, PortState& st, uint16_t station, bool blocking, const char* format,
             Args... args) {
    char text[240];
    std::snprintf(text, sizeof text, format, args...);
    return SendRequest(port, st, station, text, blocking);
}

// Framing, and for data exchanges the echo of station, sub-address and device letter and the
// LRC. A reply that fails answers 1000 without a text.
int32_t CheckReplyFrame(const uint8_t* reply, int32_t n, const uint8_t* request, uint16_t step) {
    if (n < kReplyLength || reply[0] != kStx) return PROTOCOL_CODE_BAD;
    if (IsFileStep(step)) return reply[n - 3] == kEtx ? PROTOCOL_OK : PROTOCOL_CODE_BAD;
    if (reply[n - 5] != kEtx || std::memcmp(reply + 1, request + 1, 5) != 0) return PROTOCOL_CODE_BAD;
    if (HexToByte(reinterpret_cast<const char*>(reply + n - 4)) != drv::Lrc8(reply, 0, n - 4)) return PROTOCOL_CODE_BAD;
    return PROTOCOL_OK;
}

// A file reply's end code (bytes 6-7) and its command echo (bytes 9-10, the two letters after the
// request's "X"). An open answered "50" (read) or "51" (write) is accepted as it stands.
int32_t CheckFileEndCode(const uint8_t* reply, int32_t n, const uint8_t* request, uint16_t step) {
    if (n < kReplyLength) return PROTOCOL_CODE_BAD;
    const auto code = [&](const char* c) { return reply[6] == c[0] && reply[7] == c[1]; };
    if (step == kOpenRead && code("50")) return PROTOCOL_OK;
    if (step == kOpenWrite && code("51")) return PROTOCOL_OK;
    if (!code("00") && !code("01")) return PROTOCOL_CODE_BAD;
    if (reply[9] != request[6] || reply[10] != request[7]) return PROTOCOL_CODE_BAD;
    return PROTOCOL_OK;
}

int32_t ReportFileError(LOCAL_PORT_STRUCT* port, int kind, int32_t program, int32_t segment) {
    switch (kind) {
        case 1:
            SetProtocolErrorText(port, "FILE is Not Exist or FILE Open Error. (Program NO : %d, SEG : %d)", program,
                                 segment);
            break;
        case 2: SetProtocolErrorText(port, "FILE Data Read Error. (Program NO : %d, SEG : %d)", program, segment); break;
        case 3: SetProtocolErrorText(port, "FILE data Write Error. (Program NO : %d, SEG : %d)", program, segment); break;
        case 4: SetProtocolErrorText(port, "FILE Delete Error. (Program NO : %d)", program); break;
        default: SetProtocolErrorText(port, "New Error."); break;
    }
    return PROTOCOL_DRIVER_ERROR;
}

int32_t ReportEndCodeError(LOCAL_PORT_STRUCT* port, int64_t code, bool write) {
    SetProtocolErrorText(port, write ? "Write error. Error no = %d." : "Read error. Error no = %d.",
                         static_cast<int>(code));
    return PROTOCOL_DRIVER_ERROR;
}

// The reply text between from and the ETX at etx, as a terminated copy.
std::string ReplyText(const uint8_t* reply, int32_t from, int32_t etx) {
    return etx > from ? std::string(reinterpret_cast<const char*>(reply + from), static_cast<size_t>(etx - from))
                      : std::string();
}

// ---- Data reads --------------------------------------------------------------------------------

int32_t StoreDataReply(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* m, const uint8_t* reply, int32_t n) {
    const std::string text = ReplyText(reply, 6, n - 5);
    CommaBlockString fields(text.c_str());
    char field[256] = {};
    fields.GetToken(field, sizeof field);
    const int64_t endCode = textnum::ReadDecimal(field);
    if (endCode != 0) return ReportEndCodeError(port, endCode, false);
    for (int i = 0; i < kMaxValues; ++i) {
        fields.GetToken(field, sizeof field);
        proc::RemoveSpaces(field);
        if (!field[0]) break;
        PokeValueFromDouble(port, m, m->bufferAddress + i, textnum::ReadDouble(field));
    }
    return PROTOCOL_OK;
}

// The segment data of a segment reply: the third field from byte 12 on, blanks removed. Empty
// when the reply is too short or has fewer fields.
std::string SegmentData(const uint8_t* reply, int32_t n, int fieldSize) {
    if (n <= 15) return std::string();
    const std::string text = ReplyText(reply, 12, n - 3);
    CommaBlockString fields(text.c_str());
    std::string field(static_cast<size_t>(fieldSize), '\0');
    for (int i = 0; i < 3; ++i) {
        if (i > 0 && fields.IsEnd()) return std::string();
        fields.GetToken(field.data(), fieldSize);
    }
    proc::RemoveSpaces(field.data());
    return std::string(field.c_str());
}

// ---- File transfers ----------------------------------------------------------------------------

std::string SideFilePanelPath(int32_t file) { return drv::ProjectPanelPathFor(kFolder, "SCAN\\file%04d.txt", file); }

struct Transfer {
    uint16_t station;
    int32_t program;  // whole in the texts, modulo 100 in the frames
    int32_t segment;
    bool blocking;    // a write: the caller sends and waits
    bool writing;     // a W_FILE transfer
    // Where a read segment goes: by the read method's data type from its buffer address, or
    // (writes) WORD cells or the side file numbered `file`.
    const SCAN_METHOD_STRUCT* method;
    int32_t file;
};

void StoreSegmentForWrite(LOCAL_PORT_STRUCT* port, const PortState& st, const std::string& data, int32_t file) {
    const size_t words = data.size() / 4;
    if (!st.saveToTextFile) {
        for (size_t k = 0; k < words; ++k) PokeWord(port, file + static_cast<int32_t>(k), HexToWord(data.c_str() + 4 * k));
        return;
    }
    if (words == 0) return;
    std::string lines;
    for (size_t k = 0; k < words; ++k) {
        char line[16];
        std::snprintf(line, sizeof line, "%5u\r\n", static_cast<unsigned>(HexToWord(data.c_str() + 4 * k)));
        lines += line;
    }
    // A side file that cannot be written is not reported: the transfer itself went well.
    proc::SaveSideFile(drv::HostFilePath(SideFilePanelPath(file)), "", 0,
                       reinterpret_cast<const uint8_t*>(lines.data()), lines.size());
}

void StoreSegment(LOCAL_PORT_STRUCT* port, const PortState& st, const Transfer& t, const uint8_t* reply, int32_t n) {
    if (!t.method) return StoreSegmentForWrite(port, st, SegmentData(reply, n, 200), t.file);
    const std::string data = SegmentData(reply, n, 300);
    for (size_t k = 0; k + 4 <= data.size(); k += 4) {
        PokeValueFromInt64(port, t.method, t.method->bufferAddress + static_cast<int32_t>(k / 4),
                           HexToWord(data.c_str() + k));
    }
}

constexpr int32_t kNextSent = -1;

// An accepted file reply: the next request of the transfer is sent (kNextSent), or its result.
int32_t OnFileReply(LOCAL_PORT_STRUCT* port, PortState& st, const Transfer& t, const uint8_t* reply, int32_t n) {
    const int32_t code = CheckFileEndCode(reply, n, port->requestFrame, st.step);
    const int32_t program = t.program % 100;
    int32_t r = kNextSent;
    switch (st.step) {
        case kOpenRead:
        case kOpenWrite:
            if (code != PROTOCOL_OK) return ReportFileError(port, 1, t.program, t.segment);
            if (st.step == kOpenRead) {
                st.step = kReadSegment;
                r = Send(port, st, t.station, t.blocking, "XFR,%02d,%d", program, t.segment);
            } else {
                st.step = kWriteSegment;
                std::string text;
                char head[32];
                std::snprintf(head, sizeof head, "XFW,%02d,%d,", program, t.segment);
                text = head;
                const int words = t.segment == 0 ? 7 : kSegmentWords;
                for (int k = 0; k < words; ++k) {
                    char word[8];
                    std::snprintf(word, sizeof word, "%04X", st.segmentWords[k]);
                    text += word;
                }
                r = SendRequest(port, st, t.station, text.c_str(), t.blocking);
            }
            break;
        case kReadSegment:
        case kWriteSegment:
            if (code != PROTOCOL_OK) {
                st.segmentFailed = true;
            } else if (st.step == kReadSegment) {
                StoreSegment(port, st, t, reply, n);
            }
            st.step = kClose;
            r = Send(port, st, t.station, t.blocking, "XFC,%02d", program);
            break;
        case kClose:
            if (st.segmentFailed) return ReportFileError(port, t.writing ? 3 : 2, t.program, t.segment);
            return code;
        case kDelete: return code == PROTOCOL_OK ? PROTOCOL_OK : ReportFileError(port, 4, t.program, 0);
        default: return PROTOCOL_CODE_BAD;
    }
    return r == PROTOCOL_OK || r == PROTOCOL_PENDING ? kNextSent : r;
}

// Starts a transfer with its first request: open for reading or writing, or delete.
int32_t StartTransfer(LOCAL_PORT_STRUCT* port, PortState& st, const Transfer& t, uint16_t step) {
    st.step = step;
    st.segmentFailed = false;
    const int32_t program = t.program % 100;
    if (step == kDelete) return Send(port, st, t.station, t.blocking, "XFD,%02d", program);
    return Send(port, st, t.station, t.blocking, step == kOpenRead ? "XFO,%02d,R,0" : "XFO,%02d,W,0", program);
}

// A transfer run within a write's call, each reply waited for against the read time-out.
int32_t RunTransfer(LOCAL_PORT_STRUCT* port, PortState& st, const Transfer& t, uint16_t step) {
    int32_t r = StartTransfer(port, st, t, step);
    const drv::ReplyState reply = drv::PortReply(port);
    while (r == PROTOCOL_OK) {
        r = drv::AwaitReply(port, kReplyRule, reply, {.minLength = st.expected, .timeoutSec = port->readTimeoutSec});
        if (r != drv::kFrameComplete) return r;
        r = CheckReplyFrame(reply.area, *reply.count, port->requestFrame, st.step);
        if (r != PROTOCOL_OK) return r;
        r = OnFileReply(port, st, t, reply.area, *reply.count);
        if (r == kNextSent) r = PROTOCOL_OK;
        else return r;
    }
    return r;
}

// The words of a W_FILE segment: the defaults of the segment, then one word a line of the side file.
int32_t LoadSegmentTextFile(LOCAL_PORT_STRUCT* port, PortState& st, int32_t file, int32_t segment) {
    const std::string panel = SideFilePanelPath(file);
    std::FILE* f = std::fopen(drv::HostFilePath(panel).c_str(), "rb");
    if (!f) {
        SetProtocolErrorText(port, "%s FILE DATA File Not Exist.", panel.c_str());
        return PROTOCOL_DRIVER_ERROR;
    }
    const int words = segment == 0 ? 7 : kSegmentWords;
    for (int k = 0; k < kSegmentWords; ++k) {
        st.segmentWords[k] = (segment == 0 || (k >= 34 && k < 40)) ? 0 : 0x7FFF;
    }
    char line[80];
    for (int k = 0; k < words && ReadTextLine(f, line, sizeof line); ++k) {
        st.segmentWords[k] = static_cast<uint16_t>(textnum::ReadDecimal(line));
    }
    std::fclose(f);
    return PROTOCOL_OK;
}

// ---- Data writes -------------------------------------------------------------------------------

// Sends a data request and waits for its reply within the write, against the write time-out.
int32_t DataExchange(LOCAL_PORT_STRUCT* port, PortState& st, uint16_t station, const char* text) {
    int32_t r = SendRequest(port, st, station, text, true);
    if (r != PROTOCOL_OK) return r;
    const drv::ReplyState reply = drv::PortReply(port);
    r = drv::AwaitReply(port, kReplyRule, reply, {.minLength = st.expected});
    if (r != drv::kFrameComplete) return r;
    return CheckReplyFrame(reply.area, *reply.count, port->requestFrame, st.step);
}

// "XWB" of one bit, or "XWS" of a word; the reply's end code decides.
int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, PortState& st, uint16_t station, int32_t device, int bit,
                         uint32_t value, bool bitWrite) {
    char text[64];
    if (bitWrite) {
        std::snprintf(text, sizeof text, "XWB,%d,%d,%u", device, bit, value);
    } else {
        std::snprintf(text, sizeof text, "XWS,%dW,%u", device, value);
    }
    int32_t r = DataExchange(port, st, station, text);
    if (r != PROTOCOL_OK) return r;
    const drv::ReplyState reply = drv::PortReply(port);
    const int64_t code = textnum::ReadDecimal(ReplyText(reply.area, 6, *reply.count - 5).c_str());
    return code != 0 ? ReportEndCodeError(port, code, true) : PROTOCOL_OK;
}

// The controller's present word at the device address, for a read-modify-write of one bit.
int32_t ReadOneWord(LOCAL_PORT_STRUCT* port, PortState& st, uint16_t station, int32_t device, uint16_t& word) {
    char text[32];
    std::snprintf(text, sizeof text, "XRS,%dW,1", device);
    int32_t r = DataExchange(port, st, station, text);
    if (r != PROTOCOL_OK) return r;
    const drv::ReplyState reply = drv::PortReply(port);
    const std::string body = ReplyText(reply.area, 6, *reply.count - 5);
    CommaBlockString fields(body.c_str());
    char field[30] = {};
    fields.GetToken(field, sizeof field);
    proc::RemoveSpaces(field);
    const int64_t code = textnum::ReadDecimal(field);
    if (code != 0) return ReportEndCodeError(port, code, false);
    fields.GetToken(field, sizeof field);
    proc::RemoveSpaces(field);
    if (!field[0]) {
        // Without the present word the other bits would be written as guesses.
        SetProtocolErrorText(port, "Read error. The reply carries no data word.");
        return PROTOCOL_DRIVER_ERROR;
    }
    word = static_cast<uint16_t>(textnum::ReadDecimal(field));
    return PROTOCOL_OK;
}

constexpr drv::Keyword kWriteKeywords[] = {
    {"R_FILE2", kOpenRead}, {"R_FILE", kOpenRead}, {"W_FILE", kOpenWrite}, {"D_FILE", kDelete},
    {"RUN", kBitWrite},     {"DATA", kDataBit},    {"SET", kSetMask},
};
constexpr drv::KeywordTable kWriteTable{kWriteKeywords, drv::KeywordCase::IgnoreCase};

int32_t Write(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra,
              uint16_t extra2, bool bitWrite) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const char* command = extra ? extra : "";
    st->saveToTextFile = false;
    const drv::Keyword* k = kWriteTable.Find(command);
    if (!k) {
        st->step = kUnknown;
        SetProtocolErrorText(port, bitWrite ? "Bit Write Command Error. Command = DATA, R_FILE, W_FILE, D_FILE, RUN, SET."
                                            : "Word Write Command Error. Command = DATA, R_FILE, W_FILE, D_FILE.");
        return PROTOCOL_DRIVER_ERROR;
    }
    // A word write's value is the word written or a file's segment: one that is no finite number
    // is neither, and is refused before anything is sent. A delete does not look at it.
    if (!bitWrite && k->code != kDelete && !std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    st->saveToTextFile = std::strcmp(k->text, "R_FILE2") == 0;
    const auto cplStation = static_cast<uint16_t>(station);
    // A bit write hands on its 16-bit value as the host gave it (RUN sends it, a file command
    // takes it as the segment); a word write its value truncated to 16 bits.
    const uint32_t word = drv::WrapToU16(value);
    const int bit = extra2 <= 15 ? extra2 : 0;

    // The device address: the digits the operator typed, the whole address read as decimal
    // (10005h is controller address 10005, not 5).
    int32_t device = 0;
    const bool decimal = drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), device);
    const uint16_t step = static_cast<uint16_t>(k->code);
    const bool fileCommand = step == kOpenRead || step == kOpenWrite || step == kDelete;
    // Bit writes name a file or memory address as given; word writes by the typed digits. A
    // delete names its program only, so its address is not looked at.
    const bool needsDevice = step != kDelete && (!fileCommand || !bitWrite);
    if (needsDevice && !decimal) return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));

    if (fileCommand) {
        const int32_t file = bitWrite ? (address & 0xFFFF) : device;
        const Transfer t{cplStation, extra2, static_cast<int32_t>(word), true, step == kOpenWrite, nullptr, file};
        if (step == kOpenWrite) {
            const int32_t r = LoadSegmentTextFile(port, *st, file, t.segment);
            if (r != PROTOCOL_OK) return r;
        }
        return RunTransfer(port, *st, t, step);
    }
    st->step = step;
    if (!bitWrite) return WriteTransaction(port, *st, cplStation, device, 0, word, false);
    switch (step) {
        case kBitWrite: return WriteTransaction(port, *st, cplStation, device, bit, word, true);
        case kDataBit: {
            uint16_t present = 0;
            const int32_t r = ReadOneWord(port, *st, cplStation, device, present);
            if (r != PROTOCOL_OK) return r;
            const uint16_t mask = static_cast<uint16_t>(1u << bit);
            const uint16_t next = word ? (present | mask) : (present & ~mask);
            return WriteTransaction(port, *st, cplStation, device, 0, next, false);
        }
        default:  // SET: the bit's mask, or 0; the controller word's other bits are written 0
            return WriteTransaction(port, *st, cplStation, device, 0, word ? (1u << bit) : 0u, false);
    }
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "YAMATAKE DCP Series(550..)"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    if (!NewDriverState<PortState>(port)) return 0;
    drv::ProjectFolder(kFolder);  // worked out once per load, before the first transfer needs it
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const auto start = static_cast<uint16_t>(m->startAddress);
    const auto size = static_cast<uint16_t>(m->readSize);
    const Transfer t{m->station, start, size, false, false, m, 0};
    if (!port->readPending) {
        if (strncasecmp(drv::TypeText(m).c_str(), "R_FILE", 6) == 0) return StartTransfer(port, *st, t, kOpenRead);
        st->step = kDataRead;
        return Send(port, *st, m->station, false, "XRS,%dW,%d", start, size);
    }
    const drv::ReplyState reply = drv::PortReply(port);
    for (;;) {
        int32_t r = drv::CollectReply(port, kReplyRule, reply);
        if (r != drv::kFrameComplete) return r;
        r = CheckReplyFrame(reply.area, *reply.count, port->requestFrame, st->step);
        if (r != PROTOCOL_OK) return r;
        if (st->step == kDataRead) return StoreDataReply(port, m, reply.area, *reply.count);
        // A file read goes on with its next request within this call.
        r = OnFileReply(port, *st, t, reply.area, *reply.count);
        if (r != kNextSent) return r;
    }
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return Write(port, station, address, value, extra1, extra2, true);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return Write(port, station, address, value, extra1, extra2, false);
}

int32_t DriverWriteBlock(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const void* block, int16_t count,
                         uint8_t blockType, const char* extra1, uint16_t extra2, const char* addressHex) {
    return WriteBlockArrayTypeError(port, station, address, block, count, blockType, extra1, extra2, addressHex);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y, "station, type, address, buf address, read size (YAMATAKE DCP Series(550..))");
}

// The start address is drawn in decimal even when it was written in hexadecimal.
void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    if (!method) return;
    drv::DrawOneLineRow(dc, x, y, method, drv::OneLineLayout{{0, 8, 15, 23, 33}, drv::StartAddressForm::Decimal});
}
