#include "scanner/host/scan_options.h"

#include <cmath>
#include <string>

#include "common/system/registry_settings.h"
#include "platform/registry.h"

ScanOptionSet ScanOptions;

namespace {

const char kApplication[] = "Tarvisk";

std::string SectionKey(const char* section) { return RegKeyPath(kApplication, section); }

uint32_t ReadDword(const char* section, const char* name, uint32_t defaultValue) {
    uint32_t value = defaultValue;
    if (!plat::Registry().GetDword(SectionKey(section), name, value)) value = defaultValue;
    return value;
}

void WriteDword(const char* section, const char* name, uint32_t value) {
    plat::Registry().SetDword(SectionKey(section), name, value);
}

template <typename T>
void LoadInt(std::atomic<T>& option, const char* section, const char* name, T defaultValue) {
    // u8 options keep the low 8 bits of the stored DWORD; i32 options its bits as signed.
    option.store(static_cast<T>(ReadDword(section, name, static_cast<uint32_t>(defaultValue))),
                 std::memory_order_relaxed);
}

void SaveI32(const std::atomic<int32_t>& option, const char* section, const char* name) {
    WriteDword(section, name, static_cast<uint32_t>(option.load(std::memory_order_relaxed)));
}

// u8 options go back sign-extended from their 8 bits, as they were always written.
void SaveU8(const std::atomic<uint8_t>& option, const char* section, const char* name) {
    int8_t asSigned = static_cast<int8_t>(option.load(std::memory_order_relaxed));
    WriteDword(section, name, static_cast<uint32_t>(static_cast<int32_t>(asSigned)));
}

// The fill value is kept as an integer in the registry: the fraction is dropped on the way out.
// A value outside the 32-bit range (or NaN) has no defined conversion, so it is held to the range.
int32_t FloatToStoredInt(float value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0f) return 2147483647;
    if (value <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<int32_t>(value);
}

}  // namespace

void ResetScanOptions() {
    ScanOptions.pMessageBoxX = 100;
    ScanOptions.pMessageBoxY = 100;
    ScanOptions.nAlarmScreenTime = 5;
    ScanOptions.bMessageBoxAllMessage = 1;
    ScanOptions.bMessageBoxTimeOut = 1;
    ScanOptions.bMessageBoxCodeBad = 1;
    ScanOptions.nScanTime = 0;
    ScanOptions.nSkipTimeOnTimeOut = 0;
    ScanOptions.bBufClearOnTimeOut5 = 0;
    ScanOptions.fBufClearValueOnTimeOut5 = 0.0f;
    ScanOptions.nItemTimeoutCount = 5;
    ScanOptions.bMultiPortMultiTasking = 1;
    ScanOptions.nRetryCountOnWriteTimeOut = 0;
    ScanOptions.nVipScanTryCount = 1;
    ScanOptions.OnPortTimeOut_SetValue_TimeOut = 0;
    ScanOptions.OnPortTimeOut_SetValue_Value = 0;
    ScanOptions.bUseNewValueOnDigitalOut = 1;
    ScanOptions.bUseNewValueOnAnalogOut = 1;
}

void LoadScanOptions() {
    LoadInt<int32_t>(ScanOptions.pMessageBoxX, "Tarvisk", "pMessageBoxX", 100);
    LoadInt<int32_t>(ScanOptions.pMessageBoxY, "Tarvisk", "pMessageBoxY", 100);
    LoadInt<int32_t>(ScanOptions.nAlarmScreenTime, "Tarvisk", "nAlarmScreenTime", 5);
    LoadInt<uint8_t>(ScanOptions.bMessageBoxAllMessage, "Tarvisk", "bMessageBoxAllMessage", 1);
    LoadInt<uint8_t>(ScanOptions.bMessageBoxTimeOut, "Tarvisk", "bMessageBoxTimeOut", 1);
    LoadInt<uint8_t>(ScanOptions.bMessageBoxCodeBad, "Tarvisk", "bMessageBoxCodeBad", 1);
    LoadInt<int32_t>(ScanOptions.nScanTime, "Tarvisk", "nScanTime", 0);
    LoadInt<int32_t>(ScanOptions.nSkipTimeOnTimeOut, "Tarvisk", "nSkipTimeOnTimeOut", 0);
    LoadInt<uint8_t>(ScanOptions.bBufClearOnTimeOut5, "Tarvisk", "bBufClearOnTimeOut5", 0);
    ScanOptions.fBufClearValueOnTimeOut5 = static_cast<float>(
        static_cast<int32_t>(ReadDword("Tarvisk", "fBufClearValueOnTimeOut5", 0)));
    LoadInt<int32_t>(ScanOptions.nItemTimeoutCount, "Tarvisk", "nItemTimeoutCount", 5);
    LoadInt<uint8_t>(ScanOptions.bMultiPortMultiTasking, "Tarvisk", "bMultiPortMultiTasking", 1);
    LoadInt<int32_t>(ScanOptions.nRetryCountOnWriteTimeOut, "Tarvisk", "nRetryCountOnWriteTimeOut", 0);
    LoadInt<int32_t>(ScanOptions.nVipScanTryCount, "Tarvisk", "nVipScanTryCount", 1);
    int32_t vip = ScanOptions.nVipScanTryCount;
    if (vip < 0 || vip > 5) ScanOptions.nVipScanTryCount = 0;
    LoadInt<int32_t>(ScanOptions.OnPortTimeOut_SetValue_TimeOut, "OnPortTimeOut",
                     "OnPortTimeOut_SetValue_TimeOut", 0);
    LoadInt<int32_t>(ScanOptions.OnPortTimeOut_SetValue_Value, "OnPortTimeOut",
                     "OnPortTimeOut_SetValue_Value", 0);
    LoadInt<uint8_t>(ScanOptions.bUseNewValueOnDigitalOut, "NewValueOnWrite", "bUseNewValueOnDigitalOut", 1);
    LoadInt<uint8_t>(ScanOptions.bUseNewValueOnAnalogOut, "NewValueOnWrite", "bUseNewValueOnAnalogOut", 1);
}

void SaveScanOptions() {
    SaveI32(ScanOptions.pMessageBoxX, "Tarvisk", "pMessageBoxX");
    SaveI32(ScanOptions.pMessageBoxY, "Tarvisk", "pMessageBoxY");
    SaveI32(ScanOptions.nAlarmScreenTime, "Tarvisk", "nAlarmScreenTime");
    SaveU8(ScanOptions.bMessageBoxAllMessage, "Tarvisk", "bMessageBoxAllMessage");
    SaveU8(ScanOptions.bMessageBoxTimeOut, "Tarvisk", "bMessageBoxTimeOut");
    SaveU8(ScanOptions.bMessageBoxCodeBad, "Tarvisk", "bMessageBoxCodeBad");
    SaveI32(ScanOptions.nScanTime, "Tarvisk", "nScanTime");
    SaveI32(ScanOptions.nSkipTimeOnTimeOut, "Tarvisk", "nSkipTimeOnTimeOut");
    SaveU8(ScanOptions.bBufClearOnTimeOut5, "Tarvisk", "bBufClearOnTimeOut5");
    WriteDword("Tarvisk", "fBufClearValueOnTimeOut5",
               static_cast<uint32_t>(FloatToStoredInt(ScanOptions.fBufClearValueOnTimeOut5.load())));
    SaveI32(ScanOptions.nItemTimeoutCount, "Tarvisk", "nItemTimeoutCount");
    SaveU8(ScanOptions.bMultiPortMultiTasking, "Tarvisk", "bMultiPortMultiTasking");
    SaveI32(ScanOptions.nRetryCountOnWriteTimeOut, "Tarvisk", "nRetryCountOnWriteTimeOut");
    SaveI32(ScanOptions.nVipScanTryCount, "Tarvisk", "nVipScanTryCount");
    SaveI32(ScanOptions.OnPortTimeOut_SetValue_TimeOut, "OnPortTimeOut", "OnPortTimeOut_SetValue_TimeOut");
    SaveI32(ScanOptions.OnPortTimeOut_SetValue_Value, "OnPortTimeOut", "OnPortTimeOut_SetValue_Value");
    SaveU8(ScanOptions.bUseNewValueOnDigitalOut, "NewValueOnWrite", "bUseNewValueOnDigitalOut");
    SaveU8(ScanOptions.bUseNewValueOnAnalogOut, "NewValueOnWrite", "bUseNewValueOnAnalogOut");
}
