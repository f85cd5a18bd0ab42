// SPDX-License-Identifier: GPL-2.0-or-later
// What each program does before its report and after it, one implementation
// per program: on real ports the grant and the giving up of privileges, on
// the simulated chip its state and its trace.  `main` calls them and ends
// with their status; neither ends the program itself.
#pragma once

// The program's name as its diagnostics give it.
extern const char program_name[];

// Brings the program up before it does anything else; it may print to
// stderr.  Returns 0 to go on with the report, or the exit status to stop
// with, before any output, when the program cannot go on.
int program_start();

// Called right after the report's last port access, before its output is
// flushed: whatever the program holds for the chip alone is let go, so that
// a report that waits for its reader holds up no other run.
void program_leave_chip();

// Finishes the run after the report was written with exit status `status`.
// Returns the status the program ends with.
int program_finish(int status);
