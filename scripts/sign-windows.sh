#!/usr/bin/env bash
# Signs the Windows program with Authenticode (osslsigncode) and checks the signature.
#
#   TORVIK_SIGN_PKCS12=/secure/place/code-signing.p12 TORVIK_SIGN_PASSWORD=... \
#   TORVIK_SIGN_TIMESTAMP_URL=http://timestamp.example.com \
#     scripts/sign-windows.sh [build/windows/cmd/installer/installer.exe]
#
# TORVIK_SIGN_PKCS12: the code-signing certificate, its chain and its key in one PKCS#12 file;
# it never belongs in the repository. TORVIK_SIGN_PASSWORD: that file's password.
# TORVIK_SIGN_TIMESTAMP_URL (optional): an RFC 3161 time-stamping server, so the signature stays
# valid after the certificate expires. The file is signed in place.
set -euo pipefail
exe=${1:-$(dirname "$0")/../build/windows/cmd/installer/installer.exe}
pkcs12=${TORVIK_SIGN_PKCS12:?name the PKCS#12 file with the certificate and key in TORVIK_SIGN_PKCS12}
: "${TORVIK_SIGN_PASSWORD?give the password of the PKCS#12 file in TORVIK_SIGN_PASSWORD}"
timestamp_url=${TORVIK_SIGN_TIMESTAMP_URL:-}
system_cas=/etc/ssl/certs/ca-certificates.crt

bash "$(dirname "$0")/setup.sh" osslsigncode openssl
[ -f "$exe" ] || { echo "no such program: $exe" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The password reaches the tools through a private file, never a command line others can list.
(umask 077 && printf '%s' "$TORVIK_SIGN_PASSWORD" >"$work/password")

timestamp=()
[ -z "$timestamp_url" ] || timestamp=(-ts "$timestamp_url")
osslsigncode sign -pkcs12 "$pkcs12" -readpass "$work/password" -h sha256 \
  -n "TORVIK ATS Setup" "${timestamp[@]}" -in "$exe" -out "$work/signed.exe" >"$work/sign.log" ||
  { cat "$work/sign.log" >&2; exit 1; }

# The chain to check against: the certificates in the PKCS#12 file (older files need the
# legacy algorithms) and the system's certificate authorities.
openssl pkcs12 -in "$pkcs12" -nokeys -passin "file:$work/password" -out "$work/chain.pem" 2>/dev/null ||
  openssl pkcs12 -legacy -in "$pkcs12" -nokeys -passin "file:$work/password" -out "$work/chain.pem"
[ ! -f "$system_cas" ] || cat "$system_cas" >>"$work/chain.pem"
tsa=()
[ -z "$timestamp_url" ] || tsa=(-TSA-CAfile "$work/chain.pem")
if ! osslsigncode verify -in "$work/signed.exe" -CAfile "$work/chain.pem" "${tsa[@]}" >"$work/verify.log" 2>&1; then
  cat "$work/verify.log" >&2
  echo "the signature does not verify" >&2
  exit 1
fi
grep -E 'Subject:|Signature verification|Timestamp' "$work/verify.log" | sort -u || true
cp "$work/signed.exe" "$exe"
echo "signed $exe"
