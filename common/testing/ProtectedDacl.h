#pragma once
// Reading back the DACL of a file that must be readable by administrators only (see FileSecurity.h).
#include <string>

// Empty when the file's DACL, read back with GetNamedSecurityInfoW, admits SYSTEM and the Administrators only;
// otherwise what is wrong with it. On Windows the DACL must be protected and hold exactly the two full-control
// entries, none inherited. Wine 8 keeps no descriptor for a file: it answers with entries made from the Linux
// mode bits (SYSTEM, the owning user, and Everyone for what the mode gives others), having set those bits from
// the descriptor the file was created with; there the check is that the answer names no one but SYSTEM, the
// Administrators and the owner, and that no entry is inherited.
std::wstring ProtectedDaclProblem(const std::wstring& path);

// The same for a file given its DACL after it was created (SetNamedSecurityInfoW): Wine 8 takes that call but
// keeps only the mode bits set when the file was created, so there it cannot be checked and the answer is empty.
std::wstring ProtectedLaterDaclProblem(const std::wstring& path);
