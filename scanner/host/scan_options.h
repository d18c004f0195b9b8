#pragma once
// The option set of the scanner, kept as DWORD values in the registry under
// "Software\Halvoren\Tarvisk\<section>". Loaded before any port starts; changed afterwards only by
// the Config dialog on the user-interface thread while port threads read the values, hence atomics
// (relaxed: each option is read on its own).
#include <atomic>
#include <cstdint>

struct ScanOptionSet {
    // Section "Tarvisk"
    std::atomic<int32_t> pMessageBoxX{100};
    std::atomic<int32_t> pMessageBoxY{100};
    std::atomic<int32_t> nAlarmScreenTime{5};
    std::atomic<uint8_t> bMessageBoxAllMessage{1};   // 0: MessageDisplay keeps nothing
    std::atomic<uint8_t> bMessageBoxTimeOut{1};
    std::atomic<uint8_t> bMessageBoxCodeBad{1};
    std::atomic<int32_t> nScanTime{0};
    std::atomic<int32_t> nSkipTimeOnTimeOut{0};
    std::atomic<uint8_t> bBufClearOnTimeOut5{0};
    std::atomic<float> fBufClearValueOnTimeOut5{0.0f};  // stored in the registry as an integer
    std::atomic<int32_t> nItemTimeoutCount{5};
    std::atomic<uint8_t> bMultiPortMultiTasking{1};
    std::atomic<int32_t> nRetryCountOnWriteTimeOut{0};
    std::atomic<int32_t> nVipScanTryCount{1};          // 0..5, anything else loads as 0
    // Section "OnPortTimeOut"
    std::atomic<int32_t> OnPortTimeOut_SetValue_TimeOut{0};
    std::atomic<int32_t> OnPortTimeOut_SetValue_Value{0};
    // Section "NewValueOnWrite"
    std::atomic<uint8_t> bUseNewValueOnDigitalOut{1};
    std::atomic<uint8_t> bUseNewValueOnAnalogOut{1};
};

extern ScanOptionSet ScanOptions;

// Reads every option (a missing value or key gives the default).
void LoadScanOptions();
// Writes every option back in the same order.
void SaveScanOptions();
// Puts every option back to its default (start-up state; tests).
void ResetScanOptions();
