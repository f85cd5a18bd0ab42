# SPDX-License-Identifier: GPL-2.0-or-later
# The stage library under its former name, for stage scripts that source
# it: tests/stage_lib.sh.
# shellcheck shell=bash
# shellcheck source=tests/stage_lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/stage_lib.sh"
