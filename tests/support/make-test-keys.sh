#!/usr/bin/env bash
# Makes the key material the tests use, with the openssl tool, into the folder given.
# service: self-signed certificate and unencrypted key (requests are sealed for it)
# merchant: certificate and RSA key encrypted under the passphrase (replies are sealed for it)
# stranger: a pair that belongs to neither side
set -euo pipefail
out=$1
passphrase=$2
mkdir -p "$out"
cd "$out"

make_pair() { # name subject
  openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 3650 \
    -subj "/CN=$2" -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" \
    -keyout "$1.key" -out "$1.crt" 2>/dev/null
}

make_pair service "Pellucor test service"
make_pair stranger "Pellucor test stranger"
make_pair merchant "Pellucor test merchant"
openssl pkey -in merchant.key -aes256 -passout "pass:$passphrase" -out merchant.enc.key
cat merchant.crt merchant.enc.key > merchant-cert-first.pem
cat merchant.enc.key merchant.crt > merchant-key-first.pem
cat stranger.crt stranger.key > stranger.pem
printf '%s' "$passphrase" > passphrase.txt
touch stamp
