#pragma once
// The host side of the plug-in boundary: the list of driver libraries in the "protocol" folder
// beside the program (kept in "protocol.lst" there), and the binding of a port's protocol by
// name, either one built into the program or a driver library selected by "DLL-" and its title.
//
// Binding loads the library once for the port, fetches its exports, hands it the host functions,
// checks the record sizes and, for a port, calls ProtocolInit. The host functions come from the
// engine as a HostCallbackTable (SetHostCallbacks), so the loader does not link the engine.
//
// Threads: folder scans run on the user-interface thread, bindings on the thread that steps the
// port; the list is replaced as a whole under a lock and bindings read a copy of their entry.
#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "drivers/framework/abi/plugin_interface.h"
#include "scanner/host/driver_function_table.h"

struct ScanPort;

// One known driver file: one line of "protocol.lst".
struct DriverListEntry {
    std::string fileName;            // inside the protocol folder, at most 79 characters
    std::string title;               // "Not protocol file" when the library could not be asked
    uint8_t usable = 0;              // title, major and minor read and the major version is 8
    uint32_t fileTimeLow = 0;        // last-write time, 100-ns units since 1601
    uint32_t fileTimeHigh = 0;
    int32_t fileSize = 0;            // low 32 bits
    int16_t versionMajor = 0;        // as reported, also when it is not 8
    int16_t versionMinor = 0;
};

inline constexpr const char* kNotProtocolFile = "Not protocol file";

class ProtocolLoader {
public:
    // programFolder: the folder whose "protocol" subfolder holds the plug-ins (default: the
    // running program's own folder).
    explicit ProtocolLoader(std::string programFolder = std::string());
    ~ProtocolLoader();
    ProtocolLoader(const ProtocolLoader&) = delete;
    ProtocolLoader& operator=(const ProtocolLoader&) = delete;

    const std::string& ProtocolFolder() const { return protocolFolder_; }
    std::string ListPath() const;  // <protocol folder>/protocol.lst

    // The host functions handed to every driver bound from now on.
    void SetHostCallbacks(const HostCallbackTable& table);
    // The record sizes handed to ProtocolCheckStruct (default: the host's own sizeof).
    void SetRecordSizes(int32_t localPort, int32_t scanMethod, int32_t device);

    // Start-up: reads "protocol.lst", then RefreshProtocolList without force.
    void LoadProtocolList(VlHostWindow* mainWindow);
    // Scans the folder and rebuilds the list; a library that is new or changed since the last
    // scan (every library with force) is loaded to ask its title and versions, and the list file
    // is rewritten when any was. Libraries that are not drivers end up listed as not usable.
    void RefreshProtocolList(VlHostWindow* mainWindow, bool force);
    // Writes "protocol.lst" from the list; 1, or 0 after the "Can't write file" message.
    int WriteProtocolList(VlHostWindow* mainWindow);
    // A copy of the list, in folder order.
    std::vector<DriverListEntry> DriverList() const;

    // The built-in protocol code of a name, compared exactly; 15 for a "DLL-" name (not bound
    // here); 0 for anything else.
    static int32_t BuiltInProtocolType(const char* name);
    // The protocol code for a name; binds the driver (into out) for a "DLL-" name: 15 when it
    // bound, else 0.
    int32_t ResolveProtocolType(VlHostWindow* mainWindow, const char* name, DriverFunctionTable& out);
    // Loads, checks and binds the first usable driver whose title equals title (letter case
    // ignored). 1 bound; 0 not, with out left empty (every failure after the library was found
    // is reported in a message box and the library unloaded).
    int BindDriver(VlHostWindow* mainWindow, const char* title, DriverFunctionTable& out);
    // Unloads the library of a binding and empties the table (the caller has called
    // ProtocolUnInit first). Harmless on an empty table.
    static void UnloadDriver(DriverFunctionTable& table);

    // The port's first scan step (dualLine 0) or a line switch (the side switched to): takes the
    // port's protocol name and option text (or the dual line's when it has its own protocol),
    // copies the option text into the port record, resolves the protocol type and, for a driver,
    // calls ProtocolInit. An unknown name puts "undefined PROTOCOL type." into the last message.
    void BindPortProtocol(VlHostWindow* mainWindow, ScanPort& port, bool dualLine);
    // Started for a port whose protocol is Network Client Multi (set by the engine).
    void SetNetClientMultiStarter(std::function<void(ScanPort&)> starter);

    // Operations no screen of the program offers (kept for a configuration screen):
    // "DLL-" + title of every usable driver.
    std::vector<std::string> DriverChoiceNames() const;
    // Asks a driver to show its option dialog (ProtocolConfigOption_8_2): 1 when it answered 1.
    int ShowDriverOptionDialog(VlHostWindow* parent, const char* name, intptr_t a, intptr_t b,
                               intptr_t c);

private:
    bool FindCachedDriverEntry(DriverListEntry& entry);
    void AskDriverVersions(VlHostWindow* mainWindow, const std::string& path, DriverListEntry& entry);
    bool HandOverHostFunctions(VlHostWindow* mainWindow, void* module, const std::string& path);
    void ReportProcNotFound(VlHostWindow* mainWindow, const std::string& path, const char* name);
    std::string LibraryPath(const std::string& fileName) const;

    std::string protocolFolder_;
    mutable std::shared_mutex listMutex_;
    std::vector<DriverListEntry> list_;
    HostCallbackTable host_{};
    int32_t localPortSize_;
    int32_t scanMethodSize_;
    int32_t deviceSize_;
    std::function<void(ScanPort&)> netClientMultiStarter_;
};

// The program's loader (protocol folder beside the program).
ProtocolLoader& Loader();
