#!/bin/sh
# The fixture of the Windows packages' tests: signs with a throwaway self-signed certificate
# (made here by openssl, valid for a month), makes the packages of the Windows build with
# scripts/package-windows --preset dev, and a fresh Wine prefix that each test copies.
# Arguments: the source tree and the folder to make (emptied first):
#   <folder>/signing/{cert,key}.pem  <folder>/packages/  <folder>/wine/
set -eu
source_dir=$1
folder=$2
rm -rf "$folder"
mkdir -p "$folder/signing"

openssl req -x509 -newkey rsa:3072 -nodes -sha256 -days 30 -subj "/CN=Oakvale test signer" \
  -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
  -keyout "$folder/signing/key.pem" -out "$folder/signing/cert.pem" 2>"$folder/signing/openssl.log"

"$source_dir/scripts/package-windows" --preset dev --out "$folder/packages" \
  --sign-cert "$folder/signing/cert.pem" --sign-key "$folder/signing/key.pem"

# As scripts/test-windows makes its prefixes: no Mono, no Gecko, and no pipe of ctest's for
# Wine's services, which outlive wineboot (the registry is written when the server ends). No
# menu entries of the host's either.
export WINEPREFIX="$folder/wine" WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
wineboot -i </dev/null >"$folder/wineboot.log" 2>&1 || {
  cat "$folder/wineboot.log" >&2
  exit 1
}
wineserver -w
