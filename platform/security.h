// NTFS security descriptors of extracted files.
#pragma once

#include <cstddef>

#include "platform/types.h"

// Asks once for the privileges that restoring descriptors takes (restore,
// and security for the SACL). True when the security privilege was granted;
// always false on POSIX.
bool osEnableSecurityPrivileges();

// Sets the owner, group and DACL of `name` (and the SACL when `withSacl`)
// from the self-relative descriptor `descriptor`, whose offsets the caller
// has checked against its `size` bytes. False when the system refuses it or
// finds it invalid; always false on POSIX, which has no such descriptors.
bool osSetFileSecurity(const char* name, const WChar* nameW, const void* descriptor, size_t size,
                       bool withSacl);
