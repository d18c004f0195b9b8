// The kit's port, device and host functions.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>

#include "drivers/framework/abi/code_view_hide.h"
#include "drivers/framework/core/host_clock_link.h"
#include "drivers/framework/testkit/kit_port.h"
#include "platform/clock.h"

// The test executable lends its clock to the plug-ins (see host_clock_link.h).
extern "C" __attribute__((visibility("default"))) uint32_t VlHostClockTick(void) {
    return plat::TickCount();
}
extern "C" __attribute__((visibility("default"))) void VlHostClockNow(plat::LocalTime* out) {
    if (out) *out = plat::GetLocalTime();
}
extern "C" __attribute__((visibility("default"))) void VlHostClockSleep(uint32_t ms) {
    plat::SleepMs(ms);
}

namespace vl::testkit {

// ---- Registry of live ports --------------------------------------------------------------------

namespace {

std::mutex g_mutex;
std::map<int, KitPort*> g_byNumber;
std::vector<std::string> g_messages;
std::vector<QueuedWrite> g_writes;
std::vector<PostedCommand> g_posted;

KitPort* ByNumber(int number) {
    auto it = g_byNumber.find(number);
    return it == g_byNumber.end() ? nullptr : it->second;
}

KitPort* ByRecord(const LOCAL_PORT_STRUCT* record) {
    if (!record) return nullptr;
    return ByNumber(record->portNumber);
}

KitPort* ByDevice(const DEVICE_STRUCT* device) {
    return device ? static_cast<KitPort*>(device->state) : nullptr;
}

template <typename Cell>
const Cell* CellAt(const std::vector<Cell>& cells, int32_t i) {
    return (i >= 0 && static_cast<size_t>(i) < cells.size()) ? &cells[i] : nullptr;
}

}  // namespace

std::vector<std::string> Messages() {
    std::lock_guard lock(g_mutex);
    return g_messages;
}

std::vector<QueuedWrite> QueuedWrites() {
    std::lock_guard lock(g_mutex);
    return g_writes;
}

std::vector<PostedCommand> PostedCommands() {
    std::lock_guard lock(g_mutex);
    return g_posted;
}

void ClearHostLogs() {
    std::lock_guard lock(g_mutex);
    g_messages.clear();
    g_writes.clear();
    g_posted.clear();
}

// ---- Read methods ------------------------------------------------------------------------------

Method::Method() {
    m.enabled = 1;
    m.readSize = 1;
    std::snprintf(m.stationText, sizeof m.stationText, "0");
}

Method& Method::Station(int station, const char* text) {
    m.station = static_cast<uint16_t>(station);
    if (text) {
        std::snprintf(m.stationText, sizeof m.stationText, "%s", text);
    } else {
        std::snprintf(m.stationText, sizeof m.stationText, "%d", station);
    }
    return *this;
}

Method& Method::Type(const char* typeText) {
    std::memset(m.typeText, 0, sizeof m.typeText);
    std::strncpy(m.typeText, typeText ? typeText : "", sizeof m.typeText - 1);
    return *this;
}

Method& Method::Start(int32_t address, bool writtenInHex) {
    m.startAddress = address;
    m.hexFlags[1] = writtenInHex ? 1 : 0;
    return *this;
}

Method& Method::Buffer(int address) {
    m.bufferAddress = static_cast<uint16_t>(address);
    return *this;
}

Method& Method::Size(int readSize) {
    m.readSize = static_cast<uint16_t>(readSize);
    return *this;
}

Method& Method::Data(int dataType) {
    m.dataType = static_cast<uint8_t>(dataType);
    return *this;
}

// ---- Port --------------------------------------------------------------------------------------

KitPort::KitPort(int portNumber, PortSizes sizes)
    : words_(sizes.words), floats_(sizes.floats), dwords_(sizes.dwords), strings_(sizes.strings),
      doubles_(sizes.doubles), int64s_(sizes.int64s) {
    std::lock_guard lock(g_mutex);
    if (portNumber < 0) {
        portNumber = 0;
        while (ByNumber(portNumber)) ++portNumber;
    }
    if (ByNumber(portNumber)) throw std::logic_error("kit port number in use");
    record_.portNumber = portNumber;
    record_.readTimeoutSec = 3;
    record_.writeTimeoutSec = 3;
    record_.readTimeoutMs = 3000;
    record_.writeTimeoutMs = 3000;
    record_.responseTimer = &timer_;
    record_.device.prepared = 1;
    record_.device.deviceType = DEVICE_TYPE_COM;
    record_.device.state = this;
    Attach();
    g_byNumber[portNumber] = this;
}

KitPort::~KitPort() {
    std::lock_guard lock(g_mutex);
    g_byNumber.erase(record_.portNumber);
}

void KitPort::Attach() {
    record_.readMethods = methods_.empty() ? nullptr : methods_.data();
    record_.readMethodCount = static_cast<int32_t>(methods_.size());
    record_.wordMemory = words_.data();
    record_.wordCount = static_cast<int32_t>(words_.size());
    record_.floatMemory = floats_.data();
    record_.floatCount = static_cast<int32_t>(floats_.size());
    record_.dwordMemory = dwords_.data();
    record_.dwordCount = static_cast<int32_t>(dwords_.size());
    record_.stringMemory = strings_.data();
    record_.stringCount = static_cast<int32_t>(strings_.size());
    record_.doubleMemory = doubles_.data();
    record_.doubleCount = static_cast<int32_t>(doubles_.size());
    record_.int64Memory = int64s_.data();
    record_.int64Count = static_cast<int32_t>(int64s_.size());
}

int KitPort::AddMethod(const Method& method) {
    methods_.push_back(method.m);
    Attach();
    return static_cast<int>(methods_.size() - 1);
}

void KitPort::SetOption(const char* optionText) {
    std::memset(record_.optionText, 0, sizeof record_.optionText);
    std::strncpy(record_.optionText, optionText ? optionText : "", sizeof record_.optionText - 1);
}

void KitPort::SetTimeouts(int32_t readSec, int32_t writeSec) {
    record_.readTimeoutSec = readSec;
    record_.writeTimeoutSec = writeSec;
}

void KitPort::SetTimeouts(const Timeouts& t) {
    SetTimeouts(t.readSec, t.writeSec);
    record_.readTimeoutMs = t.readMs;
    record_.writeTimeoutMs = t.writeMs;
}

bool KitPort::Preload(const CellValue& cell) {
    int32_t i = cell.address;
    auto set = [i](auto& cells, auto value) {
        if (i < 0 || static_cast<size_t>(i) >= cells.size()) return false;
        cells[i].value = value;
        return true;
    };
    switch (cell.dataType) {
        case DATA_TYPE_WORD: return set(words_, static_cast<uint16_t>(cell.number));
        case DATA_TYPE_FLOAT: return set(floats_, static_cast<float>(cell.number));
        case DATA_TYPE_DWORD: return set(dwords_, static_cast<uint32_t>(cell.number));
        case DATA_TYPE_DOUBLE: return set(doubles_, cell.number);
        case DATA_TYPE_INT64: return set(int64s_, static_cast<int64_t>(cell.number));
        case DATA_TYPE_STRING:
            if (i < 0 || static_cast<size_t>(i) >= strings_.size()) return false;
            std::memset(strings_[i].text, 0, sizeof strings_[i].text);
            std::strncpy(strings_[i].text, cell.text.c_str(), SCAN_STRING_MAX_CHARS);
            return true;
    }
    return false;
}

uint16_t KitPort::Word(int32_t i) const {
    auto c = CellAt(words_, i);
    return c ? c->value : 0;
}
float KitPort::Float(int32_t i) const {
    auto c = CellAt(floats_, i);
    return c ? c->value : 0.0f;
}
uint32_t KitPort::Dword(int32_t i) const {
    auto c = CellAt(dwords_, i);
    return c ? c->value : 0;
}
std::string KitPort::String(int32_t i) const {
    auto c = CellAt(strings_, i);
    return c ? std::string(c->text, strnlen(c->text, sizeof c->text)) : std::string();
}
double KitPort::Double(int32_t i) const {
    auto c = CellAt(doubles_, i);
    return c ? c->value : 0.0;
}
int64_t KitPort::Int64(int32_t i) const {
    auto c = CellAt(int64s_, i);
    return c ? c->value : 0;
}

bool KitPort::Written(int dataType, int32_t i) const {
    switch (dataType) {
        case DATA_TYPE_WORD: { auto c = CellAt(words_, i); return c && c->written; }
        case DATA_TYPE_FLOAT: { auto c = CellAt(floats_, i); return c && c->written; }
        case DATA_TYPE_DWORD: { auto c = CellAt(dwords_, i); return c && c->written; }
        case DATA_TYPE_STRING: { auto c = CellAt(strings_, i); return c && c->written; }
        case DATA_TYPE_DOUBLE: { auto c = CellAt(doubles_, i); return c && c->written; }
        case DATA_TYPE_INT64: { auto c = CellAt(int64s_, i); return c && c->written; }
    }
    return false;
}

void KitPort::ClearLogs() {
    stores_.clear();
    outside_.clear();
    code_.clear();
}

bool KitPort::InsideMemory(int dataType, int32_t i) const {
    auto inside = [i](const auto& cells) { return i >= 0 && static_cast<size_t>(i) < cells.size(); };
    switch (dataType) {
        case DATA_TYPE_WORD: return inside(words_);
        case DATA_TYPE_FLOAT: return inside(floats_);
        case DATA_TYPE_DWORD: return inside(dwords_);
        case DATA_TYPE_STRING: return inside(strings_);
        case DATA_TYPE_DOUBLE: return inside(doubles_);
        case DATA_TYPE_INT64: return inside(int64s_);
    }
    return false;
}

void KitPort::RecordStore(const Store& s) {
    stores_.push_back(s);
    if (!InsideMemory(s.dataType, s.address)) outside_.push_back(s);
}
void KitPort::RecordCode(CodeEvent e) { code_.push_back(e); }

bool KitPort::StoreWord(int32_t i, uint16_t v) {
    if (i < 0 || static_cast<size_t>(i) >= words_.size()) return false;
    words_[i].value = v;
    words_[i].written = 1;
    return true;
}
bool KitPort::StoreFloat(int32_t i, float v) {
    if (i < 0 || static_cast<size_t>(i) >= floats_.size()) return false;
    floats_[i].value = v;
    floats_[i].written = 1;
    return true;
}
bool KitPort::StoreDword(int32_t i, uint32_t v) {
    if (i < 0 || static_cast<size_t>(i) >= dwords_.size()) return false;
    dwords_[i].value = v;
    dwords_[i].written = 1;
    return true;
}
bool KitPort::StoreString(int32_t i, const char* text) {
    if (i < 0 || static_cast<size_t>(i) >= strings_.size()) return false;
    std::memset(strings_[i].text, 0, sizeof strings_[i].text);
    std::strncpy(strings_[i].text, text ? text : "", SCAN_STRING_MAX_CHARS);
    strings_[i].written = 1;
    return true;
}
bool KitPort::StoreDouble(int32_t i, double v) {
    if (i < 0 || static_cast<size_t>(i) >= doubles_.size()) return false;
    doubles_[i].value = v;
    doubles_[i].written = 1;
    return true;
}
bool KitPort::StoreInt64(int32_t i, int64_t v) {
    if (i < 0 || static_cast<size_t>(i) >= int64s_.size()) return false;
    int64s_[i].value = v;
    int64s_[i].written = 1;
    return true;
}

// ---- Host functions ------------------------------------------------------------------------------

namespace {

Store NumberStore(int type, int32_t address, double number, int64_t integer, StoreVia via) {
    Store s;
    s.dataType = type;
    s.address = address;
    s.number = number;
    s.integer = integer;
    s.via = via;
    return s;
}

extern "C" {

void KitDisplaySendCode(int32_t port, uint8_t byte) {
    std::lock_guard lock(g_mutex);
    if (KitPort* p = ByNumber(port)) p->RecordCode({CodeEvent::SentByte, byte});
}
void KitDisplaySendCodeNextLine(int32_t port) {
    std::lock_guard lock(g_mutex);
    if (KitPort* p = ByNumber(port)) {
        p->hiddenSpan = 0;
        p->RecordCode({CodeEvent::SentLineEnd, 0});
    }
}
void KitDisplayRecvCodeNextLine(int32_t port) {
    std::lock_guard lock(g_mutex);
    if (KitPort* p = ByNumber(port)) p->RecordCode({CodeEvent::RecvLineEnd, 0});
}
void KitDisplayRecvCode(int32_t port, uint8_t byte) {
    std::lock_guard lock(g_mutex);
    if (KitPort* p = ByNumber(port)) p->RecordCode({CodeEvent::RecvByte, byte});
}

// The device layer shows every byte it sends and receives in the code view; the kit does too.
int32_t KitPlcDeviceReadContinue(DEVICE_STRUCT* device, char* buffer, int32_t maxBytes) {
    std::lock_guard lock(g_mutex);
    KitPort* p = ByDevice(device);
    if (!p || !buffer) return 0;
    int32_t n = p->Device().Read(reinterpret_cast<uint8_t*>(buffer), maxBytes);
    for (int32_t i = 0; i < n; ++i) p->RecordCode({CodeEvent::RecvByte, static_cast<uint8_t>(buffer[i])});
    return n;
}
int32_t KitPlcDeviceWriteContinue(DEVICE_STRUCT* device, const char* data, int32_t length) {
    std::lock_guard lock(g_mutex);
    KitPort* p = ByDevice(device);
    if (!p || !data) return 0;
    // Shown as the host's code view shows them: a span the driver hid appears as '*'.
    for (int32_t i = 0; i < length; ++i) {
        p->RecordCode({CodeEvent::SentByte, vl_code_view::ShownByte(p->hiddenSpan, static_cast<uint8_t>(data[i]))});
    }
    return p->Device().Write(reinterpret_cast<const uint8_t*>(data), length);
}
int32_t KitPlcDeviceClear(DEVICE_STRUCT* device) {
    std::lock_guard lock(g_mutex);
    if (KitPort* p = ByDevice(device)) p->Device().DiscardInput();
    return 1;
}
int32_t KitPlcDeviceEnable(DEVICE_STRUCT*, int8_t) { return 1; }
int32_t KitPlcDeviceSetCommState(DEVICE_STRUCT* device, int32_t baud, int8_t parity, int8_t byteSize, int8_t stopBits) {
    std::lock_guard lock(g_mutex);
    if (KitPort* p = ByDevice(device)) p->lineSettings.push_back(LineSetting{baud, parity, byteSize, stopBits});
    return 1;
}
int32_t KitPlcDeviceSetCommBreak(DEVICE_STRUCT*) { return 1; }
int32_t KitPlcDeviceClearCommBreak(DEVICE_STRUCT*) { return 1; }
int32_t KitPlcDeviceGetInfo(DEVICE_STRUCT*, int32_t, char*, int32_t) { return 0; }
int32_t KitPlcDeviceSetInfo(DEVICE_STRUCT*, int32_t, int32_t, int32_t) { return 0; }

void KitPokeWORD(LOCAL_PORT_STRUCT* record, uint16_t address, uint16_t value) {
    std::lock_guard lock(g_mutex);
    if (KitPort* p = ByRecord(record)) {
        p->RecordStore(NumberStore(DATA_TYPE_WORD, address, value, value, StoreVia::Record));
        p->StoreWord(address, value);
    }
}
void KitPokeDWORD(LOCAL_PORT_STRUCT* record, uint16_t address, uint32_t value) {
    std::lock_guard lock(g_mutex);
    if (KitPort* p = ByRecord(record)) {
        p->RecordStore(NumberStore(DATA_TYPE_DWORD, address, value, value, StoreVia::Record));
        p->StoreDword(address, value);
    }
}
void KitPokeFLOAT(LOCAL_PORT_STRUCT* record, uint16_t address, float value) {
    std::lock_guard lock(g_mutex);
    if (KitPort* p = ByRecord(record)) {
        p->RecordStore(NumberStore(DATA_TYPE_FLOAT, address, value, 0, StoreVia::Record));
        p->StoreFloat(address, value);
    }
}
void KitPokeSTRING(LOCAL_PORT_STRUCT* record, uint16_t address, const char* text) {
    std::lock_guard lock(g_mutex);
    if (KitPort* p = ByRecord(record)) {
        Store s;
        s.dataType = DATA_TYPE_STRING;
        s.address = address;
        s.text = text ? std::string(text).substr(0, SCAN_STRING_MAX_CHARS) : std::string();
        p->RecordStore(s);
        p->StoreString(address, text);
    }
}

int32_t KitAddWaitWriteDigitalOut(int32_t port, int32_t station, int32_t address, const char* extra1,
                                  uint16_t extra2, uint16_t value) {
    std::lock_guard lock(g_mutex);
    g_writes.push_back(QueuedWrite{true, port, station, address, extra1 ? extra1 : "", extra2, double(value)});
    return 1;
}
int32_t KitAddWaitWriteAnalogOut(int32_t port, int32_t station, int32_t address, const char* extra1,
                                 uint16_t extra2, double value) {
    std::lock_guard lock(g_mutex);
    g_writes.push_back(QueuedWrite{false, port, station, address, extra1 ? extra1 : "", extra2, value});
    return 1;
}
void KitMessageDisplay(const char* text) {
    std::lock_guard lock(g_mutex);
    g_messages.push_back(text ? text : "");
}
void KitCodeStartEnd(int32_t a, int32_t b, int32_t c) {
    std::lock_guard lock(g_mutex);
    if (static_cast<uint32_t>(a) == VL_CODE_POST_COMMAND) g_posted.push_back(PostedCommand{b, c});
}
void KitCodeMode(int32_t port, int32_t mode) {
    std::lock_guard lock(g_mutex);
    if (KitPort* p = ByNumber(port)) p->hiddenSpan = vl_code_view::SpanOfMode(p->hiddenSpan, mode);
}

int32_t KitPokeValuePortWORD(int32_t port, int32_t address, uint16_t value) {
    std::lock_guard lock(g_mutex);
    KitPort* p = ByNumber(port);
    if (!p) return 0;
    p->RecordStore(NumberStore(DATA_TYPE_WORD, address, value, value, StoreVia::Port));
    return p->StoreWord(address, value) ? 1 : 0;
}
int32_t KitPokeValuePortDWORD(int32_t port, int32_t address, uint32_t value) {
    std::lock_guard lock(g_mutex);
    KitPort* p = ByNumber(port);
    if (!p) return 0;
    p->RecordStore(NumberStore(DATA_TYPE_DWORD, address, value, value, StoreVia::Port));
    return p->StoreDword(address, value) ? 1 : 0;
}
int32_t KitPokeValuePortFLOAT(int32_t port, int32_t address, double value) {
    std::lock_guard lock(g_mutex);
    KitPort* p = ByNumber(port);
    if (!p) return 0;
    float f = static_cast<float>(value);
    p->RecordStore(NumberStore(DATA_TYPE_FLOAT, address, f, 0, StoreVia::Port));
    return p->StoreFloat(address, f) ? 1 : 0;
}
int32_t KitPokeValuePortSTRING(int32_t port, int32_t address, const char* text) {
    std::lock_guard lock(g_mutex);
    KitPort* p = ByNumber(port);
    if (!p) return 0;
    Store s;
    s.dataType = DATA_TYPE_STRING;
    s.address = address;
    s.text = text ? std::string(text).substr(0, SCAN_STRING_MAX_CHARS) : std::string();
    s.via = StoreVia::Port;
    p->RecordStore(s);
    return p->StoreString(address, text) ? 1 : 0;
}
int32_t KitPokeValuePortDOUBLE(int32_t port, int32_t address, double value) {
    std::lock_guard lock(g_mutex);
    KitPort* p = ByNumber(port);
    if (!p) return 0;
    p->RecordStore(NumberStore(DATA_TYPE_DOUBLE, address, value, 0, StoreVia::Port));
    return p->StoreDouble(address, value) ? 1 : 0;
}
int32_t KitPokeValuePortINT64(int32_t port, int32_t address, int64_t value) {
    std::lock_guard lock(g_mutex);
    KitPort* p = ByNumber(port);
    if (!p) return 0;
    p->RecordStore(NumberStore(DATA_TYPE_INT64, address, static_cast<double>(value), value, StoreVia::Port));
    return p->StoreInt64(address, value) ? 1 : 0;
}
uint16_t KitPeekValuePortWORD(int32_t port, int32_t address) {
    std::lock_guard lock(g_mutex);
    KitPort* p = ByNumber(port);
    return p ? p->Word(address) : 0;
}
uint32_t KitPeekValuePortDWORD(int32_t port, int32_t address) {
    std::lock_guard lock(g_mutex);
    KitPort* p = ByNumber(port);
    return p ? p->Dword(address) : 0;
}
double KitPeekValuePortFLOAT(int32_t port, int32_t address) {
    std::lock_guard lock(g_mutex);
    KitPort* p = ByNumber(port);
    return p ? p->Float(address) : 0.0;
}
int32_t KitPeekValuePortSTRING(int32_t port, int32_t address, char* out) {
    std::lock_guard lock(g_mutex);
    KitPort* p = ByNumber(port);
    if (!out) return 0;
    out[0] = '\0';
    if (!p || address < 0 || address >= p->Record().stringCount) return 0;
    std::string text = p->String(address);
    std::memcpy(out, text.c_str(), std::min<size_t>(text.size() + 1, SCAN_STRING_CELL_TEXT));
    out[SCAN_STRING_CELL_TEXT - 1] = '\0';
    return 1;
}
double KitPeekValuePortDOUBLE(int32_t port, int32_t address) {
    std::lock_guard lock(g_mutex);
    KitPort* p = ByNumber(port);
    return p ? p->Double(address) : 0.0;
}
int64_t KitPeekValuePortINT64(int32_t port, int32_t address) {
    std::lock_guard lock(g_mutex);
    KitPort* p = ByNumber(port);
    return p ? p->Int64(address) : 0;
}

}  // extern "C"

}  // namespace

HostCallbackTable KitHostCallbacks(const HostOptions& o) {
    HostCallbackTable t{};
    t.DisplaySendCode = KitDisplaySendCode;
    t.DisplaySendCodeNextLine = KitDisplaySendCodeNextLine;
    t.DisplayRecvCodeNextLine = KitDisplayRecvCodeNextLine;
    t.DisplayRecvCode = KitDisplayRecvCode;
    t.PlcDeviceReadContinue = KitPlcDeviceReadContinue;
    t.PlcDeviceWriteContinue = KitPlcDeviceWriteContinue;
    t.PlcDeviceClear = KitPlcDeviceClear;
    t.PlcDeviceEnable = KitPlcDeviceEnable;
    t.PokeWORD = KitPokeWORD;
    t.PokeDWORD = KitPokeDWORD;
    t.PokeFLOAT = KitPokeFLOAT;
    t.AddWaitWriteDigitalOut = KitAddWaitWriteDigitalOut;
    t.AddWaitWriteAnalogOut = KitAddWaitWriteAnalogOut;
    t.MessageDisplay = KitMessageDisplay;
    t.CodeStartEnd = KitCodeStartEnd;
    t.CodeMode = KitCodeMode;
    t.PlcDeviceSetCommState = KitPlcDeviceSetCommState;
    if (o.pokeString) t.PokeSTRING = KitPokeSTRING;
    if (o.commBreak) {
        t.PlcDeviceSetCommBreak = KitPlcDeviceSetCommBreak;
        t.PlcDeviceClearCommBreak = KitPlcDeviceClearCommBreak;
    }
    if (o.byPortStores) {
        t.PokeValuePortWORD = KitPokeValuePortWORD;
        t.PokeValuePortDWORD = KitPokeValuePortDWORD;
        t.PokeValuePortFLOAT = KitPokeValuePortFLOAT;
        t.PokeValuePortSTRING = KitPokeValuePortSTRING;
        t.PeekValuePortWORD = KitPeekValuePortWORD;
        t.PeekValuePortDWORD = KitPeekValuePortDWORD;
        t.PeekValuePortFLOAT = KitPeekValuePortFLOAT;
        t.PeekValuePortSTRING = KitPeekValuePortSTRING;
        t.PokeValuePortDOUBLE = KitPokeValuePortDOUBLE;
        t.PokeValuePortINT64 = KitPokeValuePortINT64;
        t.PeekValuePortDOUBLE = KitPeekValuePortDOUBLE;
        t.PeekValuePortINT64 = KitPeekValuePortINT64;
    }
    if (o.deviceInfo) {
        t.PlcDeviceGetInfo = KitPlcDeviceGetInfo;
        t.PlcDeviceSetInfo = KitPlcDeviceSetInfo;
    }
    return t;
}

}  // namespace vl::testkit
