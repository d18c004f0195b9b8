#include "drivers/lighting/common/lcms_frames.h"

#include "common/timers.h"

namespace lighting {
namespace {

constexpr uint8_t kStx = 0x02, kEtx = 0x03, kAck = 0x06, kNak = 0x15;

// A frame is complete at the first ETX once its length byte is met: the count has reached
// both the shortest frame and the length the frame gives itself. A length byte that promises
// less does not end the frame before its ETX.
int32_t LcmsFrameLength(const uint8_t* a, int32_t count, void*) {
    const int32_t need = a[1] > kLcmsShortestFrame ? a[1] : kLcmsShortestFrame;
    return (count >= need && a[count - 1] == kEtx) ? count : -1;
}

drv::FrameRule FrameRuleOf(const LcmsRole& role, bool limitFirst) {
    drv::FrameRule rule;
    if (role.dropsBadStart) rule.start = drv::StartFilter::Byte(kStx);
    rule.end = drv::EndRule::LengthFrom(kLcmsShortestFrame, LcmsFrameLength);
    rule.limitBeforeTimeout = limitFirst;
    return rule;
}

// Every value is one data byte, at a 16-bit cell counted from the method's buffer address.
// A cell past 65535 (a unit number from the reply far beyond the method's cells) is not stored:
// cut to 16 bits it would wrap onto cells before the method's own. Nor is one past the port's
// memory, which the host would ignore.
void Store(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT& m, int32_t offset, uint8_t value) {
    const int32_t cell = m.bufferAddress + offset;
    if (offset < 0 || cell > 0xFFFF || !CellInMemory(port, m.dataType, cell)) return;
    PokeValueFromInt64(port, &m, cell, value);
}

void StoreRun(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT& m, const uint8_t* rx, int32_t first, int32_t last) {
    for (int32_t i = first; i <= last; ++i) Store(port, m, i - first, rx[i]);
}

// Records of `size` bytes from byte 6 up to the byte before ETX.
int32_t RecordCount(int32_t n, int32_t size) { return n >= 7 ? (n - 7) / size : 0; }

// Tables of one LPCU (command 60h): ID in bytes 5-6, kind in 7, sub-command in 8, data from 9.
// A frame about another LPCU, kind or sub-command is not the answer.
enum class Taken { NotOurs, More, Last };

Taken Answered(const uint8_t* rx) { return IsLastLcmsFrame(rx[3]) ? Taken::Last : Taken::More; }

Taken StoreLpcuReply(LOCAL_PORT_STRUCT* port, const LcmsCommand& c, const SCAN_METHOD_STRUCT& m, const uint8_t* rx,
                    int32_t n, const LcmsRole& role) {
    if (n < 9) return Taken::NotOurs;
    if (drv::GetBigEndianWord(rx + 5) != m.station || rx[7] != c.lpcuKind || rx[8] != c.lpcuSub) {
        return Taken::NotOurs;
    }
    const uint8_t sub = rx[8];
    bool run = false;
    switch (rx[7]) {
        case 1:
            if (sub == 0x40) {
                StoreRun(port, m, rx, 10, n - 2);
            } else {
                run = sub == 0x10 || sub == 0x12 || sub == 0x14 || sub == 0x20 || sub == 0x30;
            }
            break;
        case 2:
            if (sub == 0x00) {
                const int32_t pairs = n >= 11 ? (n - 11) / 2 : 0;
                for (int32_t p = 0; p < pairs; ++p) {
                    const uint8_t id = rx[10 + 2 * p];
                    if (id >= 1 && id <= 128) Store(port, m, id - 1, rx[11 + 2 * p]);
                }
            }
            break;
        case 3: run = sub == 0xF1; break;
        case 4: run = sub == 0x10 || (!role.tecTables && (sub == 0x20 || sub == 0x21)); break;
        case 5: run = !role.tecTables && (sub == 0x10 || sub == 0x30 || sub == 0x40 || sub == 0xFD); break;
        default: break;
    }
    if (run) StoreRun(port, m, rx, 9, n - 2);
    return Answered(rx);
}

// Stores a checked frame that answers c.
Taken StoreLcmsReply(LOCAL_PORT_STRUCT* port, const LcmsCommand& c, const SCAN_METHOD_STRUCT& m, const uint8_t* rx,
                    int32_t n, const LcmsRole& role) {
    if (!LcmsReplyMatches(rx[4], c.command)) return Taken::NotOurs;
    if (c.command == kLcmsLpcuCommand) return StoreLpcuReply(port, c, m, rx, n, role);
    const uint8_t code = rx[4];
    switch (code) {
        case 0xA0:
        case 0xF4: StoreRun(port, m, rx, 5, n - 2); break;
        case 0xB0:
            if (role.tecTables) break;
            for (int32_t r = 0; r < RecordCount(n, 4); ++r) {
                const uint8_t* e = rx + 6 + 4 * r;
                const int32_t id = drv::GetBigEndianWord(e);
                // Unit numbers start at 1: a record of unit 0 would land in the cells before the
                // method's own.
                if (id == 0) continue;
                Store(port, m, (id - 1) * 2, e[2]);
                Store(port, m, (id - 1) * 2 + 1, e[3]);
            }
            break;
        case 0xF0:
        case 0xF1: {
            const int32_t size = code == 0xF0 ? 4 : 5;
            for (int32_t r = 0; r < RecordCount(n, size); ++r) {
                const uint8_t* e = rx + 6 + size * r;
                if (e[0] == 0) continue;
                if (code == 0xF1 && !role.tecTables && e[1] == 0 && e[2] == 0) continue;
                for (int32_t k = 1; k < size; ++k) Store(port, m, (e[0] - 1) * (size - 1) + k - 1, e[k]);
            }
            break;
        }
        case 0xF2:
        case 0xF5: {
            const int32_t size = code == 0xF2 ? 4 : 5;
            for (int32_t r = 0; r < RecordCount(n, size); ++r) {
                for (int32_t k = 0; k < size; ++k) Store(port, m, size * r + k, rx[6 + size * r + k]);
            }
            break;
        }
        default: break;
    }
    return Answered(rx);
}

bool AnswersWithAck(int32_t command) {
    switch (command) {
        case 0x21: case 0x22: case 0x31: case 0x32: case 0x73: case 0x74: return true;
        default: return false;
    }
}

int32_t ReportLcmsError(LOCAL_PORT_STRUCT* port, int32_t command, const uint8_t* rx, int32_t n) {
    const uint8_t code = n > 6 ? rx[6] : 0;
    if (rx[5] == kNak && code == 0x01) {
        const char* text = nullptr;
        switch (command) {
            case 0x21: text = "Buffer Overflow Error. Error Code = 01h"; break;
            case 0x22: text = "Schedule Time Search Error. Error Code = 01h"; break;
            case 0x31: text = "LPCU ID Input Error( ID = 1 ~ 127 ). Error Code = 01h"; break;
            case 0x32: text = "Registered LPCU ID not Exist. Error Code = 01h"; break;
            default: text = "LPCU ID Input Error. Error Code = 01h"; break;
        }
        SetProtocolErrorMessage(port, text);
    } else {
        SetProtocolErrorText(port, "Unknown Error Command Received. Error Code = %02Xh", code);
    }
    return PROTOCOL_DRIVER_ERROR;
}

}  // namespace

void ParseLcmsCommandText(const char* text, LcmsCommand& c) {
    c.command = 0x11;
    if (!text || !*text) return;
    CommaBlockString fields(text);
    fields.SetSeparator('.');
    int16_t v = 0;
    fields.GetHexShort(v);
    c.command = v & 0xFF;
    if (c.command != kLcmsLpcuCommand) return;
    c.lpcuKind = 2;
    c.lpcuSub = 0;
    c.lpcuParam = 1;
    uint8_t* next[] = {&c.lpcuKind, &c.lpcuSub, &c.lpcuParam};
    for (uint8_t* field : next) {
        if (fields.IsEnd()) break;
        fields.GetHexShort(v);
        *field = static_cast<uint8_t>(v);
    }
}

int32_t BuildLcmsReadRequest(uint8_t* frame, int32_t room, const LcmsCommand& c, uint16_t station) {
    drv::FrameWriter f(frame, room);
    f.RawByte(kStx).RawByte(0).RawByte(0x01).RawByte(0x11).RawByte(static_cast<uint8_t>(c.command));
    if (c.command == kLcmsLpcuCommand) {
        f.Word(station).RawByte(c.lpcuKind).RawByte(c.lpcuSub);
        if (c.lpcuKind == 1 && (c.lpcuSub == 0x12 || c.lpcuSub == 0x20)) f.RawByte(c.lpcuParam);
    }
    f.RawByte(kEtx);
    frame[1] = static_cast<uint8_t>(f.Length());
    return f.Length();
}

bool LcmsReplyMatches(uint8_t replyCode, int32_t command) {
    const uint8_t own = static_cast<uint8_t>(command);
    if (replyCode == own) return true;
    switch (own) {
        case 0x10: case 0x73: return replyCode == 0xF0;
        case 0x11: case 0x74: return replyCode == 0xF1;
        case 0x12: return replyCode == 0xF2;
        case 0x13: case 0x14: return replyCode == 0xF4;
        case 0x15: return replyCode == 0xF5;
        case 0x71: return replyCode == 0x72;
        default: return false;
    }
}

int32_t CheckLcmsReply(LOCAL_PORT_STRUCT* port, const LcmsCommand& c, const uint8_t* rx, int32_t n) {
    if (n < kLcmsShortestFrame) {
        SetProtocolErrorText(port, "Received Packet Size is Too Short. Need Size >= %d, Received Size = %d",
                             kLcmsShortestFrame, n);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (rx[4] == static_cast<uint8_t>(c.command) && AnswersWithAck(c.command) && rx[5] != kAck) {
        return ReportLcmsError(port, c.command, rx, n);
    }
    return PROTOCOL_OK;
}

int32_t LcmsReadStep(LOCAL_PORT_STRUCT* port, LcmsCommand& c, const SCAN_METHOD_STRUCT& m, const LcmsRole& role) {
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        ParseLcmsCommandText(drv::TypeText(&m).c_str(), c);
        const int32_t n = BuildLcmsReadRequest(port->requestFrame, LOCAL_PORT_REQUEST_FRAME, c, m.station);
        if (role.transmitsReads) return drv::StartRead(port, port->requestFrame, n, reply, kLcmsShortestFrame, true);
        // The monitor only listens: the request is kept, not sent.
        CallPlcDeviceClear(&port->device);
        CallDisplaySendCodeNextLine(port->portNumber);
        return drv::StartListening(port, reply, kLcmsShortestFrame);
    }
    // A further frame of the answer, or a frame that answers nothing of ours, restarts the wait
    // for the next frame with a full time-out.
    return drv::CollectReplyUntil(port, FrameRuleOf(role, false), reply, kLcmsShortestFrame,
                                  drv::AfterDroppedFrame::RestartTimer,
                                  [&](const uint8_t* rx, int32_t n) {
                                      const int32_t r = CheckLcmsReply(port, c, rx, n);
                                      if (r != PROTOCOL_OK) return r;
                                      const Taken taken = StoreLcmsReply(port, c, m, rx, n, role);
                                      return taken == Taken::Last ? int32_t{PROTOCOL_OK} : drv::kDropFrame;
                                  });
}

int32_t LcmsDriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex, const LcmsRole& role) {
    auto* st = DriverStateOf<LcmsPortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    return LcmsReadStep(port, st->command, *m, role);
}

int32_t AwaitLcmsAnswer(LOCAL_PORT_STRUCT* port, const LcmsCommand& c, const LcmsRole& role) {
    if (c.command == kLcmsControlCommand) return PROTOCOL_OK;
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::AwaitReplyUntil(port, FrameRuleOf(role, true), reply, {.minLength = kLcmsShortestFrame},
                                           drv::AfterDroppedFrame::RestartTimer,
                                           [&](const uint8_t* rx, int32_t n) {
                                               const int32_t checked = CheckLcmsReply(port, c, rx, n);
                                               if (checked != PROTOCOL_OK) return checked;
                                               return LcmsReplyMatches(rx[4], c.command) ? drv::kFrameComplete
                                                                                         : drv::kDropFrame;
                                           });
    return r == drv::kFrameComplete ? PROTOCOL_OK : r;
}

namespace {
const drv::ColumnLayout kColumns = drv::ColumnLayout::Widths(15, 15, 12, 14, 50);
}  // namespace

void DrawLcmsCaptions(VlDrawContext* dc, int32_t x, int32_t y, const char* lastCaption) {
    const char* const captions[] = {"station,", "Command,", "read address,", "buf address,", lastCaption};
    drv::DrawCaptionRow(dc, x, y, captions, kColumns);
}

void DrawLcmsRow(VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    // The captions' own columns: the read size under its caption, not indented.
    drv::DrawMethodRow(dc, x, y, method, kColumns.LastCellInColumn());
}

}  // namespace lighting
