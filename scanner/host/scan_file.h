#pragma once
// The per-port scan file "<project>\SCAN\SCAN.%03d" (port settings and read methods; read only)
// and configuration file "<project>\SCAN\Config_%03d.cfg" (the port's secure-channel options,
// plain text or the encrypted container).
#include <cstdint>
#include <string>
#include <vector>

#include "drivers/framework/abi/port_records.h"

class CommaBlockString;
struct ScanPort;

inline constexpr int kScanLineBuffer = 190;  // a line counts up to 189 characters

// Fills a zeroed port record from the defaults, the configuration file and the scan file, then
// creates the port's scan memory and write queue. A port that ends without read methods, scan
// memory or write queue is left inactive.
void LoadScanFile(void* mainWindow, int port);
// Parses one read-method line (the tokenizer stands after the keyword) and appends it; false when
// the list cannot grow (after the message box).
bool AddReadMethod(void* mainWindow, ScanPort* port, std::vector<SCAN_METHOD_STRUCT>& methods,
                   CommaBlockString& fields, const char* line, uint8_t dataType);
// Decimal, or hexadecimal with a trailing 'h' / 'H' (hex = 1).
int32_t ParseNumberHexSuffix(const char* text, uint8_t& hex);
// Creates the port's secure channel with its defaults and loads its options from the port's
// configuration file, when there is one.
void LoadPortConfigFile(ScanPort* port);

// text, followed on a line of its own by the port's scan file problem when the load reported one:
// the messages of the port's start ("undefined DEVICE type.") show which port and file it is.
std::string WithScanFileProblem(const ScanPort& port, const char* text);

// Panel paths of a port's two files.
std::string ScanFilePath(int port);
std::string PortConfigFilePath(int port);
