// SPDX-License-Identifier: GPL-2.0-or-later
// The three sections of the report, run by main in this order.  Each reads
// the chip only through LM78_READ and LM78_WRITE and prints each line as
// soon as its readings are taken.
#pragma once

void report_fans();
void report_temperatures();
void report_voltages();
