/*
 * Keeps this panel's port memory in step with a network server and passes writes on to it. The
 * client registers a mask of wanted ports, then each read call collects bytes into frames, stores
 * the values they carry in scan memory and acknowledges block frames. Writes go out as text frames
 * and return without waiting for an answer. The driver state made at init holds the mask and the
 * receive buffer, while the fill count of that buffer and the text being composed live in the port
 * structure. Init must therefore come first, and the state lasts until uninit.
 */
#include "scanner/netserver/net_client_multi.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/comma_block_string.h"
#include "scanner/builtin/method_list.h"
#include "scanner/devices/device_layer.h"
#include "scanner/host/code_capture.h"
#include "scanner/host/port_table.h"
#include "scanner/host/scan_memory.h"
#include "scanner/netserver/net_message.h"

namespace {

NetClientMultiState* StateOf(LOCAL_PORT_STRUCT* port) {
    return port ? static_cast<NetClientMultiState*>(port->driverState) : nullptr;
}

// Writes 64 hex digits, four per word, word 0 first: ports 0 and 1 give "0003" followed by zeros.
// Each terminator is overwritten by the next word, and the last one lands in out[64].
void MaskText(const uint16_t mask[16], char out[65]) {
    for (int w = 0; w < 16; ++w) std::snprintf(out + 4 * w, 5, "%04X", mask[w]);
}

// Frames the text composed in the port's request frame and writes it to the device.
void SendComposed(LOCAL_PORT_STRUCT* port, uint16_t command, uint16_t sequence) {
    const char* text = reinterpret_cast<const char*>(port->requestFrame);
    const size_t length = strnlen(text, LOCAL_PORT_REQUEST_FRAME);
    NetFrameBuffer frame;
    BuildNetMessage(frame, command, sequence, text, static_cast<uint16_t>(length));
    // When no frame could be built, nothing is sent and the caller is not told.
    if (frame.frame) {
        PlcDeviceWriteContinue(&port->device, reinterpret_cast<const char*>(frame.frame.get()), frame.length);
    }
}

int Compose(LOCAL_PORT_STRUCT* port, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Overwrites the port's single request text, so SendComposed has to follow before the next
// Compose. Text too long for the buffer is cut and still terminated.
int Compose(LOCAL_PORT_STRUCT* port, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(reinterpret_cast<char*>(port->requestFrame), LOCAL_PORT_REQUEST_FRAME, format, args);
    va_end(args);
    return n;
}

void Register(LOCAL_PORT_STRUCT* port, NetClientMultiState* state) {
    char mask[65];
    MaskText(state->broadcastMask, mask);
    Compose(port, "Port=%d,BroadCastPorts=%s,Version=8.7", port->portNumber, mask);
    SendComposed(port, NetCommand::SelectPorts, 0);
    DisplaySendCodeNextLine(port->portNumber);
}

void Deregister(LOCAL_PORT_STRUCT* port, NetClientMultiState* state) {
    char mask[65];
    MaskText(state->broadcastMask, mask);
    Compose(port, "Port=%d,BroadCastPorts=%s,", port->portNumber, mask);
    SendComposed(port, NetCommand::Stop, 0);
    DisplaySendCodeNextLine(port->portNumber);
}

// Returns the sequence number of the block it answers. The frame has no text and is built apart
// from the port's request text, which stays untouched.
void SendAck(LOCAL_PORT_STRUCT* port, uint16_t sequence) {
    NetFrameBuffer frame;
    BuildNetMessage(frame, NetCommand::Ack, sequence, nullptr, 0);
    if (frame.frame) {
        PlcDeviceWriteContinue(&port->device, reinterpret_cast<const char*>(frame.frame.get()), frame.length);
    }
    DisplaySendCodeNextLine(port->portNumber);
}

void RestartResponseTimer(LOCAL_PORT_STRUCT* port) {
    if (port->responseTimer) port->responseTimer->Reset();
}

// Copies rather than casts, because the values in a packed block may be unaligned. No bytes are
// swapped, so the host must be little-endian too.
template <typename T>
T LittleEndian(const uint8_t* bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// Stores the elements of a block: {u16 element number, value}, little-endian, packed.
void ApplyBlock(int target, const NetMessage& m, int elementBytes) {
    // A block that is not a whole number of elements is refused entirely: with 4-byte elements, 8
    // bytes store two values and 10 bytes store none. elementBytes must not be 0 here; Apply sees
    // to that.
    if (!NetBlockUsable(m) || m.blockSize <= 0 || m.blockSize % elementBytes != 0) return;
    for (int at = 0; at < m.blockSize; at += elementBytes) {
        const uint8_t* e = m.block.get() + at;
        const int index = e[0] | (e[1] << 8);
        switch (m.command) {
            case NetCommand::WordBlock: PokeValuePortWORD(target, index, LittleEndian<uint16_t>(e + 2)); break;
            case NetCommand::DwordBlock: PokeValuePortDWORD(target, index, LittleEndian<uint32_t>(e + 2)); break;
            case NetCommand::FloatBlock: PokeValuePortFLOAT(target, index, LittleEndian<float>(e + 2)); break;
            case NetCommand::DoubleBlock: PokeValuePortDOUBLE(target, index, LittleEndian<double>(e + 2)); break;
            case NetCommand::Int64Block: PokeValuePortINT64(target, index, LittleEndian<int64_t>(e + 2)); break;
            default: return;
        }
    }
}

// Two bytes of element number plus a value of 2, 4 or 8 bytes. 0 marks a command that carries no
// block of numbers.
int BlockElementBytes(uint16_t command) {
    switch (command) {
        case NetCommand::WordBlock: return 4;
        case NetCommand::DwordBlock:
        case NetCommand::FloatBlock: return 6;
        case NetCommand::DoubleBlock:
        case NetCommand::Int64Block: return 10;
        default: return 0;
    }
}

void Apply(LOCAL_PORT_STRUCT* port, const NetClientMultiState* state, const NetMessage& m) {
    // The port named in the frame decides where the value goes, not the port this client runs on.
    const int target = m.port;
    // Only the ports in use. A port in use is stored (and its block acknowledged) even when this
    // client did not register for it: the server resends a block nobody acknowledges.
    if (target < 0 || target >= PortsInUse()) return;
    // Addresses are taken as unsigned 16-bit, so -1 becomes 65535.
    const int index = static_cast<uint16_t>(m.address);
    switch (m.command) {
        case NetCommand::WordItem:
            PokeValuePortWORD(target, index, static_cast<uint16_t>(DoubleToU32(m.value) & 0xFFFFu));
            return;
        case NetCommand::DwordItem: PokeValuePortDWORD(target, index, DoubleToU32(m.value)); return;
        case NetCommand::FloatItem: PokeValuePortFLOAT(target, index, m.value); return;
        case NetCommand::DoubleItem: PokeValuePortDOUBLE(target, index, m.value); return;
        // Taken from its own integer field, as a double holds every whole number exactly only up
        // to 2^53.
        case NetCommand::Int64Item: PokeValuePortINT64(target, index, m.valueInt64); return;
        case NetCommand::StringItem: {
            // At most 255 bytes, which leaves the last place in text for the terminator. Size 0
            // stores an empty string.
            if (!NetBlockUsable(m) || m.blockSize < 0 || m.blockSize > 255) return;
            char text[256];
            if (m.blockSize > 0) std::memcpy(text, m.block.get(), static_cast<size_t>(m.blockSize));
            text[m.blockSize] = '\0';
            PokeValuePortSTRING(target, index, text);
            return;
        }
        default: break;
    }
    const int elementBytes = BlockElementBytes(m.command);
    // Single items have returned above and unknown commands stop here, so only number blocks are
    // acknowledged.
    if (elementBytes == 0) return;
    SendAck(port, m.sequence);
    ApplyBlock(target, m, elementBytes);
}

int Receive(LOCAL_PORT_STRUCT* port, NetClientMultiState* state) {
    char bytes[kNetClientReceiveBytes];
    const int count = PlcDeviceReadContinue(&port->device, bytes, kNetClientReceiveBytes);
    bool arrived = false;
    // The fill count outlives the call, so a frame split over several reads is completed by a
    // later one.
    int32_t& at = port->receivedCount;
    for (int i = 0; i < count; ++i) {
        const uint8_t byte = static_cast<uint8_t>(bytes[i]);
        if (at < 0 || at >= kNetClientReceiveBytes) at = 0;
        // A start byte restarts the buffer wherever it comes, which drops noise or an unfinished
        // frame before it.
        if (byte == kNetStx) at = 0;
        state->receiveBuffer[at++] = byte;
        // A frame that fills the whole buffer is dropped, even when its last byte is the end byte.
        if (at >= kNetClientReceiveBytes) at = 0;
        // Parsing needs an end byte and at least 7 bytes collected; a shorter run stays in the
        // buffer until a start byte resets it.
        if (byte != kNetEtx || at <= 6) continue;
        DisplayRecvCodeNextLine(port->portNumber);
        NetMessage m;
        InitNetMessage(m);
        if (ParseNetMessage(m, state->receiveBuffer, at)) {
            Apply(port, state, m);
            // Any frame that parses counts as a sign of life, even one from which Apply stored
            // nothing.
            RestartResponseTimer(port);
            arrived = true;
        }
        at = 0;
        FreeNetMessage(m);
    }
    // One call may handle several frames; a single good one is enough for OK.
    if (arrived) return PROTOCOL_OK;
    port->readPending = 1;
    return PROTOCOL_PENDING;
}

// A type text travels inside a comma-separated frame without escapes: it is cut where a field
// would end (or the frame break), so it can never add fields of its own to the message, and to
// the 39 characters the receiver keeps.
void SafeTypeText(const char* text, char out[40]) {
    const std::string kept = text ? NetFieldText(std::string_view(text, strnlen(text, 39)), 39) : std::string();
    // At most 39 characters plus the terminator, which just fills out. A null text gives an empty
    // string.
    std::memcpy(out, kept.c_str(), kept.size() + 1);
}

}  // namespace

// Turns a list such as "0,3:5" into one bit per port: 0, 3, 4 and 5 give mask[0] = 0x0039. The
// first empty field ends the list.
void NetClientMultiParsePorts(const char* optionText, uint16_t mask[16]) {
    std::memset(mask, 0, 16 * sizeof(uint16_t));
    // One byte longer than the option field and zeroed, so the copy is terminated even when the
    // option text fills its field.
    char text[LOCAL_PORT_OPTION_TEXT + 1] = {};
    if (optionText != nullptr) std::memcpy(text, optionText, strnlen(optionText, LOCAL_PORT_OPTION_TEXT));
    CommaBlockString fields(text);
    char field[80];
    for (;;) {
        fields.GetToken(field, sizeof field);
        if (field[0] == '\0') return;
        CommaBlockString range(field);
        range.SetSeparator(':');
        int32_t first = 0;
        int32_t last = 0;
        range.GetInt(first);
        range.GetInt(last);
        if (first < 0) first = 0;
        if (first > 255) first = 255;
        // Also covers a lone number: "7" leaves last at 0, which is raised to 7. Out-of-range
        // numbers are clamped, so "-4:2" means 0 to 2 and "300" means port 255.
        if (last < first) last = first;
        if (last > 255) last = 255;
        // Port 20 is bit 4 of word 1.
        for (int p = first; p <= last; ++p) mask[p / 16] = static_cast<uint16_t>(mask[p / 16] | (1u << (p % 16)));
    }
}

// Allocates a new state at each call, so pair it with NetClientMultiUnInit, which frees it. The
// mask must be parsed before Register sends it.
void NetClientMultiInit(LOCAL_PORT_STRUCT* port) {
    if (port == nullptr) return;
    auto* state = new (std::nothrow) NetClientMultiState();
    port->driverState = state;
    if (state == nullptr) return;  // every entry then answers "protocol memory missing"
    std::memset(state->broadcastMask, 0, sizeof state->broadcastMask);
    NetClientMultiParsePorts(port->optionText, state->broadcastMask);
    port->receivedCount = 0;
    Register(port, state);
    RestartResponseTimer(port);
}

void NetClientMultiUnInit(LOCAL_PORT_STRUCT* port) {
    NetClientMultiState* state = StateOf(port);
    if (state == nullptr) return;
    // Needs the mask in the state, so it comes before the delete.
    Deregister(port, state);
    delete state;
    // With the pointer cleared, a second uninit does nothing and later reads and writes answer
    // PROTOCOL_MEMORY_MISSING.
    port->driverState = nullptr;
}

void NetClientMultiDrawMethodTitle(VlDrawContext* dc, int x, int y) {
    builtin::TextOutString(dc, x, y, "station, type, address, buf address, read size (Network Client Multi)");
}

void NetClientMultiDrawMethod(VlDrawContext* dc, int x, int y, const SCAN_METHOD_STRUCT* method) {
    if (method == nullptr) return;
    builtin::DrawMethodRow(dc, x, y, method, builtin::RowColumns::kFive);
}

int NetClientMultiRead(LOCAL_PORT_STRUCT* port) {
    NetClientMultiState* state = StateOf(port);
    if (state == nullptr) return PROTOCOL_MEMORY_MISSING;
    // The registration is repeated from here, at most once every 10 seconds, so it depends on the
    // read being called regularly. Sending it does not restart the response timer.
    if (state->registrationTimer.IsExpired(10)) {
        state->registrationTimer.Reset();
        Register(port, state);
    }
    if (port->responseTimer && port->responseTimer->IsExpired(port->readTimeoutSec)) {
        // Restarting the timer spaces the timeouts: with a silent server and a limit of 3 s, one
        // is reported about every 3 s, not at every call. Bytes already waiting are left for the
        // next call.
        port->responseTimer->Reset();
        return PROTOCOL_TIMEOUT;
    }
    return Receive(port, state);
}

// OK means the request was composed and passed on for sending, not that the server carried it out.
// The value goes out as the full 16-bit number, not reduced to 0 or 1, and entryPort names the
// port it is meant for.
int NetClientMultiWriteBit(LOCAL_PORT_STRUCT* port, int station, int address, uint16_t value, const char* typeText,
                           uint16_t subValue, int entryPort) {
    if (StateOf(port) == nullptr) return PROTOCOL_MEMORY_MISSING;
    char type[40];
    SafeTypeText(typeText, type);
    const uint16_t sequence = NextNetSequence();
    Compose(port, "Port=%d,Station=%d,Address=%d,Value=%d,Extra1=%s,Extra2=%d,", entryPort, station, address, value,
            type, subValue);
    SendComposed(port, NetCommand::WriteBit, sequence);
    port->receivedCount = 0;  // a frame half received is dropped
    return PROTOCOL_OK;
}

int NetClientMultiWriteWord(LOCAL_PORT_STRUCT* port, int station, int address, double value, const char* typeText,
                            uint16_t subValue, int entryPort) {
    if (StateOf(port) == nullptr) return PROTOCOL_MEMORY_MISSING;
    char type[40];
    SafeTypeText(typeText, type);
    const uint16_t sequence = NextNetSequence();
    // Seventeen significant digits: the server writes the very value asked for, not one rounded to
    // six digits.
    Compose(port, "Port=%d,Station=%d,Address=%d,Value=%.16E,Extra1=%s,Extra2=%d,", entryPort, station, address, value,
            type, subValue);
    SendComposed(port, NetCommand::WriteWord, sequence);
    // As with a bit write, a partly received frame is given up and collecting starts again from an
    // empty buffer.
    port->receivedCount = 0;
    return PROTOCOL_OK;
}
