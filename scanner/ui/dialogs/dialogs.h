#pragma once
// The modal dialogs of the main window; each returns when it is closed. Without a display they
// show nothing and return at once.

// "Config" (menu command 32778): the scan options.
void ShowConfigDialog(void* mainWindow);
// "WORD Write" (32779), "BIT Write" (32782): queue writes on a port's write queue.
void ShowWordWriteDialog(void* mainWindow);
void ShowBitWriteDialog(void* mainWindow);
// "VIRTUAL Write" (32783): stores straight into a port's scan memory.
void ShowVirtualWriteDialog(void* mainWindow);

// The check state of the button with that control id in the dialog (a dialog's window): nonzero
// when it is checked, 0 when not or when there is no such button. Changes nothing.
int GetDlgButtonCheck(void* dialog, int controlId);
// Sets the check state of that button; does nothing when there is no such button.
void CheckDlgButton(void* dialog, int controlId, int checked);
