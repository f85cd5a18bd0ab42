// SPDX-License-Identifier: GPL-2.0-or-later
// A file looked at through its descriptor fails, as fstat can on a network
// or FUSE file system (ESTALE, EIO): for a child process that checks what a
// failed look does.  A look by path (stat) still works.
#pragma once

#include <string>

// From now on, in this process and for good, every fstat fails with
// `error`.  "" when that is in place, else why not.
std::string fail_fstat_from_now(int error);

// The same for fcntl's F_GETFL, which no file system fails: the one way to
// reach what follows a failed F_GETFL.
std::string fail_getfl_from_now(int error);
