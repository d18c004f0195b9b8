// The model sets by keyword: what a read method's type text and a write's Extra1 text select.
#include <strings.h>

#include "drivers/meters/pdrv001_gmpc2/gmpc.h"

namespace gmpc {

namespace {

int32_t WriteBreaker(LOCAL_PORT_STRUCT* port, const WriteCall& w) { return OperateBreaker(port, w.station, w.value != 0); }
int32_t WriteBreakerOn(LOCAL_PORT_STRUCT* port, const WriteCall& w) { return OperateBreaker(port, w.station, true); }
int32_t WriteBreakerOff(LOCAL_PORT_STRUCT* port, const WriteCall& w) { return OperateBreaker(port, w.station, false); }

// Addresses 0 and 1 switch the breaker on and off; the others are points of the model.
int32_t WriteBreakerOrPoint(LOCAL_PORT_STRUCT* port, const WriteCall& w, WriteRoutine point) {
    if (w.address == 0 || w.address == 1) return OperateBreaker(port, w.station, w.address == 0);
    return point(port, w);
}
int32_t WriteBitGipam2(LOCAL_PORT_STRUCT* port, const WriteCall& w) {
    return WriteBreakerOrPoint(port, w, [](LOCAL_PORT_STRUCT* p, const WriteCall& c) {
        return WriteResetCommand(p, c.station, static_cast<uint8_t>(c.address));
    });
}
int32_t WriteBitPam115nOrBreaker(LOCAL_PORT_STRUCT* port, const WriteCall& w) {
    return WriteBreakerOrPoint(port, w, WriteBitPam115n);
}

// keyword, read set, bit write, word write, transaction checker, decimal word address
const Model kModels[] = {
    {"uRTU", &kURtuReadSet, nullptr, nullptr, nullptr, false},
    {"uRTU2", &kURtu2ReadSet, WriteBitURtu2, nullptr, nullptr, false},
    {"GIPAM", &kGipamReadSet, nullptr, nullptr, nullptr, false},
    {"GIPAM2", nullptr, WriteBitGipam2, nullptr, nullptr, false},
    {"GIMAC3", &kGimac3ReadSet, WriteResetGimac3, WriteSettingsGimac3, nullptr, false},
    {"IMC2", &kImc2ReadSet, WriteMotorImc2, WriteSettingsImc2, nullptr, true},
    {"PAM2000", &kPam2000ReadSet, WriteBitSelectOperate, nullptr, nullptr, false},
    {"WDC3000", &kWdc3000ReadSet, WriteBitWdc3000, WriteSettingsWdc3000, nullptr, true},
    {"DPR", &kDprReadSet, nullptr, WriteSettingsDpr, nullptr, true},
    {"GIMAC2P", &kGimac2pReadSet, WriteBitSelectOperate, nullptr, CheckGimac2pErrorReply, false},
    {"GIMAC4", &kGimac4ReadSet, WriteBitSelectOperate, nullptr, CheckGimac4ErrorReply, false},
    {"PAM115FI", &kPam115fiReadSet, WriteBitPam115fi, nullptr, CheckPam115fiErrorReply, false},
    {"PAM115N", &kPam115nReadSet, WriteBitPam115nOrBreaker, nullptr, CheckPam115nErrorReply, false},
    {"PAM2200F", &kPam2200fReadSet, WriteBitSelectOperate, nullptr, CheckGipam2200ErrorReply, false},
    {"PAM2200T", &kPam2200tReadSet, WriteBitSelectOperate, nullptr, CheckGipam2200ErrorReply, false},
    {"CB", nullptr, WriteBreaker, nullptr, nullptr, false},
    {"CBON", nullptr, WriteBreakerOn, nullptr, nullptr, false},
    {"CBOFF", nullptr, WriteBreakerOff, nullptr, nullptr, false},
};

}  // namespace

const Model* FindModel(const char* keyword) {
    if (!keyword) return nullptr;
    for (const Model& m : kModels) {
        if (strcasecmp(keyword, m.keyword) == 0) return &m;
    }
    return nullptr;
}

// Any other type text is read as a GIPAM.
const ReadSet* DefaultReadSet() { return &kGipamReadSet; }

}  // namespace gmpc
