#pragma once
// What the cipher layer, the configuration container and the secure channel need from the rest
// of the program: the last message, a message box and the settings store. The engine points
// these at MessageDisplay, its message box and RegGetString when it starts; until then they
// fall back to writing on stderr and to the built-in defaults, so the library and its tests run
// on their own.
#include <string>

namespace crypto_host {

// Registry location of the cipher settings: application "Tarvisk", section "Crypto"
// ("Software\Halvoren\Tarvisk\Crypto"). Every value is text.
inline constexpr const char* kSettingApplication = "Tarvisk";
inline constexpr const char* kSettingSection = "Crypto";

// Wrapping key and IV of the configuration container, 32 hex digits each. Containers written by
// the project tools use these values, so the defaults must stay as they are.
inline constexpr const char* kContainerKeySetting = "ContainerKey";
inline constexpr const char* kContainerIvSetting = "ContainerIV";
inline constexpr const char* kContainerKeyDefault = "5E2B9C04D7A13F68B4E0C95A27D1863F";
inline constexpr const char* kContainerIvDefault = "A47D1E93C2B85F06E91C4A7B3D620F58";

// Key and IV texts a port's channel starts with. An "Option" line always replaces both before the
// channel is enabled, so no traffic runs under them.
inline constexpr const char* kChannelKeySetting = "ChannelKey";
inline constexpr const char* kChannelIvSetting = "ChannelIV";
inline constexpr const char* kChannelKeyDefault = "7C4E9A1B35D8F26047B3E91AC58D26F3";
inline constexpr const char* kChannelIvDefault = "3A9F1C7E5B2D8604E1B7C3F95A0D2E68";

struct Hooks {
    // The last message (MessageDisplay). Any thread.
    void (*messageDisplay)(const char* text) = nullptr;
    // A message box without owner window, OK button only.
    void (*messageBox)(const char* text, const char* caption) = nullptr;
    // Reads a text value of application kSettingApplication, section kSettingSection; answers
    // defaultValue when the value is missing.
    std::string (*getSetting)(const char* name, const char* defaultValue) = nullptr;
};

// Installs the hooks (null members fall back to the stand-alone behaviour). Call at start-up,
// before any port is loaded.
void SetHooks(const Hooks& hooks);

void MessageDisplay(const std::string& text);
void MessageBox(const std::string& text, const std::string& caption);
std::string GetSetting(const char* name, const char* defaultValue);

}  // namespace crypto_host
