#pragma once
// The bound entry points of a driver library, kept per port (ScanPort.driver). The loader fills it
// when it binds a port's protocol; the dispatch calls through it.
#include "drivers/framework/abi/plugin_interface.h"

struct DriverFunctionTable {
    void* module;  // the loaded library, null while none is bound
    PFN_ProtocolDrawMethodTitle drawMethodTitle;
    PFN_ProtocolDrawMethod drawMethod;
    PFN_ProtocolRead read;
    PFN_ProtocolWriteWord writeWord;
    PFN_ProtocolWriteBit writeBit;
    PFN_ProtocolInit init;
    PFN_ProtocolUnInit unInit;
    PFN_ProtocolGetErrMsg getErrMsg;    // optional
    PFN_ProtocolGetErrMsg2 getErrMsg2;  // optional
    PFN_ProtocolWriteBlock writeBlock;  // optional
};
