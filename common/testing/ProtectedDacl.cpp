/*
 * Checks a file's DACL in two ways: on Windows against one exact protected SDDL, and under Wine
 * entry by entry against the names it may admit. OnWine chooses the branch, and CurrentUserSid
 * supplies the owner that Wine's entries name. ProtectedLaterDaclProblem skips the check under
 * Wine.
 */
#include "ProtectedDacl.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include "Handles.h"

namespace {

// ntdll exports wine_get_version only under Wine.
bool OnWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

std::wstring CurrentUserSid() {
  TUniqueHandleNull token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return {};
  BYTE buffer[256];
  DWORD size = 0;
  if (!GetTokenInformation(token.get(), TokenUser, buffer, sizeof buffer, &size)) return {};
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) return {};
  // The string from ConvertSidToStringSidW is freed by owned once it has been copied into the
  // returned string.
  TUniqueLocal<wchar_t> owned(text);
  return text;
}

}  // namespace

std::wstring ProtectedDaclProblem(const std::wstring& path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD error = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                      &dacl, nullptr, &descriptor);
  if (error != ERROR_SUCCESS) return L"GetNamedSecurityInfoW failed: " + std::to_wstring(error);
  TUniqueLocal<void> owned(descriptor);
  // A null DACL grants everyone full access.
  if (!dacl) return L"no DACL: everyone has full access";
  wchar_t* text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                            &text, nullptr))
    return L"cannot convert the descriptor";
  TUniqueLocal<wchar_t> ownedText(text);
  std::wstring sddl = text;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  // The control bits carry SE_DACL_PROTECTED, the flag that stops inheritance.
  GetSecurityDescriptorControl(descriptor, &control, &revision);

  if (!OnWine()) {
    if (!(control & SE_DACL_PROTECTED)) return L"DACL not protected: " + sddl;
    // The exact string allows only protected full access for SYSTEM, then the Administrators; any
    // other entry, order or right fails.
    if (sddl != L"D:P(A;;FA;;;SY)(A;;FA;;;BA)") return L"DACL " + sddl;
    return {};
  }
  // If CurrentUserSid fails, its entry is empty and an owner entry then fails the check.
  std::wstring allowed[] = {L"SY", L"BA", CurrentUserSid()};
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    ACE_HEADER* header = nullptr;
    if (!GetAce(dacl, i, reinterpret_cast<void**>(&header))) return L"unreadable entry in " + sddl;
    if (header->AceFlags & INHERITED_ACE) return L"inherited entry in " + sddl;
    // Entries other than access-allowed, such as denies, are skipped because they grant nothing.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    wchar_t* sid = nullptr;
    if (!ConvertSidToStringSidW(&reinterpret_cast<ACCESS_ALLOWED_ACE*>(header)->SidStart, &sid))
      return L"unreadable SID in " + sddl;
    TUniqueLocal<wchar_t> ownedSid(sid);
    std::wstring name = sid;
    // Maps the SYSTEM and Administrators SIDs to their SDDL aliases, so they compare against
    // allowed.
    if (name == L"S-1-5-18") name = L"SY";
    if (name == L"S-1-5-32-544") name = L"BA";
    bool known = false;
    for (const auto& who : allowed) known = known || name == who;
    if (!known) return L"access for " + name + L" in " + sddl;
  }
  return {};
}

std::wstring ProtectedLaterDaclProblem(const std::wstring& path) {
  // Under Wine the DACL set later cannot be read back, so the answer is empty.
  if (OnWine()) return {};
  return ProtectedDaclProblem(path);
}
