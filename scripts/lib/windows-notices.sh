# Writes THIRD-PARTY-NOTICES.txt of the Windows packages: the copyright and licence notices of
# everything ov-shell.exe contains besides the project's own code. Sourced by
# scripts/package-windows: write_windows_notices PREFIX VERSION FILE, where PREFIX is the prefix
# of scripts/windows-deps, whose share/licenses/<package>/ holds each library's notices and
# version.

# What ov-shell.exe links statically: the name shown, the folder under share/licenses, and a
# note before the files when they need one. The tests' libraries (googletest, cpp-httplib) are
# not in it.
windows_notices=(
  "curl|curl|"
  "nghttp2|nghttp2|"
  "libsodium|libsodium|"
  "zstd|libzstd|zstd is offered under the BSD licence (LICENSE) or the GPL version 2 (COPYING); ov-shell.exe uses it under the BSD licence."
  "simdjson|simdjson|"
  "fmt|fmtlib|"
  "JSON for Modern C++ (nlohmann/json)|nlohmann-json3|"
  "mingw-w64 runtime (C runtime and winpthreads)|mingw-w64|"
  "GCC runtime libraries (libstdc++ and libgcc)|gcc-mingw-w64|libstdc++ and libgcc are licensed under the GNU General Public License, version 3 or later, with the GCC Runtime Library Exception, version 3.1, which lets a program that GCC compiled carry them under terms of the program's own choosing."
)

write_windows_notices() {
  local prefix=$1 version=$2 file=$3 rule entry name folder note dir part
  rule=$(printf '=%.0s' {1..80})
  {
    echo "Oakvale $version for Windows: third-party notices"
    echo
    echo "ov-shell.exe contains the software below, linked in statically. For each: its version"
    echo "(that of the Debian package it was built from), its licence files, and Debian's"
    echo "copyright file, which names the copyright holders and the licences file by file."
    echo "WebView2Loader.dll is Microsoft's, under the licence in LICENSE-WebView2Loader.txt."
    for entry in "${windows_notices[@]}"; do
      IFS='|' read -r name folder note <<<"$entry"
      dir=$prefix/share/licenses/$folder
      [ -f "$dir/version" ] || {
        echo "no notices of $name in $dir: run scripts/windows-deps" >&2
        return 1
      }
      printf '\n%s\n%s %s\n%s\n' "$rule" "$name" "$(cat "$dir/version")" "$rule"
      [ -z "$note" ] || printf '\n%s\n' "$note" | fold -s -w 80 | sed 's/ *$//'
      # The upstream files first, Debian's copyright file last.
      for part in "$dir"/*; do
        case ${part##*/} in version | debian-copyright) continue ;; esac
        printf '\n--- %s ---\n\n' "${part##*/}"
        cat "$part"
      done
      if [ -f "$dir/debian-copyright" ]; then
        printf '\n--- debian/copyright ---\n\n'
        cat "$dir/debian-copyright"
      fi
    done
  } | sed 's/\r*$/\r/' >"$file"
}
