#pragma once
// Radio-button groups of a dialog: the buttons with the control ids first .. first + count - 1.
// The check state of one button is read and set through the dialog layer of the program
// (GetDlgButtonCheck, CheckDlgButton); only code that shows dialogs links these helpers.

int GetDlgButtonCheck(void* dialog, int controlId);
void CheckDlgButton(void* dialog, int controlId, int checked);

// Index of the first checked button of the group, -1 when none is checked.
int GetRadioGroupIndex(void* dialog, int first, int count);
// Checks the button at index and clears the others of the group.
void SetRadioGroupIndex(void* dialog, int first, int count, int index);
