#pragma once
// What BL-2300 remembers about the module of a port between reads. Each port's record is touched
// only by the thread that steps that port.
#include <vector>

struct Bl2300PortState {
    bool moduleFailed = false;     // download failed or the module acknowledged a poll: stays failed
    bool valuesChanged = false;    // a block came; the next "D0" saves the value file
    bool valueFileLoaded = false;
    bool tableLoaded = false;
    std::vector<int> calibration;  // 256 entries of the LLT file, empty when it could not be read
};

Bl2300PortState& Bl2300StateOf(int portNumber);
