// MELSEC controllers through a computer link module or serial port: the dedicated protocol in
// ASCII code, format 1. A request is ENQ, the station "%02X", the PC number "FF", the command, the
// message wait "0", the five-character device field and the command's fields, closed by the 8-bit
// sum of the characters from the station on as two hexadecimal digits; no CR LF.
//
// Reads are word reads (WR) answered by STX, the echoed station and PC number, four hexadecimal
// digits a word, ETX and the sum; a good reply is acknowledged with ACK, station and "FF". Writes
// are bit writes (BW) and word writes (WW) answered by ACK or NAK with the station and PC number.
// Word writes with extra2 999 save consecutive words of one device and "GO" sends them as one WW
// frame.

#include <strings.h>

#include <cmath>
#include <cstring>

#include "drivers/framework/driver.h"
#include "drivers/plc-a/common/melsec_devices.h"
#include "drivers/plc-a/common/melsec_letter_devices.h"
#include "drivers/plc-a/common/station_field.h"

namespace {

constexpr uint8_t kEnq = 0x05;
constexpr uint8_t kStx = 0x02;
constexpr uint8_t kAck = 0x06;
constexpr int32_t kReceiveArea = LOCAL_PORT_REPLY_BUFFER;
constexpr int32_t kMaxReadWords = (kReceiveArea - 8) / 4;  // 254: STX, echo, ETX and sum besides
constexpr int32_t kFrameRoom = 2048;
constexpr int32_t kSavedWordLimit = 64;
constexpr int32_t kWriteReply = 5;  // ACK or NAK, station, "FF"

struct PortState {
    uint8_t frame[kFrameRoom] = {};  // the request sent last; its station and PC number come back
    uint16_t savedWords[kSavedWordLimit] = {};
    int32_t savedCount = 0;
    int32_t savedStation = 0;
    char savedKeyword[10] = {};
    int64_t savedStart = 0;
    int64_t savedLast = 0;
};

constexpr drv::FrameRule kReadRule{.end = drv::EndRule::Fixed(), .capacity = kReceiveArea};
constexpr drv::FrameRule kWriteRule{.end = drv::EndRule::Fixed(), .capacity = kReceiveArea,
                                    .limitBeforeTimeout = true};

enum class FieldUse { Read, Write };

// The largest device number the device field carries: a two-letter device "%03X"; X, Y, B and W
// count 16 points in a read ("%03X" and a "0") and take the write address "%04X"; the other
// letters "%04d" in a read and the typed digits "%04X" in a write.
int64_t DeviceNumberLimit(const char* keyword, FieldUse use) {
    if (keyword[1] != '\0') return 0xFFF;
    if (use == FieldUse::Write) return 0xFFFF;
    return melsec::IsMelsecHexLetter(keyword) ? 0xFFF : 9999;
}

// Station and device number within their fields: 1, or the refusal (nothing is sent). The panel
// wrote a wider number and every following field slid.
int32_t CheckFields(LOCAL_PORT_STRUCT* port, int32_t station, const char* keyword, int64_t number, FieldUse use) {
    if (station < 0 || station > plca::kMaxHexStation) return plca::RefuseStationNumber(port, station);
    const int64_t limit = DeviceNumberLimit(keyword, use);
    if (number < 0 || number > limit) return melsec::RefuseDeviceNumber(port, number, limit);
    return PROTOCOL_OK;
}

// ENQ, station, "FF", command, message wait, device field.
drv::FrameWriter BeginRequest(uint8_t* frame, int32_t station, const char* command, const char* keyword,
                              int64_t number, FieldUse use) {
    drv::FrameWriter f(frame, kFrameRoom);
    f.RawByte(kEnq).Hex(static_cast<uint64_t>(station), 2).Text("FF").Text(command).Text("0").Text(keyword);
    if (keyword[1] != '\0') {
        f.Hex(static_cast<uint64_t>(number), 3);
    } else if (use == FieldUse::Write) {
        f.Hex(static_cast<uint64_t>(number), 4);
    } else if (melsec::IsMelsecHexLetter(keyword)) {
        f.Hex(static_cast<uint64_t>(number), 3).Text("0");
    } else {
        f.Decimal(number, 4);
    }
    return f;
}

int32_t Finish(drv::FrameWriter& f) { return f.Sum8Hex(1).LengthOr(PROTOCOL_SIZE_TOO_BIG); }

const uint8_t* Reply(LOCAL_PORT_STRUCT* port) { return reinterpret_cast<const uint8_t*>(port->replyBuffer); }

// Sends the frame and waits in the call for ACK (or NAK), station and "FF": 1 when it is ACK with
// the request's station and PC number, else 1000.
int32_t TransactWrite(LOCAL_PORT_STRUCT* port, const uint8_t* frame, int32_t length) {
    if (length < 0) return -length;
    int32_t r = drv::Exchange(port, frame, length, kWriteRule, drv::PortReply(port),
                              {.clearInputFirst = true, .minLength = kWriteReply});
    if (r != drv::kFrameComplete) return r;
    const uint8_t* a = Reply(port);
    return a[0] == kAck && std::memcmp(a + 1, frame + 1, 4) == 0 ? PROTOCOL_OK : PROTOCOL_CODE_BAD;
}

int32_t SendWordWrite(LOCAL_PORT_STRUCT* port, PortState* st, int32_t station, int64_t address, double value,
                      const char* keyword) {
    int32_t r = CheckFields(port, station, keyword, address, FieldUse::Write);
    if (r != PROTOCOL_OK) return r;
    drv::FrameWriter f = BeginRequest(st->frame, station, "WW", keyword, address, FieldUse::Write);
    f.Text("01").Hex(drv::WrapToU16(value), 4);
    return TransactWrite(port, st->frame, Finish(f));
}

// Whether address follows the last saved one: the next number, or for a decimally numbered
// device the next decimal number its typed digits spell (109 then 110).
bool IsNextLinkAddress(const PortState* st, int64_t address, const char* keyword) {
    if (address == st->savedLast + 1) return true;
    if (melsec::IsMelsecHexLetter(keyword)) return false;
    return drv::HexDigitsAsDecimalLenient(static_cast<uint32_t>(address)) ==
           drv::HexDigitsAsDecimalLenient(static_cast<uint32_t>(st->savedLast)) + 1;
}

// Saves one word of a run of consecutive words of one device. The first save answers 1 (a write
// done), the following ones -1 (consumed, the next queued write runs at once).
int32_t SaveLinkWord(LOCAL_PORT_STRUCT* port, PortState* st, int32_t station, int64_t address, double value,
                     const char* keyword) {
    if (st->savedCount >= kSavedWordLimit) {
        SetProtocolErrorText(port, "Multi Word Write Count Error. Current Saved Data Count = %d", st->savedCount);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (st->savedCount == 0) {
        // The run's first address goes into the frame: checked now rather than at "GO".
        int32_t r = CheckFields(port, station, keyword, address, FieldUse::Write);
        if (r != PROTOCOL_OK) return r;
        st->savedWords[0] = drv::WrapToU16(value);
        st->savedStation = station;
        std::memset(st->savedKeyword, 0, sizeof st->savedKeyword);
        std::strncpy(st->savedKeyword, keyword, 5);
        st->savedStart = st->savedLast = address;
        st->savedCount = 1;
        return PROTOCOL_OK;
    }
    if (station != st->savedStation) {
        SetProtocolErrorText(port, "Multi Word Write Station Error. Saved Station = %d, Current Station = %d",
                             st->savedStation, station);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (std::strncmp(keyword, st->savedKeyword, 2) != 0) {
        SetProtocolErrorText(port, "Multi Word Write Type Error. Saved Memory Type = %s, Current Memory Type = %s",
                             st->savedKeyword, keyword);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (!IsNextLinkAddress(st, address, keyword)) {
        SetProtocolErrorText(port, "Multi Word Write Address Error. Saved Address = %lld, Current Address = %lld",
                             static_cast<long long>(st->savedLast + 1), static_cast<long long>(address));
        return PROTOCOL_DRIVER_ERROR;
    }
    st->savedWords[st->savedCount++] = drv::WrapToU16(value);
    st->savedLast = address;
    return PROTOCOL_WRITE_CONSUMED;
}

// "GO": one WW frame of every saved word from the first saved address; a good answer empties the
// saved words, a failed one keeps them.
int32_t SendSavedLinkWords(LOCAL_PORT_STRUCT* port, PortState* st) {
    if (st->savedCount == 0) {
        SetProtocolErrorMessage(port, "Multi Word Write Error. Saved Data Not Exist");
        return PROTOCOL_DRIVER_ERROR;
    }
    drv::FrameWriter f =
        BeginRequest(st->frame, st->savedStation, "WW", st->savedKeyword, st->savedStart, FieldUse::Write);
    f.Hex(static_cast<uint64_t>(st->savedCount), 2);
    for (int32_t i = 0; i < st->savedCount; ++i) f.Hex(st->savedWords[i], 4);
    int32_t r = TransactWrite(port, st->frame, Finish(f));
    if (r == PROTOCOL_OK) st->savedCount = 0;
    return r;
}

// The buffer's commands are read in either letter case; only the device keywords must be listed
// exactly.
bool Begins(const char* text, const char* with) { return strncasecmp(text, with, std::strlen(with)) == 0; }

const char* Keyword(const char* extra1) { return extra1 ? extra1 : ""; }

// The read request; a station, start or read size its field or the receive area cannot carry is
// refused unsent (the panel sent a read of 255 words and dropped the reply it could not hold).
int32_t BuildRead(LOCAL_PORT_STRUCT* port, PortState* st, const SCAN_METHOD_STRUCT* m, const char* keyword) {
    int32_t r = CheckFields(port, m->station, keyword, m->startAddress, FieldUse::Read);
    if (r != PROTOCOL_OK) return -r;
    if (m->readSize > kMaxReadWords) return -drv::RefuseTooLong(port, "Read Size", m->readSize, kMaxReadWords);
    drv::FrameWriter f = BeginRequest(st->frame, m->station, "WR", keyword, m->startAddress, FieldUse::Read);
    f.Hex(m->readSize, 2);
    return Finish(f);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "Melsec"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y, "station, type, address, buf address, read size");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawOneLineRow(dc, x, y, method, drv::OneLineLayout{{2, 8, 15, 23, 30}, drv::StartAddressForm::Decimal});
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    // The keyword is checked on every call, also while a reply is awaited.
    const auto keyword = drv::TypeText(m);
    if (!melsec::IsMelsecLinkDevice(keyword.c_str())) {
        SetProtocolErrorText(port, "Scan.%d의 READ %d번에 설정된 type [%s]는 MelSec Plc에 없는 디바이스입니다.",
                             port->portNumber, methodIndex, keyword.c_str());
        return PROTOCOL_DRIVER_ERROR;
    }
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        const int32_t length = BuildRead(port, st, m, keyword.c_str());
        if (length < 0) return -length;
        return drv::StartRead(port, st->frame, length, reply, 8 + 4 * m->readSize, true);
    }
    int32_t r = drv::CollectReply(port, kReadRule, reply);
    if (r != drv::kFrameComplete) return r;
    // STX, the request's station and PC number, the words, ETX and the sum of the characters from
    // the station to the ETX. A rejected reply gets no answer.
    const uint8_t* a = Reply(port);
    const int32_t n = port->receivedCount;
    if (a[0] != kStx || std::memcmp(a + 1, st->frame + 1, 4) != 0) return PROTOCOL_CODE_BAD;
    if (HexToByte(reinterpret_cast<const char*>(a + n - 2)) != ByteSum8(a + 1, n - 3)) return PROTOCOL_CODE_BAD;
    for (int32_t i = 0; i < m->readSize; ++i) {
        PokeValueFromInt64(port, m, m->bufferAddress + i, HexToWord(reinterpret_cast<const char*>(a + 5 + 4 * i)));
    }
    uint8_t ack[5];
    drv::FrameWriter(ack, sizeof ack).RawByte(kAck).Hex(m->station, 2).Text("FF");
    drv::SendFrame(port, ack, sizeof ack);
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t, const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const char* keyword = Keyword(extra1);
    if (!melsec::IsMelsecLinkDevice(keyword)) {
        SetProtocolErrorText(port, "DO.TAG 에 설정된 extra1 [%s]은 MelSec Plc에 없는 디바이스입니다.", keyword);
        return PROTOCOL_DRIVER_ERROR;
    }
    const auto a = static_cast<uint32_t>(address);
    int32_t r = CheckFields(port, station, keyword, a, FieldUse::Write);
    if (r != PROTOCOL_OK) return r;
    drv::FrameWriter f = BeginRequest(st->frame, station, "BW", keyword, a, FieldUse::Write);
    f.Text("01").Decimal(value ? 1 : 0, 1);
    return TransactWrite(port, st->frame, Finish(f));
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const char* keyword = Keyword(extra1);
    if (Begins(keyword, "CLEAR")) {
        st->savedCount = 0;
        return PROTOCOL_WRITE_CONSUMED;
    }
    if (Begins(keyword, "GO")) return SendSavedLinkWords(port, st);
    if (!melsec::IsMelsecLinkDevice(keyword)) {
        SetProtocolErrorText(port, "AO.TAG 에 설정된 extra1 [%s]은 MelSec Plc에 없는 디바이스입니다.", keyword);
        return PROTOCOL_DRIVER_ERROR;
    }
    // A word sent or saved takes the value's low 16 bits, which a NaN or an infinity has not.
    if (!std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    const int64_t a = static_cast<uint32_t>(address);
    if (extra2 == 999) return SaveLinkWord(port, st, station, a, value, keyword);
    return SendWordWrite(port, st, station, a, value, keyword);
}
