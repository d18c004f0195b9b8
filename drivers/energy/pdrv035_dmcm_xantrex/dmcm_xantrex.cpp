// Xantrex inverter with a CCU2 unit reached through a DMC-M gateway. The panel talks to the
// gateway over the port's device; the gateway passes the CCU2 frame of each request to the
// inverter over one of its own serial ports (COMPORT) and returns the answer:
//
//   request  "e" length(4) <DMC><VERSION>1.0.0.0</VERSION><REQUEST>COMMAND</REQUEST>
//            <COMPORT>n</COMPORT><COMMANDS><VALUE CODE="1" CCU_PASSWORD="0|1"><![CDATA[ccu2 frame]]>
//            </VALUE></COMMANDS></DMC>[END]                                   (no separators)
//   poll     "d" length(4) [END]
//   answer   "e" or "d" ... [END], XML with CODE (200 good), maybe MESSAGE, and for "e" the
//            inverter's CCU2 reply in the CDATA of VALUE
//
// The length field counts the whole message. A "d" answer asks the panel to poll again. The CCU2
// layer (keywords, login, checks, stores) is the family's.
//
// Settings: the login password is value "Password" of application "Xantrex CCU2" ("BELMURO"
// unless set); the option text's second field, when given, replaces it for the port.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "drivers/energy/common/method_rows.h"
#include "drivers/energy/common/xantrex_ccu2.h"
#include "drivers/energy/common/xantrex_ccu2_port.h"
#include "drivers/framework/driver.h"

namespace {

namespace ccu2 = energy::ccu2;

constexpr int32_t kMessageRoom = 2048;
constexpr int32_t kShortestAnswer = 10;
constexpr char kEnd[] = "[END]";

struct PortState {
    uint16_t gatewayComPort = 2;
    uint8_t message[kMessageRoom] = {};
    ccu2::Session session;
};

// Complete once at least 10 bytes are in and the last five are "[END]".
int32_t AnswerLength(const uint8_t* a, int32_t count, void*) {
    return count >= kShortestAnswer && std::memcmp(a + count - 5, kEnd, 5) == 0 ? count : -1;
}
constexpr drv::FrameRule kAnswerRule{.start = drv::StartFilter::Bytes('d', 'e'),
                                     .end = drv::EndRule::LengthFrom(kShortestAnswer, AnswerLength)};

// The first place of text in the bytes held, or -1.
int32_t FindText(const uint8_t* a, int32_t n, const char* text) {
    const auto length = static_cast<int32_t>(std::strlen(text));
    for (int32_t i = 0; i + length <= n; ++i) {
        if (std::memcmp(a + i, text, static_cast<size_t>(length)) == 0) return i;
    }
    return -1;
}

// The element's text: from after the tag up to the next '<', CR or LF, at most size - 1 bytes.
bool ElementText(const uint8_t* a, int32_t n, const char* tag, char* out, int size) {
    const int32_t at = FindText(a, n, tag);
    if (at < 0) return false;
    int k = 0;
    for (int32_t i = at + static_cast<int32_t>(std::strlen(tag)); i < n && k < size - 1; ++i) {
        if (a[i] == '<' || a[i] == '\r' || a[i] == '\n') break;
        out[k++] = static_cast<char>(a[i]);
    }
    out[k] = '\0';
    return true;
}

int32_t RefuseGatewayCode(LOCAL_PORT_STRUCT* port, int32_t code) {
    const char* reason = "Unknown Error Code.";
    switch (code) {
        case 400: reason = "Does Not Exist RS-232C Command."; break;
        case 401:
        case 501: reason = "Does Not Exist COMPORT."; break;
        case 402: reason = "XML Error."; break;
        case 500: reason = "Running RS-232C Command."; break;
        case 502: reason = "File Does Not Exist."; break;
        case 503: reason = "Result File Does Not Exist."; break;
        default: break;
    }
    SetProtocolErrorText(port, "Received 'CODE' Data Value Error. Need Value = 200, Received Value = %d.\n%s", code, reason);
    return PROTOCOL_REPLY_REJECTED;
}

int32_t CheckGatewayReply(LOCAL_PORT_STRUCT* port, const uint8_t* a, int32_t n) {
    if (n < kShortestAnswer) {
        SetProtocolErrorText(port, "Received Data Size Too Short. Need Size >= 10, Received Size=%d", n);
        return PROTOCOL_REPLY_REJECTED;
    }
    char text[81];
    if (!ElementText(a, n, "<CODE>", text, 15)) {
        SetProtocolErrorText(port, "Received Data Does Not Exist 'CODE' Parameter.");
        return PROTOCOL_REPLY_REJECTED;
    }
    const int code = std::atoi(text);
    if (code != 200) return RefuseGatewayCode(port, code);
    if (ElementText(a, n, "<MESSAGE>", text, sizeof text)) {
        SetProtocolErrorText(port, "Received Error Code From DMC-M. \n%s.", text);
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

// Moves the CDATA content of VALUE to the start of the receive area; 1, or 2007 with its text.
int32_t UnwrapValue(LOCAL_PORT_STRUCT* port, const drv::ReplyState& reply) {
    const int32_t n = *reply.count;
    const int32_t value = FindText(reply.area, n, "<VALUE");
    const int32_t cdata = FindText(reply.area, n, "<![CDATA[");
    const int32_t end = FindText(reply.area, n, "]]></VALUE>");
    const char* missing = value < 0   ? "Received Packet Data Value Start Element Does Not Exist."
                          : cdata < 0 ? "Received Packet '<![CDATA[' Code Does Not Exist."
                          : end < 0   ? "Received Packet Data Value End Element Does Not Exist."
                                      : nullptr;
    if (missing) {
        SetProtocolErrorText(port, "%s", missing);
        return PROTOCOL_REPLY_REJECTED;
    }
    const int32_t length = end - (cdata + 9);
    if (length <= 0) {
        SetProtocolErrorText(port, "Received Packet Data Value Size <= 0.");
        return PROTOCOL_REPLY_REJECTED;
    }
    std::memmove(reply.area, reply.area + cdata + 9, static_cast<size_t>(length));
    *reply.count = length;
    return PROTOCOL_OK;
}

void Restart(LOCAL_PORT_STRUCT* port) {
    drv::ResetReply(drv::PortReply(port), kShortestAnswer);
    if (port->responseTimer) port->responseTimer->Reset();
}

// The request of the session's commandCode in its gateway message. The write itself opens its
// CDATA with a '>' before the CCU2 frame, as the gateway is driven; it names the configured
// gateway port like every other request (port 2 whatever was configured would send the command
// to another serial port of the gateway than the inverter the login was made with).
int32_t SendRequest(LOCAL_PORT_STRUCT* port, PortState& st, bool write, const ccu2::RequestFields& fields) {
    uint8_t frame[64];
    int32_t secretAt = 0, secretLength = 0;
    const int32_t frameLength = ccu2::BuildFrame(frame, sizeof frame, st.session, write, fields, &secretAt, &secretLength);
    if (frameLength < 0) return -frameLength;
    // A CDATA section ends at the first "]]>": a frame holding one cannot be carried.
    if (FindText(frame, frameLength, "]]>") >= 0) {
        SetProtocolErrorText(port, "Request Not Sendable. The CCU2 frame holds ']]>', which ends its CDATA section.");
        return PROTOCOL_DRIVER_ERROR;
    }
    char head[256];
    const int headLength = std::snprintf(
        head, sizeof head,
        "e0000<DMC><VERSION>1.0.0.0</VERSION><REQUEST>COMMAND</REQUEST><COMPORT>%01d</COMPORT><COMMANDS>"
        "<VALUE CODE=\"%1d\" CCU_PASSWORD=\"%d\"><![CDATA[%s",
        st.gatewayComPort, 1, st.session.commandCode == ccu2::kPasswordSign ? 1 : 0, write ? ">" : "");
    static const char kTail[] = "]]></VALUE></COMMANDS></DMC>[END]";
    const int32_t total = headLength + frameLength + static_cast<int32_t>(sizeof kTail - 1);
    std::memset(st.message, 0, sizeof st.message);
    drv::FrameWriter m(st.message, kMessageRoom);
    m.Text(head).Bytes(frame, frameLength).Text(kTail);
    if (!m.Ok() || total > 9999) return PROTOCOL_SIZE_TOO_BIG;
    // Room for any int, though the total is at most 9999 here: four digits go out.
    char length[12];
    std::snprintf(length, sizeof length, "%04d", total);
    std::memcpy(st.message + 1, length, 4);
    if (secretLength > 0) drv::HideInCodeView(port, headLength + secretAt, secretLength);
    drv::SendFrame(port, st.message, m.Length(), true);
    Restart(port);
    return PROTOCOL_OK;
}

// The poll's length field reads 0012 for its ten bytes, as the gateway is driven.
void SendPoll(LOCAL_PORT_STRUCT* port) {
    static const char kPoll[] = "d0012[END]";
    drv::SendFrame(port, kPoll, sizeof kPoll - 1, true);
    Restart(port);
}

// One complete answer of an exchange in progress: refused (its result), a poll or the next login
// step sent (kDropFrame: the wait goes on), or the CCU2 reply of the command itself, unwrapped at
// the start of the receive area (kFrameComplete).
int32_t TakeAnswer(LOCAL_PORT_STRUCT* port, PortState& st, bool write, int32_t command,
                   const ccu2::RequestFields& fields) {
    const drv::ReplyState reply = drv::PortReply(port);
    int32_t r = CheckGatewayReply(port, reply.area, *reply.count);
    if (r != PROTOCOL_OK) return r;
    if (reply.area[0] == 'd') {
        SendPoll(port);
        return drv::kDropFrame;
    }
    r = UnwrapValue(port, reply);
    if (r != PROTOCOL_OK) return r;
    r = ccu2::CheckReplyFrame(port, st.session, reply.area, *reply.count, fields.address);
    if (r != PROTOCOL_OK) return r;
    if (ccu2::AdvanceAfterReply(st.session, command)) return drv::kFrameComplete;
    const bool sendWrite = write && st.session.loginState == ccu2::kLoggedIn;
    r = SendRequest(port, st, sendWrite, fields);
    return r == PROTOCOL_OK ? drv::kDropFrame : r;
}

int32_t Write(LOCAL_PORT_STRUCT* port, const char* extra1, uint32_t tagAddress, bool bitWrite, double value) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    int32_t command = 0;
    ccu2::RequestFields fields;
    int32_t r = ccu2::PrepareWrite(port, extra1, tagAddress, bitWrite, value, command, fields);
    if (r != PROTOCOL_OK) return r;
    ccu2::Session& s = st->session;
    ccu2::BeginWrite(s, command);
    r = SendRequest(port, *st, s.loginState == ccu2::kLoggedIn, fields);
    if (r != PROTOCOL_OK) return r;
    // One write time-out over the login steps, the polls and the write.
    r = drv::AwaitReplyUntil(port, kAnswerRule, drv::PortReply(port),
                             {.minLength = kShortestAnswer, .timeoutSec = port->writeTimeoutSec},
                             drv::AfterDroppedFrame::KeepDeadline,
                             [&](const uint8_t*, int32_t) { return TakeAnswer(port, *st, true, command, fields); });
    return ccu2::FinishWrite(s, r);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "DMC-M Xantrex Inverter CCU2"); }

// Option text: the gateway's serial port of the inverter, then the login password.
int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    int16_t comPort = static_cast<int16_t>(st->gatewayComPort);
    ccu2::ReadPortOptions(port, st->session, comPort);
    st->gatewayComPort = static_cast<uint16_t>(comPort);
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    if (!st || !method) return PROTOCOL_BAD_COMMAND;
    const auto type = drv::TypeText(method);
    const ccu2::RequestFields fields{static_cast<uint16_t>(method->startAddress), 0};
    const int32_t command = ccu2::ParseReadCommand(type.c_str());
    if (!port->readPending) {
        st->session.commandCode = ccu2::NextReadCode(st->session, type.c_str());
        const int32_t r = SendRequest(port, *st, false, fields);
        if (r != PROTOCOL_OK) return r;
        port->readPending = 1;
        return PROTOCOL_PENDING;
    }
    // The login steps and the polls follow in the same read: each request restarts its time-out,
    // so a gateway that keeps answering "busy" holds the read until the bound on its whole wait.
    const drv::ReplyState reply = drv::PortReply(port);
    int32_t r = drv::CollectReplyUntil(port, kAnswerRule, reply, kShortestAnswer,
                                       drv::AfterDroppedFrame::RestartTimer,
                                       [&](const uint8_t*, int32_t) { return TakeAnswer(port, *st, false, command, fields); });
    return ccu2::FinishRead(port, st->session, r, reply, method);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, uint16_t value, const char* extra1, uint16_t,
                       const char*) {
    return Write(port, extra1, static_cast<uint32_t>(address), true, value ? 1.0 : 0.0);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, double value, const char* extra1, uint16_t,
                        const char*) {
    return Write(port, extra1, static_cast<uint32_t>(address), false, value);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "Device,", "Read Start,", "buf address,",
                                            "read size(DMC-M Xantrex Inverter by CCU2)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    energy::DrawMethodCells(dc, x, y, method);
}
