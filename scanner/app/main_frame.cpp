#include "scanner/app/main_frame.h"

#include <glib.h>

#include "common/system/language.h"
#include "platform/diagnostics.h"
#include "platform/message_box.h"
#include "platform/named_sync.h"
#include "scanner/app/app_shell.h"
#include "scanner/app/command_ids.h"
#include "scanner/app/gtk_main_window.h"
#include "scanner/app/message_boxes.h"
#include "scanner/app/monitor_program.h"
#include "scanner/app/program_log.h"
#include "scanner/app/watchdog_service.h"
#include "scanner/engine/loader/protocol_loader.h"
#include "scanner/engine/port_threads.h"
#include "scanner/host/code_capture.h"
#include "scanner/host/daily_log.h"
#include "scanner/host/port_table.h"
#include "scanner/host/watchdog_table.h"
#include "scanner/netserver/server_instance.h"
#include "scanner/ui/dialogs/dialogs.h"

namespace app {
namespace {

MainFrame* g_live = nullptr;

bool InResetRange(int32_t value) { return value >= kResetValueBase && value <= kResetValueLast; }

}  // namespace

MainFrame::MainFrame(const StartFlags& flags, bool withDisplay, std::function<void(int)> quit)
    : flags_(flags), withDisplay_(withDisplay), quit_(std::move(quit)) {
    g_live = this;
    ui::SetMainViewHost(&views_);
}

MainFrame::~MainFrame() {
    if (!destroyed_) {
        // Never destroyed through Close (a start that failed half-way): tidy up what exists.
        if (timerSource_) g_source_remove(timerSource_);
        listener_.Stop();
    }
    views_.CloseCurrent();
    views_.DestroyClosed();
    ui_.reset();
    ui::SetMainViewHost(nullptr);
    if (g_live == this) g_live = nullptr;
}

MainFrame* MainFrame::Live() { return g_live; }

MainFrame* MainFrame::FromHandle(void* handle) {
    return handle != nullptr && handle == g_live ? g_live : nullptr;
}

bool MainFrame::Create(const std::string& title) {
    if (withDisplay_) {
        ui_ = std::make_unique<MainWindowUi>(*this);
        if (!ui_->Create(title)) {
            ui_.reset();
            return false;
        }
        views_.SetPlacer(ui_.get());
    }
    std::string error;
    if (!listener_.Start([this](int c, int32_t v, bool front) { return OnExternalRequest(c, v, front); }, &error)) {
        plat::ReportPlatformError("second starts cannot reach this instance: " + error);
    }
    return true;
}

void MainFrame::ShowAtStart() {
    if (!ui_) return;
    if (flags_.minimizedToTray) {
        ui_->Hide();
        ui_->AddTrayIcon();
    } else if (flags_.hidden) {
        ui_->Hide();
    } else {
        ui_->Show();
    }
}

void MainFrame::StartMainTimer(uint32_t periodMs) {
    if (timerSource_) g_source_remove(timerSource_);
    if (periodMs < kMinTimerPeriodMs) periodMs = kMinTimerPeriodMs;
    timerSource_ = g_timeout_add(
        periodMs,
        [](gpointer self) -> gboolean {
            static_cast<MainFrame*>(self)->OnTimerTick();
            return G_SOURCE_CONTINUE;
        },
        this);
}

int32_t MainFrame::OnCommand(int id, int32_t value) {
    if (destroyed_) return kCommandIgnored;
    if (stepping_ && (id == kCmdPortReset || id == kCmdScanServerReset || id == kCmdProtocolListReload)) {
        deferred_.emplace_back(id, value);
        return kCommandDone;
    }
    switch (id) {
    case kCmdWordWrite: ShowWordWriteDialog(handle()); return kCommandDone;
    case kCmdBitWrite: ShowBitWriteDialog(handle()); return kCommandDone;
    case kCmdVirtualWrite: ShowVirtualWriteDialog(handle()); return kCommandDone;
    case kCmdExit: Close(); return kCommandDone;
    case kCmdMonitorProgram: StartMonitorProgram(); return kCommandDone;  // a failure is not reported
    case kCmdMemoryView: ShowView(handle(), kMemoryViewClass); return kCommandDone;
    case kCmdCodeViewHex:
        SetCodeViewAscii(0);
        ShowView(handle(), kCodeViewClass);
        return kCommandDone;
    case kCmdCodeViewAscii:
        SetCodeViewAscii(1);
        ShowView(handle(), kCodeViewClass);
        return kCommandDone;
    case kCmdPortStatusView: ShowView(handle(), kPortStatusViewClass); return kCommandDone;
    case kCmdServerView: ShowView(handle(), kServerViewClass); return kCommandDone;
    case kCmdConfig: ShowConfigDialog(handle()); return kCommandDone;
    case kCmdAbout:
        if (ui_) ui_->ShowAbout();
        return kCommandDone;

    case kCmdForcedExit:
        if (static_cast<uint32_t>(value) != CommandGuardValue()) return kCommandIgnored;
        forcedExit_ = true;
        PostToMainWindow(handle(), kCmdExit);  // WM_CLOSE posted, after this answer
        return kCommandDone;
    case kCmdPortReset:
        if (!InResetRange(value)) return kCommandIgnored;
        RestartPort(value - kResetValueBase);
        BringToFront();
        return kCommandDone;
    case kCmdScanServerReset:
        if (!InResetRange(value)) return kCommandIgnored;
        RestartMemoryServer(value - kResetValueBase);
        ShowView(handle(), kServerViewClass);
        BringToFront();
        return kCommandDone;
    case kCmdProtocolListReload:
        if (static_cast<uint32_t>(value) != CommandGuardValue()) return kCommandIgnored;
        Loader().RefreshProtocolList(static_cast<VlHostWindow*>(handle()), true);
        return kCommandDone;
    default: return kCommandIgnored;
    }
}

int32_t MainFrame::OnExternalRequest(int command, int32_t value, bool bringToFront) {
    int32_t result = kCommandDone;
    // Another program may send only the commands meant for other programs, never menu commands.
    if (command == kCmdForcedExit || command == kCmdPortReset || command == kCmdScanServerReset ||
        command == kCmdProtocolListReload) {
        result = OnCommand(command, value);
    } else if (command != 0) {
        result = kCommandIgnored;
    }
    if (bringToFront) BringToFront();
    return result;
}

void MainFrame::Close() {
    if (destroyed_) return;
    if (!forcedExit_ && IsMonitorProgramRunning()) {
        if (LangIsKorean()) {
            plat::ShowMessageBox(handle(),
                                 "감시프로그램(Orvellinade) 실행 중에는 통신 프로그램을 종료할 수 없습니다.\n"
                                 "통신 프로그램을 종료하면 계기의 데이터를 읽어올 수 없습니다.",
                                 "프로그램 종료 불가", plat::kMbOk | plat::kMbIconWarning);
        } else {
            plat::ShowMessageBox(handle(), "Cannot exit communication program\nOrvellinade program is running.",
                                 "Cannot Exit", plat::kMbOk | plat::kMbIconWarning);
        }
        return;
    }
    Destroy();
}

void MainFrame::CloseBySignal(const char* signalName) {
    if (destroyed_) return;
    // Anyone in the sharing group may hold the monitoring program's lock: it refuses the
    // operator's close, never the stop of the service or the machine.
    if (!forcedExit_ && !monitorLockSaid_ && IsMonitorProgramRunning()) {
        monitorLockSaid_ = true;
        const std::string owner = plat::NamedMutexOwner(kMonitorMutexName);
        LogLine(std::string("the monitoring program's lock ") + kMonitorMutexName + " is held" +
                (owner.empty() ? "" : " by " + owner) + "; the stop by " + signalName + " goes on");
    }
    Destroy();
}

void MainFrame::Destroy() {
    if (destroyed_) return;
    if (stepping_) {
        destroyPending_ = true;
        return;
    }
    destroyed_ = true;
    SetMessageBoxesStopping(true);
    if (timerSource_) g_source_remove(timerSource_);
    timerSource_ = 0;
    // From here on a second start finds no window to talk to.
    listener_.Stop();
    StopSystem();
    if (ui_) ui_->RemoveTrayIcon();
    views_.CloseCurrent();
    views_.DestroyClosed();
    if (ui_) ui_->DestroyWindow();
    if (quit_) quit_(0);
}

void MainFrame::OnTimerTick() {
    if (destroyed_) return;
    tickParity_ ^= 1;
    if (tickParity_ != 1) return;
    if (CheckWatchdogLiveness() != 0) WatchDogInfoTimerReset(1);
    stepping_ = true;
    ScanFromMainTimer();
    stepping_ = false;
    RunDeferred();
    if (destroyed_) return;
    ServiceMemoryServersOnTimer();
    CheckDayChange();
    if (status_.Blink()) InvalidateStatus();
    EchoStatusWithoutWindow();
    ReapMonitorPrograms();
}

void MainFrame::RunDeferred() {
    std::vector<std::pair<int, int32_t>> commands;
    commands.swap(deferred_);
    for (const auto& [id, value] : commands) OnCommand(id, value);
    if (destroyPending_) {
        destroyPending_ = false;
        Destroy();
    }
}

void MainFrame::BringToFront() {
    if (ui_ && !destroyed_) ui_->Present();
}

// Without a window (no display, or started hidden) nobody sees the status line: each new last
// message goes to standard error once, with its time, for a terminal or a service manager's log.
void MainFrame::EchoStatusWithoutWindow() {
    if (withDisplay_ || status_.counter() == echoedCounter_) return;
    echoedCounter_ = status_.counter();
    std::string text = status_.text();
    // The status line's "hh:mm:ss - " prefix: the log line carries its own date and time.
    if (text.size() > 11 && text.compare(8, 3, " - ") == 0) text.erase(0, 11);
    if (RecentlyLogged(text)) return;
    LogLine("last message: " + text);
}

void MainFrame::InvalidateStatus() {
    if (ui_) ui_->InvalidateStatus();
}

GtkWindow* MainToplevel(void* mainWindow) {
    MainFrame* frame = MainFrame::FromHandle(mainWindow);
    return frame && frame->ui() ? frame->ui()->toplevel() : nullptr;
}

void SendMainWindowCommand(void* mainWindow, int command) {
    if (MainFrame* frame = MainFrame::FromHandle(mainWindow)) frame->OnCommand(command, 0);
}

void PostToMainWindow(void* mainWindow, int command) {
    if (mainWindow == nullptr) return;
    // The command travels in the pointer, so nothing is left to free if the loop ends first.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            if (MainFrame* frame = MainFrame::Live()) {
                frame->OnCommand(GPOINTER_TO_INT(data), 0);
            }
            return G_SOURCE_REMOVE;
        },
        GINT_TO_POINTER(command), nullptr);
}

void PostToMainWindowValue(void* mainWindow, int command, int32_t value) {
    if (mainWindow == nullptr) return;
    struct Posted {
        int command;
        int32_t value;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            const auto* posted = static_cast<const Posted*>(data);
            if (MainFrame* frame = MainFrame::Live()) frame->OnCommand(posted->command, posted->value);
            return G_SOURCE_REMOVE;
        },
        new Posted{command, value}, [](gpointer data) { delete static_cast<Posted*>(data); });
}

}  // namespace app
