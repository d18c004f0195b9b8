#include "scanner/engine/protocol_dispatch.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "common/hex_text.h"
#include "platform/clock.h"
#include "scanner/builtin/builtin_protocols.h"
#include "scanner/engine/host_callbacks.h"
#include "scanner/engine/loader/protocol_loader.h"
#include "scanner/engine/scan_cycle.h"
#include "scanner/host/protocol_helpers.h"
#include "scanner/host/scan_port.h"
#include "scanner/host/write_queue.h"
#include "scanner/netserver/net_client_multi.h"

namespace {

constexpr uint32_t kDriverIdleWaitMs = 30000;

std::atomic<ProtocolBinder> g_testBinder{nullptr};

bool IsDriver(const ScanPort* port) { return port->protocolType == PROTOCOL_TYPE_DRIVER; }

bool Settled(int result) {
    return result == PROTOCOL_OK || result == PROTOCOL_PENDING || result == PROTOCOL_NOT_COUNTED ||
           result == PROTOCOL_WRITE_CONSUMED;
}

// Every protocol call starts without a failure text, so the text a message shows is always the
// one of the call it reports.
void ForgetFailureText(ScanPort* port) { port->failureText[0] = '\0'; }

// After any result but 1, 2, 3 and -1 from a driver: the driver's own text of why (a refused
// address, a request too long, a device's refusal) is kept for the operator's message. The
// framework clears it at the start of every read and write, so what is fetched is this call's.
// A driver of the older generations has only ProtocolGetErrMsg, whose text is fixed and names no
// reason: it goes to the trace for 2006 to 2008 as before, never into the message.
void FetchDriverText(ScanPort* port, int result) {
    if (Settled(result)) return;
    char text[kFailureTextBytes + 1] = {};
    if (port->driver.getErrMsg2 != nullptr) {
        port->driver.getErrMsg2(&port->localPort, text);
        text[kFailureTextBytes - 1] = '\0';
        std::memcpy(port->failureText, text, sizeof port->failureText);
    } else if (port->driver.getErrMsg != nullptr && result >= PROTOCOL_DRIVER_ERROR &&
               result <= PROTOCOL_REPLY_TIMEOUT) {
        port->driver.getErrMsg(text);
        text[kFailureTextBytes] = '\0';
    } else {
        return;
    }
    TraceText("%s", text);
}

void AddressHex(int32_t address, char (&out)[16]) {
    std::snprintf(out, sizeof out, "%04X", static_cast<uint32_t>(address));
}

// The built-ins' word address: the "%04X" digits read as a decimal number, refused when that
// reading does not exist or does not fit their 16-bit address.
bool BuiltinWordAddress(int32_t address, uint16_t& out) {
    uint32_t converted = 0;
    if (!HexDigitsAsDecimal(static_cast<uint32_t>(address), converted) || converted > 0xFFFFu) return false;
    out = static_cast<uint16_t>(converted);
    return true;
}

// The built-ins' bit address: the "%03X" digits of the word part read as decimal, times 16, plus
// the bit.
bool BuiltinBitAddress(int32_t address, uint16_t& out) {
    if (address < 0) return false;
    uint32_t word = 0;
    if (!HexDigitsAsDecimal(static_cast<uint32_t>(address) / 16, word)) return false;
    const uint64_t bitAddress = static_cast<uint64_t>(word) * 16 + static_cast<uint32_t>(address) % 16;
    if (bitAddress > 0xFFFFu) return false;
    out = static_cast<uint16_t>(bitAddress);
    return true;
}

// The target of a Network Client Virtual port: the number at the start of the option text of the
// line in use.
int VirtualTarget(const ScanPort* port) {
    const char* text = port->lineInUse == 1 ? port->dualProtocolOptionText : port->protocolOptionText;
    const std::size_t n = strnlen(text, sizeof port->protocolOptionText);
    std::size_t i = 0;
    while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (value < INT32_MAX) value = value * 10 + (text[i] - '0');
    }
    if (value > INT32_MAX) value = INT32_MAX;
    return static_cast<int>(negative ? -value : value);
}

int ForwardVirtualWrite(ScanPort* port, int8_t kind, int32_t station, int32_t address, const char* typeText,
                        uint16_t subValue, double value) {
    const int target = VirtualTarget(port);
    if (target == port->localPort.portNumber) return PROTOCOL_OK;
    WriteEntry entry;
    std::memset(&entry, 0, sizeof entry);
    entry.kind = kind;
    entry.port = static_cast<int16_t>(port->localPort.portNumber);
    entry.station = static_cast<int16_t>(station);
    entry.address = address;
    WidenTypeText(typeText, entry.typeText);
    entry.extra2 = subValue;
    entry.value = value;
    // Done whether or not the target takes it (a port not in use drops it silently).
    EnqueueWrite(target, &entry);
    return PROTOCOL_OK;
}

const char* BlockTypeWord(uint8_t type) {
    switch (type) {
        case BLOCK_WRITE_BYTE: return "byte";
        case BLOCK_WRITE_USHORT: return "ushort";
        case BLOCK_WRITE_UINT: return "uint";
        case BLOCK_WRITE_ULONG: return "ulong";
        case BLOCK_WRITE_FLOAT: return "float";
        case BLOCK_WRITE_DOUBLE: return "double";
        case BLOCK_WRITE_STRING: return "string";
        default: return "unknown type";
    }
}

}  // namespace

int DispatchRead(ScanPort* port, int32_t methodIndex) {
    ForgetFailureText(port);
    const int type = port->protocolType;
    if (IsBuiltinProtocol(type)) return BuiltinRead(type, &port->localPort, methodIndex);
    if (type == PROTOCOL_TYPE_DRIVER) {
        if (port->driver.read == nullptr) return PROTOCOL_UNDEFINED_PROTOCOL;
        const int result = port->driver.read(&port->localPort, methodIndex);
        FetchDriverText(port, result);
        return result;
    }
    if (type == PROTOCOL_TYPE_NET_CLIENT_MULTI) return NetClientMultiRead(&port->localPort);
    return PROTOCOL_UNDEFINED_PROTOCOL;
}

int DispatchWriteWord(ScanPort* port, int32_t requestPort, int32_t station, int32_t address,
                      const char* typeText, uint16_t subValue, double value) {
    ForgetFailureText(port);
    const int type = port->protocolType;
    if (IsBuiltinProtocol(type)) {
        uint16_t converted = 0;
        if (!BuiltinWordAddress(address, converted)) return PROTOCOL_BAD_ADDRESS;
        return BuiltinWriteWord(type, &port->localPort, station, converted, value, typeText, subValue);
    }
    switch (type) {
        case PROTOCOL_TYPE_DRIVER: {
            if (port->driver.writeWord == nullptr) return PROTOCOL_UNDEFINED_PROTOCOL;
            char hex[16];
            AddressHex(address, hex);
            const int result = port->driver.writeWord(&port->localPort, station, address, value, typeText, subValue, hex);
            FetchDriverText(port, result);
            return result;
        }
        case PROTOCOL_TYPE_NET_CLIENT_MULTI:
            return NetClientMultiWriteWord(&port->localPort, station, address, value, typeText, subValue, requestPort);
        case PROTOCOL_TYPE_NET_CLIENT_VIRTUAL:
            return ForwardVirtualWrite(port, kWriteWord, station, address, typeText, subValue, value);
        default:
            return PROTOCOL_UNDEFINED_PROTOCOL;
    }
}

int DispatchWriteBit(ScanPort* port, int32_t requestPort, int32_t station, int32_t address,
                     const char* typeText, uint16_t subValue, uint16_t value) {
    ForgetFailureText(port);
    const int type = port->protocolType;
    if (IsBuiltinProtocol(type)) {
        uint16_t converted = 0;
        if (!BuiltinBitAddress(address, converted)) return PROTOCOL_BAD_ADDRESS;
        return BuiltinWriteBit(type, &port->localPort, station, converted, value, typeText);
    }
    switch (type) {
        case PROTOCOL_TYPE_DRIVER: {
            if (port->driver.writeBit == nullptr) return PROTOCOL_UNDEFINED_PROTOCOL;
            char hex[16];
            AddressHex(address, hex);
            const int result = port->driver.writeBit(&port->localPort, station, address, value, typeText, subValue, hex);
            FetchDriverText(port, result);
            return result;
        }
        case PROTOCOL_TYPE_NET_CLIENT_MULTI:
            return NetClientMultiWriteBit(&port->localPort, station, address, value, typeText, subValue, requestPort);
        case PROTOCOL_TYPE_NET_CLIENT_VIRTUAL:
            return ForwardVirtualWrite(port, kWriteBit, station, address, typeText, subValue, value);
        default:
            return PROTOCOL_UNDEFINED_PROTOCOL;
    }
}

int DispatchWriteBlock(ScanPort* port, int32_t /*requestPort*/, int32_t station, int32_t address,
                       const char* typeText, uint16_t subValue, const void* block, int16_t blockSize,
                       uint8_t blockType) {
    ForgetFailureText(port);
    if (!IsDriver(port) || port->driver.writeBlock == nullptr) {
        char text[200];
        std::snprintf(text, sizeof text, "This protocol is not supported BLOCK Write. (block_size=%d, block_type=%d(%s))",
                      blockSize, blockType, BlockTypeWord(blockType));
        TraceText("%s", text);
        return PROTOCOL_DRIVER_ERROR;
    }
    // The block is the entry's 512 bytes: a count that would take the driver past them is refused.
    if (blockSize < 0 || static_cast<int>(blockSize) * BlockWriteElementBytes(blockType) > kWriteBlockBytes) {
        char text[200];
        std::snprintf(text, sizeof text, "BLOCK Write larger than its %d bytes. (block_size=%d, block_type=%d(%s))",
                      kWriteBlockBytes, blockSize, blockType, BlockTypeWord(blockType));
        TraceText("%s", text);
        return PROTOCOL_SIZE_TOO_BIG;
    }
    char hex[16];
    AddressHex(address, hex);
    const int result = port->driver.writeBlock(&port->localPort, station, address, block, typeText, subValue, hex,
                                               blockSize, blockType);
    FetchDriverText(port, result);
    return result;
}

bool WaitDriverIdle(ScanPort* port, bool bounded) {
    const uint32_t start = plat::TickCount();
    for (;;) {
        uint8_t idle = 0;
        if (port->driverBusy.compare_exchange_strong(idle, 1, std::memory_order_acquire)) return true;
        if (bounded && plat::TickCount() - start >= kDriverIdleWaitMs) return false;
        plat::SleepMs(1);
    }
}

void ReleaseDriverBusy(ScanPort* port) { port->driverBusy.store(0, std::memory_order_release); }

void DispatchDrawMethodTitle(ScanPort* port, VlDrawContext* dc, int x, int y) {
    if (port == nullptr) return;
    // Not drawn at all rather than drawn inside a library a line switch is replacing.
    if (!WaitDriverIdle(port, true)) return;
    const int type = port->protocolType;
    if (IsBuiltinProtocol(type)) {
        BuiltinDrawMethodTitle(type, dc, x, y);
    } else if (type == PROTOCOL_TYPE_DRIVER && port->driver.drawMethodTitle != nullptr) {
        port->driver.drawMethodTitle(dc, x, y);
    } else if (type == PROTOCOL_TYPE_NET_CLIENT_MULTI) {
        NetClientMultiDrawMethodTitle(dc, x, y);
    }
    ReleaseDriverBusy(port);
}

void DispatchDrawMethod(VlDrawContext* dc, int x, int y, ScanPort* port, const SCAN_METHOD_STRUCT* method) {
    if (port == nullptr || y < -30000) return;
    if (!WaitDriverIdle(port, true)) return;
    const int type = port->protocolType;
    if (IsBuiltinProtocol(type)) {
        BuiltinDrawMethod(type, dc, x, y, method);
    } else if (type == PROTOCOL_TYPE_DRIVER && port->driver.drawMethod != nullptr) {
        port->driver.drawMethod(&port->localPort, dc, x, y, method);
    } else if (type == PROTOCOL_TYPE_NET_CLIENT_MULTI) {
        NetClientMultiDrawMethod(dc, x, y, method);
    }
    ReleaseDriverBusy(port);
}

void BindPortProtocol(void* mainWindow, ScanPort* port, int line) {
    if (port == nullptr) return;
    if (ProtocolBinder binder = g_testBinder.load()) {
        binder(mainWindow, *port, line);
        return;
    }
    InstallHostCallbacks();
    Loader().BindPortProtocol(static_cast<VlHostWindow*>(mainWindow), *port, line != 0);
}

void UnbindPortProtocolHeld(ScanPort* port) {
    if (port == nullptr) return;
    switch (port->protocolType) {
        case PROTOCOL_TYPE_DRIVER:
            if (port->driver.unInit != nullptr) port->driver.unInit(&port->localPort);
            // Each port that bound the library loaded it once; this releases that one load.
            ProtocolLoader::UnloadDriver(port->driver);
            break;
        case PROTOCOL_TYPE_NET_CLIENT_MULTI:
            NetClientMultiUnInit(&port->localPort);
            break;
        default:
            break;
    }
    port->driver = DriverFunctionTable{};
    port->protocolType = PROTOCOL_TYPE_NONE;
}

void UnbindPortProtocol(ScanPort* port) {
    if (port == nullptr) return;
    WaitDriverIdle(port, false);
    UnbindPortProtocolHeld(port);
    ReleaseDriverBusy(port);
}

void SetProtocolBinderForTest(ProtocolBinder binder) { g_testBinder.store(binder); }
