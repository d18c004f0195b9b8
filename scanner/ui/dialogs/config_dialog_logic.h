#pragma once
// What the Config dialog shows and takes, kept apart from its window so it runs and is tested
// without a display. The dialog edits the scan options (ScanOptions) and saves them to the
// registry on OK.
#include <string>

namespace ui {

// The dialog's controls: check boxes as bools, edits as the operator's text (UTF-8).
struct ConfigDialogFields {
    bool displayAllMessage = false;   // 104
    bool timeOutError = false;        // 101
    bool codeBadError = false;        // 102
    std::string scanTime;             // 103, 0..30000
    std::string itemTimeoutCount;     // 106, outside 0..10 becomes 5
    std::string skipTimeOnTimeOut;    // 105, 0..60
    bool bufClearOnTimeOut = false;   // 1008
    std::string bufClearValue;        // 1012, whole number
    bool multiPortMultiTasking = false;  // 1001
    std::string retryCountOnWriteTimeOut;  // 1019
    std::string vipScanTryCount;      // 1020, outside 0..5 becomes 0
    std::string portTimeOutCount;     // 107, outside 0..10 becomes 0
    std::string portTimeOutValue;     // 108
    bool useNewValueOnDigitalOut = false;  // 1106
    bool useNewValueOnAnalogOut = false;   // 1107
};

// The controls filled from the options in memory.
ConfigDialogFields OpenConfigFields();
// "Time Out Error" and "Code Bad Error" are enabled only when "Display All Message" was checked
// as the dialog opened; ticking it later does not change them.
inline bool MessageChecksEnabled(const ConfigDialogFields& opened) { return opened.displayAllMessage; }

enum class ConfigResult {
    kSaved,         // options taken and saved; the dialog closes
    kDelayError,    // the delay range box was shown; the dialog stays open, nothing changed
    kTimeoutError,  // the retry delay box was shown; the dialog stays open, nothing changed
};

// OK: the two range checks (each with its message box, owned by owner), then every option
// taken into memory and all of them saved to the registry.
ConfigResult ConfirmConfig(void* owner, const ConfigDialogFields& fields);

}  // namespace ui
