#!/usr/bin/env bash
# Builds the two programs only (scripts/build.sh), makes a small sample
# folder of mail packets with known date stamps under sample/, and runs
# daytag over it with a log.
set -euo pipefail
cd "$(dirname "$0")/.."
# The build shows its progress on standard error; the demo is on standard
# output.
scripts/build.sh >&2
rm -rf sample && mkdir -p sample/mail
printf 'packet one\n' > sample/mail/KORVELIN.QWK
printf 'packet two\n' > sample/mail/AB.QWK
touch -d '1992-07-04 12:00' sample/mail/KORVELIN.QWK
touch -d '1992-02-29 08:30' sample/mail/AB.QWK
echo "\$ ls sample/mail"
ls sample/mail
echo "\$ build/daytag 'sample/mail/*.QWK' /L=sample/mail/PACKETS.LOG"
build/daytag 'sample/mail/*.QWK' /L=sample/mail/PACKETS.LOG
echo "\$ ls sample/mail"
ls sample/mail
if [ -f sample/mail/PACKETS.LOG ]; then
  echo "\$ cat sample/mail/PACKETS.LOG"
  tr -d '\r' < sample/mail/PACKETS.LOG
fi
