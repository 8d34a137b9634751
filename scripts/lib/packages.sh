# Installs the Debian packages named that are missing, with apt-get (through sudo when not
# root); returns at once when all of them are installed. Sourced by the scripts that need tools
# of their own: install_packages WHO PACKAGE... (WHO prefixes the one line it prints).
install_packages() {
  local who=$1 missing=() p status
  shift
  for p in "$@"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
    [ "$status" = installed ] || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "$who: installing ${missing[*]}" >&2
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >&2
}
