#include "scanner/ui/dialogs/config_dialog_logic.h"

#include <cstdint>
#include <cstdio>

#include "common/system/language.h"
#include "platform/message_box.h"
#include "scanner/host/scan_options.h"
#include "scanner/ui/dialogs/write_dialog_logic.h"

namespace ui {

namespace {

std::string Decimal(int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return text;
}

// The fill value is shown as a whole number; the fraction is dropped and a value beyond the
// 32-bit range (or NaN) is held to it rather than converted without a defined result.
int32_t WholeNumber(float value) {
    if (!(value == value)) return 0;
    if (value >= 2147483647.0f) return INT32_MAX;
    if (value <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(value);
}

int32_t InRangeOr(int32_t value, int32_t low, int32_t high, int32_t replacement) {
    return (value < low || value > high) ? replacement : value;
}

}  // namespace

ConfigDialogFields OpenConfigFields() {
    const ScanOptionSet& o = ScanOptions;
    ConfigDialogFields f;
    f.displayAllMessage = o.bMessageBoxAllMessage.load() != 0;
    f.timeOutError = o.bMessageBoxTimeOut.load() != 0;
    f.codeBadError = o.bMessageBoxCodeBad.load() != 0;
    f.scanTime = Decimal(o.nScanTime.load());
    f.itemTimeoutCount = Decimal(o.nItemTimeoutCount.load());
    f.skipTimeOnTimeOut = Decimal(o.nSkipTimeOnTimeOut.load());
    f.bufClearOnTimeOut = o.bBufClearOnTimeOut5.load() != 0;
    f.bufClearValue = Decimal(WholeNumber(o.fBufClearValueOnTimeOut5.load()));
    f.multiPortMultiTasking = o.bMultiPortMultiTasking.load() != 0;
    f.retryCountOnWriteTimeOut = Decimal(o.nRetryCountOnWriteTimeOut.load());
    f.vipScanTryCount = Decimal(o.nVipScanTryCount.load());
    f.portTimeOutCount = Decimal(o.OnPortTimeOut_SetValue_TimeOut.load());
    f.portTimeOutValue = Decimal(o.OnPortTimeOut_SetValue_Value.load());
    f.useNewValueOnDigitalOut = o.bUseNewValueOnDigitalOut.load() != 0;
    f.useNewValueOnAnalogOut = o.bUseNewValueOnAnalogOut.load() != 0;
    return f;
}

ConfigResult ConfirmConfig(void* owner, const ConfigDialogFields& f) {
    const bool korean = LangIsKorean() != 0;
    const int32_t scanTime = ReadDecimalField(f.scanTime);
    if (scanTime < 0 || scanTime > 30000) {
        if (korean) {
            plat::ShowMessageBox(owner, "지연시간은 0~30000까지입니다.", "설정오류", plat::kMbOk);
        } else {
            plat::ShowMessageBox(owner, "0 <= Delay time <= 30000.", "Delay time range error", plat::kMbOk);
        }
        return ConfigResult::kDelayError;
    }
    const int32_t skipTime = ReadDecimalField(f.skipTimeOnTimeOut);
    if (skipTime < 0 || skipTime > 60) {
        if (korean) {
            plat::ShowMessageBox(owner, "TIMEOUT 설정 시간은 0~60까지입니다.", "설정오류", plat::kMbOk);
        } else {
            plat::ShowMessageBox(owner, "0 <= TIMEOUT <= 60", "TimeOut range error", plat::kMbOk);
        }
        return ConfigResult::kTimeoutError;
    }

    ScanOptionSet& o = ScanOptions;
    o.bMessageBoxAllMessage = f.displayAllMessage ? 1 : 0;
    o.bMessageBoxTimeOut = f.timeOutError ? 1 : 0;
    o.bMessageBoxCodeBad = f.codeBadError ? 1 : 0;
    o.nScanTime = scanTime;
    o.nItemTimeoutCount = InRangeOr(ReadDecimalField(f.itemTimeoutCount), 0, 10, 5);
    o.nSkipTimeOnTimeOut = skipTime;
    o.bBufClearOnTimeOut5 = f.bufClearOnTimeOut ? 1 : 0;
    o.fBufClearValueOnTimeOut5 = static_cast<float>(ReadDecimalField(f.bufClearValue));
    o.bMultiPortMultiTasking = f.multiPortMultiTasking ? 1 : 0;
    o.nRetryCountOnWriteTimeOut = ReadDecimalField(f.retryCountOnWriteTimeOut);
    o.nVipScanTryCount = InRangeOr(ReadDecimalField(f.vipScanTryCount), 0, 5, 0);
    o.OnPortTimeOut_SetValue_TimeOut = InRangeOr(ReadDecimalField(f.portTimeOutCount), 0, 10, 0);
    o.OnPortTimeOut_SetValue_Value = ReadDecimalField(f.portTimeOutValue);
    o.bUseNewValueOnDigitalOut = f.useNewValueOnDigitalOut ? 1 : 0;
    o.bUseNewValueOnAnalogOut = f.useNewValueOnAnalogOut ? 1 : 0;
    SaveScanOptions();
    return ConfigResult::kSaved;
}

}  // namespace ui
