/*
 * Builds the start page address by filling the template with the HTTPS or HTTP scheme suffix and
 * port.
 */
#include "app/StartPage.h"

#include "localisation/TextFormat.h"

std::wstring StartPageAddress(const std::wstring& addressTemplate, const TJavaPortInfo& javaPort) {
  return FormatText(addressTemplate, {javaPort.HttpsEnabled ? L"s" : L"",
                                      std::to_wstring(javaPort.HttpsEnabled ? javaPort.HttpsPort : javaPort.HttpPort)});
}
