#!/usr/bin/env bash
# Seals a few texts for the merchant test certificate with the openssl tool, as the service seals
# its replies, and writes them as fuzz seeds: make-sealed-seeds.sh <test-keys-dir> <seeds-dir>.
# DecryptTextFuzz gets the sealed texts; ReplyBodyFuzz gets whole reply bodies holding them.
set -euo pipefail
keys=$1
out=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out/DecryptTextFuzz" "$out/ReplyBodyFuzz"

# Base64 of the DER in lines of 64 characters joined by CR LF, none after the last line.
seal() { # plain-file
  openssl smime -encrypt -binary -des3 -outform DER -in "$1" "$keys/merchant.crt" > "$work/der"
  local lines
  lines=$(openssl base64 -e < "$work/der")
  printf '%s' "${lines//$'\n'/$'\r\n'}"
}

printf '%s' '{"response_code":"00","response_message":"OK","transaction":{"payment_code":"P2","payment_status":"PAID"},"merchant":{"merchant_id":"M1","redirect_url":null,"notification_url":null,"merchant_data":[{"k":1.5}]},"agent":{"slip_url":"https://slip.example/1","agent_reference":"A9"},"deeplink_url":"https://pay.example/d","checksum":"00"}' > "$work/reply.json"
printf '' > "$work/empty.txt"
printf 'line one\r\nline two\n' > "$work/lines.txt"
printf '\xff\xfe not UTF-8' > "$work/binary.bin"

for plain in reply.json empty.txt lines.txt binary.bin; do
  sealed=$(seal "$work/$plain")
  printf '%s' "$sealed" > "$out/DecryptTextFuzz/${plain%.*}.sealed"
  # A reply body as the service sends it: the sealed text under "message", line breaks escaped.
  printf '{\n  "message" : "%s"\n}' "${sealed//$'\r\n'/\\r\\n}" > "$out/ReplyBodyFuzz/${plain%.*}.json"
done
# The same reply with LF-only line breaks, which the lenient reader also accepts.
tr -d '\r' < "$out/DecryptTextFuzz/reply.sealed" > "$out/DecryptTextFuzz/reply-lf.sealed"
touch "$out/stamp"
