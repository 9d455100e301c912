#include "platform/security.h"

#include <windows.h>

#include "platform/paths.h"

namespace {
bool enablePrivilege(HANDLE token, const char* privilege) {
  TOKEN_PRIVILEGES wanted = {};
  wanted.PrivilegeCount = 1;
  wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!LookupPrivilegeValueA(nullptr, privilege, &wanted.Privileges[0].Luid)) return false;
  // Succeeds without granting when the privilege is not held; the last
  // error tells.
  if (!AdjustTokenPrivileges(token, FALSE, &wanted, 0, nullptr, nullptr)) return false;
  return GetLastError() == ERROR_SUCCESS;
}
}  // namespace

bool osEnableSecurityPrivileges() {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) return false;
  bool security = enablePrivilege(token, "SeSecurityPrivilege");
  enablePrivilege(token, "SeRestorePrivilege");
  CloseHandle(token);
  return security;
}

bool osSetFileSecurity(const char* name, const WChar* nameW, const void* descriptor, size_t size,
                       bool withSacl) {
  (void)size;
  PSECURITY_DESCRIPTOR sd = const_cast<void*>(descriptor);
  if (!IsValidSecurityDescriptor(sd)) return false;
  SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                              DACL_SECURITY_INFORMATION;
  if (withSacl) what |= SACL_SECURITY_INFORMATION;
  return (useWide(nameW) ? SetFileSecurityW(reinterpret_cast<const wchar_t*>(nameW), what, sd)
                         : SetFileSecurityA(name, what, sd)) != 0;
}
