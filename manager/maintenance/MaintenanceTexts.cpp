#include "maintenance/MaintenanceTexts.h"

#include "Application.h"
#include "MessageBoxes.h"
#include "localisation/ResourceStrings.h"

std::wstring Text(const wchar_t* key, const wchar_t* fallback) { return ResourceStrings().GetString(key, fallback); }

std::wstring JoinLines(const std::vector<std::wstring>& lines) {
  std::wstring text;
  for (const std::wstring& line : lines) text += line + L"\r\n";
  return text;
}

std::wstring FolderOf(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

bool IsExistingFile(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

int ShowWorkerMessage(const std::wstring& text, const std::wstring& caption, UINT type) {
  if (Application().Terminated()) return IDCANCEL;
  return ShowMessageBox(Application().Handle(), text, caption, type);
}

void ShowWorkerError(const std::wstring& text) {
  ShowWorkerMessage(text, Text(L"res_error", L"Error"), MB_OK | MB_ICONWARNING);
}
