#pragma once
// What the settings tests build: a Procrun key of their own in HKLM's 32-bit view, Java runtime layouts with the
// stand-in java.exe, and a manager folder with vmtest.jar beside it.
#include <windows.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "settings/SettingsLogic.h"

// A key of HKLM in one view, made when first written; its values set and read through the raw API.
class TTestKey {
public:
  TTestKey(std::wstring path, REGSAM view) : _key(std::move(path)), _view(view) {}
  const std::wstring& Path() const { return _key; }
  // Path() + "\" + name: a registry value path as the helpers take it.
  std::wstring Value(const std::wstring& name) const { return _key + L"\\" + name; }
  void SetString(const std::wstring& name, const std::wstring& value, DWORD type = REG_SZ) const;
  void SetMultiString(const std::wstring& name, const std::vector<std::wstring>& entries) const;
  void SetDword(const std::wstring& name, DWORD value) const;
  // The value's type; REG_NONE when it is missing.
  DWORD Type(const std::wstring& name) const;
  std::wstring String(const std::wstring& name) const;
  DWORD Dword(const std::wstring& name) const;
  void Delete(const std::wstring& name) const;
  // Makes the key when it is missing.
  void Create() const;

private:
  std::wstring _key;
  REGSAM _view;
};

// "SOFTWARE\OstrelTest\settings-<unique>\Parameters\Java" (32-bit view) and the key above it, removed with
// everything below them from both views.
class TProcrunKey : public TTestKey {
public:
  TProcrunKey();
  ~TProcrunKey();
  TProcrunKey(const TProcrunKey&) = delete;
  TProcrunKey& operator=(const TProcrunKey&) = delete;
  // "SOFTWARE\OstrelTest\settings-<unique>", for other keys of the test.
  const std::wstring& Base() const { return _base; }

private:
  static std::wstring NewBase();
  std::wstring _base;
};

// Runtime folders under a temporary folder. Each layout names the programs of its bin folder and its VM type
// folders; a VM folder whose name ends with "!" has no jvm.dll (the "!" is not part of the name).
struct TRuntimeLayout {
  std::wstring Root;                 // relative to the temporary folder
  bool Jdk = false;                  // bin holds javac.exe too
  bool Jre = false;                  // the VM folders lie in jre\bin (with its own java.exe), else in bin
  std::vector<std::wstring> VmFolders;
};

class TRuntimes {
public:
  // The full path of the runtime root, made as the layout says.
  std::wstring Make(const TRuntimeLayout& layout) const;
  // A manager folder (ending with a backslash) holding vmtest.jar.
  std::wstring ManagerFolder() const;
  const TTempDir& Dir() const { return _dir; }

private:
  TTempDir _dir;
};

// Copies a program of build/bin to a path, making the folders it needs.
void CopyProgram(const std::wstring& program, const std::wstring& to);

// A manager installation for the settings: a manager folder with vmtest.jar, the Procrun key, the manager's own
// values in a key of the test (the string table's entries point there), a Run key in the 64-bit view, service
// names nobody installed, and a Task Scheduler folder of its own, removed afterwards. The built-in strings are
// loaded again afterwards.
class TSettingsSandbox {
public:
  TSettingsSandbox();
  ~TSettingsSandbox();
  TSettingsSandbox(const TSettingsSandbox&) = delete;
  TSettingsSandbox& operator=(const TSettingsSandbox&) = delete;

  std::wstring ServerXml() const { return Files.Dir() / L"tomcat\\conf\\server.xml"; }
  void WriteServerXml(const std::string& xml) const { WriteBytes(ServerXml(), xml); }
  std::wstring LoggingProperties() const {
    return Files.Dir() / L"tomcat\\webapps\\server\\WEB-INF\\classes\\logging.properties";
  }

  TRuntimes Files;
  TProcrunKey Procrun;
  TTestKey Manager;  // 32-bit view: RefreshTime, Language
  TTestKey Run;      // 64-bit view: ServiceManager
  TSettingsPlaces Places;
};

// A Service with one HTTP connector on 8080 and an AJP connector.
extern const std::string kServerXml;
