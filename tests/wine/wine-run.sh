#!/bin/sh
# Runs a Windows program under Wine (WINEPREFIX names the prefix) with a Wine server of its own,
# which ends as soon as the run's last program has; exits with the program's status.
# Arguments: the program and its own.

# Ends this prefix's Wine programs that a killed server left behind: they would wait forever,
# and so would strace, which follows them.
end_strays() {
  for dir in /proc/[0-9]*; do
    case $(readlink "$dir/exe" 2>/dev/null) in
      /usr/lib/wine/*) ;;
      *) continue ;;
    esac
    if tr '\0' '\n' <"$dir/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
      kill -9 "${dir#/proc/}" 2>/dev/null
    fi
  done
}

# A server or programs left by a run that was cut short go first.
wineserver -k 2>/dev/null
end_strays
wineserver -p0 || exit 125
wine "$@"
status=$?
wineserver -w
end_strays
exit "$status"
