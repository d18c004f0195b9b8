#pragma once
// The framed link to the DB read/write engine shared by the OPC client and the database client:
// a ten-character marker ("OPC_CLIENT", "DB_DATA_RW"), the total length at 10 (high byte first),
// the command at 12, the transaction number at 13, the error code at 15 and a 16-bit byte sum at
// the end, high byte first. Header only.
#include <cstring>

#include "common/checksum.h"
#include "drivers/framework/driver.h"

namespace other::engine {

constexpr int32_t kMarkerLength = 10;
constexpr int32_t kHeader = 12;
constexpr int32_t kFixedFields = 18;  // up to the error code, and the checksum

inline uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// A per-byte hook (context: the marker text): bytes before the marker are dropped until the
// bytes held begin it.
inline drv::ByteVerdict FindMarker(const uint8_t* area, int32_t count, void* marker) {
    const char* m = static_cast<const char*>(marker);
    if (count > kMarkerLength) return drv::ByteVerdict::Next();
    for (int32_t from = 0; from < count; ++from) {
        if (std::memcmp(area + from, m, static_cast<size_t>(count - from)) == 0) {
            return from == 0 ? drv::ByteVerdict::Next() : drv::ByteVerdict::DropLeading(from);
        }
    }
    return drv::ByteVerdict::DropLeading(count);
}

// The reply rule: the marker, then the frame at the length of its length field.
inline drv::FrameRule ReplyRule(const char* marker, int32_t capacity) {
    drv::FrameRule r{.end = drv::EndRule::LengthField(kHeader, 10, 2, true, 0), .capacity = capacity};
    r.onByte = drv::ByteHook{FindMarker, const_cast<char*>(marker)};
    return r;
}

enum class Check { Ok, Failed, OtherTns };

// The checks of a reply in their order, each failure with its text: the size of the fixed
// fields (before any is read), the command echo, the transaction number, the error code (its
// text format from errorText) and the checksum.
inline Check CheckFrame(LOCAL_PORT_STRUCT* port, const uint8_t* rx, int32_t n, uint32_t command, uint16_t tns,
                        const char* (*errorText)(uint8_t)) {
    if (n < kFixedFields) {
        SetProtocolErrorText(port, "Received Packet Size is Too Short. Need Size >= %d, Received Size = %d",
                             kFixedFields, n);
        return Check::Failed;
    }
    if (rx[12] != command) {
        SetProtocolErrorText(port, "Received Command Type Error. Recv Command = %02X, Need Command = %02X", rx[12],
                             command);
        return Check::Failed;
    }
    if (Be16(rx + 13) != tns) {
        SetProtocolErrorText(port, "Received Tns Error. Recv Tns = %04X, Need Tns = %04X", Be16(rx + 13), tns);
        return Check::OtherTns;
    }
    if (rx[15] != 0) {
        SetProtocolErrorText(port, errorText(rx[15]), rx[15]);
        return Check::Failed;
    }
    const uint16_t need = Checksum16(rx, n - 2);
    if (Be16(rx + n - 2) != need) {
        SetProtocolErrorText(port, "Received CRC Error. Recv CRC = %04X, Need CRC = %04X", Be16(rx + n - 2), need);
        return Check::Failed;
    }
    return Check::Ok;
}

// An item the engine sends without a value: the written mark of its cell in the memory of the
// method's data type (WORD, FLOAT or DWORD) is cleared, so the host no longer counts the cell's
// old value as read. The cell is taken as 16 bits, as the stores of these plug-ins take it.
inline void ClearWrittenMark(LOCAL_PORT_STRUCT* port, uint8_t dataType, int32_t cell) {
    const auto k = static_cast<uint16_t>(cell);
    switch (dataType) {
        case DATA_TYPE_WORD:
            if (port->wordMemory && k < port->wordCount) port->wordMemory[k].written = 0;
            break;
        case DATA_TYPE_FLOAT:
            if (port->floatMemory && k < port->floatCount) port->floatMemory[k].written = 0;
            break;
        case DATA_TYPE_DWORD:
            if (port->dwordMemory && k < port->dwordCount) port->dwordMemory[k].written = 0;
            break;
        default: break;
    }
}

// Starts a request in the port's request frame: marker, length (filled by Finish), command and
// the next transaction number.
inline drv::FrameWriter Start(LOCAL_PORT_STRUCT* port, const char* marker, uint8_t command, uint16_t& tns) {
    tns = static_cast<uint16_t>(tns + 1);
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    f.Text(marker).Word(0).RawByte(command).Word(tns);
    return f;
}

// A text with its length byte (cut to 255).
inline void LengthText(drv::FrameWriter& f, const char* text) {
    const size_t n = std::strlen(text);
    const auto cut = static_cast<int32_t>(n > 255 ? 255 : n);
    f.RawByte(static_cast<uint8_t>(cut)).Bytes(text, cut);
}

// Writes the total length and appends the checksum; the frame's length, or 0 when it does not
// fit the request frame.
inline int32_t Finish(LOCAL_PORT_STRUCT* port, drv::FrameWriter& f) {
    if (!f.Ok() || f.Length() + 2 > LOCAL_PORT_REQUEST_FRAME) return 0;
    const int32_t total = f.Length() + 2;
    port->requestFrame[10] = static_cast<uint8_t>(total >> 8);
    port->requestFrame[11] = static_cast<uint8_t>(total);
    f.Check16(Checksum16(port->requestFrame, f.Length()), drv::WordOrder::HighFirst);
    return f.Ok() ? f.Length() : 0;
}

}  // namespace other::engine
