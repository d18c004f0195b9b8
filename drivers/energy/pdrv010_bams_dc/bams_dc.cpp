// BAMS DC system (battery and DC power monitoring) on any host port. The device is the active
// side: it sends frames named by a one-letter op code, the driver stores what they carry and
// answers each with a frame of the same op code. On its own the driver sends the periodic values
// frame 'V' and the 'B' (ACK) and 'T' (SYNC) frames of its writes. Reports the panel hands in by
// the DAY, MON, RMU and EVENT writes go to archive files and back to the device when it asks.
//
//   frame  10 02 op station(2) payload 10 03 check      numbers most significant byte first;
//          every 10h of the station and payload doubled; check = XOR of the unstuffed bytes from
//          the op code to the payload's end, XOR 10h XOR 03h
//
// Options: station (110), 'V' period in ms (2000), first DWORD of the values sent (0), first WORD
// of the settings sent (100), first WORD and STRING cell of what frames store (0), the archives'
// data folder (\Data, a panel path taken as it stands), rewrite the scan file on new settings (1).
// The cells the three bases name must lie in the port's memory, or the port refuses to run.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "drivers/energy/pdrv010_bams_dc/panel_services.h"
#include "drivers/energy/pdrv010_bams_dc/report_archives.h"
#include "drivers/framework/driver.h"
#include "drivers/framework/support/ms_timer.h"

namespace {

constexpr uint8_t kDle = 0x10, kStx = 0x02, kEtx = 0x03;
constexpr int32_t kMinimumFrame = 7;
constexpr int32_t kTxRoom = 1024;
constexpr drv::ProjectFolderRule kFolderRule = drv::ProjectFolderRule::RegistryProbedTwoLevel;
// The write commands that are no frame of the device's.
constexpr int32_t kDay = 128, kMonth = 129, kEvent = 130, kRmu = 131;

struct PortState {
    uint32_t requestCode = 0;
    int32_t replyCode = 0;
    uint16_t station = 110;
    uint32_t sendPeriodMs = 2000;
    int32_t valueBase = 0;
    int32_t settingBase = 100;
    int32_t flagBase = 0;
    bams::ReportEntry reportEntries[bams::kReportEntryRoom];
    uint16_t eventRecord[10] = {};
    uint16_t devicePort = 0;
    uint8_t txFrame[kTxRoom] = {};
    uint8_t deviceAddress[4] = {};
    char dataFolder[260] = "\\Data";  // panel path of the archives
    std::string optionError;          // why the option's bases cannot be used; empty when they can
    bool awaitingAnswer = false;
    bool rewriteScanFile = true;
    bool toldTextCellsOutside = false;  // the message line said once that 'K' lines were left out
    MsTimer sendTimer;
};

// ---- Sending --------------------------------------------------------------------------------------

// The frame in txFrame: every byte after the op code goes through the doubling of 10h; the check
// runs over the unstuffed bytes.
class TxFrame {
public:
    TxFrame(PortState& st, uint8_t op, uint16_t station) : f_(st.txFrame) {
        f_[0] = kDle;
        f_[1] = kStx;
        f_[2] = op;
        n_ = 3;
        check_ = op;
        Word(station);
    }
    void Byte(uint8_t b) {
        check_ ^= b;
        const int next = drv::PutFrameByteDle(f_, kTxRoom - 3, n_, b);
        if (next < 0) {
            ok_ = false;
            return;
        }
        n_ = next;
    }
    void Word(uint16_t v) {
        Byte(static_cast<uint8_t>(v >> 8));
        Byte(static_cast<uint8_t>(v));
    }
    void Dword(uint32_t v) {
        Word(static_cast<uint16_t>(v >> 16));
        Word(static_cast<uint16_t>(v));
    }
    // Closes the frame; its length, or 0 when it did not fit.
    int32_t Close() {
        if (!ok_) return 0;
        f_[n_++] = kDle;
        f_[n_++] = kEtx;
        f_[n_++] = static_cast<uint8_t>(check_ ^ kDle ^ kEtx);
        return n_;
    }

private:
    uint8_t* f_;
    int32_t n_ = 0;
    uint8_t check_ = 0;
    bool ok_ = true;
};

void PutCurrentTime(TxFrame& f, bool wide) {
    const plat::LocalTime t = plat::GetLocalTime();
    f.Word(static_cast<uint16_t>(t.year));
    for (int v : {t.month, t.day, t.hour, t.minute, t.second}) {
        if (wide) {
            f.Word(static_cast<uint16_t>(v));
        } else {
            f.Byte(static_cast<uint8_t>(v));
        }
    }
}

// The reply starts afresh at the minimum frame length, and the response timer with it unless told.
void ResetReceive(LOCAL_PORT_STRUCT* port, bool restartTimer = true) {
    drv::ResetReply(drv::PortReply(port), kMinimumFrame);
    if (restartTimer && port->responseTimer) port->responseTimer->Reset();
}

void SendFrame(LOCAL_PORT_STRUCT* port, PortState& st, TxFrame& f, bool restartTimer = true) {
    const int32_t n = f.Close();
    if (n > 0) CallPlcDeviceWriteContinue(&port->device, st.txFrame, n);
    ResetReceive(port, restartTimer);
    CallDisplaySendCodeNextLine(port->portNumber);
}

const uint8_t* Received(LOCAL_PORT_STRUCT* port) { return reinterpret_cast<const uint8_t*>(port->replyBuffer); }
uint16_t ReceivedWord(LOCAL_PORT_STRUCT* port, int at) { return drv::GetBigEndianWord(Received(port) + at); }

void PutReport(TxFrame& f, const PortState& st, int entries) {
    for (int i = 0; i < entries; ++i) f.Dword(bams::SentValue(st.reportEntries[i]));
}

// An answer with op's payload (the report answers read their date from the received frame).
void SendAnswerFrame(LOCAL_PORT_STRUCT* port, PortState& st, uint8_t op, uint16_t station) {
    CallPlcDeviceClear(&port->device);
    TxFrame f(st, op, station);
    const uint8_t* r = Received(port);
    switch (op) {
        case 'H':
            bams::ReadDayReport(st.dataFolder, st.reportEntries, ReceivedWord(port, 5), r[7], r[8]);
            for (int i = 5; i <= 8; ++i) f.Byte(r[i]);
            PutReport(f, st, 97);
            break;
        case 'M':
            bams::ReadMonthReport(st.dataFolder, st.reportEntries, ReceivedWord(port, 5), r[7]);
            f.Byte(r[7]);
            PutReport(f, st, 31);
            break;
        case 'Z':
            bams::ReadRmuReport(st.dataFolder, st.reportEntries, ReceivedWord(port, 5), r[7], r[8], r[9]);
            for (int i = 5; i <= 9; ++i) f.Byte(r[i]);
            PutReport(f, st, 96);
            break;
        case 'E':
            for (int i = 0; i < bams::kEventFiles; ++i) {
                bams::ReadEventRecord(st.dataFolder, st.eventRecord, i);
                f.Word(st.eventRecord[0]);
                for (int k = 1; k <= 6; ++k) f.Byte(static_cast<uint8_t>(st.eventRecord[k]));
                f.Word(st.eventRecord[7]);
            }
            break;
        case 'b': f.Byte(PeekWORD(port, st.flagBase + 2) != 0 ? 1 : 0); break;
        case 's':
            f.Word(PeekWORD(port, st.settingBase));
            for (int i = 1; i <= 4; ++i) f.Byte(static_cast<uint8_t>(PeekWORD(port, st.settingBase + i)));
            f.Word(PeekWORD(port, st.settingBase + 5));
            f.Word(PeekWORD(port, st.settingBase + 6));
            f.Byte(static_cast<uint8_t>(PeekWORD(port, st.settingBase + 7)));
            PutCurrentTime(f, true);
            f.Word(station);
            break;
        default: break;
    }
    SendFrame(port, st, f);
}

// The values frame: DWORD cells from valueBase, the panel's time and up to 32 groups of three.
void SendValueFrame(LOCAL_PORT_STRUCT* port, PortState& st, bool restartTimer) {
    CallPlcDeviceClear(&port->device);
    TxFrame f(st, 'V', st.station);
    const int32_t v = st.valueBase;
    for (int i = 0; i < 4; ++i) f.Dword(PeekDWORD(port, v + i));
    f.Word(static_cast<uint16_t>(PeekDWORD(port, v + 4)));
    f.Byte(static_cast<uint8_t>(PeekDWORD(port, v + 5)));
    f.Byte(static_cast<uint8_t>(PeekDWORD(port, v + 6)));
    PutCurrentTime(f, false);
    uint16_t groups = static_cast<uint16_t>(PeekDWORD(port, v + 7));
    if (groups > 32) groups = 32;
    f.Byte(static_cast<uint8_t>(groups));
    f.Dword(PeekDWORD(port, v + 8));
    f.Dword(PeekDWORD(port, v + 9));
    for (int i = 0; i < groups; ++i) {
        for (int k = 0; k < 3; ++k) f.Dword(PeekDWORD(port, v + 10 + 3 * i + k));
    }
    SendFrame(port, st, f, restartTimer);
    st.requestCode = 'V';
}

// ---- Receiving ------------------------------------------------------------------------------------

// A frame starts 10h 02h; a second 10h becomes the new first byte.
drv::ByteVerdict SyncFrameStart(const uint8_t* a, int32_t count, void*) {
    if (count != 2 || a[1] == kStx) return drv::ByteVerdict::Next();
    return drv::ByteVerdict::DropLeading(a[1] == kDle ? 1 : 2);
}

// Complete at a DLE ETX whose DLE is not the second half of a doubled data DLE, and its check.
constexpr drv::FrameRule kFrameRule{.start = drv::StartFilter::Byte(kDle),
                                    .end = drv::EndRule::DleEtx(1),
                                    .capacity = LOCAL_PORT_REPLY_BUFFER,
                                    .onByte = {SyncFrameStart, nullptr}};

// The last byte of the payload an op code's stores and answer read (4: no payload read).
int LastPayloadByte(uint8_t op) {
    switch (op) {
        case 'L': return 8;
        case 'b': return 5;
        case 'A': return 21;
        case 'H': return 8;
        case 'M': return 7;
        case 'S': return 29;
        case 'T': return 16;
        case 'Z': return 9;
        default: return 4;
    }
}

// Checks a complete frame and takes its doubling out: 1, 1000 (another station: dropped) or 2007.
int32_t CheckReplyFrame(LOCAL_PORT_STRUCT* port, PortState& st) {
    const drv::ReplyState reply = drv::PortReply(port);
    uint8_t* a = reply.area;
    const int32_t count = *reply.count;
    const int32_t last = count - 4;  // the last stuffed payload byte
    uint8_t check = 0;
    int32_t n = 2;
    for (int32_t i = 2; i <= last; ++i) {
        const uint8_t b = a[i];
        if (b == kDle && i + 1 <= last && a[i + 1] == kDle) ++i;
        check ^= b;
        a[n++] = b;  // in place: n never passes i
    }
    check ^= kDle ^ kEtx;
    const uint8_t received = a[count - 1];
    if (check != received) {
        SetProtocolErrorText(port, "Received CRC code Error. Need crc = %1d, Received crc = %1d", check, received);
        return PROTOCOL_REPLY_REJECTED;
    }
    a[n] = kDle;
    a[n + 1] = kEtx;
    a[n + 2] = received;
    *reply.count = n + 3;
    if (*reply.count < 8 || ReceivedWord(port, 3) != st.station) return PROTOCOL_CODE_BAD;
    const uint8_t op = a[2];
    if (*reply.count - 4 < LastPayloadByte(op)) {
        SetProtocolErrorText(port, "Received Packet Size Error. Command = %c, Need Size >= %d, Received Size = %d", op,
                             LastPayloadByte(op) + 4, *reply.count);
        return PROTOCOL_REPLY_REJECTED;
    }
    st.replyCode = op;
    return PROTOCOL_OK;
}

void StoreWords(LOCAL_PORT_STRUCT* port, int32_t cell, const uint8_t* r, int first, int last, int width) {
    for (int i = first; i + width - 1 <= last; i += width) {
        PokeWord(port, cell++, width == 2 ? drv::GetBigEndianWord(r + i) : r[i]);
    }
}

// The payload's text lines into the STRING cells from `first`: each line feed ends one. The flag
// base may put the last cells past the port's STRING memory, which the bases' check does not
// cover (a port with few STRING cells still runs): a line whose cell lies outside is not stored,
// and the message line says so the first time.
void StoreTextLines(LOCAL_PORT_STRUCT* port, PortState& st, int32_t first) {
    int32_t firstOutside = -1;
    auto put = [&](int32_t cell, const std::string& text) {
        if (CellInMemory(port, DATA_TYPE_STRING, cell)) {
            PokeString(port, cell, text.c_str());
        } else if (firstOutside < 0) {
            firstOutside = cell;
        }
    };
    for (int i = 0; i < 100; ++i) put(first + i, "");
    const uint8_t* r = Received(port);
    const int32_t end = *drv::PortReply(port).count - 3;
    int32_t cell = first, start = 5, feeds = 0;
    for (int32_t i = 5; i < end && feeds < 100; ++i) {
        if (r[i] != '\n') continue;
        put(cell++, std::string(reinterpret_cast<const char*>(r + start), size_t(i - start)));
        start = i + 1;
        ++feeds;
    }
    put(cell, std::string(reinterpret_cast<const char*>(r + start), size_t(end > start ? end - start : 0)));
    if (firstOutside < 0 || st.toldTextCellsOutside) return;
    st.toldTextCellsOutside = true;
    char text[160];
    std::snprintf(text, sizeof text,
                  "BAMS DC System: K frame text lines from STRING cell %d on are not stored, the port has %d STRING "
                  "cells.",
                  firstOutside, port->stringCount);
    CallMessageDisplay(text);
}

// A date and time the panel can take.
bool ClockValid(const plat::LocalTime& t) {
    return t.year >= 1980 && t.year <= 2099 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
           t.day <= bams::DaysInMonth(t.year, t.month) && t.hour < 24 && t.minute < 60 && t.second < 60;
}

// Six words at offset o: year, month, day, hour, minute, second. A time out of range leaves the
// clock alone.
void SetClockFromFrame(LOCAL_PORT_STRUCT* port, int o) {
    plat::LocalTime t;
    t.year = ReceivedWord(port, o);
    t.month = ReceivedWord(port, o + 2);
    t.day = ReceivedWord(port, o + 4);
    t.hour = ReceivedWord(port, o + 6);
    t.minute = ReceivedWord(port, o + 8);
    t.second = ReceivedWord(port, o + 10);
    t.millisecond = 500;
    if (!ClockValid(t)) return;
    t.dayOfWeek = DayNumber(t.year, t.month, t.day) % 7;
    bams::SetPanelClock(t);
}

std::string ScanFilePath(const LOCAL_PORT_STRUCT* port, const char* format) {
    return drv::ProjectFilePathFor(drv::ProjectFolderRule::StorageRoots, format, port->portNumber);
}

// New settings from the device: period, device address and port, station, taken as they come
// (a device on a serial line sends no address or port of its own); then the scan file is
// rewritten for the next start and the port restarted, even when there was no scan file to
// rewrite.
void ApplySettingFrame(LOCAL_PORT_STRUCT* port, PortState& st) {
    const uint8_t* r = Received(port);
    st.sendPeriodMs = ReceivedWord(port, 5);
    std::memcpy(st.deviceAddress, r + 7, 4);
    st.devicePort = ReceivedWord(port, 11);
    st.station = ReceivedWord(port, 28);
    char line[400];
    bams::ScanFileLines lines;
    std::snprintf(line, sizeof line, "PROTOCOL, DLL-BAMS DC System, %d, %d, %d, %d, %d, %s, %d,", st.station,
                  static_cast<int>(st.sendPeriodMs), st.valueBase, st.settingBase, st.flagBase, st.dataFolder,
                  st.rewriteScanFile ? 1 : 0);
    lines.protocol = line;
    const uint8_t* d = st.deviceAddress;
    std::snprintf(line, sizeof line, "DEVICE, TCP/IP, %01d.%01d.%01d.%01d, %d,", d[0], d[1], d[2], d[3], st.devicePort);
    lines.tcpDevice = line;
    std::snprintf(line, sizeof line, "DEVICE, UDP/IP, %01d.%01d.%01d.%01d, %d,", d[0], d[1], d[2], d[3], st.devicePort);
    lines.udpDevice = line;
    bams::RewriteScanFile(ScanFilePath(port, "SCAN\\SCAN.%03d"), ScanFilePath(port, "SCAN\\scan%03d.old"), lines);
    // The main window's port-reset command, as the panel's own restart does.
    CallPostPortRestart(port->portNumber);
}

// Stores what the frame carries and answers it. 1, or 1000 while the driver still waits for the
// answer to a frame of its own (the frame was handled all the same).
int32_t HandleReceivedFrame(LOCAL_PORT_STRUCT* port, PortState& st) {
    const uint8_t* r = Received(port);
    const int32_t f = st.flagBase;
    const uint8_t op = static_cast<uint8_t>(st.replyCode);
    auto flag = [&](int offset) { PokeWord(port, f + offset, 1); };
    switch (op) {
        case 'L':
            flag(1);
            PokeWord(port, f + 2, ReceivedWord(port, 7));
            PokeWord(port, f + 3, ReceivedWord(port, 5));
            break;
        case 'b':
            flag(4);
            PokeWord(port, f + 5, r[5]);
            break;
        case 'A':
            flag(6);
            PokeWord(port, f + 7, ReceivedWord(port, 5));
            StoreWords(port, f + 8, r, 7, 11, 1);
            PokeWord(port, f + 13, ReceivedWord(port, 12));
            StoreWords(port, f + 14, r, 14, 21, 1);
            break;
        case 'a': flag(22); break;
        case 'H':
            flag(23);
            PokeWord(port, f + 24, ReceivedWord(port, 5));
            StoreWords(port, f + 25, r, 7, 8, 1);
            break;
        case 'M':
            flag(27);
            PokeWord(port, f + 28, ReceivedWord(port, 5));
            PokeWord(port, f + 29, r[7]);
            break;
        case 'E': flag(30); break;
        case 'K':
            flag(31);
            StoreTextLines(port, st, f + 31);
            break;
        case 's': flag(32); break;
        case 'S': {
            flag(33);
            PokeWord(port, f + 34, ReceivedWord(port, 5));
            StoreWords(port, f + 35, r, 7, 10, 1);
            PokeWord(port, f + 39, ReceivedWord(port, 11));
            PokeWord(port, f + 40, ReceivedWord(port, 13));
            PokeWord(port, f + 41, r[15]);
            SetClockFromFrame(port, 16);
            SendAnswerFrame(port, st, 'S', st.station);
            PokeWord(port, f + 42, ReceivedWord(port, 28));
            // The answer went out with the station the frame came for; the new settings follow it.
            if (st.rewriteScanFile) ApplySettingFrame(port, st);
            break;
        }
        case 'B': flag(43); break;
        case 'T':
            flag(44);
            SetClockFromFrame(port, 5);
            break;
        case 'Z':
            flag(45);
            PokeWord(port, f + 46, ReceivedWord(port, 5));
            StoreWords(port, f + 47, r, 7, 9, 1);
            break;
        case 'V':
            if (st.awaitingAnswer && st.requestCode == 'V') {
                PokeDword(port, f, 0);
                return PROTOCOL_OK;
            }
            break;
        default: break;
    }
    switch (op) {
        case 'A': case 'L': case 'a': case 'H': case 'M': case 'E': case 's': case 'Z': case 'b': case 'K':
            SendAnswerFrame(port, st, op, st.station);
            break;
        case 'T':
        case 'B':
            if (!st.awaitingAnswer) SendAnswerFrame(port, st, op, st.station);
            break;
        default: break;
    }
    return st.awaitingAnswer && st.requestCode != static_cast<uint32_t>(st.replyCode) ? PROTOCOL_CODE_BAD : PROTOCOL_OK;
}

// A complete frame: checked, stored and answered. kDropFrame for a frame of another station and
// for one handled while the driver's own frame still waits for its answer: the device restarts
// the wait with a full time-out after either.
int32_t TakeFrame(LOCAL_PORT_STRUCT* port, PortState& st) {
    int32_t r = CheckReplyFrame(port, st);
    if (r == PROTOCOL_CODE_BAD) return drv::kDropFrame;
    if (r != PROTOCOL_OK) return r;
    r = HandleReceivedFrame(port, st);
    return r == PROTOCOL_CODE_BAD ? drv::kDropFrame : r;
}

// ---- Kept values ----------------------------------------------------------------------------------

std::string KeptValuesPath(const LOCAL_PORT_STRUCT* port) {
    return drv::ProjectFilePathFor(kFolderRule, "SCAN\\BAMS_OLD%03d.ini", port->portNumber);
}

// 165 lines "nnn,value": the 106 DWORD cells sent in 'V', the 50 WORD cells frames store and the
// 9 WORD cells sent in 's', carried over a restart of the port.
void SaveDriverState(LOCAL_PORT_STRUCT* port, const PortState& st) {
    std::string text;
    char line[40];
    for (int i = 0; i < 165; ++i) {
        long value = i < 106   ? static_cast<int32_t>(PeekDWORD(port, st.valueBase + i))
                     : i < 156 ? PeekWORD(port, st.flagBase + i - 106)
                               : PeekWORD(port, st.settingBase + i - 156);
        std::snprintf(line, sizeof line, "%03d,%ld,\r\n", i, value);
        text += line;
    }
    bams::ReplaceFile(KeptValuesPath(port), text.data(), text.size());
}

void LoadDriverState(LOCAL_PORT_STRUCT* port, const PortState& st) {
    std::FILE* f = std::fopen(KeptValuesPath(port).c_str(), "rb");
    if (!f) return;
    char line[50];
    for (int i = 0; i < 165 && ReadTextLine(f, line, sizeof line); ++i) {
        CommaBlockString fields(line);
        int16_t number = 0;
        fields.GetShort(number);
        if (fields.IsEnd()) continue;
        if (i < 106) {
            uint32_t v = 0;
            fields.GetULong(v);
            PokeDword(port, st.valueBase + i, v);
        } else {
            int16_t v = 0;
            fields.GetShort(v);
            PokeWord(port, i < 156 ? st.flagBase + i - 106 : st.settingBase + i - 156, static_cast<uint16_t>(v));
        }
    }
    std::fclose(f);
}

void ParseDriverOptions(LOCAL_PORT_STRUCT* port, PortState& st) {
    const auto option = drv::OptionText(port);
    if (option.empty()) return;
    CommaBlockString fields(option.c_str());
    int16_t v = 0;
    fields.GetShort(v);
    st.station = static_cast<uint16_t>(v);
    int32_t* bases[] = {&st.valueBase, &st.settingBase, &st.flagBase};
    if (fields.IsEnd()) return;
    fields.GetShort(v);
    st.sendPeriodMs = static_cast<uint16_t>(v);
    for (int32_t* base : bases) {
        if (fields.IsEnd()) return;
        fields.GetShort(v);
        *base = static_cast<uint16_t>(v);
    }
    if (fields.IsEnd()) return;
    fields.GetToken(st.dataFolder, sizeof st.dataFolder);
    if (fields.IsEnd()) return;
    fields.GetShort(v);
    st.rewriteScanFile = v == 1;
}

// The cells the option's bases name: 106 DWORD cells of the 'V' values, 9 WORD cells of the
// settings answer, and the 50 WORD flag cells with the DWORD cell the device's 'V' clears. A base
// whose cells pass the port's memory would have every frame and the kept values stored outside
// it; the port then refuses to run with the text this answers (empty when all fit).
std::string BasesOutsideMemory(const LOCAL_PORT_STRUCT* port, const PortState& st) {
    struct Span {
        const char* field;
        int32_t base;
        int32_t cells;
        const char* memory;
        int32_t count;
    };
    const Span spans[] = {{"Value Base", st.valueBase, 106, "DWORD", port->dwordCount},
                          {"Setting Base", st.settingBase, 9, "WORD", port->wordCount},
                          {"Flag Base", st.flagBase, 50, "WORD", port->wordCount},
                          {"Flag Base", st.flagBase, 1, "DWORD", port->dwordCount}};
    for (const Span& s : spans) {
        if (s.base + s.cells <= s.count) continue;
        char text[160];
        std::snprintf(text, sizeof text, "Option Error. %s = %d names %s cells %d .. %d, the port has %d", s.field,
                      s.base, s.memory, s.base, s.base + s.cells - 1, s.count);
        return text;
    }
    return {};
}

int32_t RefuseOption(LOCAL_PORT_STRUCT* port, const PortState& st) {
    SetProtocolErrorText(port, "%s", st.optionError.c_str());
    return PROTOCOL_DRIVER_ERROR;
}

constexpr drv::Keyword kWriteKeywords[] = {{"ACK", 'B'}, {"SYNC", 'T'}, {"DAY", kDay},
                                           {"MON", kMonth}, {"EVENT", kEvent}, {"RMU", kRmu}};
constexpr drv::KeywordTable kWriteTable{kWriteKeywords, drv::KeywordCase::IgnoreCase};

int32_t RefuseSave(LOCAL_PORT_STRUCT* port, const char* what) {
    SetProtocolErrorText(port, "%s Saving Error. Folder or file open Error", what);
    return PROTOCOL_REPLY_REJECTED;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, uint32_t tagAddress, double written,
                         const char* extra1, uint16_t extra2) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const int32_t code = kWriteTable.Lookup(extra1, -1);
    if (code < 0) {
        SetProtocolErrorText(port, "Write command input error. Command = ACK, SYNC, DAY, MON, EVENT, RMU.");
        return PROTOCOL_REPLY_REJECTED;
    }
    // The year is the station's low 16 bits (67552 saves into 2016). The month, day and slot go
    // to the archives whole: cut to their low byte, a number past its range would pass the
    // archive's own check as another entry (month 257 as January); it fails as any date, slot or
    // RMU number out of range does.
    const int year = station & 0xFFFF;
    int32_t address = 0;
    // The reports' date is the tag's digits: one with A-F would have been cut short to another date.
    if ((code == kDay || code == kMonth || code == kRmu) &&
        (!drv::HexDigitsAsDecimal(tagAddress, address) || address > 0xFFFF)) {
        return drv::RefuseNotDecimalAddress(port, tagAddress);
    }
    // The archives keep integers, which NaN and the infinities are not: nothing is saved for them.
    const bool savesValue = code == kDay || code == kMonth || code == kEvent || code == kRmu;
    if (savesValue && !std::isfinite(written)) return drv::RefuseNonFiniteValue(port, written);
    const uint32_t value = drv::WrapToU32(written);
    switch (code) {
        case kDay:
            return bams::SaveDayReportValue(st->dataFolder, year, address / 100, address % 100, extra2, value)
                       ? PROTOCOL_OK
                       : RefuseSave(port, "Day Report Data");
        case kMonth:
            return bams::SaveMonthReportValue(st->dataFolder, year, address, extra2, value)
                       ? PROTOCOL_OK
                       : RefuseSave(port, "Month Report Data");
        case kEvent:
            return bams::SaveEventRecord(st->dataFolder, static_cast<uint8_t>(extra2), static_cast<uint16_t>(value))
                       ? PROTOCOL_OK
                       : RefuseSave(port, "Event Data");
        case kRmu:
            return bams::SaveRmuReportValue(st->dataFolder, year, address / 100, address % 100, extra2 / 100,
                                            extra2 % 100, value)
                       ? PROTOCOL_OK
                       : RefuseSave(port, "RMU Data");
        default: break;
    }
    // ACK and SYNC: the frame, then the device's answer within the read time-out. Frames that are
    // not the answer are stored and answered as usual, and each restarts the wait.
    if (!st->optionError.empty()) return RefuseOption(port, *st);
    st->requestCode = static_cast<uint32_t>(code);
    SendAnswerFrame(port, *st, static_cast<uint8_t>(code), st->station);
    st->awaitingAnswer = true;
    const int32_t r = drv::AwaitReplyUntil(port, kFrameRule, drv::PortReply(port),
                                           {.minLength = kMinimumFrame, .timeoutSec = port->readTimeoutSec},
                                           drv::AfterDroppedFrame::RestartTimer,
                                           [&](const uint8_t*, int32_t) { return TakeFrame(port, *st); });
    return r == drv::kFrameComplete ? PROTOCOL_OK : r;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "BAMS DC System"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    // The panel's stopwatch began from a reference time of zero, so the first 'V' was due once the
    // second and millisecond of the minute made up the period: count from there.
    const plat::LocalTime now = plat::GetLocalTime();
    MsTimerStart(st->sendTimer, now.second * 1000 + now.millisecond);
    ParseDriverOptions(port, *st);
    st->optionError = BasesOutsideMemory(port, *st);
    if (st->optionError.empty()) LoadDriverState(port, *st);
    return 1;
}

int32_t DriverUnInit(LOCAL_PORT_STRUCT* port) {
    if (auto* st = DriverStateOf<PortState>(port); st && st->optionError.empty()) SaveDriverState(port, *st);
    FreeDriverState(port);
    return 1;
}

// A listening cycle: the 'V' frame when its period is due, and every frame of the device stored
// and answered. Ends with 1 on a handled frame (or the answer to 'V'), with 1001 at the read
// time-out when a 'V' went unanswered, else with 3.
int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    if (!st->optionError.empty()) return RefuseOption(port, *st);
    if (!port->readPending) {
        if (port->responseTimer) port->responseTimer->Reset();
        st->awaitingAnswer = false;
        st->requestCode = 0;
        port->readPending = 1;
    }
    // The read time-out runs from the first unanswered 'V' of the cycle: restarted by every 'V',
    // a period shorter than the time-out kept a silent device's cycle from ever ending.
    if (MsTimerElapsed(st->sendTimer, st->sendPeriodMs)) {
        MsTimerReset(st->sendTimer);
        const bool first = !st->awaitingAnswer;
        st->awaitingAnswer = true;
        SendValueFrame(port, *st, first);
    }
    const drv::ReplyState reply = drv::PortReply(port);
    drv::Deadline deadline = drv::PortReadDeadline(port);
    deadline.Answering(st->awaitingAnswer ? PROTOCOL_TIMEOUT : PROTOCOL_NOT_COUNTED);
    for (;;) {
        int32_t r = drv::CollectReply(port, kFrameRule, reply, deadline);
        if (r != drv::kFrameComplete) return r;
        r = TakeFrame(port, *st);
        if (r != drv::kDropFrame) return r;
        drv::ResetReply(reply, kMinimumFrame);
        drv::RestartReadWait(port);
    }
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return WriteTransaction(port, station, static_cast<uint32_t>(address), value, extra1, extra2);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return WriteTransaction(port, station, static_cast<uint32_t>(address), value, extra1, extra2);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "Command,", "Start address,", "Buf address,",
                                            "Read Size(BAMS DC System)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Standard());
}
