// A recording stand-in for the panel I/O board's library: every call is written to a log the
// tests read, and the digital ports and converter channels answer what the tests set.
#include <cstdint>
#include <cstdio>
#include <string>

namespace {
// One string holds the calls of every port in the process that shares this loaded library, in the
// order they were made. It grows until ZavFakeReset empties it.
std::string g_log;
int32_t g_portA = 0;
int32_t g_portB = 0;
int32_t g_adc[2] = {0, 0};

// The separator goes in only when something is already logged, so the log never starts or ends
// with one: SetPortACfg(0) followed by a port B read gives "SetPortACfg(0);GetPortBData()". A call
// without arguments keeps its empty brackets.
void Log(const char* name, const std::string& args = "") {
    if (!g_log.empty()) g_log += ";";
    g_log += name;
    g_log += "(" + args + ")";
}
std::string N(long long v) { return std::to_string(v); }
// One decimal keeps a duty rate apart from an integer argument: 1024 is logged as "1024.0".
std::string D(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.1f", v);
    return b;
}
}  // namespace

// C linkage keeps the plain names that dlsym looks up, and default visibility exports them even
// from a build that hides symbols.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

// The pointer leads into the log itself and holds only until the next logged call or reset, so
// compare or copy it at once.
FAKE_EXPORT const char* ZavFakeLog() { return g_log.c_str(); }
// Port values are kept unmasked, so a test can set bits above the low eight and see the driver cut
// them off. The log is emptied too: reset before a driver is bound, or its configuration calls are
// lost.
FAKE_EXPORT void ZavFakeReset(int32_t portA, int32_t portB, int32_t adc0, int32_t adc1) {
    g_log.clear();
    g_portA = portA;
    g_portB = portB;
    g_adc[0] = adc0;
    g_adc[1] = adc1;
}

FAKE_EXPORT void SetPortACfg(int32_t c) { Log("SetPortACfg", N(c)); }
FAKE_EXPORT void SetPortABitCfg(int32_t b, int32_t c) { Log("SetPortABitCfg", N(b) + "," + N(c)); }
FAKE_EXPORT void SetPortAData(int32_t d) { Log("SetPortAData", N(d)); }
FAKE_EXPORT void SetPortABit(int32_t b, uint16_t v) { Log("SetPortABit", N(b) + "," + N(v)); }
FAKE_EXPORT int32_t GetPortAData() { Log("GetPortAData"); return g_portA; }
// Logged like the others, but the answer is fixed at 0 and does not follow the port value set by
// the test.
FAKE_EXPORT int32_t GetPortABit(int32_t b) { Log("GetPortABit", N(b)); return 0; }
FAKE_EXPORT void SetPortBCfg(int32_t c) { Log("SetPortBCfg", N(c)); }
FAKE_EXPORT void SetPortBBitCfg(int32_t b, int32_t c) { Log("SetPortBBitCfg", N(b) + "," + N(c)); }
FAKE_EXPORT void SetPortBData(int32_t d) { Log("SetPortBData", N(d)); }
FAKE_EXPORT void SetPortBBit(int32_t b, uint16_t v) { Log("SetPortBBit", N(b) + "," + N(v)); }
FAKE_EXPORT int32_t GetPortBData() { Log("GetPortBData"); return g_portB; }
FAKE_EXPORT int32_t GetPortBBit(int32_t b) { Log("GetPortBBit", N(b)); return 0; }
FAKE_EXPORT void SetADCPrescale(uint16_t v) { Log("SetADCPrescale", N(v)); }
FAKE_EXPORT void SetFiltering(int32_t on) { Log("SetFiltering", N(on)); }
// The mask keeps the index inside the two entries, while the log shows the channel as passed:
// channel 5 would answer the second entry and be logged as 5.
FAKE_EXPORT int32_t GetADCData(uint16_t ch) { Log("GetADCData", N(ch)); return g_adc[ch & 1]; }
FAKE_EXPORT void SetPWMPrescaler(uint8_t v) { Log("SetPWMPrescaler", N(v)); }
FAKE_EXPORT void SetPWMClkDivider1(uint8_t v) { Log("SetPWMClkDivider1", N(v)); }
FAKE_EXPORT void SetPWMClkDivider2(uint8_t v) { Log("SetPWMClkDivider2", N(v)); }
FAKE_EXPORT void SetPWMCounter1(uint16_t v) { Log("SetPWMCounter1", N(v)); }
FAKE_EXPORT void SetPWMCounter2(uint16_t v) { Log("SetPWMCounter2", N(v)); }
FAKE_EXPORT void SetPWMDeadTime(uint8_t v) { Log("SetPWMDeadTime", N(v)); }
FAKE_EXPORT void SetPWMPolarity1(int32_t on) { Log("SetPWMPolarity1", N(on)); }
FAKE_EXPORT void SetPWMPolarity2(int32_t on) { Log("SetPWMPolarity2", N(on)); }
FAKE_EXPORT void SetPWMCarryFreq1(uint16_t v) { Log("SetPWMCarryFreq1", N(v)); }
FAKE_EXPORT void SetPWMCarryFreq2(uint16_t v) { Log("SetPWMCarryFreq2", N(v)); }
FAKE_EXPORT void SetPWMDutyRate1(double v) { Log("SetPWMDutyRate1", D(v)); }
FAKE_EXPORT void SetPWMDutyRate2(double v) { Log("SetPWMDutyRate2", D(v)); }
FAKE_EXPORT void Start_PWM1() { Log("Start_PWM1"); }
FAKE_EXPORT void Start_PWM2() { Log("Start_PWM2"); }
FAKE_EXPORT void Stop_PWM1() { Log("Stop_PWM1"); }
FAKE_EXPORT void Stop_PWM2() { Log("Stop_PWM2"); }
// The build of a library that lacks a function leaves this one out.
#ifndef ZAV_FAKE_WITHOUT_PWM_RESTORE
FAKE_EXPORT void PWMRestore() { Log("PWMRestore"); }
#endif
