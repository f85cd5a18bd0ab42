#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# install_check.sh says FAIL with man's own reason when man itself fails
# (an ungenerated locale, man-db's sandbox refused), for either of its two
# man runs, instead of stopping silently.
set -uo pipefail
build=$1
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT

failed=0
# WHICH: the man run that fails (its --warnings run, or the plain one).
for which in warnings render; do
    cat >"$fake/man" <<FAKE
#!/bin/sh
case " \$* " in *" --warnings "*) run=warnings ;; *) run=render ;; esac
if [ "\$run" = $which ]; then
    echo "man: can't set the locale; make sure \\\$LC_* and \\\$LANG are correct" >&2
    exit 3
fi
exec /usr/bin/man "\$@"
FAKE
    chmod +x "$fake/man"
    rc=0
    out=$(PATH=$fake:$PATH bash "$(dirname "$0")/install_check.sh" "$build" 2>&1) || rc=$?
    if [ "$rc" -eq 1 ] && grep -q '^FAIL: man.* could not render the page (status 3):$' <<<"$out" &&
        grep -q "can't set the locale" <<<"$out"; then
        echo "ok: man failing in its $which run: $(head -n 1 <<<"$out")"
    else
        echo "FAIL: man failing in its $which run: status $rc, output:"
        echo "$out"
        failed=1
    fi
done
exit "$failed"
