// SPDX-License-Identifier: GPL-2.0-or-later
#include "pair_schedule.h"

int next_to_serve(RunState first, RunState second, unsigned served_first, unsigned served_second, unsigned shift)
{
    // With shift 2, the first run is served at counts 0, 1 and 2; at 3 against 0, 3 <= 2 fails and
    // the second goes.
    const int turn = served_first <= served_second + shift ? 1 : 2;
    const RunState mine = turn == 1 ? first : second;
    const RunState other = turn == 1 ? second : first;
    if (mine == RunState::AT_PORT)
        return turn;
    if (mine == RunState::RUNNING)
        return 0;
    return other == RunState::AT_PORT ? 3 - turn : 0;
}
