#!/usr/bin/env bash
# Rebuilds the seed corpus with pravix-fwtool. Each seed is one mode byte (01: repair the
# checksums before verifying, 00: verify as is) followed by a package file.
# Usage: fuzz/package/make_corpus.sh path/to/pravix-fwtool
set -euo pipefail
tool="$1"
here="$(cd "$(dirname "$0")" && pwd)"
corpus="$here/corpus"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

product=(--product Pravix_kivu_2P --branch OA_E --platform Hi3516DV300 --version 1.0.2.3)
for id in 0 3 7; do
    head -c $((48 + id * 16)) /dev/zero | tr '\0' "\\$((101 + id))" > "$work/p$id.bin"
done
printf 'lens module data' > "$work/m2.bin"
printf 'motor module data, longer' > "$work/m3.bin"

seed() { # name mode package
    { printf "\\x$2"; cat "$3"; } > "$corpus/$1"
}

mkdir -p "$corpus"
"$tool" build "$work/full.bin" "${product[@]}" \
    --camera-module "id=0,file=$work/p0.bin" --camera-module "id=3,file=$work/p3.bin" \
    --camera-module "id=7,file=$work/p7.bin" \
    --module "dev=2,file=$work/m2.bin" --module "dev=3,file=$work/m3.bin" > /dev/null
"$tool" build "$work/camera.bin" "${product[@]}" \
    --camera-module "id=0,file=$work/p0.bin" --camera-module "id=7,file=$work/p7.bin" > /dev/null
"$tool" build "$work/modules.bin" "${product[@]}" \
    --module "dev=2,file=$work/m2.bin" --module "dev=3,file=$work/m3.bin" > /dev/null
"$tool" build "$work/empty.bin" "${product[@]}" > /dev/null
head -c 300 "$work/full.bin" > "$work/truncated.bin"

seed ok_full_repair 01 "$work/full.bin"
seed ok_full_as_is 00 "$work/full.bin"
seed ok_camera_only 01 "$work/camera.bin"
seed ok_modules_only 00 "$work/modules.bin"
seed ok_empty 00 "$work/empty.bin"
seed bad_truncated 00 "$work/truncated.bin"
seed bad_truncated_repair 01 "$work/truncated.bin"
