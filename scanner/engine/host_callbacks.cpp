#include "scanner/engine/host_callbacks.h"

#include <mutex>

#include "scanner/devices/device_layer.h"
#include "scanner/engine/loader/protocol_loader.h"
#include "scanner/host/code_capture.h"
#include "scanner/host/last_message.h"
#include "scanner/host/scan_memory.h"
#include "scanner/host/scan_port.h"
#include "scanner/host/write_queue.h"
#include "scanner/netserver/net_client_multi.h"

HostCallbackTable EngineHostCallbacks() {
    HostCallbackTable t{};
    t.DisplaySendCode = DisplaySendCode;
    t.DisplaySendCodeNextLine = DisplaySendCodeNextLine;
    t.DisplayRecvCodeNextLine = DisplayRecvCodeNextLine;
    t.DisplayRecvCode = DisplayRecvCode;
    t.PlcDeviceReadContinue = PlcDeviceReadContinue;
    t.PlcDeviceWriteContinue = PlcDeviceWriteContinue;
    t.PlcDeviceClear = PlcDeviceClear;
    t.PlcDeviceEnable = PlcDeviceEnable;
    t.PokeWORD = PokeWORD;
    t.PokeDWORD = PokeDWORD;
    t.PokeFLOAT = PokeFLOAT;
    t.AddWaitWriteDigitalOut = AddWaitWriteDigitalOut;
    t.AddWaitWriteAnalogOut = AddWaitWriteAnalogOut;
    t.MessageDisplay = MessageDisplay;
    t.CodeStartEnd = CodeStartEnd;
    t.CodeMode = CodeMode;
    t.PlcDeviceSetCommState = PlcDeviceSetCommState;
    t.PokeSTRING = PokeSTRING;
    t.PlcDeviceSetCommBreak = PlcDeviceSetCommBreak;
    t.PlcDeviceClearCommBreak = PlcDeviceClearCommBreak;
    t.PokeValuePortWORD = PokeValuePortWORD;
    t.PokeValuePortDWORD = PokeValuePortDWORD;
    t.PokeValuePortFLOAT = PokeValuePortFLOAT;
    t.PokeValuePortSTRING = PokeValuePortSTRING;
    t.PeekValuePortWORD = PeekValuePortWORD;
    t.PeekValuePortDWORD = PeekValuePortDWORD;
    t.PeekValuePortFLOAT = PeekValuePortFLOAT;
    t.PeekValuePortSTRING = PeekValuePortSTRING;
    t.PokeValuePortDOUBLE = PokeValuePortDOUBLE;
    t.PokeValuePortINT64 = PokeValuePortINT64;
    t.PeekValuePortDOUBLE = PeekValuePortDOUBLE;
    t.PeekValuePortINT64 = PeekValuePortINT64;
    t.PlcDeviceGetInfo = PlcDeviceGetInfo;
    t.PlcDeviceSetInfo = PlcDeviceSetInfo;
    return t;
}

void InstallHostCallbacks() {
    static std::once_flag once;
    std::call_once(once, [] {
        Loader().SetHostCallbacks(EngineHostCallbacks());
        Loader().SetNetClientMultiStarter([](ScanPort& port) { NetClientMultiInit(&port.localPort); });
    });
}
