#include "scanner/host/protocol_helpers.h"

void TraceText(const char*, ...) {}
