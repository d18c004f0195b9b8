#pragma once
// Writing a text value into the product's settings, beside the readers of
// common/system/registry_settings.h:
//
//   RegSetString(u"Work Project", nullptr, u"Directory", u"\\NandFlash\\Drovanique\\Project");
//
// The key is "Software\Halvoren\<application>\<section>", or "Software\Halvoren\<application>"
// when the section pointer is null (an empty section gives "...\<application>\", which the
// settings store takes as the application's own key). The key is made when missing. A failure is not reported: the settings store reports its own.

// A null application, value name or text stores nothing.
void RegSetString(const char16_t* application, const char16_t* section, const char16_t* valueName,
                  const char16_t* text);
