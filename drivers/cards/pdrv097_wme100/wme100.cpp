// WME-100 card writer/reader controller. Reads send the read-card command "/RD1/" once an
// interval (the option text, in seconds, 5; 0 never) and store each card's data as it arrives;
// writes send the controller's commands and write data to a card, the data coming from the
// write's command text or from the command file another program leaves in "SCAN\commNNN.ini".
//
//   commands     "/RD1/", "/CL0/", "/LD%C/", "/BZ%C/", "/WR1/", unframed
//   data frame   02 data 03 LRC 0D       LRC = '0' + (XOR of the data and the ETX) mod 16
//   controller   two bytes (ACK or NAK and CR), "/ERn..." or a data frame, each ending in CR
//
// Cells of a read from k: k 1 for every card read (0 after a rejected frame), k + 1 the card data
// read as a decimal number and, in STRING k + 1, as text. A write's extra2 cell receives 1 on
// success and 0 on failure.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "common/text_number.h"
#include "drivers/cards/common/card_columns.h"
#include "drivers/cards/common/side_file.h"
#include "drivers/framework/driver.h"
#include "drivers/framework/support/ms_timer.h"

namespace {

constexpr uint8_t kStx = 0x02, kEtx = 0x03, kEot = 0x04, kAck = 0x06, kNak = 0x15, kCr = 0x0D;
constexpr int32_t kFrameRoom = 260;  // the send area after the receive area
constexpr int32_t kMinFrame = 2;

enum Mode : int32_t {
    kReadCard = 0, kDataFromText = 10, kDataFromFile = 11, kDataSent = 12, kClear = 13, kLed = 14, kBuzzer = 15,
};

struct PortState {
    int32_t mode = kReadCard;
    MsTimer pollTimer;
    int32_t pollIntervalSec = 5;
    char commandText[260] = {};
    uint8_t frame[kFrameRoom] = {};  // the data frame of a write
    int32_t frameLength = 0;
};

// A lone first byte that can start none of the controller's answers is dropped.
drv::ByteVerdict OnFirstByte(const uint8_t* area, int32_t count, void*) {
    if (count != 1) return drv::ByteVerdict::Next();
    switch (area[0]) {
        case kStx: case kEot: case kAck: case kNak: case '/': return drv::ByteVerdict::Next();
        default: return drv::ByteVerdict::DropLeading(0);
    }
}
constexpr drv::FrameRule kReadRule{.end = drv::EndRule::Terminator(kCr), .onByte = drv::ByteHook{OnFirstByte, nullptr}};
constexpr drv::FrameRule kWriteRule{.end = drv::EndRule::Terminator(kCr),
                                    .limitBeforeTimeout = true,
                                    .onByte = drv::ByteHook{OnFirstByte, nullptr}};

uint8_t LrcChar(const uint8_t* frame, int32_t count) { return static_cast<uint8_t>('0' + drv::XorRange(frame, 1, count) % 16); }

int32_t Refuse(LOCAL_PORT_STRUCT* port, const char* text) {
    SetProtocolErrorMessage(port, text);
    return PROTOCOL_DRIVER_ERROR;
}

int32_t CheckReply(LOCAL_PORT_STRUCT* port, const uint8_t* rx, int32_t n) {
    if (n == 2) return rx[0] == kNak ? Refuse(port, "NAK Data Received from WME-100 Controller.") : PROTOCOL_OK;
    if (n < 4) {
        SetProtocolErrorText(port, "Received Data Size is Too Short. Need Size >= %d, Received Size = %d", 4, n);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (strncasecmp(reinterpret_cast<const char*>(rx), "/ER", 3) == 0) {
        SetProtocolErrorText(port, "Received Error from WME-100 Controller. Error Code = %d", rx[3] - '0');
        return PROTOCOL_DRIVER_ERROR;
    }
    if (rx[0] != kStx) {
        SetProtocolErrorText(port, "Received Start Code Error. Need Code = STX(02h), Received Code = %02Xh", rx[0]);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (rx[n - 3] != kEtx) {
        SetProtocolErrorText(port, "Received End Code Error. Need Code = ETX(03h), Received Code = %02Xh", rx[n - 3]);
        return PROTOCOL_DRIVER_ERROR;
    }
    const uint8_t lrc = LrcChar(rx, n - 2);
    if (lrc != rx[n - 2]) {
        SetProtocolErrorText(port, "Received LRC Code Error. Need LRC = %02Xh, Received LRC = %02Xh", lrc, rx[n - 2]);
        return PROTOCOL_DRIVER_ERROR;
    }
    return PROTOCOL_OK;
}

// The next read sends "/RD1/" at once, and the bytes held are forgotten.
void ResetPoll(LOCAL_PORT_STRUCT* port, PortState& st) {
    MsTimerStart(st.pollTimer, st.pollIntervalSec * 1000);
    drv::ResetReply(drv::PortReply(port), kMinFrame);
}

bool PollDue(PortState& st) {
    if (st.pollIntervalSec == 0 || !MsTimerElapsed(st.pollTimer, static_cast<uint32_t>(st.pollIntervalSec * 1000))) {
        return false;
    }
    MsTimerStart(st.pollTimer, 0);
    return true;
}

void SendCommand(LOCAL_PORT_STRUCT* port, const char* text) {
    drv::SendFrame(port, text, static_cast<int32_t>(std::strlen(text)));
    drv::ResetReply(drv::PortReply(port), kMinFrame);
}

void StoreNumber(LOCAL_PORT_STRUCT* port, int32_t cell, double value) { PokeWordDwordFloatFromDouble(port, cell, value); }

int32_t StoreCardData(LOCAL_PORT_STRUCT* port, PortState& st, const uint8_t* rx, int32_t n, int32_t k) {
    if (n > 4) {
        const std::string data(reinterpret_cast<const char*>(rx + 1), strnlen(reinterpret_cast<const char*>(rx + 1),
                                                                              static_cast<size_t>(n - 4)));
        StoreNumber(port, k, 1.0);
        StoreNumber(port, k + 1, static_cast<double>(textnum::ReadDecimal(data.c_str())));
        PokeString(port, k + 1, data.c_str());
    }
    ResetPoll(port, st);
    return PROTOCOL_OK;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "WME-100"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    drv::ProjectFolder(drv::ProjectFolderRule::Registry);
    if (!drv::OptionText(port).empty()) {
        CommaBlockString fields(drv::OptionText(port).c_str());
        int16_t seconds = 0;
        fields.GetShort(seconds);
        st->pollIntervalSec = seconds > 100 ? 5 : seconds;
    }
    ResetPoll(port, *st);
    return 1;
}

// Never waits: takes what the controller holds and answers 3 when nothing (more) is there.
int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const int32_t k = m->bufferAddress;
    st->mode = kReadCard;
    if (PollDue(*st)) SendCommand(port, "/RD1/");
    const drv::ReplyState reply = drv::PortReply(port);
    for (;;) {
        const int32_t r = drv::CollectReply(port, kReadRule, reply, drv::Deadline::Never());
        if (r == PROTOCOL_PENDING) return PROTOCOL_NOT_COUNTED;
        if (r == PROTOCOL_SIZE_TOO_BIG) {
            ResetPoll(port, *st);
            return r;
        }
        const int32_t n = *reply.count;
        const int32_t checked = CheckReply(port, reply.area, n);
        if (n == kMinFrame) {
            // A NAK is forgotten with its answer: held, it would spoil the card frame after it.
            drv::ResetReply(reply, kMinFrame);
            if (checked != PROTOCOL_OK) return checked;
            continue;
        }
        if (checked == PROTOCOL_OK) return StoreCardData(port, *st, reply.area, n, k);
        StoreNumber(port, k, 0);
        ResetPoll(port, *st);
        return checked;
    }
}

namespace {

int32_t CheckWriteData(LOCAL_PORT_STRUCT* port, const char* text) {
    if (text[0] == '\0') return Refuse(port, "Write Data is Empty. Please Input Write Data.(0 ~ 9, =, A ~ Z)");
    for (const char* p = text; *p; ++p) {
        if (!((*p >= '0' && *p <= '9') || (*p >= 'A' && *p <= 'Z') || *p == '=')) {
            return Refuse(port, "Write Data Input Error. Write Data = 0 ~ 9, =, A ~ Z");
        }
    }
    return PROTOCOL_OK;
}

// The command file's first line (at most 255 characters); the file is deleted once read.
int32_t LoadCommandFile(LOCAL_PORT_STRUCT* port, PortState& st) {
    const cards::SideFile file =
        cards::ProjectSideFile(drv::ProjectFolderRule::Registry, "SCAN\\comm%03d.ini", port->portNumber);
    std::FILE* f = std::fopen(file.host.c_str(), "rb");
    if (!f) {
        SetProtocolErrorText(port, "WME-100 Card Write Command File Does Not Exist. \nFilename = %s", file.panel.c_str());
        return PROTOCOL_REPLY_REJECTED;
    }
    st.commandText[0] = '\0';
    ReadTextLine(f, st.commandText, 256);
    std::fclose(f);
    std::remove(file.host.c_str());
    if (st.commandText[0] == '\0') {
        SetProtocolErrorText(port, "WME-100 Card Write Command Data is Empty. \nFilename = %s", file.panel.c_str());
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

// The data frame of a write, built before anything is sent; data the send area cannot hold are
// refused.
int32_t BuildDataFrame(LOCAL_PORT_STRUCT* port, PortState& st, const char* data) {
    drv::FrameWriter f(st.frame, kFrameRoom);
    f.RawByte(kStx).Text(data).RawByte(kEtx);
    f.RawByte(LrcChar(st.frame, f.Length())).RawByte(kCr);
    st.frameLength = f.Length();
    if (f.Ok()) return PROTOCOL_OK;
    return drv::RefuseTooLong(port, "Write data", static_cast<int64_t>(std::strlen(data)), kFrameRoom - 4);
}

// The echo of the data frame: the bytes received are the frame sent, letters in either case.
int32_t CheckEcho(LOCAL_PORT_STRUCT* port, const PortState& st, const uint8_t* rx, int32_t n) {
    bool same = n <= st.frameLength;
    for (int32_t i = 0; same && i < n; ++i) {
        same = rx[i] == st.frame[i] || (std::isalpha(rx[i]) != 0 && std::tolower(rx[i]) == std::tolower(st.frame[i]));
    }
    return same ? PROTOCOL_OK : Refuse(port, "Write Card Error. Check WME-100 Controller.");
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, uint8_t number, const char* text, uint16_t value, uint16_t cell) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    char command[8];
    switch (number) {
        case 1: st->mode = kReadCard; std::snprintf(command, sizeof command, "/RD1/"); break;
        case 2: st->mode = kClear; std::snprintf(command, sizeof command, "/CL0/"); break;
        case 3: st->mode = kLed; std::snprintf(command, sizeof command, "/LD%c/", '0' + value % 16); break;
        case 4: st->mode = kBuzzer; std::snprintf(command, sizeof command, "/BZ%c/", '0' + value % 16); break;
        default: {
            const bool fromFile = number == 153;
            if (fromFile) {
                if (int32_t r = LoadCommandFile(port, *st); r != PROTOCOL_OK) return r;
            }
            const char* data = fromFile ? st->commandText : text;
            if (int32_t r = CheckWriteData(port, data); r != PROTOCOL_OK) return r;
            if (int32_t r = BuildDataFrame(port, *st, data); r != PROTOCOL_OK) return r;
            st->mode = fromFile ? kDataFromFile : kDataFromText;
            std::snprintf(command, sizeof command, "/WR1/");
            break;
        }
    }
    auto finish = [&](int32_t result) {
        StoreNumber(port, cell, result == PROTOCOL_OK ? 1.0 : 0.0);
        return result;
    };
    SendCommand(port, command);
    const drv::ReplyState reply = drv::PortReply(port);
    // Each acknowledgement restarts the wait.
    for (;;) {
        const int32_t r = drv::AwaitReply(port, kWriteRule, reply, {.minLength = kMinFrame});
        if (r != drv::kFrameComplete) {
            finish(r);
            ResetPoll(port, *st);
            return r;
        }
        const uint8_t* rx = reply.area;
        const int32_t n = *reply.count;
        if (n > kMinFrame) {
            int32_t checked = st->mode == kDataSent ? CheckEcho(port, *st, rx, n) : PROTOCOL_OK;
            if (checked == PROTOCOL_OK) checked = CheckReply(port, rx, n);
            ResetPoll(port, *st);
            return finish(checked);
        }
        if (int32_t checked = CheckReply(port, rx, n); checked != PROTOCOL_OK) return finish(checked);
        if (st->mode == kDataFromText || st->mode == kDataFromFile) {
            st->mode = kDataSent;
            drv::SendFrame(port, st->frame, st->frameLength);
        } else if (st->mode != kDataSent) {
            ResetPoll(port, *st);
            return finish(PROTOCOL_OK);
        }
    }
}

}  // namespace

// The write's address (its low 8 bits) selects the command; the station is not used.
int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return WriteTransaction(port, static_cast<uint8_t>(address), extra1 ? extra1 : "", value, extra2);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    const auto number = static_cast<uint8_t>(address);
    // The LED and buzzer commands send a character of the value; one that is no number has none
    // (it went out as '0').
    if ((number == 3 || number == 4) && !std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    return WriteTransaction(port, number, extra1 ? extra1 : "", drv::WrapToU16(value), extra2);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    cards::DrawCardCaptions(dc, x, y,
                            {"station,", "Command,", "read address,", "buf address,", "read size(ZBus-LCMS, Planet System)"});
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    cards::DrawCardRow(dc, x, y, method, 54);
}
