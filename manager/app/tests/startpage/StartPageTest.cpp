/*
 * Checks StartPageAddress against a table: a template's first %s becomes "s" and its %d the secure
 * port when the third TJavaPortInfo field is true; otherwise %s becomes empty and %d the plain
 * port. Later %s, %x and %d stay as text, and an empty template or one without conversions passes
 * through unchanged.
 */
#include <gtest/gtest.h>

#include "app/StartPage.h"
#include "TextEncoding.h"

TEST(StartPage, AddressFromTemplateAndConnectors) {
  const std::wstring server = L"http%s://127.0.0.1:%d/server";
  struct Case {
    std::wstring addressTemplate;
    TJavaPortInfo javaPort;
    std::wstring address;
  } cases[] = {
      {server, {true, 8081, false, 8443}, L"http://127.0.0.1:8081/server"},
      {server, {true, 8081, true, 8443}, L"https://127.0.0.1:8443/server"},
      {server, {true, 80, false, 443}, L"http://127.0.0.1:80/server"},
      {kStartPageTemplateFallback, {true, 8080, true, 9443}, L"https://127.0.0.1:9443/quorbin"},
      // A language file's template is not trusted as a format: only two conversions are filled.
      {L"http%s://h:%d/%s?%x=%d%%", {true, 8081, false, 8443}, L"http://h:8081/%s?%x=%d%"},
      {L"no conversions%", {true, 8081, true, 8443}, L"no conversions%"},
      {L"", {true, 8081, true, 8443}, L""},
  };
  for (const auto& c : cases) {
    // Tags each failure with its template, as UTF-8 text.
    SCOPED_TRACE(WideToUtf8(c.addressTemplate));
    EXPECT_EQ(StartPageAddress(c.addressTemplate, c.javaPort), c.address);
  }
}
