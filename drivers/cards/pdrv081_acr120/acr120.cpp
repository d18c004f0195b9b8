// ACR120 card reader. A read method detects the card at the reader, logs in to one sector with
// the six-byte key and reads three blocks (or three value blocks) of that sector. Writes run the
// block and value-block writes, increment and decrement, the output, power and reset commands, a
// sector read into chosen cells, and the switch into binary mode.
//
//   request  02 station n command... BCC 03     BCC = XOR of station .. last command byte
//   reply    02 station m data... BCC 03        m + 5 bytes; 'N' alone: no card (or refused)
//
// The login key is the option text's hexadecimal digits, two per byte; key bytes it does not give
// keep the default, the factory key FF FF FF FF FF FF of the cards. The key goes to the reader
// only: no failure text names it.
//
// Cells of a read from k: k 1 after a card was detected, k + 1 the card number, k + 2 1 after a
// login; "r": the three blocks as four 32-bit values each from k + 3 (each block's bytes also as
// text in STRING k + 3, k + 7, k + 11); "rv": the three values at k + 3 to k + 5.
#include <cmath>
#include <cstring>
#include <strings.h>

#include "drivers/cards/common/card_columns.h"
#include "drivers/cards/common/card_write.h"
#include "drivers/framework/driver.h"
#include "platform/clock.h"

namespace {

constexpr uint8_t kStx = 0x02, kEtx = 0x03;
constexpr uint8_t kDefaultLoginKey[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

enum Step : int32_t {
    kDetect = 0, kLogin = 1, kBlocks = 2, kLastBlock = 4, kValues = 5, kLastValue = 7,
    kWriteBlock = 8, kWriteValue = 11, kIncrement = 14, kDecrement = 17,
    kOutput = 20, kOutputF = 21, kReset = 22, kPowerOn = 23, kPowerOff = 24, kBinary = 25, kNoCommand = 26,
};

constexpr int32_t kNoCard = 3;        // CheckReply: the reader found no card
constexpr int32_t kNotOurs = 1000;    // CheckReply: a detection reply of another length, skipped
constexpr uint32_t kBinaryPauseMs = 200, kResetPauseMs = 500;

struct PortState {
    int32_t step = kDetect;
    uint8_t loginKey[6] = {};
    uint8_t blockCopy[16] = {};
};

// What a request carries besides its step: the sector, the write value and the block's word.
struct Request {
    int32_t station = 0;
    uint8_t sector = 0;
    uint32_t value = 0;
    uint16_t word = 0;
};

constexpr drv::Keyword kWriteCommands[] = {
    {"w0", kWriteBlock, 0, true},     {"w1", kWriteBlock + 1, 0, true}, {"w2", kWriteBlock + 2, 0, true},
    {"wv0", kWriteValue, 0, true},    {"wv1", kWriteValue + 1, 0, true}, {"wv2", kWriteValue + 2, 0, true},
    {"+0", kIncrement, 0, true},      {"+1", kIncrement + 1, 0, true},  {"+2", kIncrement + 2, 0, true},
    {"-0", kDecrement, 0, true},      {"-1", kDecrement + 1, 0, true},  {"-2", kDecrement + 2, 0, true},
    {"pw", kOutput, 0, true},         {"pf", kOutputF, 0, true},        {"x", kReset, 0, true},
    {"pon", kPowerOn, 0, true},       {"poff", kPowerOff, 0, true},     {"bin", kBinary, 0, true},
};
constexpr drv::KeywordTable kWriteTable(kWriteCommands, drv::KeywordCase::IgnoreCase);

// "rv..." reads value blocks and "r" alone blocks; any other text reads value blocks in a read
// method and names no read in a write.
int32_t ReadCommandCode(const char* text, bool read) {
    if (strncasecmp(text, "rv", 2) == 0) return kValues;
    if (strcasecmp(text, "r") == 0) return kBlocks;
    return read ? kValues : kNoCommand;
}

uint8_t SectorOf(int32_t argument) { return static_cast<uint8_t>(static_cast<uint8_t>(argument) % 40); }

// A reply is complete at its ETX once its length byte's m + 5 bytes are in; a first byte other
// than STX is dropped. After "bin" the reader's four bytes are taken as they come.
drv::ByteVerdict OnReplyByte(const uint8_t* area, int32_t count, void*) {
    if (count >= 3 && count >= area[2] + 5 && area[count - 1] == kEtx) return drv::ByteVerdict::CompleteNow();
    return drv::ByteVerdict::Next();
}
int32_t LengthNotKnownHere(const uint8_t*, int32_t, void*) { return -1; }
constexpr drv::FrameRule kReplyRule{.start = drv::StartFilter::Byte(kStx),
                                    .end = drv::EndRule::LengthFrom(1, LengthNotKnownHere),
                                    .onByte = drv::ByteHook{OnReplyByte, nullptr}};
constexpr drv::FrameRule kBinaryRule{.end = drv::EndRule::Fixed()};
constexpr int32_t kMinReply = 4;

const drv::FrameRule& RuleOf(const PortState& st) { return st.step == kBinary ? kBinaryRule : kReplyRule; }

void PutValue(drv::FrameWriter& f, uint32_t value) { f.Dword(value, drv::ByteOrder::BigEndian); }

// The framed request of the current step (not "bin"); answers its length.
int32_t BuildRequest(const PortState& st, const Request& q, uint8_t* frame) {
    uint8_t c[24];
    drv::FrameWriter cmd(c, sizeof c);
    const int32_t s = st.step;
    const uint8_t base = static_cast<uint8_t>(q.sector * 4);
    if (s == kDetect) {
        cmd.RawByte('s');
    } else if (s == kLogin) {
        cmd.RawByte('l').RawByte(q.sector).RawByte(0xAA).Bytes(st.loginKey, sizeof st.loginKey);
    } else if (s <= kLastBlock) {
        cmd.RawByte('r').RawByte(static_cast<uint8_t>(base + s - kBlocks));
    } else if (s <= kLastValue) {
        cmd.RawByte('r').RawByte('v').RawByte(static_cast<uint8_t>(base + s - kValues));
    } else if (s < kWriteValue) {
        uint8_t block[16];
        std::memcpy(block, st.blockCopy, sizeof block);
        drv::PutDword(block + 4 * q.word, q.value, drv::ByteOrder::BigEndian);
        cmd.RawByte('w').RawByte(static_cast<uint8_t>(base + s - kWriteBlock)).Bytes(block, sizeof block);
    } else if (s < kIncrement) {
        cmd.RawByte('w').RawByte('v').RawByte(static_cast<uint8_t>(base + s - kWriteValue));
        PutValue(cmd, q.value);
    } else if (s < kOutput) {
        const bool up = s < kDecrement;
        cmd.RawByte(up ? '+' : '-').RawByte(static_cast<uint8_t>(base + s - (up ? kIncrement : kDecrement)));
        PutValue(cmd, q.value);
    } else if (s == kOutput || s == kOutputF) {
        cmd.RawByte('p').RawByte(s == kOutput ? 'w' : 'f').RawByte(static_cast<uint8_t>(q.value < 4 ? q.value : 0));
    } else if (s == kReset) {
        cmd.RawByte('x');
    } else if (s == kPowerOn) {
        cmd.Text("pon");
    } else {
        cmd.Text("poff");
    }
    drv::FrameWriter f(frame, LOCAL_PORT_REQUEST_FRAME);
    f.RawByte(kStx).RawByte(static_cast<uint8_t>(q.station)).RawByte(static_cast<uint8_t>(cmd.Length()));
    f.Bytes(c, cmd.Length()).Xor8(1).RawByte(kEtx);
    return f.Length();
}

// Sends the current step's request and waits anew for one reply: a read's wait for it starts here.
void SendRequest(LOCAL_PORT_STRUCT* port, const PortState& st, const Request& q, bool clearFirst = false) {
    if (st.step == kBinary) {
        // Binary mode: EOT, a pause, then the command unframed.
        static constexpr uint8_t kEot = 0x04, kBinaryCommand[] = {'w', 'e', '0', '5', '4', '2'};
        CallPlcDeviceWriteContinue(&port->device, &kEot, 1);
        plat::SleepMs(kBinaryPauseMs);
        drv::SendFrame(port, kBinaryCommand, sizeof kBinaryCommand, true);
    } else {
        drv::SendFrame(port, port->requestFrame, BuildRequest(st, q, port->requestFrame), clearFirst);
    }
    drv::ResetReply(drv::PortReply(port), kMinReply);
    drv::BeginReadWait(port);
    if (port->responseTimer) port->responseTimer->Reset();
}

int32_t CheckReply(LOCAL_PORT_STRUCT* port, const PortState& st, const uint8_t* rx, int32_t n) {
    if (st.step == kBinary) return PROTOCOL_OK;
    const uint8_t bcc = drv::XorRange(rx, 1, n - 2);
    if (bcc != rx[n - 2]) {
        SetProtocolErrorText(port, "Received Bcc Data Error. Need Bcc = %02Xh, Received Bcc = %02Xh", bcc, rx[n - 2]);
        return PROTOCOL_REPLY_REJECTED;
    }
    const bool refused = n == 6 && rx[3] == 'N';
    if (st.step == kDetect) return refused ? kNoCard : (n == 9 ? PROTOCOL_OK : kNotOurs);
    if (st.step == kLogin) {
        if (n == 6 && rx[3] == 'L') return PROTOCOL_OK;
        SetProtocolErrorMessage(port, "Login Error. Check Login Type or Password.");
        return PROTOCOL_REPLY_REJECTED;
    }
    if (st.step <= kLastValue) return PROTOCOL_OK;
    return refused ? kNoCard : PROTOCOL_OK;
}

void StoreNumber(LOCAL_PORT_STRUCT* port, int32_t cell, uint32_t value) { PokeWordDwordFloatFromDword(port, cell, value); }

// A reply of another length than its step's stores nothing; the sequence goes on.
void StoreReply(LOCAL_PORT_STRUCT* port, const PortState& st, const uint8_t* rx, int32_t n, int32_t k) {
    const int32_t s = st.step;
    if (s == kDetect && n > 7) {
        StoreNumber(port, k, 1);
        StoreNumber(port, k + 1, drv::GetBigEndianDword(rx + 3));
    } else if (s == kLogin && n > 5) {
        StoreNumber(port, k + 2, 1);
    } else if (s >= kBlocks && s <= kLastBlock && n == 21) {
        const int32_t cell = k + 4 * s - 5;
        const char* text = reinterpret_cast<const char*>(rx + 3);
        PokeString(port, cell, std::string(text, strnlen(text, 16)).c_str());
        for (int i = 0; i < 4; ++i) StoreNumber(port, cell + i, drv::GetBigEndianDword(rx + 3 + 4 * i));
    } else if (s >= kValues && s <= kLastValue && n == 9) {
        StoreNumber(port, k + s - 2, drv::GetBigEndianDword(rx + 3));
    }
}

void ClearCardValues(LOCAL_PORT_STRUCT* port, int32_t k) {
    for (int i = 0; i < 3; ++i) {
        StoreNumber(port, k + i, 0);
        PokeString(port, k + i, "");
    }
}

int32_t KeepBlock(LOCAL_PORT_STRUCT* port, PortState& st, const uint8_t* rx, int32_t n) {
    if (n != 21) {
        SetProtocolErrorText(port, "Received Data Size Mismatched. Need size = 21, Received size = %d", n);
        return PROTOCOL_REPLY_REJECTED;
    }
    std::memcpy(st.blockCopy, rx + 3, sizeof st.blockCopy);
    return PROTOCOL_OK;
}

// The next step of a sector read after an accepted reply: true when a request went out.
bool NextReadStep(LOCAL_PORT_STRUCT* port, PortState& st, const Request& q, int32_t target) {
    if (st.step == kLastBlock || st.step == kLastValue) return false;
    st.step = st.step == kDetect ? kLogin : (st.step == kLogin ? target : st.step + 1);
    SendRequest(port, st, q);
    return true;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "ACR120 Card Reader"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    std::memcpy(st->loginKey, kDefaultLoginKey, sizeof st->loginKey);
    if (!drv::OptionText(port).empty()) {
        CommaBlockString fields(drv::OptionText(port).c_str());
        char digits[20] = {};
        fields.GetToken(digits, sizeof digits);
        digits[12] = '\0';
        for (size_t i = 0; 2 * i + 1 < std::strlen(digits); ++i) st->loginKey[i] = HexToByte(digits + 2 * i);
        std::memset(digits, 0, sizeof digits);
    }
    return 1;
}

// Five exchanges a read: card detection, login, and the three blocks or value blocks.
int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const Request q{m->station & 0xFF, SectorOf(m->startAddress), m->readSize, 0};
    const int32_t k = m->bufferAddress;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        st->step = kDetect;
        SendRequest(port, *st, q, true);
        port->readPending = 1;
        return PROTOCOL_PENDING;
    }
    const int32_t target = ReadCommandCode(drv::TypeText(m).c_str(), true);
    // A detection reply of another length is skipped and the response timer starts again; a step
    // done sends the next request, whose wait starts with it.
    const int32_t r = drv::CollectReplyUntil(port, kReplyRule, reply, kMinReply, drv::AfterDroppedFrame::KeepDeadline, [&](const uint8_t* rx, int32_t n) -> int32_t {
        const int32_t checked = CheckReply(port, *st, rx, n);
        if (checked == kNotOurs) {
            drv::RestartReadWait(port);
            return drv::kDropFrame;
        }
        if (checked != PROTOCOL_OK) return checked;
        StoreReply(port, *st, rx, n, k);
        return NextReadStep(port, *st, q, target) ? drv::kDropFrame : PROTOCOL_OK;
    });
    if (r == PROTOCOL_TIMEOUT || r == PROTOCOL_SIZE_TOO_BIG || r == kNoCard) ClearCardValues(port, k);
    return r;
}

namespace {

constexpr int32_t kSkipped = -20;  // a reply skipped: the wait starts again

// The sector read of a write: "r" and "rv" store from cell; before a block write the block is
// read and kept. One timer runs over the whole sequence; a skipped reply starts it again, and the
// whole wait ends within four read time-outs all the same.
int32_t ReadSequence(LOCAL_PORT_STRUCT* port, PortState& st, const Request& q, int32_t cell, bool storing) {
    const int32_t target = storing ? st.step : st.step - (kWriteBlock - kBlocks);
    st.step = kDetect;
    SendRequest(port, st, q, true);
    const drv::ReplyState reply = drv::PortReply(port);
    const int64_t timeoutMs = int64_t{port->readTimeoutSec} * 1000;
    const uint32_t bound = drv::WholeWaitBoundMs(timeoutMs);
    const uint32_t started = plat::TickCount();
    int32_t r = kSkipped;
    while (r == kSkipped) {
        const uint32_t spent = plat::TickCount() - started;
        if (spent >= bound) {
            r = PROTOCOL_TIMEOUT;
            break;
        }
        drv::ExchangeOptions options{.minLength = kMinReply, .timeoutSec = port->readTimeoutSec};
        if (bound - spent < timeoutMs) options.timeoutMs = bound - spent;  // the rest of the bound
        r = drv::AwaitReplyUntil(port, kReplyRule, reply, options, drv::AfterDroppedFrame::KeepDeadline,
                                 [&](const uint8_t* rx, int32_t n) -> int32_t {
                                     const int32_t checked = CheckReply(port, st, rx, n);
                                     if (checked == kNotOurs) return kSkipped;
                                     if (checked != PROTOCOL_OK) return checked;
                                     if (storing) StoreReply(port, st, rx, n, cell);
                                     if (!storing && st.step == target) return KeepBlock(port, st, rx, n);
                                     return NextReadStep(port, st, q, target) ? drv::kDropFrame : PROTOCOL_OK;
                                 });
    }
    if (storing && (r == PROTOCOL_TIMEOUT || r == PROTOCOL_SIZE_TOO_BIG || r == kNoCard)) ClearCardValues(port, cell);
    return r;
}

}  // namespace

// The address is the sector as the operator typed it (common/card_write.h), read by the commands
// that log in to a sector; the reader's own commands (output, power, reset, binary) take none.
int32_t cards::WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const char* extra1,
                                double value, uint16_t extra2) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const int32_t read = ReadCommandCode(extra1, false);
    const int32_t command = read != kNoCommand ? read : kWriteTable.Lookup(extra1, kNoCommand);
    if (command == kNoCommand) {
        SetProtocolErrorMessage(port, "Read/Write Command Input Error. \nCommand = r, rv, w0 ~ w2, wv0 ~ wv2, +0 ~ "
                                      "+2, -0~ -2, pw, pf, pon, poff, x, bin.");
        return PROTOCOL_REPLY_REJECTED;
    }
    int32_t sectorArgument = 0;
    if (command < kOutput) {
        const int32_t typed = drv::TypedWriteAddress(port, address, 99999999, sectorArgument);
        if (typed != PROTOCOL_OK) return typed;
    }
    // The block, value and step writes send the value's 32 bits; one that is no number has none
    // (it went out as 0, into the card). The output byte's rule (below 4, else 0) takes any value.
    const bool sendsValue = command >= kWriteBlock && command < kOutput;
    if (sendsValue && !std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    const Request q{station & 0xFF, SectorOf(sectorArgument), drv::WrapToU32(value), extra2};
    st->step = command;
    if (read != kNoCommand) return ReadSequence(port, *st, q, extra2, true);
    if (command < kWriteValue) {
        if (extra2 > 3) {
            SetProtocolErrorMessage(port, "Write Block Pos Input Error. Pos(Extra2) = 0 ~ 3");
            return PROTOCOL_REPLY_REJECTED;
        }
        if (int32_t r = ReadSequence(port, *st, q, 0, false); r != PROTOCOL_OK) return r;
    }
    // The card commands follow a card detection and a login; the reader's own go directly.
    st->step = command < kOutput ? kDetect : command;
    SendRequest(port, *st, q);
    if (st->step == kReset) {
        plat::SleepMs(kResetPauseMs);
        return PROTOCOL_OK;
    }
    const drv::ReplyState reply = drv::PortReply(port);
    return drv::AwaitReplyUntil(port, RuleOf(*st), reply, {.minLength = kMinReply}, drv::AfterDroppedFrame::KeepDeadline, [&](const uint8_t* rx, int32_t n) -> int32_t {
        const int32_t checked = CheckReply(port, *st, rx, n);
        if (checked == kNotOurs) return drv::kDropFrame;
        if (checked == kNoCard) {
            SetProtocolErrorMessage(port, "Card Detection Error. Please Input Card to ACR120 Reader.");
            return PROTOCOL_REPLY_REJECTED;
        }
        if (checked != PROTOCOL_OK) return checked;
        if (st->step == kDetect || st->step == kLogin) {
            st->step = st->step == kDetect ? kLogin : command;
            SendRequest(port, *st, q);
            return drv::kDropFrame;
        }
        if (st->step == kBinary) {
            // The reader takes its reset unframed after the switch.
            st->step = kReset;
            static constexpr uint8_t kResetCommand = 'x';
            drv::SendFrame(port, &kResetCommand, 1);
            plat::SleepMs(kResetPauseMs);
        }
        return PROTOCOL_OK;
    });
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    cards::DrawCardCaptions(dc, x, y,
                            {"Station,", "Device,", "Read Start,", "buf address,", "read size(ACR120 Card Reader)"});
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    cards::DrawCardRow(dc, x, y, method, 54);
}
