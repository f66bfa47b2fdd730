#include "app/StartPage.h"

std::wstring StartPageAddress(const std::wstring& addressTemplate, const TJavaPortInfo& javaPort) {
  const std::wstring values[] = {
      javaPort.HttpsEnabled ? L"s" : L"",
      std::to_wstring(javaPort.HttpsEnabled ? javaPort.HttpsPort : javaPort.HttpPort),
  };
  std::wstring address;
  size_t next = 0;
  for (size_t i = 0; i < addressTemplate.size(); ++i) {
    wchar_t c = addressTemplate[i];
    wchar_t conversion = i + 1 < addressTemplate.size() ? addressTemplate[i + 1] : L'\0';
    if (c == L'%' && conversion == L'%') {
      address += L'%';
      ++i;
    } else if (c == L'%' && (conversion == L's' || conversion == L'd') && next < std::size(values)) {
      address += values[next++];
      ++i;
    } else {
      address += c;
    }
  }
  return address;
}
