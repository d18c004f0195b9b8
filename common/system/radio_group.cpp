/*
 * Reads or sets a radio group by walking its consecutive control ids; an index outside the group
 * clears every button.
 */
#include "common/system/radio_group.h"

int GetRadioGroupIndex(void* dialog, int first, int count) {
    for (int i = 0; i < count; ++i) {
        if (GetDlgButtonCheck(dialog, first + i) != 0) return i;
    }
    return -1;
}

void SetRadioGroupIndex(void* dialog, int first, int count, int index) {
    for (int i = 0; i < count; ++i) {
        CheckDlgButton(dialog, first + i, i == index ? 1 : 0);
    }
}
