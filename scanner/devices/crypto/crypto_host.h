#pragma once
// What the cipher layer, the configuration container and the secure channel need from the rest
// of the program: the last message, a message box and the settings store.
//
// The last message lives in the host services, which are built on this library, so the shell
// hands it over at start-up: crypto_host::SetMessageDisplay(&MessageDisplay). Until then the
// messages go to the diagnostic output.
#include <string>

namespace crypto_host {

// Settings of the cipher layer: text values of application "Tarvisk", section "Crypto", that is
// the key "Software\Halvoren\Tarvisk\Crypto".
inline constexpr const char16_t* kSettingApplication = u"Tarvisk";
inline constexpr const char16_t* kSettingSection = u"Crypto";
inline constexpr const char* kSettingKey = "Software\\Halvoren\\Tarvisk\\Crypto";

// Wrapping key and IV of the configuration container, 32 hex digits each. Containers written by
// the project tools use these values, so the defaults must stay as they are.
inline constexpr const char16_t* kContainerKeySetting = u"ContainerKey";
inline constexpr const char16_t* kContainerIvSetting = u"ContainerIV";
inline constexpr const char16_t* kContainerKeyDefault = u"5E2B9C04D7A13F68B4E0C95A27D1863F";
inline constexpr const char16_t* kContainerIvDefault = u"A47D1E93C2B85F06E91C4A7B3D620F58";

// Key and IV texts a port's channel starts with. An "Option" line always replaces both before the
// channel is enabled, so no traffic runs under them.
inline constexpr const char16_t* kChannelKeySetting = u"ChannelKey";
inline constexpr const char16_t* kChannelIvSetting = u"ChannelIV";
inline constexpr const char16_t* kChannelKeyDefault = u"7C4E9A1B35D8F26047B3E91AC58D26F3";
inline constexpr const char16_t* kChannelIvDefault = u"3A9F1C7E5B2D8604E1B7C3F95A0D2E68";

// Points the library's operator messages at the last message (null: diagnostic output).
void SetMessageDisplay(void (*messageDisplay)(const char* text));

void MessageDisplay(const std::string& text);
// A message box without owner window, OK button only.
void MessageBox(const std::string& text, const std::string& caption);
// A text value of the cipher settings, or defaultValue when it is missing.
std::u16string GetSetting(const char16_t* name, const char16_t* defaultValue);

}  // namespace crypto_host
