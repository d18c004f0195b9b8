#pragma once
// The main window: its commands, its exit guard and its orderly end, its main timer, its status
// line and its one view. With a display it has a GTK window (menu bar, view area, status line,
// tray icon); without one (or started with "Hide=true") the same object runs with no window at
// all, on the GLib main loop alone.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "scanner/app/command_line.h"
#include "scanner/app/instance_channel.h"
#include "scanner/app/status_line.h"
#include "scanner/ui/gtk/view_host.h"

namespace app {

class MainWindowUi;

// The main timer's period when the option nScanTime is 0 (or less than this): the panel's
// timers do not run faster either.
inline constexpr uint32_t kMinTimerPeriodMs = 10;

class MainFrame {
public:
    // quit ends the main loop with an exit code (the quit message).
    MainFrame(const StartFlags& flags, bool withDisplay, std::function<void(int)> quit);
    ~MainFrame();
    MainFrame(const MainFrame&) = delete;
    MainFrame& operator=(const MainFrame&) = delete;

    // The handle the subsystems keep for the main window, and the frame behind a handle (null
    // when it is not the live main window).
    void* handle() { return this; }
    static MainFrame* FromHandle(void* handle);
    static MainFrame* Live();

    // Creates the window (with a display; false when that fails) and starts listening for
    // second starts (a failure there is logged; the program runs on without them).
    bool Create(const std::string& title);
    // After the start: hidden with the tray icon (minimized to tray), hidden ("Hide=true"), or shown.
    void ShowAtStart();
    // Starts the main timer (periods below kMinTimerPeriodMs are raised to it).
    void StartMainTimer(uint32_t periodMs);

    // A menu command or a command of another program (WM_COMMAND). Answers kCommandDone when
    // it was carried out, kCommandIgnored for an id or value it does not take.
    int32_t OnCommand(int id, int32_t value = 0);
    // A request of a second start: the command, then the window to the front.
    int32_t OnExternalRequest(int command, int32_t value, bool bringToFront);
    // The close request (WM_CLOSE, File > Exit, the window's close button): refused while the
    // monitoring program runs, unless the exit was forced; otherwise the window is destroyed,
    // which stops the system and ends the loop.
    void Close();
    // A stop asked for by a signal (a service manager's stop, a shutdown, Ctrl+C): whoever holds
    // the monitoring program's lock, the system stops in order and the loop ends with 0; that the
    // lock was held is said once (signalName: "SIGTERM").
    void CloseBySignal(const char* signalName);
    // The main timer's tick.
    void OnTimerTick();

    void BringToFront();
    void InvalidateStatus();
    void EchoStatusWithoutWindow();
    bool destroyed() const { return destroyed_; }
    bool forcedExit() const { return forcedExit_; }
    bool hasWindow() const { return ui_ != nullptr; }
    StatusLine& statusLine() { return status_; }
    ui::ViewHost& views() { return views_; }
    MainWindowUi* ui() { return ui_.get(); }

private:
    void Destroy();

    StartFlags flags_;
    bool withDisplay_;
    std::function<void(int)> quit_;
    std::unique_ptr<MainWindowUi> ui_;
    CommandListener listener_;
    ui::ViewHost views_;
    StatusLine status_;
    int32_t echoedCounter_ = 0;  // the last message written to standard error (no window)
    unsigned timerSource_ = 0;
    uint8_t tickParity_ = 0;
    bool forcedExit_ = false;
    bool destroyed_ = false;
    bool monitorLockSaid_ = false;
    // While the main timer steps ports, a protocol's long wait dispatches the loop's messages
    // (BL-2300): what would close or restart ports under that step waits until it has returned.
    bool stepping_ = false;
    bool destroyPending_ = false;
    std::vector<std::pair<int, int32_t>> deferred_;
    void RunDeferred();
};

// The main window's top-level window (owner of dialogs), or null without a display.
GtkWindow* MainToplevel(void* mainWindow);
// Runs a command of the main window now (menu ids such as 32777 "start the monitoring program").
// User-interface thread only.
void SendMainWindowCommand(void* mainWindow, int command);
// Hands a command to the main window; it runs on the user-interface thread once the current
// message is done. Any thread.
void PostToMainWindow(void* mainWindow, int command);
// The same with the command's value (a port restart a driver asks for).
void PostToMainWindowValue(void* mainWindow, int command, int32_t value);

}  // namespace app
