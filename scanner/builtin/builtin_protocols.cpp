#include "scanner/builtin/builtin_protocols.h"

#include "scanner/builtin/bl2300.h"
#include "scanner/builtin/dpm2.h"
#include "scanner/builtin/exchange.h"
#include "scanner/builtin/gantner.h"
#include "scanner/builtin/host_link.h"
#include "scanner/builtin/la250.h"
#include "scanner/builtin/master_k.h"
#include "scanner/builtin/mf2.h"
#include "scanner/builtin/pcd.h"
#include "scanner/builtin/pm170e.h"
#include "scanner/builtin/pmb.h"
#include "scanner/builtin/ptl.h"
#include "scanner/builtin/sp30.h"
#include "scanner/builtin/tmtc.h"

using builtin::SaturateToFloat;
using builtin::SaturateToU16;

bool IsBuiltinProtocol(int protocolType) {
    return protocolType >= PROTOCOL_TYPE_GANTNER && protocolType <= PROTOCOL_TYPE_MASTER_K30;
}

int BuiltinRead(int protocolType, LOCAL_PORT_STRUCT* port, int methodIndex) {
    switch (protocolType) {
    case PROTOCOL_TYPE_GANTNER: return GantnerRead(port, methodIndex);
    case PROTOCOL_TYPE_MF2: return Mf2Read(port, methodIndex);
    case PROTOCOL_TYPE_DPM2: return Dpm2Read(port, methodIndex);
    case PROTOCOL_TYPE_LA250: return La250Read(port, methodIndex);
    case PROTOCOL_TYPE_BL2300: return Bl2300Read(port, methodIndex);
    case PROTOCOL_TYPE_PM170E: return Pm170eRead(port, methodIndex);
    case PROTOCOL_TYPE_TMTC: return TmtcRead(port, methodIndex);
    case PROTOCOL_TYPE_HOST_LINK: return HostLinkRead(port, methodIndex);
    case PROTOCOL_TYPE_PMB: return PmBRead(port, methodIndex);
    case PROTOCOL_TYPE_PTL: return PtlRead(port, methodIndex);
    case PROTOCOL_TYPE_SP30: return Sp30Read(port, methodIndex);
    case PROTOCOL_TYPE_PCD: return PcdRead(port, methodIndex);
    case PROTOCOL_TYPE_MASTER_K10: return MasterK10Read(port, methodIndex);
    case PROTOCOL_TYPE_MASTER_K30: return MasterK30Read(port, methodIndex);
    default: return PROTOCOL_UNDEFINED_PROTOCOL;
    }
}

int BuiltinWriteWord(int protocolType, LOCAL_PORT_STRUCT* port, int station, uint16_t address, double value,
                     const char* typeText, uint16_t subValue) {
    const uint16_t word = SaturateToU16(value);
    const float single = SaturateToFloat(value);
    switch (protocolType) {
    case PROTOCOL_TYPE_GANTNER: return GantnerWriteWord(port, station, address, word);
    case PROTOCOL_TYPE_MF2: return Mf2WriteWord(port, station, address, word);
    case PROTOCOL_TYPE_DPM2: return Dpm2WriteWord(port, station, address, single, typeText, subValue);
    case PROTOCOL_TYPE_LA250: return La250WriteWord(port, station, address, single);
    case PROTOCOL_TYPE_BL2300: return Bl2300WriteWord(port, station, address, single);
    case PROTOCOL_TYPE_PM170E: return Pm170eWriteWord(port, station, address, single, typeText);
    case PROTOCOL_TYPE_TMTC: return TmtcWriteWord(port, station, address, word, typeText);
    case PROTOCOL_TYPE_HOST_LINK: return HostLinkWriteWord(port, station, address, word, typeText);
    case PROTOCOL_TYPE_PMB: return PmBWriteWord(port, station, address, word, typeText);
    case PROTOCOL_TYPE_PTL: return PtlWriteWord(port, station, address, word, typeText);
    case PROTOCOL_TYPE_SP30: return Sp30WriteWord(port, station, address, word, typeText);
    case PROTOCOL_TYPE_PCD: return PcdWriteWord(port, station, address, value, typeText);
    case PROTOCOL_TYPE_MASTER_K10: return MasterK10WriteWord(port, station, address, word, typeText);
    case PROTOCOL_TYPE_MASTER_K30: return MasterK30WriteWord(port, station, address, word, typeText);
    default: return PROTOCOL_UNDEFINED_PROTOCOL;
    }
}

int BuiltinWriteBit(int protocolType, LOCAL_PORT_STRUCT* port, int station, uint16_t bitAddress, uint16_t value,
                    const char* typeText) {
    switch (protocolType) {
    case PROTOCOL_TYPE_GANTNER: return GantnerWriteBit(port, station, bitAddress, value);
    case PROTOCOL_TYPE_MF2: return Mf2WriteBit(port, station, bitAddress, value);
    case PROTOCOL_TYPE_DPM2: return Dpm2WriteBit(port, station, bitAddress, value);
    case PROTOCOL_TYPE_LA250: return La250WriteBit(port, station, bitAddress, value);
    case PROTOCOL_TYPE_BL2300: return Bl2300WriteBit(port, station, bitAddress, value);
    case PROTOCOL_TYPE_PM170E: return Pm170eWriteBit(port, station, bitAddress, value, typeText);
    case PROTOCOL_TYPE_TMTC: return TmtcWriteBit(port, station, bitAddress, value, typeText);
    case PROTOCOL_TYPE_HOST_LINK: return HostLinkWriteBit(port, station, bitAddress, value, typeText);
    case PROTOCOL_TYPE_PMB: return PmBWriteBit(port, station, bitAddress, value, typeText);
    case PROTOCOL_TYPE_PTL: return PtlWriteBit(port, station, bitAddress, value, typeText);
    case PROTOCOL_TYPE_SP30: return Sp30WriteBit(port, station, bitAddress, value, typeText);
    case PROTOCOL_TYPE_PCD: return PcdWriteBit(port, station, bitAddress, value, typeText);
    case PROTOCOL_TYPE_MASTER_K10: return MasterK10WriteBit(port, station, bitAddress, value, typeText);
    case PROTOCOL_TYPE_MASTER_K30: return MasterK30WriteBit(port, station, bitAddress, value, typeText);
    default: return PROTOCOL_UNDEFINED_PROTOCOL;
    }
}

void BuiltinDrawMethodTitle(int protocolType, VlDrawContext* dc, int x, int y) {
    switch (protocolType) {
    case PROTOCOL_TYPE_GANTNER: GantnerDrawMethodTitle(dc, x, y); break;
    case PROTOCOL_TYPE_MF2: Mf2DrawMethodTitle(dc, x, y); break;
    case PROTOCOL_TYPE_DPM2: Dpm2DrawMethodTitle(dc, x, y); break;
    case PROTOCOL_TYPE_LA250: La250DrawMethodTitle(dc, x, y); break;
    case PROTOCOL_TYPE_BL2300: Bl2300DrawMethodTitle(dc, x, y); break;
    case PROTOCOL_TYPE_PM170E: Pm170eDrawMethodTitle(dc, x, y); break;
    case PROTOCOL_TYPE_TMTC: TmtcDrawMethodTitle(dc, x, y); break;
    case PROTOCOL_TYPE_HOST_LINK: HostLinkDrawMethodTitle(dc, x, y); break;
    case PROTOCOL_TYPE_PMB: PmBDrawMethodTitle(dc, x, y); break;
    case PROTOCOL_TYPE_PTL: PtlDrawMethodTitle(dc, x, y); break;
    case PROTOCOL_TYPE_SP30: Sp30DrawMethodTitle(dc, x, y); break;
    case PROTOCOL_TYPE_PCD: PcdDrawMethodTitle(dc, x, y); break;
    case PROTOCOL_TYPE_MASTER_K10: MasterK10DrawMethodTitle(dc, x, y); break;
    case PROTOCOL_TYPE_MASTER_K30: MasterK30DrawMethodTitle(dc, x, y); break;
    default: break;
    }
}

void BuiltinDrawMethod(int protocolType, VlDrawContext* dc, int x, int y, const SCAN_METHOD_STRUCT* method) {
    switch (protocolType) {
    case PROTOCOL_TYPE_GANTNER: GantnerDrawMethod(dc, x, y, method); break;
    case PROTOCOL_TYPE_MF2: Mf2DrawMethod(dc, x, y, method); break;
    case PROTOCOL_TYPE_DPM2: Dpm2DrawMethod(dc, x, y, method); break;
    case PROTOCOL_TYPE_LA250: La250DrawMethod(dc, x, y, method); break;
    case PROTOCOL_TYPE_BL2300: Bl2300DrawMethod(dc, x, y, method); break;
    case PROTOCOL_TYPE_PM170E: Pm170eDrawMethod(dc, x, y, method); break;
    case PROTOCOL_TYPE_TMTC: TmtcDrawMethod(dc, x, y, method); break;
    case PROTOCOL_TYPE_HOST_LINK: HostLinkDrawMethod(dc, x, y, method); break;
    case PROTOCOL_TYPE_PMB: PmBDrawMethod(dc, x, y, method); break;
    case PROTOCOL_TYPE_PTL: PtlDrawMethod(dc, x, y, method); break;
    case PROTOCOL_TYPE_SP30: Sp30DrawMethod(dc, x, y, method); break;
    case PROTOCOL_TYPE_PCD: PcdDrawMethod(dc, x, y, method); break;
    case PROTOCOL_TYPE_MASTER_K10: MasterK10DrawMethod(dc, x, y, method); break;
    case PROTOCOL_TYPE_MASTER_K30: MasterK30DrawMethod(dc, x, y, method); break;
    default: break;
    }
}
