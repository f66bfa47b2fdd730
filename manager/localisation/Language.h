#pragma once
// Loading the string table at start-up and after the settings, and the language template switch.
#include <string>

#include "FileUtils.h"

// Fills the string table from the program's own RCDATA resource "LANGFILE". Raises TError when it is missing.
void LoadBuiltInStrings();

// Replaces the string table with the language file named by the registry value the table's
// res_manager_language_regkey entry locates; when that names no file, with "lang\manager.lng" in `folder` (the
// executable's folder), whose path is then stored in the value. When neither exists the table stays as it is.
// A registry value of the wrong type raises ERegistryException.
void LoadSelectedLanguage(const std::wstring& folder = ExecutableFolder());

// On the switch "lang_dumpx": keeps the main form hidden, writes the language template to "temp.lng" in the
// executable's folder and asks the application to end. Gives whether the switch was present. Raises TError when
// the template cannot be written.
bool HandleTemplateSwitch();

// Writes the keys and current texts of every form that exists, in the table's key rules, to `fileName`: ANSI,
// CR LF after every line, no byte-order mark. Raises TError.
void SaveLanguageTemplate(const std::wstring& fileName);
