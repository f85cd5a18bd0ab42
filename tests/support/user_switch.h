// SPDX-License-Identifier: GPL-2.0-or-later
// Whether the tests can start a child as another user, as setting up an
// ordinary user's or a setuid start takes, and whether their root is the
// machine's.
#pragma once

#include <sys/types.h>

#include <string>

// Why this process cannot take on `uid` as its user and group IDs, or ""
// when it can: root can, unless it is root of a user namespace that maps
// no such user (unshare -r maps root alone); an ordinary user cannot.
std::string cannot_become(uid_t uid);

// True when this process is in a user namespace other than the machine's
// initial one (unshare -r, a rootless container): its root's capabilities
// are the namespace's, and the kernel grants no port for them.
bool in_a_user_namespace();
