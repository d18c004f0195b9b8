// HICM860 PLUS controller: data blocks the controller sends on its own arrive on the host port
// (data_block.cpp); registration, configuration download, clock and control commands go over a
// datagram socket of the driver's own (controller_link.cpp). Every read method waits for the next
// block; where its values go follows from the record numbers in the block alone.
#include <lzo/lzo1x.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/system/registry_settings.h"
#include "drivers/framework/driver.h"
#include "drivers/plc-b/pdrv005_hicm860_plus/hicm860_state.h"
#include "platform/utf.h"

namespace {

using hicm::PortState;

// The default addresses and port numbers are settings of "HICM860 PLUS"; a setting that does not
// read as what it names keeps the built-in value.
constexpr const char16_t* kSettings = u"HICM860 PLUS";
constexpr const char* kDefaultAnnounced = "192.168.1.100";
constexpr const char* kDefaultController = "192.168.1.200";
constexpr uint32_t kDefaultPort = 5800;

uint32_t MakeIpAddress(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(b) << 16 | static_cast<uint32_t>(c) << 8 | d;
}

// Four '.'-separated decimal fields, each cut to 8 bits; 0 when the text ends before the fourth.
uint32_t ParseIpAddress(const char* text) {
    CommaBlockString t;
    t.SetSeparator('.');
    t.Set(text);
    uint8_t part[4] = {};
    for (uint8_t& p : part) {
        if (t.IsEnd()) return 0;
        t.GetByte(p);
    }
    return MakeIpAddress(part[0], part[1], part[2], part[3]);
}

uint32_t AddressSetting(const char16_t* name, const char* fallback) {
    char16_t text[64] = {};
    RegGetString(kSettings, nullptr, name, u"", text, 64);
    const uint32_t address = ParseIpAddress(plat::Utf16ToUtf8(text).c_str());
    return address ? address : ParseIpAddress(fallback);
}

uint16_t PortSetting(const char16_t* name) {
    uint32_t value = kDefaultPort;
    RegGetDword(kSettings, nullptr, name, kDefaultPort, value);
    return value >= 1 && value <= 65534 ? static_cast<uint16_t>(value) : kDefaultPort;
}

// Reconnect on (non-zero), time-outs before a reconnect (0-500), station name check, values per
// record (1-5000), announced address, controller address, station name; field after field while
// fields remain.
void ParseDriverOptions(LOCAL_PORT_STRUCT* port, PortState* st) {
    const auto text = drv::OptionText(port);
    if (text.empty()) return;
    CommaBlockString t(text.c_str());
    int16_t v = 0;
    if (t.IsEnd()) return;
    t.GetShort(v);
    st->reconnectOnTimeOut = v != 0;
    if (t.IsEnd()) return;
    t.GetShort(v);
    if (static_cast<uint16_t>(v) <= 500) st->timeOutsBeforeReconnect = static_cast<uint16_t>(v);
    if (t.IsEnd()) return;
    t.GetShort(v);
    st->checkStationName = v != 0;
    if (t.IsEnd()) return;
    t.GetShort(v);
    if (static_cast<uint16_t>(v) >= 1 && static_cast<uint16_t>(v) <= 5000) st->valuesPerRecord = static_cast<uint16_t>(v);
    char field[50] = {};
    for (uint32_t* address : {&st->announcedAddress, &st->controllerAddress}) {
        if (t.IsEnd()) return;
        t.GetToken(field, sizeof field);
        if (const uint32_t a = ParseIpAddress(field)) *address = a;
    }
    if (t.IsEnd()) return;
    t.GetToken(field, sizeof field);
    std::snprintf(st->stationName, sizeof st->stationName, "%s", field);
}

drv::ColumnLayout Columns() {
    drv::ColumnLayout l = drv::ColumnLayout::Widths(12, 12, 17, 12, 40);
    l.lastCellStart = 2;
    l.lastCellEnd = 42;
    l.dwordRowShift = 6;
    return l;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "HICM860 PLUS"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    drv::ProjectFolder(drv::ProjectFolderRule::RegistryProbedTwoLevel);
    st->announcedAddress = AddressSetting(u"AnnouncedAddress", kDefaultAnnounced);
    st->controllerAddress = AddressSetting(u"ControllerAddress", kDefaultController);
    st->localPort = PortSetting(u"LocalPort");
    st->controllerPort = PortSetting(u"ControllerPort");
    ParseDriverOptions(port, st);
    const uint32_t a = st->controllerAddress;
    std::snprintf(st->controllerAddressText, sizeof st->controllerAddressText, "%1d.%1d.%1d.%1d", a >> 24 & 0xFF,
                  a >> 16 & 0xFF, a >> 8 & 0xFF, a & 0xFF);
    st->socketReady = true;  // the platform's sockets need no start-up
    if (lzo_init() != LZO_E_OK) CallMessageDisplay("lzo_init() failed !!!");
    return 1;
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "Data Type,", "Start Address,", "buf address,",
                                            "read size (HICM860 PLUS)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, Columns());
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* m) {
    drv::DrawMethodRow(dc, x, y, m, Columns());
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st || !MethodAt(port, methodIndex)) return PROTOCOL_BAD_COMMAND;
    return hicm::ReadDataBlock(port, st);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t, double value, const char* extra1, uint16_t,
                        const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    // CONT sends the value's low 16 bits, which a NaN or an infinity has not; DOWN and SYNC do not
    // use the value.
    if (!std::isfinite(value) && hicm::WriteCommandCode(extra1) == hicm::kCont) {
        return drv::RefuseNonFiniteValue(port, value);
    }
    return hicm::WriteTransaction(port, st, static_cast<uint16_t>(station), drv::WrapToU16(value), extra1);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t, uint16_t value, const char* extra1, uint16_t,
                       const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    return hicm::WriteTransaction(port, st, static_cast<uint16_t>(station), value, extra1);
}

int32_t DriverWriteBlock(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const void* block, int16_t count,
                         uint8_t blockType, const char* extra1, uint16_t extra2, const char* addressHex) {
    return WriteBlockArrayTypeError(port, station, address, block, count, blockType, extra1, extra2, addressHex);
}
