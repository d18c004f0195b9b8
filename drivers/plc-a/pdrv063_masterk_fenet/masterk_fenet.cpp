// LS Master-K and GLOFA controllers through the FEnet Ethernet module's dedicated protocol: the
// 20-byte header with the "LGIS-GLOFA" company identifier, then a read or write instruction that
// names the memory by a direct variable (%MB200, %MX0123, %DB0200). The station number is not
// used.
//
// A device text is a Master-K letter (P, M, L, K, F, T, C, D, S) and an optional size suffix: W
// words, X bits (reads: ten bit positions per cell), D double words, F floats least significant
// byte first, F2 floats most significant byte first. A read reply is complete at the length its
// request asks for (the reply's own length field is not used); an error reply, shorter, is caught
// by its status FFh FFh as soon as its error code is in. A write reply's length comes from its
// header. Most reply faults answer 1000 without a text; the module's error code comes as text.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "drivers/framework/driver.h"
#include "drivers/plc-a/common/fenet_frame.h"
#include "drivers/plc-a/common/xgt_devices.h"

namespace {

constexpr const char* kCompanyId = "LGIS-GLOFA";
constexpr int32_t kAreaSize = 2000;
constexpr int32_t kRequestRoom = 256;
constexpr int32_t kErrorCodeAt = 28;  // an error reply's code follows its status in bytes 26-27
constexpr auto kLow = drv::WordOrder::LowFirst;
const drv::ColumnLayout kColumns = fenet::FenetColumns();

struct PortState {
    int32_t dataByteCount = 0;  // device bytes of the last read
    uint16_t invokeId = 0;
    bool checkSlave = true;
    int32_t dataSize = 0;
    drv::ReplyBuffer<kAreaSize> reply;
    uint8_t request[kRequestRoom] = {};
};

// A read's error reply: status FFh FFh and the error code in byte 28.
drv::ByteVerdict ReadErrorArrived(const uint8_t* a, int32_t count, void*) {
    if (count >= kErrorCodeAt + 1 && a[26] == 0xFF && a[27] == 0xFF) {
        return drv::ByteVerdict::Result(PROTOCOL_DRIVER_ERROR);
    }
    return drv::ByteVerdict::Next();
}
// A write's error reply: any status other than zero.
drv::ByteVerdict WriteErrorArrived(const uint8_t* a, int32_t count, void*) {
    if (count >= kErrorCodeAt + 1 && (a[26] != 0 || a[27] != 0)) return drv::ByteVerdict::Result(PROTOCOL_DRIVER_ERROR);
    return drv::ByteVerdict::Next();
}

constexpr drv::FrameRule kReadRule{.end = drv::EndRule::Fixed(), .capacity = kAreaSize, .onByte = {ReadErrorArrived}};
// The header's length field (bytes 16-17) counts the instruction after the 20 header bytes.
constexpr drv::FrameRule kWriteRule{.end = drv::EndRule::LengthField(fenet::kHeaderSize, 16, 2, false,
                                                                     fenet::kHeaderSize),
                                    .capacity = kAreaSize,
                                    .limitBeforeTimeout = true,
                                    .onByte = {WriteErrorArrived}};

// One field: the slave check, on only for exactly 1; on when the text is empty. A second field
// may follow and changes nothing.
void ParseDriverOptions(LOCAL_PORT_STRUCT* port, PortState* st) {
    const auto text = drv::OptionText(port);
    if (text.empty()) return;
    CommaBlockString t(text.c_str());
    int16_t v = 0;
    t.GetShort(v);
    st->checkSlave = v == 1;
}

void ToUpper(char* text, size_t size) {
    for (size_t i = 0; i < size && text[i]; ++i) text[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
}

// The element size a device text names, 0 when it is refused: the first letter must be P, M, L,
// K, F or T, and C, D or S too unless a bit is written; then the suffix's start is compared in
// the order W, X, D, F2, F. The text is upper case.
int32_t ParseGlofaDeviceText(const char* text, bool bitWrite) {
    if (text[0] == '\0' || !std::strchr(bitWrite ? "PMLKFT" : "PMLKFTCDS", text[0])) return 0;
    const char* suffix = text + 1;
    if (suffix[0] == '\0' || suffix[0] == 'W') return fenet::kXgtWord;
    if (suffix[0] == 'X') return fenet::kXgtBit;
    if (suffix[0] == 'D') return fenet::kXgtDword;
    if (std::strncmp(suffix, "F2", 2) == 0) return fenet::kXgtFloatHighFirst;
    if (suffix[0] == 'F') return fenet::kXgtFloat;
    return 0;
}

int32_t ReportErrorCode(LOCAL_PORT_STRUCT* port, uint8_t code) {
    SetProtocolErrorText(port, "ErrorCode:(%04d)", code);
    return PROTOCOL_DRIVER_ERROR;
}

// The header checks, the command and the error status of a complete reply, in order; reads go on
// to the block count and data size, writes end with the block count. Only the module's error
// code sets a text; a module in slave state counts as a time-out.
int32_t CheckReply(LOCAL_PORT_STRUCT* port, const PortState* st, bool forRead) {
    const uint8_t* a = st->reply.bytes;
    if (std::memcmp(a, kCompanyId, 10) != 0) return PROTOCOL_CODE_BAD;
    if (st->checkSlave && (a[11] & 0x02) != 0) return PROTOCOL_TIMEOUT;
    if (drv::GetLittleEndianWord(a + 14) != st->invokeId) return PROTOCOL_CODE_BAD;
    if (a[19] != fenet::HeaderCheck(a)) return PROTOCOL_CODE_BAD;
    // A write reply whose length field is below 10 ends before its block count (the panel read
    // on into what an earlier reply left in the area).
    if (st->reply.count < 30) return PROTOCOL_CODE_BAD;
    if (drv::GetLittleEndianWord(a + 20) != (forRead ? 0x0055 : 0x0059)) return PROTOCOL_CODE_BAD;
    if (a[27] != 0 || a[26] != 0) return ReportErrorCode(port, a[kErrorCodeAt]);
    if (drv::GetLittleEndianWord(a + 28) != 1) return PROTOCOL_CODE_BAD;
    if (forRead && drv::GetLittleEndianWord(a + 30) != st->dataByteCount) return PROTOCOL_CODE_BAD;
    return PROTOCOL_OK;
}

// The read request; a refused device text, a start below 0 and a reply past the receive area are
// refused unsent (the panel sent such a read and dropped the reply it could not hold).
int32_t BuildReadRequest(LOCAL_PORT_STRUCT* port, PortState* st, SCAN_METHOD_STRUCT* m) {
    const std::string text = drv::UpperCaseTypeText(m);
    st->dataSize = ParseGlofaDeviceText(text.c_str(), false);
    if (st->dataSize == 0) {
        SetProtocolErrorText(port, "Read Device( %s ) Type Error. Device = P, M, L, K, F, T, C, D, S, ...",
                             text.c_str());
        return -PROTOCOL_DRIVER_ERROR;
    }
    if (m->startAddress < 0) return -fenet::RefuseNegativeStart(port, m->startAddress);
    const int64_t count = fenet::XgtByteCountFor(m->startAddress, m->readSize, st->dataSize);
    if (count + fenet::kReadDataOffset > kAreaSize) {
        return -drv::RefuseTooLong(port, "Read Byte Count", count, kAreaSize - fenet::kReadDataOffset);
    }
    char name[40];
    std::snprintf(name, sizeof name, "%%%cB%02lld", text.c_str()[0],
                  static_cast<long long>(fenet::XgtByteOffsetFor(m->startAddress, st->dataSize)));
    drv::FrameWriter f = fenet::BeginFenetRequest(st->request, kRequestRoom);
    fenet::PutReadInstruction(f, name, count);
    st->dataByteCount = static_cast<int32_t>(count);
    return fenet::FinishFenetRequest(f, kCompanyId, 0x00, st->invokeId);
}

// Sends a write request and waits in the call for its reply.
int32_t TransactWrite(LOCAL_PORT_STRUCT* port, PortState* st, drv::FrameWriter& f) {
    const int32_t length = fenet::FinishFenetRequest(f, kCompanyId, 0x00, st->invokeId);
    if (length < 0) return -length;
    int32_t r = drv::Exchange(port, st->request, length, kWriteRule, st->reply.State(),
                              {.clearInputFirst = true, .minLength = fenet::kHeaderSize});
    if (r == PROTOCOL_DRIVER_ERROR) return ReportErrorCode(port, st->reply.bytes[kErrorCodeAt]);
    if (r != drv::kFrameComplete) return r;
    return CheckReply(port, st, false);
}

// The write's device text, upper case (the host's text is left as it is).
drv::FixedText<32> UpperText(const char* extra1) {
    auto text = drv::FixedText<32>::From(extra1);
    ToUpper(text.text, sizeof text.text);
    return text;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "Master-K Ethernet"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    ParseDriverOptions(port, st);
    return 1;
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "Device,", "Start Address,", "buf address,",
                                            "read size(Master-K Ethernet)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, kColumns);
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, kColumns);
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    // The type text is turned to upper case in the method itself, which the host keeps.
    auto* m = const_cast<SCAN_METHOD_STRUCT*>(MethodAt(port, methodIndex));
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    if (!port->readPending) {
        const int32_t length = BuildReadRequest(port, st, m);
        if (length < 0) return -length;
        return drv::StartRead(port, st->request, length, st->reply.State(),
                              st->dataByteCount + fenet::kReadDataOffset, true);
    }
    int32_t r = drv::CollectReply(port, kReadRule, st->reply.State());
    if (r == PROTOCOL_DRIVER_ERROR) return ReportErrorCode(port, st->reply.bytes[kErrorCodeAt]);
    if (r != drv::kFrameComplete) return r;
    r = CheckReply(port, st, true);
    if (r != PROTOCOL_OK) return r;
    fenet::StoreXgtValues(port, m, st->dataSize, st->reply.bytes + fenet::kReadDataOffset,
                          st->reply.count - fenet::kReadDataOffset);
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, uint16_t value, const char* extra1,
                       uint16_t, const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    // The word's digits and one hexadecimal bit digit (0123h: word 12, bit 3).
    const auto a = static_cast<uint32_t>(address);
    int32_t word = 0;
    if (!drv::HexDigitsAsDecimal(a >> 4, word)) return drv::RefuseNotDecimalAddress(port, a);
    if (word > 0xFFFF) return drv::RefuseTooLong(port, "Word Number", word, 0xFFFF, PROTOCOL_BAD_ADDRESS);
    const auto text = UpperText(extra1);
    st->dataSize = ParseGlofaDeviceText(text.c_str(), true);
    if (st->dataSize == 0) {
        SetProtocolErrorText(port, "Write  Bit Device( %s ) Type Error. Device = P, M, L, K, F, T, ...", text.c_str());
        return PROTOCOL_DRIVER_ERROR;
    }
    char name[40];
    std::snprintf(name, sizeof name, "%%%cX%03d%01X", text.c_str()[0], word, a & 0xF);
    drv::FrameWriter f = fenet::BeginFenetRequest(st->request, kRequestRoom);
    fenet::PutWriteInstruction(f, 0x0000, name);
    f.Word(1, kLow).RawByte(static_cast<uint8_t>(value));
    return TransactWrite(port, st, f);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, double value, const char* extra1,
                        uint16_t, const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    // The address's hexadecimal digits are the decimal element number typed (0100h is 100).
    int32_t element = 0;
    if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), element)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    const auto text = UpperText(extra1);
    st->dataSize = ParseGlofaDeviceText(text.c_str(), false);
    if (st->dataSize == 0) {
        SetProtocolErrorText(port, "Write  Word Device( %s ) Type Error. Device = P, M, L, K, F, T, C, D, S, ...",
                             text.c_str());
        return PROTOCOL_DRIVER_ERROR;
    }
    if (fenet::XgtTakesInteger(st->dataSize) && !std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    const int32_t width = fenet::XgtElementWidth(st->dataSize);
    char name[40];
    std::snprintf(name, sizeof name, "%%%cB%04lld", text.c_str()[0], static_cast<long long>(int64_t{element} * width));
    drv::FrameWriter f = fenet::BeginFenetRequest(st->request, kRequestRoom);
    fenet::PutWriteInstruction(f, 0x0014, name);
    f.Word(static_cast<uint32_t>(width), kLow);
    fenet::PutXgtValue(f, st->dataSize, value);
    return TransactWrite(port, st, f);
}
