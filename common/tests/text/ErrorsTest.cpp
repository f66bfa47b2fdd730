#include <gtest/gtest.h>

#include "Errors.h"

// A raised Windows error names the call, the subject and the code, and never leaves the reason blank.
TEST(Errors, ThrowLastErrorNamesCallSubjectAndCode) {
  for (DWORD code : {DWORD{ERROR_FILE_NOT_FOUND}, DWORD{433}}) {
    try {
      ThrowLastError(L"CreateFileW", L"C:\\x\\y.zip", code);
      FAIL() << "nothing raised";
    } catch (const TError& e) {
      EXPECT_EQ(e.Api(), L"CreateFileW");
      EXPECT_EQ(e.Code(), code);
      const std::wstring& m = e.Message();
      EXPECT_EQ(m.rfind(L"CreateFileW failed for C:\\x\\y.zip: ", 0), 0u) << e.what();
      EXPECT_EQ(m.find(L":  ("), std::wstring::npos) << "blank reason: " << e.what();
      EXPECT_NE(m.find(L"(" + std::to_wstring(code) + L")"), std::wstring::npos);
    }
  }
}
