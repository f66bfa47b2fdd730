/*
 * Builds, writes, detects and removes the server's debug logging file. Every function reaches the
 * file through GetLoggingPropertiesPath, so all of them agree on one location: the manager folder
 * joined with a path from the string table. Debug mode counts as on only when the registry option
 * and the file are both present. Switching the mode touches only the file and never the registry
 * option.
 */
#include "settings/DebugLogging.h"

#include <windows.h>

#include "Errors.h"
#include "FileUtils.h"
#include "Registry.h"
#include "TextEncoding.h"
#include "localisation/ResourceStrings.h"

namespace {

constexpr wchar_t kLogFilePathKey[] = L"res_log_file_path";
constexpr wchar_t kLogFilePathFallback[] = L"\\..\\tomcat\\webapps\\quorbin\\WEB-INF\\classes\\logging.properties";
constexpr wchar_t kLogNameKey[] = L"res_log_name";
constexpr wchar_t kLogNameFallback[] = L"quorbin";

}  // namespace

std::wstring GetLoggingPropertiesPath(const std::wstring& managerFolder) {
  return managerFolder + ResourceStrings().GetString(kLogFilePathKey, kLogFilePathFallback);
}

std::string DebugLoggingProperties(const std::wstring& logName) {
  // The server reads the file with a Java properties reader, to which LF CR is two line ends like any other.
  const std::wstring lfCr = L"\n\r";
  // Each line but the last ends in lfCr. With logName "x", the fourth line reads
  // "org.apache.juli.FileHandler.prefix = x." and keeps the trailing dot.
  std::wstring text = L"handlers = org.apache.juli.FileHandler" + lfCr +
                      L"org.apache.juli.FileHandler.level = FINEST" + lfCr +
                      L"org.apache.juli.FileHandler.directory = ${catalina.base}/logs" + lfCr +
                      L"org.apache.juli.FileHandler.prefix = " + logName + L"." + lfCr +
                      L"org.apache.juli.FileHandler.formatter = java.util.logging.SimpleFormatter" + lfCr +
                      L"com.zelkovar.level=FINEST\r\n";
  return WideToAnsi(text);
}

bool WriteDebugLoggingProperties(const std::wstring& managerFolder) {
  try {
    std::wstring logName = ResourceStrings().GetString(kLogNameKey, kLogNameFallback);
    ReplaceFileContents(GetLoggingPropertiesPath(managerFolder), DebugLoggingProperties(logName));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool IsDebugMode(const std::wstring& managerFolder, const std::wstring& javaKey) {
  std::vector<std::wstring> options = ReadRegMultiString(javaKey + L"\\" + InstallContract::kProcrunOptions,
                                                         HKEY_LOCAL_MACHINE, false);
  bool present = false;
  // The loop does not stop at the first match, so the option appearing more than once changes
  // nothing.
  for (const std::wstring& option : options)
    if (EqualsNoCase(Trimmed(option), InstallContract::kJuliLogManagerOption)) present = true;
  // Without the option the file's presence does not matter, so it is not checked.
  if (!present) return false;
  return FileExists(GetLoggingPropertiesPath(managerFolder));
}

bool SetDebugMode(bool on, const std::wstring& managerFolder) {
  if (on) return WriteDebugLoggingProperties(managerFolder);
  // DeleteFileW fails on a file that is already gone, so turning off a mode that is already off
  // returns false.
  return DeleteFileW(GetLoggingPropertiesPath(managerFolder).c_str()) != FALSE;
}
