// Stand-in for the operator interface's view classes. This library is linked after every subsystem
// library, so it is used only while the operator interface registers none.
#include "scanner/app/seams/ui_seams.h"

__attribute__((weak)) void RegisterOperatorViewClasses() {}
