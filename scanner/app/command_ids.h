#pragma once
// Command ids of the main window: its menu, and the commands other programs send it.
#include <cstdint>

namespace app {

// Menu commands.
inline constexpr int kCmdMemoryView = 32771;
inline constexpr int kCmdCodeViewHex = 32772;
inline constexpr int kCmdCodeViewAscii = 32773;
inline constexpr int kCmdPortStatusView = 32774;
inline constexpr int kCmdServerView = 32775;
inline constexpr int kCmdMonitorProgram = 32777;
inline constexpr int kCmdConfig = 32778;
inline constexpr int kCmdWordWrite = 32779;
inline constexpr int kCmdBitWrite = 32782;
inline constexpr int kCmdVirtualWrite = 32783;
inline constexpr int kCmdExit = 40001;
inline constexpr int kCmdAbout = 40002;

// Commands from other programs and from a second start.
inline constexpr int kCmdForcedExit = 845;
inline constexpr int kCmdPortReset = 849;
inline constexpr int kCmdScanServerReset = 850;
inline constexpr int kCmdProtocolListReload = 851;

// Values 5000 + n address port or server instance n (0..255).
inline constexpr int32_t kResetValueBase = 5000;
inline constexpr int32_t kResetValueLast = 5255;

// The guard value that 845 and 851 must carry. It is a setting (application "Tarvisk", section
// "Tarvisk", value "nExternalCommandGuard") so a site can choose its own; sender and receiver read
// the same store, so they always agree.
inline constexpr uint32_t kDefaultCommandGuard = 0x5A17C3E9u;
uint32_t CommandGuardValue();

// Window class names of the main window and the views.
inline constexpr const char16_t* kMainFrameClass = u"TarviskMainFrame";
inline constexpr const char16_t* kMemoryViewClass = u"MdiChildViewScanBufMemory";
inline constexpr const char16_t* kMemoryViewChildClass = u"MdiChildViewScanBufMemoryChild";
inline constexpr const char16_t* kCodeViewClass = u"MdiChildViewScanBufAscii";
inline constexpr const char16_t* kCodeViewSendClass = u"MdiChildViewScanAsciiSendChild";
inline constexpr const char16_t* kCodeViewRecvClass = u"MdiChildViewScanAsciiRecvChild";
inline constexpr const char16_t* kPortStatusViewClass = u"MdiChildViewScanBufPortStatus";
inline constexpr const char16_t* kPortStatusViewChildClass = u"MdiChildViewScanBufPortStatusChild";
inline constexpr const char16_t* kServerViewClass = u"MdiChildViewScanBufScanServer";

inline constexpr const char* kProgramTitle = "Vantorelisk";
inline constexpr const char* kMonitorProgramName = "Orvellinade";
inline constexpr const char* kMonitorMutexName = "HalvorenLocalMainMutex";

}  // namespace app
