#include "drivers/plc-b/pdrv136_panel_io_board/board_library.h"

#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/dynlib.h"
#include "platform/paths.h"

namespace zav {

namespace {

// Beside the program comes first, as the panel's loader looked in the program's own folder first.
struct Holder {
    std::mutex lock;
    void* module = nullptr;
    BoardFunctions functions{};
    const char* missing = nullptr;
    std::string tried;

    ~Holder() { plat::FreeModule(module); }

    bool Open() {
        if (const char* path = std::getenv("VANTORELISK_BOARD_LIBRARY")) {
            tried = path;
            module = plat::LoadModule(path);
            return module != nullptr;
        }
        const std::string beside = plat::JoinPath(plat::ProgramFolder(), kBoardLibraryFile);
        tried = beside + ", then the library search path (LD_LIBRARY_PATH and the system's folders)";
        module = plat::LoadModule(beside);
        if (!module) module = plat::LoadModule(kBoardLibraryFile);
        return module != nullptr;
    }

    template <typename F>
    bool Bind(F& slot, const char* name, bool required) {
        slot = reinterpret_cast<F>(plat::ModuleSymbol(module, name));
        if (!slot && required && !missing) missing = name;
        return slot != nullptr || !required;
    }

    bool BindAll() {
        missing = nullptr;
        BoardFunctions& f = functions;
        bool ok = true;
        ok &= Bind(f.SetPortACfg, "SetPortACfg", true);
        ok &= Bind(f.SetPortABitCfg, "SetPortABitCfg", false);
        ok &= Bind(f.SetPortAData, "SetPortAData", false);
        ok &= Bind(f.SetPortABit, "SetPortABit", true);
        ok &= Bind(f.GetPortAData, "GetPortAData", true);
        ok &= Bind(f.GetPortABit, "GetPortABit", false);
        ok &= Bind(f.SetPortBCfg, "SetPortBCfg", true);
        ok &= Bind(f.SetPortBBitCfg, "SetPortBBitCfg", false);
        ok &= Bind(f.SetPortBData, "SetPortBData", false);
        ok &= Bind(f.SetPortBBit, "SetPortBBit", true);
        ok &= Bind(f.GetPortBData, "GetPortBData", true);
        ok &= Bind(f.GetPortBBit, "GetPortBBit", false);
        ok &= Bind(f.SetADCPrescale, "SetADCPrescale", true);
        ok &= Bind(f.SetFiltering, "SetFiltering", true);
        ok &= Bind(f.GetADCData, "GetADCData", true);
        ok &= Bind(f.SetPWMPrescaler, "SetPWMPrescaler", true);
        ok &= Bind(f.SetPWMClkDivider1, "SetPWMClkDivider1", true);
        ok &= Bind(f.SetPWMClkDivider2, "SetPWMClkDivider2", true);
        ok &= Bind(f.SetPWMCounter1, "SetPWMCounter1", true);
        ok &= Bind(f.SetPWMCounter2, "SetPWMCounter2", true);
        ok &= Bind(f.SetPWMDeadTime, "SetPWMDeadTime", true);
        ok &= Bind(f.SetPWMPolarity1, "SetPWMPolarity1", true);
        ok &= Bind(f.SetPWMPolarity2, "SetPWMPolarity2", true);
        ok &= Bind(f.SetPWMCarryFreq1, "SetPWMCarryFreq1", false);
        ok &= Bind(f.SetPWMCarryFreq2, "SetPWMCarryFreq2", false);
        ok &= Bind(f.SetPWMDutyRate1, "SetPWMDutyRate1", true);
        ok &= Bind(f.SetPWMDutyRate2, "SetPWMDutyRate2", true);
        ok &= Bind(f.Start_PWM1, "Start_PWM1", true);
        ok &= Bind(f.Start_PWM2, "Start_PWM2", true);
        ok &= Bind(f.Stop_PWM1, "Stop_PWM1", true);
        ok &= Bind(f.Stop_PWM2, "Stop_PWM2", true);
        ok &= Bind(f.PWMRestore, "PWMRestore", true);
        return ok;
    }
};

Holder& TheHolder() {
    static Holder holder;
    return holder;
}

}  // namespace

BoardLibrary LoadBoardLibrary() {
    Holder& h = TheHolder();
    std::lock_guard<std::mutex> guard(h.lock);
    // Bound once: later ports share it. A library not found or lacking a function is looked for
    // again by the next port's start, so a board library installed later is still taken; no
    // port holds a function of one that lacked any.
    if (h.module && !h.missing) return {&h.functions, nullptr, plat::ModulePath(h.module), h.tried};
    if (h.module) {
        plat::FreeModule(h.module);
        h.module = nullptr;
        h.missing = nullptr;
    }
    if (!h.Open()) return {nullptr, nullptr, {}, h.tried};
    const std::string place = plat::ModulePath(h.module);
    if (!h.BindAll()) return {nullptr, h.missing, place, h.tried};
    return {&h.functions, nullptr, place, h.tried};
}

}  // namespace zav
