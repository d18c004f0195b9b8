// The Config dialog and the three manual write dialogs as modal GTK dialogs. What OK does is in
// dialogs/*_logic: here only the controls are built, filled and read. Without a display there is
// nothing to show and the dialogs return at once.
#include <gtk/gtk.h>

#include <array>
#include <string>

#include "scanner/ui/dialogs/config_dialog_logic.h"
#include "scanner/ui/dialogs/dialogs.h"
#include "scanner/ui/dialogs/write_dialog_logic.h"
#include "scanner/ui/draw/draw_context.h"
#include "scanner/ui/gtk/gtk_support.h"
#include "scanner/ui/gtk/view_host.h"

namespace ui {

namespace {

constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;

bool HaveDisplay() { return gdk_display_get_default() != nullptr; }

// A dialog of the template's size in dialog units, with "OK" (default) and "Cancel" stacked at
// the top right beside the controls.
struct DialogFrame {
    GtkWidget* dialog = nullptr;
    GtkWidget* controls = nullptr;  // a vertical box the caller fills
};

DialogFrame MakeDialog(void* mainWindow, const char* caption, int widthDu, int heightDu) {
    DialogFrame f;
    f.dialog = gtk_dialog_new();
    gtk_window_set_title(GTK_WINDOW(f.dialog), caption);
    gtk_window_set_modal(GTK_WINDOW(f.dialog), TRUE);
    if (GtkWindow* parent = DialogParent(mainWindow)) gtk_window_set_transient_for(GTK_WINDOW(f.dialog), parent);
    gtk_window_set_resizable(GTK_WINDOW(f.dialog), FALSE);

    // The template's size, from the dialog units of the font the windows draw with.
    draw::OffscreenSurface probe(1, 1);
    draw::DrawContext dc(probe);
    const draw::Rect px = draw::MapDialogRect(draw::Rect{0, 0, widthDu, heightDu}, draw::GetDialogBaseUnits(dc));
    gtk_window_set_default_size(GTK_WINDOW(f.dialog), px.Width(), px.Height());

    GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(f.dialog));
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_container_set_border_width(GTK_CONTAINER(row), 6);
    gtk_box_pack_start(GTK_BOX(content), row, TRUE, TRUE, 0);
    f.controls = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    gtk_box_pack_start(GTK_BOX(row), f.controls, TRUE, TRUE, 0);

    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    gtk_box_pack_start(GTK_BOX(row), buttons, FALSE, FALSE, 0);
    GtkWidget* ok = gtk_button_new_with_label("OK");
    GtkWidget* cancel = gtk_button_new_with_label("Cancel");
    gtk_widget_set_name(ok, "1");
    gtk_widget_set_name(cancel, "2");
    gtk_widget_set_size_request(ok, 80, -1);
    gtk_box_pack_start(GTK_BOX(buttons), ok, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(buttons), cancel, FALSE, FALSE, 0);
    g_signal_connect_swapped(ok, "clicked", G_CALLBACK(+[](GtkDialog* d) { gtk_dialog_response(d, kIdOk); }),
                             f.dialog);
    g_signal_connect_swapped(cancel, "clicked",
                             G_CALLBACK(+[](GtkDialog* d) { gtk_dialog_response(d, kIdCancel); }), f.dialog);
    gtk_widget_set_can_default(ok, TRUE);
    gtk_window_set_default(GTK_WINDOW(f.dialog), ok);
    return f;
}

// A titled group; answers the grid inside it.
GtkWidget* Group(GtkWidget* box, const char* title) {
    GtkWidget* frame = gtk_frame_new(title);
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 3);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 6);
    gtk_container_set_border_width(GTK_CONTAINER(grid), 4);
    gtk_container_add(GTK_CONTAINER(frame), grid);
    gtk_box_pack_start(GTK_BOX(box), frame, FALSE, FALSE, 0);
    return grid;
}

GtkWidget* Label(GtkWidget* grid, const char* text, int column, int row) {
    GtkWidget* label = gtk_label_new(text);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    gtk_grid_attach(GTK_GRID(grid), label, column, row, 1, 1);
    return label;
}

GtkWidget* Edit(GtkWidget* grid, int id, const std::string& text, int column, int row, int chars = 8) {
    GtkWidget* entry = gtk_entry_new();
    gtk_widget_set_name(entry, std::to_string(id).c_str());
    gtk_entry_set_width_chars(GTK_ENTRY(entry), chars);
    gtk_entry_set_max_length(GTK_ENTRY(entry), 79);
    gtk_entry_set_text(GTK_ENTRY(entry), text.c_str());
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_grid_attach(GTK_GRID(grid), entry, column, row, 1, 1);
    return entry;
}

GtkWidget* Check(GtkWidget* grid, int id, const char* text, bool on, int column, int row, int width = 1) {
    GtkWidget* check = gtk_check_button_new_with_label(text);
    gtk_widget_set_name(check, std::to_string(id).c_str());
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), on);
    gtk_grid_attach(GTK_GRID(grid), check, column, row, width, 1);
    return check;
}

std::string Text(GtkWidget* entry) { return gtk_entry_get_text(GTK_ENTRY(entry)); }
bool On(GtkWidget* toggle) { return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(toggle)) != FALSE; }

// Runs the dialog until onOk answers true (close) or Cancel or the close box end it.
template <typename OnOk>
void RunDialog(GtkWidget* dialog, OnOk onOk) {
    while (true) {
        const int response = gtk_dialog_run(GTK_DIALOG(dialog));
        if (response != kIdOk) break;
        if (onOk()) break;
    }
    gtk_widget_destroy(dialog);
}

// The address group of the BIT and WORD Write dialogs.
struct AddressControls {
    GtkWidget* port;
    GtkWidget* station;
    GtkWidget* address;
    GtkWidget* extra1;
    GtkWidget* extra2;
};

AddressControls AddressGroup(GtkWidget* box, const AddressFields& f) {
    GtkWidget* g = Group(box, "Address To Write");
    AddressControls c;
    Label(g, "Port", 0, 0);
    c.port = Edit(g, 101, f.port, 1, 0);
    Label(g, "Station", 0, 1);
    c.station = Edit(g, 102, f.station, 1, 1);
    Label(g, "Address", 0, 2);
    c.address = Edit(g, 103, f.address, 1, 2);
    Label(g, "Extra1", 0, 3);
    c.extra1 = Edit(g, 104, f.extra1, 1, 3, 14);
    Label(g, "Extra2", 0, 4);
    c.extra2 = Edit(g, 105, f.extra2, 1, 4);
    return c;
}

AddressFields ReadAddress(const AddressControls& c) {
    AddressFields f;
    f.port = Text(c.port);
    f.station = Text(c.station);
    f.address = Text(c.address);
    f.extra1 = Text(c.extra1);
    f.extra2 = Text(c.extra2);
    return f;
}

}  // namespace

}  // namespace ui

void ShowConfigDialog(void* mainWindow) {
    using namespace ui;
    if (!HaveDisplay()) return;
    DialogFrame d = MakeDialog(mainWindow, "Config", 357, 192);
    const ConfigDialogFields f = OpenConfigFields();
    GtkWidget* columns = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_box_pack_start(GTK_BOX(d.controls), columns, TRUE, TRUE, 0);
    GtkWidget* left = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    GtkWidget* right = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    gtk_box_pack_start(GTK_BOX(columns), left, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(columns), right, TRUE, TRUE, 0);

    GtkWidget* g = Group(left, "Message Screen");
    GtkWidget* all = Check(g, 104, "Display All Message", f.displayAllMessage, 0, 0);
    GtkWidget* timeOut = Check(g, 101, "Time Out Error", f.timeOutError, 0, 1);
    GtkWidget* codeBad = Check(g, 102, "Code Bad Error", f.codeBadError, 0, 2);
    // Decided once, as the dialog opens.
    gtk_widget_set_sensitive(timeOut, MessageChecksEnabled(f));
    gtk_widget_set_sensitive(codeBad, MessageChecksEnabled(f));
    (void)all;

    g = Group(left, "Delay time of the entire port");
    GtkWidget* scanTime = Edit(g, 103, f.scanTime, 0, 0);
    Label(g, "mili Sec (1000=1sec) 0~30000", 1, 0);

    g = Group(left, "When READ comm timeouted");
    Label(g, "Timeout count >=", 0, 0);
    GtkWidget* itemCount = Edit(g, 106, f.itemTimeoutCount, 1, 0, 5);
    Label(g, "Count", 2, 0);
    Label(g, "Next retry delay", 0, 1);
    GtkWidget* skipTime = Edit(g, 105, f.skipTimeOnTimeOut, 1, 1, 5);
    Label(g, "Sec (0~60)", 2, 1);
    GtkWidget* bufClear = Check(g, 1008, "Set specified value on READ error", f.bufClearOnTimeOut, 0, 2, 3);
    Label(g, "SET Value", 0, 3);
    GtkWidget* bufValue = Edit(g, 1012, f.bufClearValue, 1, 3, 5);

    g = Group(right, nullptr);
    GtkWidget* multi = Check(g, 1001, "MultiPort MultiTasking", f.multiPortMultiTasking, 0, 0, 2);
    Label(g, "Retry count when WRITE comm timeouted", 0, 1);
    GtkWidget* retry = Edit(g, 1019, f.retryCountOnWriteTimeOut, 1, 1, 5);
    Label(g, "Scan count in Manual/SetVipScan (0~5)", 0, 2);
    GtkWidget* vip = Edit(g, 1020, f.vipScanTryCount, 1, 2, 5);

    g = Group(right, "When Port timeouted");
    Label(g, "If Timeout count >=", 0, 0);
    GtkWidget* portCount = Edit(g, 107, f.portTimeOutCount, 1, 0, 5);
    Label(g, "Value to set (entire memory)", 0, 1);
    GtkWidget* portValue = Edit(g, 108, f.portTimeOutValue, 1, 1, 5);

    g = Group(right, "When WRITE item duplicated.");
    GtkWidget* newBit = Check(g, 1106, "Use last value of BIT WRITE command", f.useNewValueOnDigitalOut, 0, 0);
    GtkWidget* newWord = Check(g, 1107, "Use last value of WORD WRITE command", f.useNewValueOnAnalogOut, 0, 1);

    gtk_widget_show_all(d.dialog);
    RunDialog(d.dialog, [&] {
        ConfigDialogFields taken;
        taken.displayAllMessage = On(all);
        taken.timeOutError = On(timeOut);
        taken.codeBadError = On(codeBad);
        taken.scanTime = Text(scanTime);
        taken.itemTimeoutCount = Text(itemCount);
        taken.skipTimeOnTimeOut = Text(skipTime);
        taken.bufClearOnTimeOut = On(bufClear);
        taken.bufClearValue = Text(bufValue);
        taken.multiPortMultiTasking = On(multi);
        taken.retryCountOnWriteTimeOut = Text(retry);
        taken.vipScanTryCount = Text(vip);
        taken.portTimeOutCount = Text(portCount);
        taken.portTimeOutValue = Text(portValue);
        taken.useNewValueOnDigitalOut = On(newBit);
        taken.useNewValueOnAnalogOut = On(newWord);
        return ConfirmConfig(mainWindow, taken) == ConfigResult::kSaved;
    });
}

void ShowWordWriteDialog(void* mainWindow) {
    using namespace ui;
    if (!HaveDisplay()) return;
    DialogFrame d = MakeDialog(mainWindow, "WORD Write", 179, 130);
    const WordWriteFields f = OpenWordWriteFields();
    const AddressControls address = AddressGroup(d.controls, f.address);
    GtkWidget* g = Group(d.controls, "Write Value");
    GtkWidget* hex = Check(g, 1085, "Hex Value", f.hexValue, 0, 0);
    GtkWidget* value = Edit(g, 106, f.value, 1, 0, 14);
    gtk_widget_show_all(d.dialog);
    RunDialog(d.dialog, [&] {
        WordWriteFields taken;
        taken.address = ReadAddress(address);
        taken.hexValue = On(hex);
        taken.value = Text(value);
        if (ConfirmWordWrite(mainWindow, taken, EngineWriteTarget()) == WriteDialogResult::kPortError) {
            gtk_widget_grab_focus(address.port);
        }
        return false;  // stays open for the next write
    });
}

void ShowBitWriteDialog(void* mainWindow) {
    using namespace ui;
    if (!HaveDisplay()) return;
    DialogFrame d = MakeDialog(mainWindow, "BIT Write", 179, 130);
    const BitWriteFields f = OpenBitWriteFields();
    const AddressControls address = AddressGroup(d.controls, f.address);
    GtkWidget* g = Group(d.controls, "Write Value");
    GtkWidget* off = gtk_radio_button_new_with_label(nullptr, "OFF");
    GtkWidget* on = gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(off), "ON");
    gtk_widget_set_name(off, "1014");
    gtk_widget_set_name(on, "1015");
    gtk_grid_attach(GTK_GRID(g), off, 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(g), on, 1, 0, 1, 1);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(f.on ? on : off), TRUE);
    gtk_widget_show_all(d.dialog);
    RunDialog(d.dialog, [&] {
        BitWriteFields taken;
        taken.address = ReadAddress(address);
        taken.on = On(on);
        if (ConfirmBitWrite(mainWindow, taken, EngineWriteTarget()) == WriteDialogResult::kPortError) {
            gtk_widget_grab_focus(address.port);
        }
        return false;
    });
}

void ShowVirtualWriteDialog(void* mainWindow) {
    using namespace ui;
    if (!HaveDisplay()) return;
    DialogFrame d = MakeDialog(mainWindow, "VIRTUAL Write", 179, 130);
    const VirtualWriteFields f = OpenVirtualWriteFields();
    GtkWidget* g = Group(d.controls, "Address To Write");
    Label(g, "Port", 0, 0);
    GtkWidget* port = Edit(g, 101, f.port, 1, 0);
    Label(g, "Address", 0, 1);
    GtkWidget* address = Edit(g, 103, f.address, 1, 1);

    g = Group(d.controls, "Memory Type");
    static const char* const kTypes[] = {"WORD", "FLOAT", "DWORD", "STRING", "DOUBLE", "INT64"};
    // A hidden member of the group stands for "no type chosen", which a radio group cannot
    // otherwise show.
    GtkWidget* none = gtk_radio_button_new(nullptr);
    std::array<GtkWidget*, 6> types{};
    for (int i = 0; i < 6; ++i) {
        types[i] = gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(none), kTypes[i]);
        gtk_widget_set_name(types[i], std::to_string(1022 + i).c_str());
        gtk_grid_attach(GTK_GRID(g), types[i], i % 3, i / 3, 1, 1);
    }
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(f.typeIndex >= 0 && f.typeIndex < 6 ? types[f.typeIndex] : none),
                                 TRUE);

    g = Group(d.controls, nullptr);
    Label(g, "WriteValue", 0, 0);
    GtkWidget* value = Edit(g, 1021, f.value, 1, 0, 14);
    gtk_entry_set_max_length(GTK_ENTRY(value), 0);
    GtkWidget* hex = Check(g, 1085, "Hex Value", f.hexValue, 0, 1, 2);

    gtk_widget_show_all(d.dialog);
    gtk_widget_hide(none);
    RunDialog(d.dialog, [&] {
        VirtualWriteFields taken;
        taken.port = Text(port);
        taken.address = Text(address);
        taken.value = Text(value);
        taken.hexValue = On(hex);
        taken.typeIndex = kVirtualTypeNone;
        for (int i = 0; i < 6; ++i) {
            if (On(types[i])) taken.typeIndex = i;
        }
        if (ConfirmVirtualWrite(mainWindow, taken) == WriteDialogResult::kPortError) gtk_widget_grab_focus(port);
        return false;
    });
}

namespace {

GtkWidget* FindControl(GtkWidget* widget, const std::string& name) {
    if (name == gtk_widget_get_name(widget)) return widget;
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    GtkWidget* found = nullptr;
    for (GList* c = children; c != nullptr && found == nullptr; c = c->next) {
        found = FindControl(static_cast<GtkWidget*>(c->data), name);
    }
    g_list_free(children);
    return found;
}

}  // namespace

int GetDlgButtonCheck(void* dialog, int controlId) {
    if (dialog == nullptr || !GTK_IS_WIDGET(dialog)) return 0;
    GtkWidget* control = FindControl(GTK_WIDGET(dialog), std::to_string(controlId));
    if (control == nullptr || !GTK_IS_TOGGLE_BUTTON(control)) return 0;
    return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(control)) ? 1 : 0;
}

void CheckDlgButton(void* dialog, int controlId, int checked) {
    if (dialog == nullptr || !GTK_IS_WIDGET(dialog)) return;
    GtkWidget* control = FindControl(GTK_WIDGET(dialog), std::to_string(controlId));
    if (control == nullptr || !GTK_IS_TOGGLE_BUTTON(control)) return;
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(control), checked != 0);
}
