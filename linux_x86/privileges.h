// SPDX-License-Identifier: GPL-2.0-or-later
// Giving up every privilege the program does not need.
#pragma once

// Back to the real user and group IDs for good, every capability cleared
// (effective, permitted, inheritable, ambient, and the bounding set where
// allowed), no new privileges through exec, and the process undumpable
// (no attaching, no /proc/PID/mem) so that its port grant cannot be
// borrowed.  Each step is checked to have taken.  Returns 0, or -1 with
// what failed in `failed` (a short description) and errno set.
int drop_privileges(const char **failed);
