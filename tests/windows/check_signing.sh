#!/usr/bin/env bash
# Signs a copy of installer.exe with scripts/sign-windows.sh and a throw-away self-signed
# code-signing certificate, then checks that osslsigncode finds the signature, that the version
# details are still there, and that the signed copy still runs under Wine.
# Usage: check_signing.sh INSTALLER_EXE SIGN_SCRIPT VERSION (WINEPREFIX set)
set -euo pipefail
installer=$1
sign=$2
version=$3
here=$(dirname "$0")
work=$(mktemp -d)
source "$here/wine_program.sh"
trap 'stop_program; rm -rf "$work"' EXIT
subject="TORVIK throw-away test signer"

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$subject" \
  -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
  -keyout "$work/key.pem" -out "$work/certificate.pem" 2>/dev/null
password=$(openssl rand -hex 16)
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/certificate.pem" \
  -out "$work/signer.p12" -passout "pass:$password"

mkdir "$work/app"
cp "$installer" "$work/app/installer.exe"
if osslsigncode verify -in "$work/app/installer.exe" -CAfile "$work/certificate.pem" >/dev/null 2>&1; then
  echo "FAILED: the unsigned program already verifies"
  exit 1
fi
# A wrong password fails and leaves the program as it was.
if TORVIK_SIGN_PKCS12="$work/signer.p12" TORVIK_SIGN_PASSWORD="not-$password" \
  "$sign" "$work/app/installer.exe" >"$work/wrong" 2>&1; then
  echo "FAILED: signed with a wrong password"
  exit 1
fi
cmp -s "$installer" "$work/app/installer.exe" || { echo "FAILED: a failed signing changed the program"; exit 1; }
TORVIK_SIGN_PKCS12="$work/signer.p12" TORVIK_SIGN_PASSWORD="$password" \
  "$sign" "$work/app/installer.exe"

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
osslsigncode verify -in "$work/app/installer.exe" -CAfile "$work/certificate.pem" >"$work/verify" 2>&1 ||
  { cat "$work/verify"; fail "osslsigncode verify failed"; }
grep -q 'Signature verification: ok' "$work/verify" || fail "signature not verified"
grep -q "CN=$subject" "$work/verify" || fail "signer not named"
grep -q 'Message digest algorithm *: SHA256' "$work/verify" || fail "not a SHA-256 signature"

"$here/check_resources.sh" "$work/app/installer.exe" "$version" >"$work/resources" ||
  { cat "$work/resources"; fail "version details lost in signing"; }

start_program "$work/app/installer.exe" "$work/app"
wait_for_banner || fail "the signed copy does not run"
stop_program

[ "$failures" = 0 ] || exit 1
echo "signed copy verifies, keeps its version details and runs"
