// SPDX-License-Identifier: GPL-2.0-or-later
// Two traced programs on one simulated chip:
//
//   port-harness --pair [--shift N | --hold N] [--timeout SECONDS]
//                DIR1 [OPTION...] PROGRAM [ARG...] --and DIR2 [OPTION...] PROGRAM [ARG...]
//
// Each run is a harness of its own (the OPTIONs are the harness's usual
// ones: --log, --ioports, --network, --user, --timeout), with its program's stdout and
// stderr in DIR/stdout and DIR/stderr, its status (as the harness gives it)
// in DIR/status, the milliseconds from its start to its end in DIR/elapsed,
// and its own port accesses, traced as the simulated program traces them,
// in DIR/trace.  Their port accesses reach the one chip of
// W83627HF_SIM_STATE one by one, interleaved: the second run's access j
// right after the first run's access j + N (--shift, default 0).  With
// --hold N the first run is held at its access N, the second run started
// only then, and the first let go once the second has ended.
// W83627HF_SIM_TRACE, when set, gets the chip's trace, each line led by
// the run's number.  As root the two runs share a network namespace of
// their own (one of them given --network own has one of its own inside
// it); only a shared --ioports FILE gives them a lock file in common.
//
// Status: 0 when both runs were carried out, whatever their own statuses;
// 125 when the pair could not be run.
#pragma once

// `self` is a path that runs this harness again.
int pair_main(int argc, char **argv, const char *self);
