# The release key check of the packaging scripts (scripts/package, scripts/package-windows),
# sourced by them: a release build trusts the key that signs your releases, never the
# development key of devsite/dev-release.pub. Run from the tree's root.
#
#   release_key_given BUILD_DIR CONFIGURE_ARGS...  before configuring: the key named among the
#                                                  arguments, else the one BUILD_DIR keeps
#   release_key_built BUILD_DIR                    after configuring: the key the build holds
#
# Both stop the script (status 2) with the reason and the two commands to type instead, which
# name the script that sourced this file.

release_key_script=${release_key_script:-scripts/$(basename "$0")}

release_key_dev() {
  local key
  key=$(tr -d '\n' <devsite/dev-release.pub)
  echo "${key,,}"
}

release_key_stop() {
  {
    echo "$release_key_script: $1"
    echo "Package a release build with the public key that signs your releases (made once with"
    echo "ov-release keygen ~/keys/oakvale-release):"
    echo "  $release_key_script --preset release -DOV_RELEASE_KEY=\$(cat ~/keys/oakvale-release.pub)"
    echo "or package a development build, which trusts the development key:"
    echo "  $release_key_script --preset dev"
  } >&2
  exit 2
}

# The release key among the configure arguments (the last one named), else "".
release_key_argument() {
  local key="" arg split=""
  for arg in "$@"; do
    [ -n "$split" ] && arg=-D$arg
    split=""
    case $arg in
      -D) split=1 ;;
      -DOV_RELEASE_KEY=* | -DOV_RELEASE_KEY:*=*) key=${arg#*=} ;;
    esac
  done
  echo "$key"
}

# The release key kept in a build folder by an earlier configure, else "".
release_key_kept() {
  local cache=$1/CMakeCache.txt
  [ -f "$cache" ] && sed -n 's/^OV_RELEASE_KEY:[A-Z]*=//p' "$cache" | tail -n 1
  return 0
}

release_key_check() {
  local key=$1
  [ -n "$key" ] || release_key_stop "a release build trusts the key that signs your releases, and none is named."
  [ "${key,,}" != "$(release_key_dev)" ] || release_key_stop "a release build never trusts the development key."
}

release_key_given() {
  local build=$1 key
  shift
  key=$(release_key_argument "$@")
  [ -n "$key" ] || key=$(release_key_kept "$build")
  release_key_check "$key"
}

release_key_built() {
  release_key_check "$(release_key_kept "$1")"
}
