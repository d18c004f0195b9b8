#pragma once
// The EESYS CCU charger's two records per port: the charge record, which goes to the charging
// server in the CHARGE frame and is kept in "SCAN\chargeStatus_NNN.ini" across restarts, and the
// plug status, which goes to the CCU in the 'F' frame and is read from "SCAN\plugStatus_NNN.ini".
// Both are filled by write keywords. Billing figures are never cut: a value that its decimal
// field of the CHARGE frame cannot carry is kept as written and refused when the frame is built.
#include <cstdint>
#include <string>

#include "drivers/framework/abi/port_records.h"

namespace eesys {

constexpr int kModules = 10;

struct ChargeModule {
    uint32_t volt = 0, current = 0, power = 0;
    uint8_t fault[4] = {};
};

struct ChargeStatus {
    uint16_t id1 = 0, id2 = 0;
    uint32_t cardId = 0, money = 0, quantity = 0, chargeTime = 0;
    uint8_t fault[5] = {};
    uint32_t remainTime = 0, power = 0;
    uint8_t status = 0;
    uint32_t inVolt = 0, inCurrent = 0, outVolt = 0, outCurrent = 0;
    ChargeModule modules[kModules];
};

struct PlugStatus {
    uint8_t bytes[6] = {};
    int16_t values[4] = {};
};

// The status keywords ID1 .. M_FAULT4 give 100 .. 120; 121 when extra1 names none.
constexpr int32_t kNoStatusField = 121;
int32_t ParseStatusField(const char* extra1);

// The field of the keyword's code at the write's address (a fault byte or a module), the value
// converted to an unsigned 32-bit integer and cut to the field's width (CARDID keeps all 32
// bits); 1, or 2007 with its text (the record unchanged) for an address past its range. tag is the write tag's whole address, its digits read as
// decimal before the field's range is tested (10003h is 10003, not 3).
int32_t SetChargeStatusField(LOCAL_PORT_STRUCT* port, ChargeStatus& record, int32_t code, uint32_t tag, double value);
int32_t SetPlugStatusValue(LOCAL_PORT_STRUCT* port, PlugStatus& plug, uint32_t tag, double value);

// The 200-byte CHARGE frame, or -2007 (with its text) when a field does not fit its digits.
constexpr int32_t kChargeFrame = 200;
int32_t BuildChargeFrame(LOCAL_PORT_STRUCT* port, const ChargeStatus& record, uint16_t sequence, uint8_t* f);
// The 14-byte FARE frame.
int32_t BuildFareFrame(const ChargeStatus& record, uint8_t* f);
// The 14 data bytes of the 'F' frame.
void PlugStatusData(const PlugStatus& plug, uint8_t* out);

// Side files: a missing or unreadable file leaves the record as it is.
void LoadPlugStatus(const std::string& hostPath, PlugStatus& plug);
void LoadChargeStatus(const std::string& hostPath, ChargeStatus& record);
// The 88 fields, each followed by a comma, on one line without a line end.
std::string FormatChargeStatus(const ChargeStatus& record);
// Written whole: the file is replaced only once every byte of the new one is written.
bool SaveChargeStatus(const std::string& hostPath, const ChargeStatus& record);

}  // namespace eesys
