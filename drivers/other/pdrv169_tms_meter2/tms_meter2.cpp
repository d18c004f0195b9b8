// TMS-Meter2 site meter: the meter sends RDAT frames on its own and the driver only listens. A
// frame is STX, "RDAT", a header of fixed fields, 17-character records (item code, value,
// status), ETX and two check characters (the 8-bit sum of STX through ETX, one nibble per
// character as 30h plus the nibble). The frame goes to the read method whose station is the site
// number the frame carries, whichever method's step heard it. Writes have nothing to send.
//
// Option: "0" turns the check characters off.
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "drivers/framework/driver.h"
#include "drivers/other/common/first_option.h"

namespace {

constexpr uint8_t kStx = 0x02, kEtx = 0x03;
constexpr int32_t kMinFrame = 8;
constexpr int32_t kRecordsAt = 33, kRecordSize = 17;
constexpr int kMaxStringField = 80;

struct PortState {
    bool checkBcc = true;
};

// A lone first byte other than STX is dropped and ends the step (one such byte a call).
constexpr int32_t kStartDropped = -3;
drv::ByteVerdict DropBadStartByte(const uint8_t* area, int32_t count, void*) {
    return count == 1 && area[0] != kStx ? drv::ByteVerdict::Result(kStartDropped) : drv::ByteVerdict::Next();
}

// Complete two characters after the first ETX that stands at the eighth byte or later. The
// received line ends with a complete frame only.
constexpr drv::FrameRule kFrameRule{.end = drv::EndRule::TerminatorPlusCheck(kEtx, 2),
                                    .onByte = {DropBadStartByte, nullptr},
                                    .lineEnd = false};

// Restarts the step's wait without forgetting the bytes held: a frame the meter was sending when
// the previous step ended is completed in this one.
int32_t ListenAgain(LOCAL_PORT_STRUCT* port) {
    if (port->responseTimer) port->responseTimer->Reset();
    port->readPending = 1;
    return PROTOCOL_PENDING;
}

// A site's block runs on with its records: cells past the port's memory are left out instead of
// wrapping to cell 0.
bool PortHasCell(const LOCAL_PORT_STRUCT* port, int32_t cell) {
    return cell >= 0 && (cell < port->wordCount || cell < port->dwordCount || cell < port->floatCount);
}

void StoreNumber(LOCAL_PORT_STRUCT* port, int32_t cell, double value) {
    if (PortHasCell(port, cell)) PokeWordDwordFloatFromDouble(port, cell, value);
}

// The first min(count, 80) characters as a text cell.
void PokeStringField(LOCAL_PORT_STRUCT* port, int32_t cell, const char* chars, int32_t count) {
    if (!PortHasCell(port, cell)) return;
    char text[kMaxStringField + 1] = {};
    if (count > 0) std::memcpy(text, chars, static_cast<size_t>(std::min(count, kMaxStringField)));
    PokeString(port, cell, text);
}

// A field of the frame's data: the characters at [offset, offset + width) that stand before the
// ETX. A frame too short for the field gives the characters it has (a missing field gives none),
// so no field is read past the frame.
struct Field {
    const char* chars;
    int32_t count;
};
Field FieldAt(const uint8_t* frame, int32_t dataEnd, int32_t offset, int32_t width) {
    const int32_t n = std::clamp(dataEnd - offset, 0, width);
    return Field{reinterpret_cast<const char*>(frame) + std::min(offset, dataEnd), n};
}

double ParseDecimalText(const Field& f) {
    char text[21] = {};
    std::memcpy(text, f.chars, static_cast<size_t>(std::min(f.count, 20)));
    return std::strtod(text, nullptr);
}

int32_t ParseHexText(const Field& f) {
    char text[16] = {};
    std::memcpy(text, f.chars, static_cast<size_t>(std::min<int32_t>(f.count, sizeof text - 1)));
    CommaBlockString tokens(text);
    int32_t value = 0;
    tokens.GetHex(value);
    return value;
}

uint8_t NibbleCharacter(uint8_t c) { return static_cast<uint8_t>(c - 0x30); }

int32_t CheckSiteFrame(LOCAL_PORT_STRUCT* port, const PortState& st, const uint8_t* f, int32_t n) {
    if (n < kMinFrame) {
        SetProtocolErrorText(port, "Recvived Packet data Size Too Short. Data Size >= 8, Received Size = %02d", n);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (f[0] != kStx) {
        SetProtocolErrorText(port, "Received STX Code Error.");
        return PROTOCOL_DRIVER_ERROR;
    }
    if (strncasecmp(reinterpret_cast<const char*>(f + 1), "RDAT", 4) != 0) {
        SetProtocolErrorText(port, "Recvived Command Code Unknown. Need Command = RDAT, Received Command = %c%c%c%c",
                             f[1], f[2], f[3], f[4]);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (!st.checkBcc) return PROTOCOL_OK;
    const uint8_t received = static_cast<uint8_t>(NibbleCharacter(f[n - 2]) * 16 + NibbleCharacter(f[n - 1]));
    uint8_t computed = 0;
    for (int32_t i = 0; i <= n - 3; ++i) computed = static_cast<uint8_t>(computed + f[i]);
    if (computed != received) {
        SetProtocolErrorText(port, "Recvived Packet Bcc Code Error. Need Bcc = %02xh, Received Bcc = %02xh", computed,
                             received);
        return PROTOCOL_DRIVER_ERROR;
    }
    return PROTOCOL_OK;
}

int32_t SiteCell(LOCAL_PORT_STRUCT* port, uint16_t site) {
    for (int32_t i = 0; i < port->readMethodCount; ++i) {
        const SCAN_METHOD_STRUCT* m = MethodAt(port, i);
        if (m && m->station == site) return m->bufferAddress;
    }
    return 0;
}

void ParseSiteFrame(LOCAL_PORT_STRUCT* port, const uint8_t* f, int32_t n) {
    const int32_t dataEnd = n - 3;  // the ETX
    const Field siteText = FieldAt(f, dataEnd, 13, 4);
    char siteDigits[5] = {'0', '0', '0', '0', '\0'};
    std::memcpy(siteDigits + 4 - siteText.count, siteText.chars, static_cast<size_t>(siteText.count));
    const uint16_t site = HexToWord(siteDigits);
    const int32_t a = SiteCell(port, site);

    const Field id = FieldAt(f, dataEnd, 5, 8);
    PokeStringField(port, a, id.chars, id.count);
    StoreNumber(port, a, ParseHexText(id));
    PokeStringField(port, a + 1, siteText.chars, siteText.count);
    StoreNumber(port, a + 1, site);
    static constexpr struct {
        int32_t offset, width;
    } kHeader[] = {{17, 4}, {21, 2}, {23, 2}, {25, 2}, {27, 2}, {29, 2}};
    int32_t cell = a + 2;
    for (const auto& h : kHeader) {
        StoreNumber(port, cell++, ParseDecimalText(FieldAt(f, dataEnd, h.offset, h.width)));
    }
    // The record count field is stored only; the records are counted from the frame itself.
    StoreNumber(port, a + 8, static_cast<uint16_t>(ParseDecimalText(FieldAt(f, dataEnd, 31, 2))));

    // Only whole records before the ETX: a record running into the ETX and check characters is
    // cut short and not stored.
    for (int32_t k = 0, at = kRecordsAt; at + kRecordSize <= dataEnd; ++k, at += kRecordSize) {
        const int32_t c = a + 9 + 2 * k;
        PokeStringField(port, c, reinterpret_cast<const char*>(f + at), 5);
        StoreNumber(port, c, ParseDecimalText(FieldAt(f, dataEnd, at + 5, 10)));
        StoreNumber(port, c + 1, ParseDecimalText(FieldAt(f, dataEnd, at + 15, 2)));
    }
}

const drv::ColumnLayout kColumns = drv::ColumnLayout::Widths(15, 15, 12, 14, 50);

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "TMS-Meter2"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    drv::ResetReply(drv::PortReply(port), kMinFrame);
    if (int16_t check = 1; other::FirstOptionShort(port, check)) st->checkBcc = check != 0;
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st || !MethodAt(port, methodIndex)) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) return ListenAgain(port);
    // A step without a frame is no failure: 3.
    const int32_t r =
        drv::CollectReply(port, kFrameRule, reply, drv::PortReadDeadline(port).Answering(PROTOCOL_NOT_COUNTED));
    if (r == kStartDropped) {
        *reply.count = 0;
        return PROTOCOL_PENDING;
    }
    if (r == PROTOCOL_SIZE_TOO_BIG) drv::ResetReply(reply, kMinFrame);
    if (r != drv::kFrameComplete) return r;
    CallDisplayRecvCodeNextLine(port->portNumber);
    const int32_t n = *reply.count;
    const int32_t checked = CheckSiteFrame(port, *st, reply.area, n);
    if (checked == PROTOCOL_OK) ParseSiteFrame(port, reply.area, n);
    drv::ResetReply(reply, kMinFrame);
    return checked;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT*, int32_t, int32_t, uint16_t, const char*, uint16_t, const char*) {
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT*, int32_t, int32_t, double, const char*, uint16_t, const char*) {
    return PROTOCOL_OK;
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Site No,", "Command,", "start address,", "buf address,",
                                            "read size(TMS-Meter)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, kColumns);
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, kColumns);
}
