#include "scanner/devices/device_layer.h"

#include <strings.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <unordered_map>

#include "common/comma_block_string.h"
#include "common/system/language.h"
#include "drivers/framework/abi/plugin_interface.h"
#include "scanner/devices/com_device.h"
#include "scanner/devices/modem_device.h"
#include "scanner/devices/net_client_device.h"
#include "scanner/devices/shared_memory_device.h"
#include "scanner/devices/tcp_client_device.h"
#include "scanner/devices/tcp_server_device.h"
#include "scanner/devices/tele_device.h"
#include "scanner/devices/udp_device.h"
#include "scanner/host/code_capture.h"
#include "scanner/host/last_message.h"
#include "scanner/host/port_table.h"
#include "scanner/host/scan_port.h"

// The PlcDevice* functions are handed to the drivers as host callbacks: their types must be the
// ones the plug-ins call through.
static_assert(std::is_same_v<decltype(&PlcDeviceReadContinue), PFN_PlcDeviceReadContinue>);
static_assert(std::is_same_v<decltype(&PlcDeviceWriteContinue), PFN_PlcDeviceWriteContinue>);
static_assert(std::is_same_v<decltype(&PlcDeviceClear), PFN_PlcDeviceClear>);
static_assert(std::is_same_v<decltype(&PlcDeviceEnable), PFN_PlcDeviceEnable>);
static_assert(std::is_same_v<decltype(&PlcDeviceSetCommState), PFN_PlcDeviceSetCommState>);
static_assert(std::is_same_v<decltype(&PlcDeviceSetCommBreak), PFN_PlcDeviceSetCommBreak>);
static_assert(std::is_same_v<decltype(&PlcDeviceClearCommBreak), PFN_PlcDeviceClearCommBreak>);
static_assert(std::is_same_v<decltype(&PlcDeviceGetInfo), PFN_PlcDeviceGetInfo>);
static_assert(std::is_same_v<decltype(&PlcDeviceSetInfo), PFN_PlcDeviceSetInfo>);

namespace {

std::atomic<int8_t> g_writePhase{0};

// One lock per device record. The port's own thread opens and closes (frees) its device; other
// threads (the all-port status view on the window's thread) ask it for its status text, times
// and description, or hang up its call. The state is swapped in and out under the lock, and
// those calls run under it, so they never see a state that is being freed. It is held only for
// the swap and for the call itself: a slow open or close runs outside it.
std::mutex g_deviceLocksGuard;
std::unordered_map<const DEVICE_STRUCT*, std::unique_ptr<std::mutex>> g_deviceLocks;

std::mutex& DeviceLock(const DEVICE_STRUCT* device) {
    std::lock_guard<std::mutex> guard(g_deviceLocksGuard);
    std::unique_ptr<std::mutex>& lock = g_deviceLocks[device];
    if (!lock) lock = std::make_unique<std::mutex>();
    return *lock;
}

bool IsKorean() { return LangIsKorean() != 0; }

bool StartsWith(const char* field, const char* keyword) {
    return ::strncasecmp(field, keyword, std::strlen(keyword)) == 0;
}

bool Equals(const char* field, const char* keyword) { return ::strcasecmp(field, keyword) == 0; }

// The kind named by the first field of a DEVICE text, in the order the kinds are tried.
int16_t KindOfField(const char* field) {
    if (StartsWith(field, "COM")) return DEVICE_TYPE_COM;
    if (StartsWith(field, "MODEM")) return DEVICE_TYPE_MODEM;
    if (Equals(field, "TCP/IP")) return DEVICE_TYPE_TCP_CLIENT;
    if (Equals(field, "UDP/IP")) return DEVICE_TYPE_UDP;
    if (Equals(field, "TCP-Server")) return DEVICE_TYPE_TCP_SERVER;
    if (StartsWith(field, "TeleDevice")) return DEVICE_TYPE_TELE_DEVICE;
    if (Equals(field, "NetClient")) return DEVICE_TYPE_NET_CLIENT;
    if (Equals(field, "SharedMemory")) return DEVICE_TYPE_SHARED_MEMORY;
    if (Equals(field, "NONE")) return DEVICE_TYPE_NONE;
    return DEVICE_TYPE_NOT_PREPARED;
}

// Leading digits after the kind's prefix; none gives 0.
int SerialNumberAfter(const char* field, size_t prefixLength) {
    int n = 0;
    for (const char* p = field + prefixLength; *p >= '0' && *p <= '9'; ++p) {
        n = n * 10 + (*p - '0');
        if (n > 100000) break;  // no serial port has such a number; keep the sum in range
    }
    return n;
}

template <typename State>
State* As(DEVICE_STRUCT* device) {
    return static_cast<State*>(device->state);
}

int16_t TypeOf(const DEVICE_STRUCT* device) {
    return device ? device->deviceType : static_cast<int16_t>(DEVICE_TYPE_NOT_PREPARED);
}

void ReportNoMemory(int16_t type) {
    const char* text = "";
    switch (type) {
    case DEVICE_TYPE_COM: text = "232 initial unable because memory insufficent"; break;
    case DEVICE_TYPE_MODEM: text = "modem initial unable because memory insufficent"; break;
    case DEVICE_TYPE_TCP_CLIENT:
    case DEVICE_TYPE_TCP_SERVER: text = "TCP/IP initial unable because memory insufficent."; break;
    case DEVICE_TYPE_UDP: text = "UDP/IP initial unable because memory insufficent."; break;
    case DEVICE_TYPE_TELE_DEVICE: text = "TeleDevice initial unable because memory insufficent"; break;
    case DEVICE_TYPE_NET_CLIENT: text = "NetClient initial unable because memory insufficent."; break;
    case DEVICE_TYPE_SHARED_MEMORY: text = "SharedMemory initial unable because memory insufficent."; break;
    default: return;
    }
    MessageDisplay(text);
}

template <typename State>
State* NewState(int16_t type, int portNumber) {
    State* state = new (std::nothrow) State{};
    if (state == nullptr) {
        ReportNoMemory(type);
        return nullptr;
    }
    state->portNumber = portNumber;
    return state;
}

void FreeState(int16_t type, void* state) {
    switch (type) {
    case DEVICE_TYPE_COM: delete static_cast<ComDevice*>(state); break;
    case DEVICE_TYPE_MODEM: delete static_cast<ModemDevice*>(state); break;
    case DEVICE_TYPE_TCP_CLIENT: delete static_cast<TcpClientDevice*>(state); break;
    case DEVICE_TYPE_UDP: delete static_cast<UdpDevice*>(state); break;
    case DEVICE_TYPE_TCP_SERVER: delete static_cast<TcpServerDevice*>(state); break;
    case DEVICE_TYPE_NET_CLIENT: delete static_cast<NetClientDevice*>(state); break;
    case DEVICE_TYPE_TELE_DEVICE: delete static_cast<TeleDeviceState*>(state); break;
    case DEVICE_TYPE_SHARED_MEMORY: delete static_cast<SharedMemoryDevice*>(state); break;
    default: break;
    }
}

// Allocates the kind's state and runs its open; null when either fails (the kind has reported).
// port: the port's record when the caller has one (the modem takes its call settings from it).
void* OpenKind(int16_t type, const char* field, CommaBlockString& fields, int portNumber, const ScanPort* port) {
    switch (type) {
    case DEVICE_TYPE_COM: {
        ComDevice* com = NewState<ComDevice>(type, portNumber);
        if (com == nullptr) return nullptr;
        com->serialIndex = SerialNumberAfter(field, 3) - 1;
        ComDeviceParse(*com, fields);
        if (ComDeviceOpen(*com)) return com;
        delete com;
        return nullptr;
    }
    case DEVICE_TYPE_TCP_CLIENT: {
        TcpClientDevice* client = NewState<TcpClientDevice>(type, portNumber);
        if (client == nullptr) return nullptr;
        if (TcpClientOpen(*client, fields)) return client;
        delete client;
        return nullptr;
    }
    case DEVICE_TYPE_UDP: {
        UdpDevice* udp = NewState<UdpDevice>(type, portNumber);
        if (udp == nullptr) return nullptr;
        if (UdpOpen(*udp, fields)) return udp;
        delete udp;
        return nullptr;
    }
    case DEVICE_TYPE_TCP_SERVER: {
        TcpServerDevice* server = NewState<TcpServerDevice>(type, portNumber);
        if (server == nullptr) return nullptr;
        if (TcpServerOpen(*server, fields)) return server;
        delete server;
        return nullptr;
    }
    case DEVICE_TYPE_NET_CLIENT: {
        NetClientDevice* net = NewState<NetClientDevice>(type, portNumber);
        if (net == nullptr) return nullptr;
        NetClientOpen(*net);
        return net;
    }
    case DEVICE_TYPE_TELE_DEVICE: {
        TeleDeviceState* tele = NewState<TeleDeviceState>(type, portNumber);
        if (tele == nullptr) return nullptr;
        tele->com.serialIndex = SerialNumberAfter(field, 10) - 1;
        TeleDeviceOpen(*tele);
        return tele;
    }
    case DEVICE_TYPE_SHARED_MEMORY: {
        SharedMemoryDevice* shared = NewState<SharedMemoryDevice>(type, portNumber);
        if (shared == nullptr) return nullptr;
        SharedMemoryDeviceOpen(*shared);
        return shared;
    }
    case DEVICE_TYPE_MODEM: {
        ModemDevice* modem = NewState<ModemDevice>(type, portNumber);
        if (modem == nullptr) return nullptr;
        modem->com.serialIndex = SerialNumberAfter(field, 5) - 1;
        if (ModemOpen(*modem, fields, port)) return modem;
        delete modem;
        return nullptr;
    }
    default: return nullptr;
    }
}

int OpenDevice(DEVICE_STRUCT* device, const char* deviceText, int portNumber, CryptoChannel* channel,
               const ScanPort* port) {
    if (device == nullptr) return 0;
    {
        std::lock_guard<std::mutex> hold(DeviceLock(device));
        *device = DEVICE_STRUCT{};
    }
    if (deviceText == nullptr) return 0;
    CommaBlockString fields(deviceText);
    fields.SetSeparator(',');
    char field[20];
    fields.GetToken(field, sizeof field);
    const int16_t type = KindOfField(field);
    if (type == DEVICE_TYPE_NOT_PREPARED) return 0;
    if (type == DEVICE_TYPE_NONE) {
        std::lock_guard<std::mutex> hold(DeviceLock(device));
        device->prepared = 1;
        device->deviceType = DEVICE_TYPE_NONE;
        return 1;
    }
    void* state = OpenKind(type, field, fields, portNumber, port);
    if (state == nullptr) return 0;
    switch (type) {
    case DEVICE_TYPE_COM: static_cast<ComDevice*>(state)->channel = channel; break;
    case DEVICE_TYPE_TCP_CLIENT: static_cast<TcpClientDevice*>(state)->channel = channel; break;
    case DEVICE_TYPE_TCP_SERVER: static_cast<TcpServerDevice*>(state)->channel = channel; break;
    default: break;
    }
    std::lock_guard<std::mutex> hold(DeviceLock(device));
    device->prepared = 1;
    device->deviceType = type;
    device->state = state;
    return 1;
}

}  // namespace

int OpenPortDeviceFor(DEVICE_STRUCT* device, const char* deviceText, int portNumber, CryptoChannel* channel) {
    return OpenDevice(device, deviceText, portNumber, channel, GetScanPort(portNumber));
}

int OpenPortDevice(void* /*mainWindow*/, DEVICE_STRUCT* device, const char* deviceText, ScanPort* port) {
    const int portNumber = port ? port->localPort.portNumber : 0;
    return OpenDevice(device, deviceText, portNumber, port ? port->cryptoChannel : nullptr, port);
}

int ClosePortDevice(DEVICE_STRUCT* device) {
    if (device == nullptr) return 0;
    int16_t type;
    void* state;
    {
        // Taken out of the record first: from here on no other thread reaches the state.
        std::lock_guard<std::mutex> hold(DeviceLock(device));
        type = device->deviceType;
        state = device->state;
        device->deviceType = DEVICE_TYPE_NOT_PREPARED;
        device->state = nullptr;
    }
    int result = 0;
    switch (type) {
    case DEVICE_TYPE_COM: result = ComDeviceClose(*static_cast<ComDevice*>(state)); break;
    case DEVICE_TYPE_MODEM: result = ModemClose(*static_cast<ModemDevice*>(state)); break;
    case DEVICE_TYPE_TCP_CLIENT: result = TcpClientClose(*static_cast<TcpClientDevice*>(state)); break;
    case DEVICE_TYPE_UDP: result = UdpClose(*static_cast<UdpDevice*>(state)); break;
    case DEVICE_TYPE_TCP_SERVER: result = TcpServerCloseAll(*static_cast<TcpServerDevice*>(state)); break;
    case DEVICE_TYPE_NET_CLIENT: result = NetClientClose(*static_cast<NetClientDevice*>(state)); break;
    case DEVICE_TYPE_TELE_DEVICE: result = TeleDeviceClose(*static_cast<TeleDeviceState*>(state)); break;
    case DEVICE_TYPE_SHARED_MEMORY: result = SharedMemoryDeviceClose(*static_cast<SharedMemoryDevice*>(state)); break;
    default:
        return 0;
    }
    FreeState(type, state);
    return result;
}

int PlcDeviceReadContinue(DEVICE_STRUCT* device, char* buffer, int maxBytes) {
    if (buffer == nullptr || maxBytes <= 0) return 0;
    auto* bytes = reinterpret_cast<uint8_t*>(buffer);
    switch (TypeOf(device)) {
    case DEVICE_TYPE_COM: return ComDeviceRead(*As<ComDevice>(device), bytes, maxBytes);
    case DEVICE_TYPE_MODEM: return ModemRead(*As<ModemDevice>(device), bytes, maxBytes);
    case DEVICE_TYPE_TCP_CLIENT: return TcpClientRead(*As<TcpClientDevice>(device), bytes, maxBytes);
    case DEVICE_TYPE_UDP: return UdpRead(*As<UdpDevice>(device), bytes, maxBytes);
    case DEVICE_TYPE_TCP_SERVER: return TcpServerRead(*As<TcpServerDevice>(device), bytes, maxBytes);
    case DEVICE_TYPE_TELE_DEVICE: return TeleDeviceRead(*As<TeleDeviceState>(device), bytes, maxBytes);
    case DEVICE_TYPE_SHARED_MEMORY: return SharedMemoryDeviceRead(*As<SharedMemoryDevice>(device));
    default: return 0;  // NetClient receives nothing; NONE and not prepared neither
    }
}

int PlcDeviceWriteContinue(DEVICE_STRUCT* device, const char* data, int length) {
    if (length < 0 || (length > 0 && data == nullptr)) return 0;
    auto* bytes = reinterpret_cast<const uint8_t*>(data);
    switch (TypeOf(device)) {
    case DEVICE_TYPE_COM: return ComDeviceWrite(*As<ComDevice>(device), bytes, length);
    case DEVICE_TYPE_MODEM: return ModemWrite(*As<ModemDevice>(device), bytes, length);
    case DEVICE_TYPE_TCP_CLIENT: return TcpClientWrite(*As<TcpClientDevice>(device), bytes, length);
    case DEVICE_TYPE_UDP: return UdpWrite(*As<UdpDevice>(device), bytes, length);
    case DEVICE_TYPE_TCP_SERVER: return TcpServerWrite(*As<TcpServerDevice>(device), bytes, length);
    case DEVICE_TYPE_NET_CLIENT: return NetClientWrite(*As<NetClientDevice>(device), bytes, length);
    case DEVICE_TYPE_TELE_DEVICE: return TeleDeviceWrite(*As<TeleDeviceState>(device), bytes, length);
    case DEVICE_TYPE_SHARED_MEMORY: return SharedMemoryDeviceWrite(*As<SharedMemoryDevice>(device));
    default: return 0;
    }
}

int PlcDeviceWriteByte(DEVICE_STRUCT* device, uint8_t byte) {
    const char one = static_cast<char>(byte);
    return PlcDeviceWriteContinue(device, &one, 1);
}

int PlcDeviceClear(DEVICE_STRUCT* device) {
    // Every port's thread passes here once a request: a mark already set needs no write, and not
    // writing it keeps the threads from taking its cache line from each other.
    if (CodeExchangeMark.load(std::memory_order_relaxed) == 0) CodeExchangeMark.store(1, std::memory_order_relaxed);
    switch (TypeOf(device)) {
    case DEVICE_TYPE_COM: return ComDeviceClear(*As<ComDevice>(device));
    case DEVICE_TYPE_MODEM: return ModemClear(*As<ModemDevice>(device));
    case DEVICE_TYPE_TCP_CLIENT: return TcpClientClear(*As<TcpClientDevice>(device));
    case DEVICE_TYPE_UDP: return UdpClear(*As<UdpDevice>(device));
    case DEVICE_TYPE_TCP_SERVER: return TcpServerClear(*As<TcpServerDevice>(device));
    case DEVICE_TYPE_TELE_DEVICE: return TeleDeviceClear(*As<TeleDeviceState>(device));
    case DEVICE_TYPE_SHARED_MEMORY: return SharedMemoryDeviceClear(*As<SharedMemoryDevice>(device));
    default: return 1;
    }
}

int PlcDeviceEnable(DEVICE_STRUCT* device, int8_t enable) {
    if (TypeOf(device) == DEVICE_TYPE_COM) return ComDeviceEnable(*As<ComDevice>(device), enable != 0);
    return 1;
}

int PlcDeviceSetCommState(DEVICE_STRUCT* device, int baud, int8_t parity, int8_t byteSize, int8_t stopBits) {
    if (TypeOf(device) == DEVICE_TYPE_COM) return ComDeviceSetCommState(*As<ComDevice>(device), baud, parity, byteSize, stopBits);
    return 1;
}

int PlcDeviceSetCommBreak(DEVICE_STRUCT* device) {
    if (TypeOf(device) == DEVICE_TYPE_COM) return ComDeviceSetBreak(*As<ComDevice>(device), true);
    return 0;
}

int PlcDeviceClearCommBreak(DEVICE_STRUCT* device) {
    if (TypeOf(device) == DEVICE_TYPE_COM) return ComDeviceSetBreak(*As<ComDevice>(device), false);
    return 0;
}

int PlcDeviceGetInfo(DEVICE_STRUCT* device, int infoType, char* out, int /*reserved*/) {
    if (TypeOf(device) == DEVICE_TYPE_TCP_CLIENT) return TcpClientGetInfo(*As<TcpClientDevice>(device), infoType, out);
    return 0;
}

int PlcDeviceSetInfo(DEVICE_STRUCT*, int32_t, int32_t, int32_t) { return 0; }

int PortDeviceClearCommError(DEVICE_STRUCT* device, SerialStatus* status) {
    if (TypeOf(device) == DEVICE_TYPE_COM) return static_cast<int>(ComDeviceClearCommError(*As<ComDevice>(device), status));
    return 1;
}

// The modem operations; every other kind answers that its link is up, without errors or calls.
int PortDeviceDialStep(DEVICE_STRUCT* device, TelNumberRecord* tel) {
    if (TypeOf(device) == DEVICE_TYPE_MODEM) return ModemDialStep(*As<ModemDevice>(device), tel);
    return 1;
}

bool PortDeviceIsModem(DEVICE_STRUCT* device) {
    std::lock_guard<std::mutex> hold(DeviceLock(device));
    return TypeOf(device) == DEVICE_TYPE_MODEM;
}

int PortDeviceModemErrorCount(DEVICE_STRUCT* device) {
    std::lock_guard<std::mutex> hold(DeviceLock(device));
    if (TypeOf(device) == DEVICE_TYPE_MODEM) return ModemErrorCount(*As<ModemDevice>(device));
    return 0;
}

void PortDeviceStatusText(DEVICE_STRUCT* device, std::u16string& out) {
    std::lock_guard<std::mutex> hold(DeviceLock(device));
    if (TypeOf(device) == DEVICE_TYPE_MODEM) {
        ModemStatusText(*As<ModemDevice>(device), out);
        return;
    }
    out = IsKorean() ? u"정상" : u"No Error";
}

void PortDeviceModemCallTime(DEVICE_STRUCT* device, SYSTEMTIME& out) {
    std::lock_guard<std::mutex> hold(DeviceLock(device));
    if (TypeOf(device) == DEVICE_TYPE_MODEM) {
        ModemCallTime(*As<ModemDevice>(device), out);
        return;
    }
    out = SYSTEMTIME{};
}

void PortDeviceModemTimeLeft(DEVICE_STRUCT* device, SYSTEMTIME& out) {
    std::lock_guard<std::mutex> hold(DeviceLock(device));
    if (TypeOf(device) == DEVICE_TYPE_MODEM) {
        ModemTimeLeft(*As<ModemDevice>(device), out);
        return;
    }
    out = SYSTEMTIME{};
}

void PortDeviceModemClearError(DEVICE_STRUCT* device) {
    std::lock_guard<std::mutex> hold(DeviceLock(device));
    if (TypeOf(device) == DEVICE_TYPE_MODEM) ModemClearError(*As<ModemDevice>(device));
}

void PortDeviceModemConnect(DEVICE_STRUCT* device) {
    std::lock_guard<std::mutex> hold(DeviceLock(device));
    if (TypeOf(device) == DEVICE_TYPE_MODEM) ModemConnect(*As<ModemDevice>(device));
}

void PortDeviceModemHangUp(DEVICE_STRUCT* device) {
    std::lock_guard<std::mutex> hold(DeviceLock(device));
    if (TypeOf(device) == DEVICE_TYPE_MODEM) ModemHangUp(*As<ModemDevice>(device));
}

void PortDeviceModemSetAutoConnect(DEVICE_STRUCT* device, TelNumberRecord* tel, int value) {
    std::lock_guard<std::mutex> hold(DeviceLock(device));
    if (TypeOf(device) == DEVICE_TYPE_MODEM) ModemSetAutoConnect(*As<ModemDevice>(device), tel, value);
}

void DescribePortDevice(DEVICE_STRUCT* device, std::string& out) {
    std::lock_guard<std::mutex> hold(DeviceLock(device));
    char text[160];
    switch (TypeOf(device)) {
    case DEVICE_TYPE_NONE: out = "Device Not Used"; return;
    case DEVICE_TYPE_COM: {
        const ComDevice& com = *As<ComDevice>(device);
        std::snprintf(text, sizeof text, "COM%d, %lu, %d, %d, %d", com.serialIndex + 1,
                      static_cast<unsigned long>(com.baud), com.parity, com.dataBits, com.stopBits);
        break;
    }
    case DEVICE_TYPE_MODEM: {
        const ComDevice& com = As<ModemDevice>(device)->com;
        std::snprintf(text, sizeof text, "Modem%d, %lu, %d, %d, %d", com.serialIndex + 1,
                      static_cast<unsigned long>(com.baud), com.parity, com.dataBits, com.stopBits);
        break;
    }
    case DEVICE_TYPE_TCP_CLIENT: {
        const TcpClientDevice& client = *As<TcpClientDevice>(device);
        std::snprintf(text, sizeof text, "TCP/IP, HostIP:%s, Port:%d", client.host, client.ports[client.currentIndex]);
        break;
    }
    case DEVICE_TYPE_UDP: {
        const UdpDevice& udp = *As<UdpDevice>(device);
        std::snprintf(text, sizeof text, "UDP/IP, HostIP:%s, Port:%d", udp.host, udp.udpPort);
        break;
    }
    case DEVICE_TYPE_TCP_SERVER:
        std::snprintf(text, sizeof text, "TCP-Server, Port:%d", As<TcpServerDevice>(device)->listenPort);
        break;
    case DEVICE_TYPE_NET_CLIENT: out = "NetClient Device"; return;
    case DEVICE_TYPE_TELE_DEVICE: {
        const ComDevice& com = As<TeleDeviceState>(device)->com;
        std::snprintf(text, sizeof text, "TeleDevice%d, %lu, %d, %d, %d", com.serialIndex + 1,
                      static_cast<unsigned long>(com.baud), com.parity, com.dataBits, com.stopBits);
        break;
    }
    case DEVICE_TYPE_SHARED_MEMORY: out = "SharedMemory Device"; return;
    default: out = IsKorean() ? "Device 미설정 상태" : "Device not prepared"; return;
    }
    out = text;
}

int8_t SetWritePhaseFlag(int8_t value) {
    // Set to 0 before every read of every port: written only when it changes, for the same reason
    // as the exchange mark.
    if (g_writePhase.load(std::memory_order_relaxed) != value) g_writePhase.store(value, std::memory_order_relaxed);
    return value;
}

int8_t WritePhaseFlag() { return g_writePhase.load(std::memory_order_relaxed); }
