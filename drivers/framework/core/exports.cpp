// The Protocol... exports of a plug-in, built once per framework generation
// (VL_DRIVER_GENERATION 7, 8 or 9) and linked into every plug-in of that generation as objects,
// so the exports are always present and stay the only visible symbols of the library.
// VL_DRIVER_KEEP_TIMEOUTS builds the block-write form whose ProtocolInit leaves the millisecond
// time-outs as the host set them.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "drivers/framework/abi/plugin_interface.h"
#include "drivers/framework/core/driver_hooks.h"
#include "drivers/framework/core/error_text.h"
#include "drivers/framework/core/host_clock_link.h"
#include "drivers/framework/core/host_table.h"
#include "drivers/framework/support/draw.h"
#include "drivers/framework/support/reply.h"
#include "drivers/framework/support/text_table.h"
#include "platform/message_box.h"

#ifndef VL_DRIVER_GENERATION
#error "VL_DRIVER_GENERATION must be 7, 8 or 9"
#endif
#if VL_DRIVER_GENERATION < 7 || VL_DRIVER_GENERATION > 9
#error "VL_DRIVER_GENERATION must be 7, 8 or 9"
#endif

#if VL_DRIVER_GENERATION >= 8 && !defined(VL_DRIVER_KEEP_TIMEOUTS)
#define VL_RAISE_TIMEOUTS 1
#else
#define VL_RAISE_TIMEOUTS 0
#endif

extern "C" {

int32_t ProtocolGetDriverTitle(char* out) {
    if (!out) return 0;
    out[0] = '\0';
    DriverGetTitle(out);
    return 1;
}

int32_t ProtocolGetDriverVersionMajor(void) { return VL_DRIVER_VERSION_MAJOR; }

int32_t ProtocolGetDriverVersionMinor(void) { return VL_DRIVER_GENERATION; }

// The host passes the sizes of its own records; both sides include one header, so a mismatch
// means the two were built from different versions of it.
int32_t ProtocolCheckStruct(int32_t localPortSize, int32_t scanMethodSize, int32_t deviceSize) {
    if (static_cast<int16_t>(localPortSize) != static_cast<int16_t>(sizeof(LOCAL_PORT_STRUCT))) return 1;
    if (static_cast<int16_t>(scanMethodSize) != static_cast<int16_t>(sizeof(SCAN_METHOD_STRUCT))) return 2;
    if (static_cast<int16_t>(deviceSize) != static_cast<int16_t>(sizeof(DEVICE_STRUCT))) return 3;
    return 0;
}

int32_t ProtocolInit(VlHostWindow* mainWindow, LOCAL_PORT_STRUCT* port) {
    if (!port) return 0;
    drv::LinkHostClock();
    // A text left from an earlier binding belonged to that binding's unload; not freed here.
    port->errorText = nullptr;
    drv::RegisterPortDevice(port);
#if VL_RAISE_TIMEOUTS
    if (port->readTimeoutMs < 100) port->readTimeoutMs = 2000;
    if (port->writeTimeoutMs < 100) port->writeTimeoutMs = 2000;
#endif
    return DriverInit(mainWindow, port);
}

int32_t ProtocolUnInit(LOCAL_PORT_STRUCT* port) {
    if (!port) return 0;
    int32_t r = DriverUnInit(port);
    ClearProtocolErrorText(port);
    return r;
}

int32_t ProtocolDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    DriverDrawMethodTitle(dc, x, y);
    return 1;
}

int32_t ProtocolDrawMethod(LOCAL_PORT_STRUCT* port, VlDrawContext* dc, int32_t x, int32_t y,
                           const SCAN_METHOD_STRUCT* method) {
    if (!method) return 0;
    DriverDrawMethod(port, dc, x, y, method);
    return 1;
}

// Each read and write call starts without a failure text, so a text the host fetches after the
// call is always this call's own and never one left from an earlier failure.
// A call that finds no read pending starts a read: its wait starts now, whatever the driver
// collects with, so the bound on a wait whose time-out restarts counts from here.
int32_t ProtocolRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    ClearProtocolErrorText(port);
    if (port && !port->readPending) drv::BeginReadWait(port);
    return DriverRead(port, methodIndex);
}

int32_t ProtocolWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address,
                         uint16_t value, const char* extra1, uint16_t extra2,
                         const char* addressHex) {
    ClearProtocolErrorText(port);
    return DriverWriteBit(port, station, address, value, extra1 ? extra1 : "", extra2,
                          addressHex ? addressHex : "");
}

int32_t ProtocolWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value,
                          const char* extra1, uint16_t extra2, const char* addressHex) {
    ClearProtocolErrorText(port);
    return DriverWriteWord(port, station, address, value, extra1 ? extra1 : "", extra2,
                           addressHex ? addressHex : "");
}

#if VL_DRIVER_GENERATION >= 8
int32_t ProtocolWriteBlock(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address,
                           const void* block, const char* extra1, uint16_t extra2,
                           const char* addressHex, int16_t count, uint8_t blockType) {
    ClearProtocolErrorText(port);
    return DriverWriteBlock(port, station, address, block, count, blockType,
                            extra1 ? extra1 : "", extra2, addressHex ? addressHex : "");
}
#endif

int32_t ProtocolGetErrMsg(char* out) {
    if (!out) return 0;
    std::strcpy(out, VL_DRIVER_OLD_ERROR_TEXT);
    return 1;
}

int32_t ProtocolGetErrMsg2(LOCAL_PORT_STRUCT* port, char* out) {
    if (!out) return 0;
    out[0] = '\0';
    if (!port || !port->errorText) return 1;
    // SetProtocolErrorText never keeps more than 999 characters; bound the copy anyway, the
    // host's buffer is 1000 bytes.
    size_t n = strnlen(port->errorText, VL_DRIVER_ERROR_TEXT_SIZE - 1);
    std::memcpy(out, port->errorText, n);
    out[n] = '\0';
    return 1;
}

int32_t ProtocolConfigOption(VlHostWindow* parent, intptr_t, intptr_t, intptr_t) {
    if (drv::UiIsKorean()) {
        plat::ShowMessageBox(
            parent,
            "통신 프로그램 8.0.0 ~ 8.1.9 버전에서는\n8.2.0 이상에서 개발된 통신 드라이버의 대화 상자 기능은 "
            "사용할 수 없습니다.\n프로토콜 옵션을 입력란에 수동으로 입력하시기 바랍니다.\n\n프로토콜 옵션 "
            "설정상자 외 모든 통신 기능은 정상적으로 사용할 수 있습니다.\n\n통신 프로그램 8.2.0 이상에서는 "
            "모든 기능을 사용할 수 있습니다.",
            "상위 버전용 통신 드라이버");
    } else {
        char text[400];
        std::snprintf(text, sizeof text,
                      "Can't display protocol option DialogBox on this communication program.\n"
                      "Edit direct to option edit box.\n\nAll function of driver is able except "
                      "Option Dialog box.\n\nCommunication driver version = %d.%d",
                      VL_DRIVER_VERSION_MAJOR, VL_DRIVER_GENERATION);
        plat::ShowMessageBox(parent, text, "Driver version is high");
    }
    return 0;
}

int32_t ProtocolConfigOption_8_2(VlHostWindow* parent, intptr_t a, intptr_t b, intptr_t c) {
    return DriverConfigOption(parent, a, b, c);
}

// Each setter keeps the host's function and answers the same pointer.
#define VL_DEFINE_SETTER(num, name, ret, params, kind, gen)                                 \
    PFN_##name ProtocolSetProc##name(PFN_##name fn) {                                       \
        drv::HostTable().name.store(fn, std::memory_order_relaxed);                         \
        return fn;                                                                           \
    }
#define VL_DEFINE_SETTER_IF_PRESENT(num, name, ret, params, kind, gen) \
    VL_DEFINE_SETTER_GEN_##gen(num, name, ret, params, kind, gen)
#define VL_DEFINE_SETTER_GEN_7(...) VL_DEFINE_SETTER(__VA_ARGS__)
#if VL_DRIVER_GENERATION >= 9
#define VL_DEFINE_SETTER_GEN_9(...) VL_DEFINE_SETTER(__VA_ARGS__)
#else
#define VL_DEFINE_SETTER_GEN_9(...)
#endif
VL_HOST_CALLBACKS(VL_DEFINE_SETTER_IF_PRESENT)

}  // extern "C"

// ---- The usual forms of the optional hooks; a driver's own definition replaces them. ----------

__attribute__((weak)) int32_t DriverUnInit(LOCAL_PORT_STRUCT* port) {
    if (!port) return 0;
    FreeDriverState(port);
    return 1;
}

__attribute__((weak)) void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x,
                                            int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, drv::ColumnLayout::Standard());
}

__attribute__((weak)) int32_t DriverWriteBlock(LOCAL_PORT_STRUCT* port, int32_t station,
                                               int32_t address, const void* block, int16_t count,
                                               uint8_t blockType, const char* extra1,
                                               uint16_t extra2, const char* addressHex) {
    return WriteBlockNotSupported(port, station, address, block, count, blockType, extra1, extra2,
                                  addressHex);
}

__attribute__((weak)) int32_t DriverConfigOption(VlHostWindow*, intptr_t, intptr_t, intptr_t) {
    [[maybe_unused]] ResourceHandleGuard guard;
    return 0;
}
