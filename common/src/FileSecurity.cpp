#include "FileSecurity.h"

#include <aclapi.h>
#include <sddl.h>

#include "Errors.h"

namespace {

// "P": protected, inherits nothing; "FA": full access; "SY": SYSTEM; "BA": the Administrators group. The entries
// carry no inheritance flags: the descriptor is for files.
constexpr wchar_t kProtectedDacl[] = L"D:P(A;;FA;;;SY)(A;;FA;;;BA)";

struct TProtectedSecurity {
  PSECURITY_DESCRIPTOR descriptor = nullptr;  // kept for the life of the process
  PACL dacl = nullptr;
  SECURITY_ATTRIBUTES attributes{};

  TProtectedSecurity() {
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kProtectedDacl, SDDL_REVISION_1, &descriptor, nullptr))
      descriptor = nullptr;
    BOOL present = FALSE, defaulted = FALSE;
    if (descriptor && (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present)) dacl = nullptr;
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = descriptor;
    attributes.bInheritHandle = FALSE;
  }
};

const TProtectedSecurity& ProtectedSecurity() {
  static const TProtectedSecurity security;
  return security;
}

}  // namespace

SECURITY_ATTRIBUTES* ProtectedFileAttributes() {
  // Raised, not returned empty: a null descriptor would silently become "inherit the folder's".
  if (!ProtectedSecurity().descriptor) throw TError(L"The security descriptor for protected files cannot be built");
  return const_cast<SECURITY_ATTRIBUTES*>(&ProtectedSecurity().attributes);
}

bool ProtectOpenFile(HANDLE file) {
  PACL dacl = ProtectedSecurity().dacl;
  if (!dacl) {
    SetLastError(ERROR_INVALID_SECURITY_DESCR);
    return false;
  }
  DWORD error = SetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, dacl, nullptr);
  SetLastError(error);
  return error == ERROR_SUCCESS;
}

bool ProtectExistingFile(const std::wstring& path) {
  PACL dacl = ProtectedSecurity().dacl;
  if (!dacl) {
    SetLastError(ERROR_INVALID_SECURITY_DESCR);
    return false;
  }
  DWORD error = SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT,
                                      DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                      nullptr, dacl, nullptr);
  SetLastError(error);
  return error == ERROR_SUCCESS;
}
