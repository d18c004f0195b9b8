// HICM860 module serving HIMAP protection relays on up to four relay ports. The module answers
// polls only after a reset and the download of the relay table (which relay hangs on which of
// its ports); the port keeps that link state, and a time-out or a malformed frame sends it back
// to the reset. Frames: 05h 64h, a length byte (the bytes after it), a command (80h reset, 83h
// relay table and poll, 84h switch) and a sequence byte tying replies to requests. Option 1
// wraps every frame in STX ... sum ETX.
#include <array>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "common/checksum.h"
#include "drivers/framework/driver.h"

namespace {

enum LinkState : uint32_t { kResetNeeded = 0, kTableNeeded = 1, kPolling = 2 };

struct RelayEntry {
    uint8_t used = 0;
    uint8_t relayId = 0;
    uint8_t portIndex = 0;
};

struct PortState {
    bool stxFraming = false;
    uint32_t linkState = kResetNeeded;
    uint8_t sequence = 0;
    std::array<RelayEntry, 256> relayTable{};
};

constexpr uint8_t kStx = 0x02, kEtx = 0x03;
constexpr uint8_t kLead0 = 0x05, kLead1 = 0x64;
constexpr uint8_t kReset = 0x80, kTable = 0x83, kSwitch = 0x84, kTableAnswer = 0x0B;
constexpr int32_t kRequestArea = 600;
constexpr int32_t kMaxRelays = (255 - 4) / 2;  // the length byte counts 4 + 2 bytes a relay
constexpr int32_t kValueBlock = 9;              // core byte of the first value
constexpr int32_t kShortPollCore = 53, kLongPollCore = 61;

// The length byte is core byte 2: the frame is L + 3 bytes, or L + 6 with STX framing.
constexpr drv::FrameRule kPlainRule{.end = drv::EndRule::LengthField(4, 2, 1, true, 3)};
constexpr drv::FrameRule kStxRule{.end = drv::EndRule::LengthField(4, 3, 1, true, 6)};
const drv::FrameRule& ReplyRule(const PortState& st) { return st.stxFraming ? kStxRule : kPlainRule; }

struct Core {
    const uint8_t* bytes;
    int32_t count;  // core bytes held
};
Core CoreOf(const PortState& st, const uint8_t* f, int32_t n) {
    return st.stxFraming ? Core{f + 1, n - 3} : Core{f, n};
}

// Wraps the core bytes held from frame + (stx ? 1 : 0) and answers the frame's length.
int32_t Envelope(const PortState& st, uint8_t* frame, int32_t core) {
    if (!st.stxFraming) return core;
    frame[0] = kStx;
    frame[core + 1] = ByteSum8(frame + 1, core);
    frame[core + 2] = kEtx;
    return core + 3;
}

int ParsePortKeyword(const char* type) {
    static const char* const kPorts[] = {"PORT1", "PORT2", "PORT3", "PORT4"};
    for (int i = 0; i < 4; ++i)
        if (strncasecmp(type, kPorts[i], 5) == 0) return i;
    return 0;
}

int32_t BuildRelayTable(LOCAL_PORT_STRUCT* port, PortState& st) {
    st.relayTable.fill(RelayEntry{});
    int32_t n = 0;
    for (int32_t i = 0; i < port->readMethodCount; ++i) {
        const SCAN_METHOD_STRUCT* m = MethodAt(port, i);
        if (!m) continue;
        RelayEntry& e = st.relayTable[static_cast<uint8_t>(m->station)];
        if (e.used) continue;
        e = {1, static_cast<uint8_t>(m->station), static_cast<uint8_t>(ParsePortKeyword(drv::TypeText(m).c_str()) % 4)};
        ++n;
    }
    if (n == 0) {
        st.relayTable[0] = {1, 0, 0};
        n = 1;
    }
    return n;
}

// Sends the request the link state asks for (the poll of relayId once polling). Answers 2, or a
// refusal when the relay table cannot be carried by its length byte (nothing is sent).
int32_t SendRequest(LOCAL_PORT_STRUCT* port, PortState& st, uint8_t relayId) {
    std::array<uint8_t, kRequestArea> frame{};
    uint8_t* core = frame.data() + (st.stxFraming ? 1 : 0);
    int32_t c = 0;
    core[c++] = kLead0;
    core[c++] = kLead1;
    if (st.linkState == kResetNeeded) {
        core[c++] = 0x02, core[c++] = kReset, core[c++] = 0x00;
    } else if (st.linkState == kTableNeeded) {
        const int32_t n = BuildRelayTable(port, st);
        if (n > kMaxRelays) return drv::RefuseTooLong(port, "Relay Count", n, kMaxRelays);
        c++;  // the length byte, filled in last
        core[c++] = kTable, core[c++] = st.sequence++, core[c++] = 'W', core[c++] = static_cast<uint8_t>(n);
        for (const RelayEntry& e : st.relayTable) {
            if (!e.used) continue;
            core[c++] = e.relayId;
            core[c++] = static_cast<uint8_t>(e.portIndex + 1);
        }
        core[2] = static_cast<uint8_t>(c - 3);
    } else {
        core[c++] = 0x04, core[c++] = kTable, core[c++] = st.sequence++, core[c++] = 'R', core[c++] = relayId;
    }
    const int32_t length = Envelope(st, frame.data(), c);
    return drv::StartRead(port, frame.data(), length, drv::PortReply(port), 4, true);
}

// 05h 64h at the start and, with STX framing, the STX, sum and ETX.
bool EnvelopeGood(const PortState& st, const uint8_t* f, int32_t n) {
    const Core core = CoreOf(st, f, n);
    if (core.count < 4 || core.bytes[0] != kLead0 || core.bytes[1] != kLead1) return false;
    if (!st.stxFraming) return true;
    return f[0] == kStx && ByteSum8(f + 1, n - 3) == f[n - 2] && f[n - 1] == kEtx;
}

uint8_t LastSequence(const PortState& st) { return static_cast<uint8_t>(st.sequence - 1); }

// Command, sequence and status letter at core bytes 3, 4 and 5.
bool Answers(const PortState& st, const Core& c, uint8_t command, uint8_t letter) {
    return c.count >= 6 && c.bytes[3] == command && c.bytes[4] == LastSequence(st) && c.bytes[5] == letter;
}

void StoreValueBlock(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* m, const Core& c) {
    const uint8_t* p = c.bytes + kValueBlock;
    int32_t cell = m->bufferAddress;
    auto word = [&] { PokeValueFromInt64(port, m, cell++, drv::GetLittleEndianWord(p)); p += 2; };
    auto dword = [&] { PokeValueFromInt64(port, m, cell++, drv::GetLittleEndianDword(p)); p += 4; };
    for (int i = 0; i < 4; ++i) word();
    for (int i = 0; i < 4; ++i) dword();
    for (int i = 0; i < 2; ++i) word();
    for (int i = 0; i < 2; ++i) dword();
    for (int i = 0; i < 2; ++i) word();
    const uint8_t a = p[0], b = p[1];
    PokeValueFromInt64(port, m, cell++, a);
    PokeValueFromInt64(port, m, cell++, b);
    p += 2;
    const uint16_t cValue = drv::GetLittleEndianWord(p);
    word();
    // A, B and C also go to WORD memory when the method's type is another, at the first three
    // cells of the block: the projects' screens read the relay's status words there.
    if (m->dataType != DATA_TYPE_WORD) {
        PokeWord(port, m->bufferAddress, a);
        PokeWord(port, m->bufferAddress + 1, b);
        PokeWord(port, m->bufferAddress + 2, cValue);
    }
    // The last three values come only with a reply that holds them.
    if (c.count < kLongPollCore) return;
    word();
    word();
    dword();
}

int32_t ResetLink(PortState& st, int32_t result) {
    st.linkState = kResetNeeded;
    return result;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "HICM860 for HIMAP"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    const auto option = drv::OptionText(port);
    if (!option.empty()) {
        CommaBlockString fields(option.c_str());
        uint8_t stx = 0;
        fields.GetByte(stx);
        st->stxFraming = stx != 0;
    }
    return 1;
}

int32_t DriverConfigOption(VlHostWindow*, intptr_t, intptr_t, intptr_t) { return 1; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    if (!method || !st) return PROTOCOL_BAD_COMMAND;
    const uint8_t relayId = static_cast<uint8_t>(method->station);
    if (!port->readPending) return SendRequest(port, *st, relayId);

    // The reset and the relay table answers send the next request from the same call.
    for (;;) {
        const int32_t r = drv::CollectReply(port, ReplyRule(*st), drv::PortReply(port));
        if (r == PROTOCOL_TIMEOUT) return ResetLink(*st, r);
        if (r != drv::kFrameComplete) return r;
        const auto* f = reinterpret_cast<const uint8_t*>(port->replyBuffer);
        const int32_t n = port->receivedCount;
        if (!EnvelopeGood(*st, f, n)) return ResetLink(*st, PROTOCOL_CODE_BAD);
        const Core c = CoreOf(*st, f, n);
        switch (st->linkState) {
            case kResetNeeded: {
                if (c.count < 5 || c.bytes[2] != 0x02 || c.bytes[4] != 0x00) return PROTOCOL_CODE_BAD;
                st->linkState = kTableNeeded;
                const int32_t sent = SendRequest(port, *st, relayId);
                if (sent != PROTOCOL_PENDING) return sent;
                continue;
            }
            case kTableNeeded: {
                if (Answers(*st, c, kTableAnswer, 'S')) {
                    st->linkState = kPolling;
                    const int32_t sent = SendRequest(port, *st, relayId);
                    if (sent != PROTOCOL_PENDING) return sent;
                    continue;
                }
                st->linkState = kResetNeeded;
                if (c.count >= 6 && c.bytes[5] == 'F') {
                    SetProtocolErrorText(port, "DB DownLoad Data Error.");
                    return PROTOCOL_DRIVER_ERROR;
                }
                return PROTOCOL_CODE_BAD;
            }
            default: {
                if (!Answers(*st, c, kTable, 'R') || c.count < 7) return ResetLink(*st, PROTOCOL_CODE_BAD);
                if (c.bytes[6] != relayId) {
                    SetProtocolErrorText(port, "Read Station Mismatched.");
                    return PROTOCOL_DRIVER_ERROR;
                }
                // The value block runs to core byte 52; a reply that ends before it stores nothing.
                if (c.count < kShortPollCore) {
                    SetProtocolErrorText(port, "Received Data Size Too Short. Need Size >= %d, Received Size = %d",
                                         kShortPollCore + (st->stxFraming ? 3 : 0), n);
                    return PROTOCOL_DRIVER_ERROR;
                }
                StoreValueBlock(port, method, c);
                return PROTOCOL_OK;
            }
        }
    }
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t, double value, const char*, uint16_t,
                        const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    if (st->linkState != kPolling) {
        SetProtocolErrorText(port, "HICM860 RESET or DB Download Error.");
        return PROTOCOL_DRIVER_ERROR;
    }
    std::array<uint8_t, 16> frame{};
    uint8_t* core = frame.data() + (st->stxFraming ? 1 : 0);
    const uint8_t onOff = drv::WrapToU16(value) != 0 ? 'N' : 'F';
    const uint8_t bytes[] = {kLead0, kLead1, 0x04, kSwitch, st->sequence++, onOff, static_cast<uint8_t>(station)};
    std::memcpy(core, bytes, sizeof bytes);
    const int32_t length = Envelope(*st, frame.data(), sizeof bytes);
    const int32_t r = drv::Exchange(port, frame.data(), length, ReplyRule(*st), drv::PortReply(port),
                                    {.clearInputFirst = true, .minLength = 4});
    if (r != drv::kFrameComplete) return r;
    const auto* f = reinterpret_cast<const uint8_t*>(port->replyBuffer);
    if (!EnvelopeGood(*st, f, port->receivedCount)) return ResetLink(*st, PROTOCOL_CODE_BAD);
    return Answers(*st, CoreOf(*st, f, port->receivedCount), kSwitch, 'S') ? PROTOCOL_OK : PROTOCOL_CODE_BAD;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char* text) {
    return DriverWriteWord(port, station, address, static_cast<double>(value), extra1, extra2, text);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y,
                          "station, type, command status, address, buf address, read size  extra  (HICM860 for HIMAP)");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    if (!method) return;
    SCAN_METHOD_STRUCT shown = *method;
    if (shown.readSize == 0) shown.readSize = 1;
    drv::DrawOneLineRow(dc, x, y, &shown,
                        drv::OneLineLayout{{0, 8, 32, 41, 50}, drv::StartAddressForm::Decimal});
    if (std::strncmp(drv::TypeText(method).c_str(), "TS0", 3) == 0) {
        char extra[16];
        std::snprintf(extra, sizeof extra, "%3d", static_cast<int>(method->extraParam[0]));
        drv::TextOutString(dc, x + drv::CharacterUnit(dc) * 62, y, extra);
    }
}
