#include "scanner/app/message_boxes.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtk/gtk.h>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/message_box.h"
#include "scanner/app/main_frame.h"
#include "scanner/app/program_log.h"
#include "scanner/ui/gtk/view_host.h"

namespace app {
namespace {

std::atomic<bool> g_stopping{false};
std::thread::id g_uiThread;

int AnswerQuietly(const plat::MessageBoxRequest& r) {
    LogLine("[" + r.caption + "] " + r.text);
    return r.defaultAnswer;
}

int ShowGtkBox(const plat::MessageBoxRequest& r) {
    GtkWindow* parent = MainToplevel(r.owner);
    if (parent == nullptr && MainFrame::Live()) parent = MainToplevel(MainFrame::Live()->handle());
    GtkMessageType type = GTK_MESSAGE_OTHER;
    switch (r.style & 0xF0) {
    case plat::kMbIconError: type = GTK_MESSAGE_ERROR; break;
    case plat::kMbIconQuestion: type = GTK_MESSAGE_QUESTION; break;
    case plat::kMbIconWarning: type = GTK_MESSAGE_WARNING; break;
    case plat::kMbIconInformation: type = GTK_MESSAGE_INFO; break;
    default: break;
    }
    // The text is the caller's: handed over as an argument, never as a format.
    GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s", r.text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), r.caption.c_str());
    const uint32_t set = r.style & 0xF;
    bool hasCancel = false;
    switch (set) {
    case plat::kMbOkCancel:
        gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_OK", plat::kIdOk, "_Cancel", plat::kIdCancel, nullptr);
        hasCancel = true;
        break;
    case plat::kMbYesNo:
        gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Yes", plat::kIdYes, "_No", plat::kIdNo, nullptr);
        break;
    case plat::kMbYesNoCancel:
        gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Yes", plat::kIdYes, "_No", plat::kIdNo, "_Cancel",
                               plat::kIdCancel, nullptr);
        hasCancel = true;
        break;
    default: gtk_dialog_add_button(GTK_DIALOG(dialog), "_OK", plat::kIdOk); break;
    }
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), r.defaultAnswer);
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    if (response > 0) return response;
    // Closed without a button: Cancel where there is one, else the only or default answer.
    if (hasCancel) return plat::kIdCancel;
    return set == plat::kMbOk ? plat::kIdOk : r.defaultAnswer;
}

struct PendingBox {
    std::mutex mutex;
    std::condition_variable done;
    bool answered = false;
    bool abandoned = false;
    int answer = 0;
    plat::MessageBoxRequest request;
};

int ShowFromOtherThread(const plat::MessageBoxRequest& r) {
    auto pending = std::make_shared<PendingBox>();
    pending->request = r;
    auto* holder = new std::shared_ptr<PendingBox>(pending);
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            std::shared_ptr<PendingBox> box = *static_cast<std::shared_ptr<PendingBox>*>(data);
            {
                std::lock_guard<std::mutex> lock(box->mutex);
                if (box->abandoned) return G_SOURCE_REMOVE;
            }
            const int answer = g_stopping ? box->request.defaultAnswer : ShowGtkBox(box->request);
            std::lock_guard<std::mutex> lock(box->mutex);
            box->answer = answer;
            box->answered = true;
            box->done.notify_all();
            return G_SOURCE_REMOVE;
        },
        holder, [](gpointer data) { delete static_cast<std::shared_ptr<PendingBox>*>(data); });

    std::unique_lock<std::mutex> lock(pending->mutex);
    while (!pending->answered) {
        if (g_stopping || plat::ThreadAskedToStop()) {
            pending->abandoned = true;
            LogLine("[" + r.caption + "] " + r.text + " (answered by default: stopping)");
            return r.defaultAnswer;
        }
        pending->done.wait_for(lock, std::chrono::milliseconds(100));
    }
    return pending->answer;
}

}  // namespace

// Window messages waiting on the main loop, dispatched from a long wait on its own thread. A
// bounded number per call: an idle source that stays ready must not keep the caller here.
static void PumpMainLoop() {
    GMainContext* context = g_main_context_default();
    if (!g_main_context_is_owner(context)) return;  // not the user-interface thread's loop
    for (int i = 0; i < 100 && g_main_context_iteration(context, FALSE); ++i) {
    }
}

void InstallMessageBoxes(bool withDisplay) {
    g_stopping = false;
    g_uiThread = std::this_thread::get_id();
    plat::SetMessagePump(&PumpMainLoop);
    if (!withDisplay) {
        plat::SetMessageBoxHandler(&AnswerQuietly);
        return;
    }
    plat::SetMessageBoxHandler([](const plat::MessageBoxRequest& r) {
        if (std::this_thread::get_id() == g_uiThread) return ShowGtkBox(r);
        return ShowFromOtherThread(r);
    });
}

void SetMessageBoxesStopping(bool stopping) { g_stopping = stopping; }

}  // namespace app
