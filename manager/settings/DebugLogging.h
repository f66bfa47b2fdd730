#pragma once
// The server's debug logging: a logging.properties file in the web application's classes folder that makes the
// server log everything into its own file, and the Procrun option without which Tomcat ignores that file.
#include <string>

#include "InstallContract.h"
#include "localisation/Language.h"

// The manager's folder (ending with a backslash) followed by the string table's res_log_file_path, which begins
// with a backslash; the doubled separator is left as it is.
std::wstring GetLoggingPropertiesPath(const std::wstring& managerFolder = ExecutableFolder());

// The file's bytes for a log name: six lines, LF CR after the first five, CR LF after the last, ANSI.
std::string DebugLoggingProperties(const std::wstring& logName);

// Writes the file with the string table's res_log_name, replacing it whole or not at all. False on any failure
// (missing folder, read-only file, no rights); nothing is reported here.
bool WriteDebugLoggingProperties(const std::wstring& managerFolder = ExecutableFolder());

// Debug mode is on when the Procrun "Options" list holds the JULI log manager option (blanks around it and
// letter case ignored) and the file exists. Raises ERegistryException when "Options" is not a REG_MULTI_SZ.
bool IsDebugMode(const std::wstring& managerFolder = ExecutableFolder(),
                 const std::wstring& javaKey = InstallContract::kProcrunJavaKey);

// On: writes the file; off: deletes it. True on success.
bool SetDebugMode(bool on, const std::wstring& managerFolder = ExecutableFolder());
