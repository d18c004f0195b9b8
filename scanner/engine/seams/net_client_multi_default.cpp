#include "scanner/engine/replaceable.h"
#include "scanner/engine/seams/net_client_multi.h"

// Without the network server a port that names Network Client Multi has no protocol behind it.
VL_REPLACEABLE void NetClientMultiInit(LOCAL_PORT_STRUCT*) {}
VL_REPLACEABLE void NetClientMultiUnInit(LOCAL_PORT_STRUCT*) {}
VL_REPLACEABLE void NetClientMultiDrawMethodTitle(VlDrawContext*, int, int) {}
VL_REPLACEABLE void NetClientMultiDrawMethod(VlDrawContext*, int, int, const SCAN_METHOD_STRUCT*) {}
VL_REPLACEABLE int NetClientMultiRead(LOCAL_PORT_STRUCT*) { return PROTOCOL_UNDEFINED_PROTOCOL; }
VL_REPLACEABLE int NetClientMultiWriteBit(LOCAL_PORT_STRUCT*, int, int, uint16_t, const char*, uint16_t, int) {
    return PROTOCOL_UNDEFINED_PROTOCOL;
}
VL_REPLACEABLE int NetClientMultiWriteWord(LOCAL_PORT_STRUCT*, int, int, double, const char*, uint16_t, int) {
    return PROTOCOL_UNDEFINED_PROTOCOL;
}
