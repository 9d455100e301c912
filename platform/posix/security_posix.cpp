// POSIX targets keep their modes: there are no descriptors to set.
#include "platform/security.h"

bool osEnableSecurityPrivileges() { return false; }

bool osSetFileSecurity(const char*, const WChar*, const void*, size_t, bool) { return false; }
