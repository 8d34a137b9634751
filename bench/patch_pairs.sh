#!/usr/bin/env bash
# Prepares real pairs of executables and runs ov_patch_size_bench on them:
#   ov-shell   two release builds that differ by one small source change (the default site)
#   git        /usr/bin/git of two Debian versions (bookworm and a bookworm update)
#   openssl    /usr/bin/openssl of two Debian versions, the oldest and the newest, and the two
#              newest
#   ssh        /usr/bin/ssh of the oldest and the newest openssh-client
#   python3.11 /usr/bin/python3.11 of the oldest and the newest python3.11-minimal (a large
#              executable with many changes)
# A Debian pair is skipped when the archive offers only one version of the package.
# Usage: bench/patch_pairs.sh [WORK_FOLDER]   (default build/bench-pairs)
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(realpath -m "${1:-build/bench-pairs}")
mkdir -p "$work"

key=$(tr -d '\n' < devsite/dev-release.pub)
build_shell() {  # variant default-site
  cmake -S . -B "$work/shell-$1" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOV_RELEASE_KEY="$key" \
    -DOV_DEFAULT_SITE="$2" > /dev/null
  cmake --build "$work/shell-$1" --target ov-shell ov-release ov_patch_size_bench > /dev/null
}
echo "building ov-shell twice (release)..." >&2
build_shell a https://oakvale.example
build_shell b https://play.oakvale.example
pairs=(ov-shell "$work/shell-a/bin/ov-shell" "$work/shell-b/bin/ov-shell")

# Two versions of a Debian package's executable: the oldest and the newest the archive offers,
# or with "newest" the two newest.
debian_pair() {  # package path-in-package [newest]
  mapfile -t versions < <(apt-cache madison "$1" | awk -F'|' '{gsub(/ /, "", $2); print $2}' |
    sort -u -V)
  if [ "${#versions[@]}" -lt 2 ]; then
    echo "skipping $1: one version only" >&2
    return
  fi
  local first=0
  if [ "${3:-}" = newest ]; then
    [ "${#versions[@]}" -lt 3 ] && return  # the same pair as the oldest to the newest
    first=$((${#versions[@]} - 2))
  fi
  local dir="$work/debian-$1" old new
  old="$dir/$(echo "${versions[first]}" | tr ':~+' '___')"
  new="$dir/$(echo "${versions[-1]}" | tr ':~+' '___')"
  for pair in "${versions[first]} $old" "${versions[-1]} $new"; do
    set -- "$1" "$2" ${pair}
    if [ ! -e "$4$2" ]; then
      rm -rf "$4.deb.d" && mkdir -p "$4.deb.d"
      (cd "$4.deb.d" && apt-get download -q "$1=$3" > /dev/null 2>&1)
      dpkg-deb -x "$4.deb.d"/*.deb "$4"
    fi
  done
  pairs+=("$1 ${versions[first]} -> ${versions[-1]}" "$old$2" "$new$2")
}
debian_pair git /usr/bin/git
debian_pair openssl /usr/bin/openssl
debian_pair openssl /usr/bin/openssl newest
debian_pair openssh-client /usr/bin/ssh
debian_pair python3.11-minimal /usr/bin/python3.11

"$work/shell-a/bin/ov_patch_size_bench" "${pairs[@]}"
