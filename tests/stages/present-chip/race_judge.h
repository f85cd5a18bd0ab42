// SPDX-License-Identifier: GPL-2.0-or-later
// The race step's captures: the program run many times beside a loop
// reading the driver's values, each tallied by the guest (uniq -c).
#pragma once

#include <string>

#include "judges.h"
#include "sim/sim_chip.h"

struct Tally {
    long right = 0;
    long wrong = 0;
};

// The runs' outcomes, lines "COUNT STATUS STDOUT-MD5 STDERR-MD5", against
// WANT ("STATUS STDOUT-MD5 STDERR-MD5", the one outcome every run must
// have).  false with "NAME:LINE: what is wrong" on bad input.
bool tally_race(const std::string &text, const std::string &want, const char *name, Tally &tally,
                std::string &error);

// The loop's passes, lines "COUNT NAME VALUE;NAME VALUE;...;" (the driver's
// files of one pass, as judge_sysfs reads them, joined by ';'): each set
// judged against the chip; the findings of a wrong set go to verdict, a
// set judge_sysfs cannot read is wrong with its error as the finding.
bool tally_passes(const SimChip &chip, const char *name, const std::string &text, Tally &tally, Verdict &verdict,
                  std::string &error);

// The thermal zone's temperatures the guest read beside the runs, lines
// "COUNT MILLIDEGREES": each the firmware's _TMP, so the chip's 0x27 in
// degrees; a wrong one's finding goes to verdict.  No reading at all
// disagrees too.
bool tally_zone_temps(const SimChip &chip, const char *name, const std::string &text, Tally &tally,
                      Verdict &verdict, std::string &error);
