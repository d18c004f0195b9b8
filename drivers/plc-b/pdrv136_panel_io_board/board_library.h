#pragma once
// The panel I/O board's library as the driver binds it by name: two 8-bit digital ports (A
// outputs, B inputs), a two-channel converter and two PWM generators. On the panel it is
// "ZOR1000HWCON.DLL"; here it is the shared library "ZOR1000HWCON.so", looked up as
// LoadBoardLibrary() says. Any library that exports these C functions with these arguments may
// stand in for it (the tests bind a recording one).
#include <cstdint>
#include <string>

extern "C" {
using ZavSetConfig = void (*)(int32_t config);
using ZavSetBitConfig = void (*)(int32_t bit, int32_t config);
using ZavSetData = void (*)(int32_t data);
using ZavSetBit = void (*)(int32_t bit, uint16_t value);
using ZavGetData = int32_t (*)();
using ZavGetBit = int32_t (*)(int32_t bit);
using ZavGetChannel = int32_t (*)(uint16_t channel);
using ZavSet16 = void (*)(uint16_t value);
using ZavSetFlag = void (*)(int32_t on);
using ZavSet8 = void (*)(uint8_t value);
using ZavSetDouble = void (*)(double value);
using ZavAction = void (*)();
}

namespace zav {

// The functions in the order the driver binds them; `required` ones are called, the others are
// bound only.
struct BoardFunctions {
    ZavSetConfig SetPortACfg;
    ZavSetBitConfig SetPortABitCfg;
    ZavSetData SetPortAData;
    ZavSetBit SetPortABit;
    ZavGetData GetPortAData;
    ZavGetBit GetPortABit;
    ZavSetConfig SetPortBCfg;
    ZavSetBitConfig SetPortBBitCfg;
    ZavSetData SetPortBData;
    ZavSetBit SetPortBBit;
    ZavGetData GetPortBData;
    ZavGetBit GetPortBBit;
    ZavSet16 SetADCPrescale;
    ZavSetFlag SetFiltering;
    ZavGetChannel GetADCData;
    ZavSet8 SetPWMPrescaler;
    ZavSet8 SetPWMClkDivider1;
    ZavSet8 SetPWMClkDivider2;
    ZavSet16 SetPWMCounter1;
    ZavSet16 SetPWMCounter2;
    ZavSet8 SetPWMDeadTime;
    ZavSetFlag SetPWMPolarity1;
    ZavSetFlag SetPWMPolarity2;
    ZavSet16 SetPWMCarryFreq1;
    ZavSet16 SetPWMCarryFreq2;
    ZavSetDouble SetPWMDutyRate1;
    ZavSetDouble SetPWMDutyRate2;
    ZavAction Start_PWM1;
    ZavAction Start_PWM2;
    ZavAction Stop_PWM1;
    ZavAction Stop_PWM2;
    ZavAction PWMRestore;
};

// The library's file name.
inline constexpr const char* kBoardLibraryFile = "ZOR1000HWCON.so";

// The loaded library: bound once per plug-in and kept until the plug-in is unloaded, whatever
// number of ports use it. Null when it was not found, or when the library found lacks a function
// the driver calls: `missing` then names the function and `place` the file that lacks it, and
// `tried` says where the library was looked for.
struct BoardLibrary {
    const BoardFunctions* functions = nullptr;
    const char* missing = nullptr;
    std::string place;
    std::string tried;
};
// Looked for, in turn: the path VANTORELISK_BOARD_LIBRARY names when it is set (nothing else
// then); beside the program; the dynamic loader's own search (LD_LIBRARY_PATH, the system's
// folders). A library not found, or lacking a function, is looked for again by the next call.
BoardLibrary LoadBoardLibrary();

}  // namespace zav
