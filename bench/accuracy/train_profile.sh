#!/usr/bin/env bash
# Rebuilds the built-in profile (data/default_profile.json) from the training
# voices of the corpus: every labelled vowel of their running speech and
# held vowels, heard through the analyzer's speaker adaptation, with a
# Gaussian model per vowel. The settings were chosen on the development
# voices with bench/accuracy/run (see bench/README.md).
#
#   bench/accuracy/train_profile.sh [OUT.json]    (default data/default_profile.json)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${OROVOX_BUILD_DIR:-build}
corpus=${OROVOX_CORPUS:-$build/corpus}
out=${1:-data/default_profile.json}

ninja -C "$build" orovox_tool orovox_speak >/dev/null
[ -f "$corpus/manifest.tsv" ] || python3 bench/accuracy/make_corpus.py --out "$corpus" --build "$build"

# The held vowels of one voice come first, so that the phonemes take the
# order A, I, U, E, O and the built-in colours.
list=$corpus/train.list
{
  for v in A I U E O; do
    awk -F'\t' -v v="$v" '$1 == "train" && $4 == "held" && $2 ~ ("_" v "_p25_") {print $2; exit}' "$corpus/manifest.tsv"
  done
  awk -F'\t' '$1 == "train" {print $2}' "$corpus/manifest.tsv"
} | awk '!seen[$0]++ {w = $0; sub(/\.wav$/, ".labels", w); print $0, w}' >"$list"

"$build"/orovox calibrate --labelled "$list" --model --analysis-rate 16000 --mel-channels 32 --mfcc 16 \
  --jobs "$(nproc)" -o "$out"
