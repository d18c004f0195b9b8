#pragma once
// What the port table and the scan-file loader need of the scan step and the protocol dispatch.
// Replaceable defaults (replaceable.h) stand in until the scan cycle is linked in.
struct ScanPort;

// Records the line in use (0 primary, 1 secondary): ScanPort.lineInUse and status bit 32.
void SelectPortLine(ScanPort* port, int line);
// Unbinds the port's protocol (a driver: ProtocolUnInit, then its library is released once).
void UnbindPortProtocol(ScanPort* port);
