#include "scanner/app/app_shell.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <glib-unix.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "common/system/storage.h"
#include "platform/message_box.h"
#include "platform/named_object_status.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/watchdog.h"
#include "scanner/app/command_ids.h"
#include "scanner/app/command_line.h"
#include "scanner/app/instance_channel.h"
#include "scanner/host/shared_object_report.h"
#include "scanner/app/main_frame.h"
#include "scanner/app/message_boxes.h"
#include "scanner/app/program_log.h"
#include "scanner/app/watchdog_service.h"
#include "scanner/builtin/mf2.h"
#include "scanner/devices/crypto/crypto_host.h"
#include "scanner/engine/loader/protocol_loader.h"
#include "scanner/engine/port_threads.h"
#include "scanner/host/last_message.h"
#include "scanner/host/port_table.h"
#include "scanner/host/scan_options.h"
#include "scanner/host/shared_write_ring.h"
#include "scanner/host/system_status_memory.h"
#include "scanner/netserver/server_instance.h"
#include "scanner/ui/gtk/view_host.h"
#include "scanner/ui/operator_interface.h"

namespace {

// How long a second start waits for the running instance: to be listening (it may be starting),
// and to have carried out its command (a port restart waits up to 30 s for the port's thread).
constexpr int kConnectWaitMs = 10000;
constexpr int kReplyWaitMs = 60000;
// The exit status of a start that could not take the instance lock for a reason other than a
// running instance: a service manager counts it as a failed start, and starts it again.
constexpr int kInstanceLockFailed = 2;

bool g_toolkitStarted = false;

// The shell's own record of where it runs.
std::string g_programFolder;
std::u16string g_projectFolder;

bool HaveDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

// SIGINT and SIGTERM are the service manager's and the terminal's close request. They are blocked
// in every thread (threads inherit the mask) and read from a descriptor on the main loop.
int BlockStopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    return signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

// Set once a stop signal was read: from then on no wait for a lock file another process holds
// lasts longer than one look, so the stop is not held up by whoever holds the guard. It stays set
// after a close the monitoring program refuses; the waits are then only shorter.
std::atomic<bool> g_stopSignalled{false};

// The named objects' stop check (plat::SetNamedObjectStopCheck). A stop signal is read on the main
// loop, which does not run while the start opens its blocks: one that waits there is still
// pending, blocked as it is in every thread.
bool StopAsked() {
    if (g_stopSignalled.load()) return true;
    sigset_t pending;
    return sigpending(&pending) == 0 && (sigismember(&pending, SIGTERM) == 1 || sigismember(&pending, SIGINT) == 1);
}

gboolean OnStopSignal(gint fd, GIOCondition, gpointer) {
    signalfd_siginfo info;
    while (read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        const char* name = info.ssi_signo == SIGINT ? "SIGINT" : "SIGTERM";
        app::LogLine(std::string("close requested by signal ") + name);
        g_stopSignalled.store(true);
        if (app::MainFrame* frame = app::MainFrame::Live()) frame->CloseBySignal(name);
    }
    return G_SOURCE_CONTINUE;
}

// A run whose notice could not be posted at its start tries again this often, until it is.
constexpr guint kNoticeRetrySeconds = 5;

struct NoticeRetry {
    app::InstanceLock* instance = nullptr;
    guint source = 0;
};

gboolean RetryNotice(gpointer data) {
    auto* retry = static_cast<NoticeRetry*>(data);
    if (!retry->instance->PostNotice()) return G_SOURCE_CONTINUE;
    app::LogLine("this run's notice is posted now: starts with another runtime folder or of another user find it");
    retry->source = 0;
    return G_SOURCE_REMOVE;
}

// Threads of this program still running besides the main thread. Threads the toolkit names for
// itself ("gmain", "gdbus", "dconf worker", ...) are not ours and not counted.
int OwnThreadsLeft() {
    auto comm = [](const std::string& path) {
        std::ifstream in(path);
        std::string name;
        std::getline(in, name);
        return name;
    };
    const std::string self = comm("/proc/self/comm");
    const std::string me = std::to_string(gettid());
    int left = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* e = readdir(dir)) {
            if (e->d_name[0] == '.' || me == e->d_name) continue;
            if (comm(std::string("/proc/self/task/") + e->d_name + "/comm") == self) ++left;
        }
        closedir(dir);
    }
    return left;
}

// The wait cursor asked for from a port's thread: shown and taken away on the main loop's thread,
// which alone may touch the windows, in the order asked (at once when asked on that thread).
void BeginWaitCursorFromAnyThread() {
    g_main_context_invoke(nullptr, [](gpointer) -> gboolean {
        BeginWaitCursor();
        return G_SOURCE_REMOVE;
    }, nullptr);
}
void EndWaitCursorFromAnyThread() {
    g_main_context_invoke(nullptr, [](gpointer) -> gboolean {
        EndWaitCursor();
        return G_SOURCE_REMOVE;
    }, nullptr);
}

// The libraries below the shell reach what lies above them only through what is handed to them
// here, before anything starts: messages of the secure channel, the ports' threads and duplex
// links, the windows a port restart and the memory servers' stop touch, and the main window the
// views use.
void ConnectLibraries() {
    crypto_host::SetMessageDisplay(&MessageDisplay);
    InstallSharedObjectReports();
    ConnectScanEngineToPortTable();
    ConnectNetworkServerToPortTable();
    PortRestartWindowHandlers restart;
    restart.closeCurrentView = &CloseCurrentView;
    restart.postMainWindowCommand = &app::PostToMainWindow;
    restart.postMainWindowCommandValue = &app::PostToMainWindowValue;
    SetPortRestartWindowHandlers(restart);
    SetServerStopWaitCursor(&BeginWaitCursor, &EndWaitCursor);
    SetMf2SetupWaitCursor(&BeginWaitCursorFromAnyThread, &EndWaitCursorFromAnyThread);
    ui::MainWindowCalls mainWindow;
    mainWindow.toplevel = &app::MainToplevel;
    mainWindow.postCommand = &app::PostToMainWindow;
    ui::SetMainWindowCalls(mainWindow);
}

struct LoopExit {
    GMainLoop* loop = nullptr;
    int code = 0;
};

// Step 1 to 10 of the start; false when the program must end (no window).
bool InitApplication(app::MainFrame& frame) {
    g_programFolder = plat::ProgramFolder();
    // Socket support needs no start-up here; a send to a vanished peer must not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    GetProjectFolder(g_projectFolder);
    RegisterOperatorViewClasses();
    if (!frame.Create(app::kProgramTitle)) return false;
    StartSystem(frame.handle());
    frame.ShowAtStart();
    ShowView(frame.handle(), app::kPortStatusViewClass);
    frame.StartMainTimer(static_cast<uint32_t>(std::max<int32_t>(ScanOptions.nScanTime.load(), 0)));
    SetSystemStatusBit(49, 1);
    SetSystemStatusBit(51, 1);
    return true;
}

}  // namespace

bool app::ToolkitStarted() { return g_toolkitStarted; }

const char* app::ToolkitLeakSuppressions() {
    if (!g_toolkitStarted) return "";
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n"
           "leak:libatk-bridge-2.0.so\n"
           "leak:libatspi.so\n"
           "leak:libglib-2.0.so\n";
}

int WinMainBody(int argc, char** argv) {
    const int signalFd = BlockStopSignals();
    plat::SetNamedObjectStopCheck(&StopAsked);
    app::InstallProgramLog();
    ConnectLibraries();

    const std::string commandLine = app::JoinCommandLine(argc, argv);
    const app::StartFlags flags = app::ParseStartFlags(commandLine);

    app::InstanceLock instance;
    const app::InstanceLock::Result taken = instance.Acquire();
    if (taken == app::InstanceLock::Result::kFailed) {
        // A service manager counts a failed start, and starts it again.
        app::LogLine(instance.error() + "; the program ends");
        if (signalFd >= 0) close(signalFd);
        return kInstanceLockFailed;
    }
    if (taken == app::InstanceLock::Result::kHeld) {
        const app::SecondStartRequest request = app::ParseSecondStart(commandLine, flags, app::CommandGuardValue());
        if (signalFd >= 0) close(signalFd);
        if (request.action == app::SecondStartRequest::Action::kQuiet) {
            // Said, so that a hidden start (the service's) that ends here leaves a trace of why.
            app::LogLine(std::string("another instance holds the lock ") + app::kInstanceName +
                         (instance.runner().empty() ? "" : " (" + instance.runner() + ")") +
                         "; a start with Hide=true ends here");
            return 0;
        }
        std::string error;
        const int32_t result = app::ForwardToRunningInstance(request.command, request.value, app::kBringToFront,
                                                             kConnectWaitMs, kReplyWaitMs, &error, instance.runningSocket());
        if (result == app::kNotReached) {
            app::LogLine("another instance holds the lock, but " + error);
            return 1;
        }
        return 0;
    }
    if (!instance.noticePosted()) {
        app::LogLine("starts with another runtime folder or of another user do not find this run until its notice can be "
                     "posted (tried again every 5 s): " + instance.noticeError());
    }

    // Without a display, or started hidden, the program runs without GTK on the GLib loop alone.
    const bool withDisplay = !flags.hidden && HaveDisplay() && gtk_init_check(nullptr, nullptr);
    g_toolkitStarted = withDisplay;
    app::InstallMessageBoxes(withDisplay);

    LoopExit exit;
    exit.loop = g_main_loop_new(nullptr, FALSE);
    guint signalSource = signalFd >= 0 ? g_unix_fd_add(signalFd, G_IO_IN, &OnStopSignal, nullptr) : 0;
    NoticeRetry noticeRetry{&instance, 0};
    if (!instance.noticePosted()) noticeRetry.source = g_timeout_add_seconds(kNoticeRetrySeconds, &RetryNotice, &noticeRetry);
    {
        app::MainFrame frame(flags, withDisplay, [&exit](int code) {
            exit.code = code;
            g_main_loop_quit(exit.loop);
        });
        if (InitApplication(frame)) {
            // A service manager that starts the program as Type=notify waits for this word before
            // it counts the start as done (and the units ordered after it start); without it the
            // program is ended as hung once the start time-out runs out. Sent once the ports run
            // and the second-start channel listens.
            plat::ServiceNotify("READY=1");
            g_main_loop_run(exit.loop);
        } else {
            app::LogLine("the main window could not be created");
            exit.code = 0;
        }
    }
    if (signalSource) g_source_remove(signalSource);
    if (noticeRetry.source) g_source_remove(noticeRetry.source);
    if (signalFd >= 0) close(signalFd);
    g_main_loop_unref(exit.loop);
    // Settings written while running are on disk now, and the store's writer thread has ended.
    plat::Registry().Close();

    if (const int left = OwnThreadsLeft(); left > 0) {
        app::LogLine(std::to_string(left) + " thread(s) still running after the stop");
    }
    plat::SetMessageBoxHandler(nullptr);
    // The status memory stayed open through the stop; it goes with the process.
    CloseSystemStatusMemory();
    instance.Release();
    return exit.code;
}
