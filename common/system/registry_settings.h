#pragma once
// The product's settings under "Software\Halvoren\<application>[\<section>]" of the local
// machine, read and written through the settings store (platform/registry.h). Every read gives
// the caller's default when the key or value is missing or has the other type; writes never
// report a failure (the store reports its own once).
#include <cstdint>
#include <string>
#include <string_view>

// "Software\Halvoren\<application>", and "\<section>" after it when a section is given: the one
// place the product's key paths are made (the options, the station statistics and the helpers
// below all use it).
std::string RegKeyPath(std::string_view application, std::string_view section = {});

// The root every key lies under (the local machine).
constexpr uint32_t kRegRootLocalMachine = 0x80000002u;
uint32_t RegRootKey();

// Text value into out (size characters, terminator included); a longer value is cut to
// size - 1 characters. Values are read through a 512-character buffer: a value of 512
// characters or more cannot be read and gives the default. A null or empty section reads the
// application's own key.
void RegGetString(const char16_t* application, const char16_t* section, const char16_t* valueName,
                  const char16_t* defaultText, char16_t* out, int size);

// RegGetString("Project", project, ...).
void RegGetProjectString(const char16_t* project, const char16_t* valueName,
                         const char16_t* defaultText, char16_t* out, int size);

// DWORD value. Only a null section reads the application's own key.
void RegGetDword(const char16_t* application, const char16_t* section, const char16_t* valueName,
                 uint32_t defaultValue, uint32_t& out);
void RegGetDword(const char16_t* application, const char16_t* section, const char16_t* valueName,
                 uint32_t defaultValue, uint32_t* out);

// Creates the key when needed and stores the value.
void RegSetDword(const char16_t* application, const char16_t* section, const char16_t* valueName,
                 uint32_t value);
