#!/usr/bin/env bash
# Rebuilds the demo model set in this folder from audio synthesised with
# espeak-ng and sox, then sets the thresholds on a tuning set and writes the
# evaluation table. Same tools, same files: every random choice is fixed.
#
#   models/demo/build.sh [BUILD_DIR]      (default: build/ of the repository)
#
# Three disjoint sets of voices, texts and noise stretches: training (models),
# tuning (thresholds) and evaluation (EVALUATION.md).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
# shellcheck source=synth.sh
source "$here/synth.sh"

cmake --build "$build" --target tarnel_train tarnel_evaluate >/dev/null
train=$build/tools/trainer/tarnel-train
evaluate=$build/tools/evaluate/tarnel-evaluate

# DEMO_WORK=dir keeps the synthesised audio and intermediate models there.
if [ -n "${DEMO_WORK:-}" ]; then
  work=$DEMO_WORK
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi

# The background classes the demo set names, and the kinds of sound behind
# each. Stationary noise of any colour is one class: the band-pass filter on
# the cepstra removes a steady spectral tilt, so white, pink and brown noise
# give the same features (see EVALUATION.md).
CLASSES=(noise hum tones beeps siren)
class_kinds() {
  case $1 in
    noise) echo "white pink brown" ;;
    *) echo "$1" ;;
  esac
}

TRAIN_VOICES=(en-us+m3 en+f2 en-gb-x-rp+m1 en-029+f3 en-gb+m7 en-us+f4)
TRAIN_TEXTS=(
  "The quick brown fox jumps over the lazy dog."
  "Please call Stella and ask her to bring these things with her from the store."
  "Six spoons of fresh snow peas, five thick slabs of blue cheese, and maybe a snack for her brother Bob."
  "We also need a small plastic snake and a big toy frog for the kids."
  "She can scoop these things into three red bags, and we will go meet her Wednesday at the train station."
  "When the sunlight strikes raindrops in the air, they act as a prism and form a rainbow."
  "The rainbow is a division of white light into many beautiful colours."
  "These take the shape of a long round arch, with its path high above."
)
TUNE_VOICES=(en-gb-x-gbclan+m2 en-us+f1)
TUNE_TEXTS=(
  "A large size in stockings is hard to sell."
  "The boy was there when the sun rose, and the birch canoe slid on the smooth planks."
  "Glue the sheet to the dark blue background, it is easy to tell the depth of a well."
)
EVAL_VOICES=(en-gb-scotland+f4 en-us-nyc+m6 en-gb-x-gbcwmd+f5)
EVAL_TEXTS=(
  "Rice is often served in round bowls, and the juice of lemons makes fine punch."
  "The box was thrown beside the parked truck, and the hogs were fed chopped corn and garbage."
  "Four hours of steady work faced us, a large size in stockings is hard to sell."
  "North wind and the sun were disputing which was the stronger, when a traveller came along."
)
# Noise stretches: seed 0 for training, 1 for tuning, 2 for evaluation.

echo "== training audio"
mkdir -p "$work/train"
levels=(-20 -26 -32)
snrs=(20 10 5)
kinds=(white pink brown hum tones beeps siren)
n=0
speech_files=()
for v in "${!TRAIN_VOICES[@]}"; do
  for t in "${!TRAIN_TEXTS[@]}"; do
    base=$work/train/speech_${v}_$t
    synth_speech "${TRAIN_VOICES[$v]}" "${TRAIN_TEXTS[$t]}" "$base.raw.wav" $((150 + 10 * (n % 4))) $((35 + 7 * (n % 5)))
    set_level "$base.raw.wav" "${levels[$((n % 3))]}" "$base.clean.wav"
    # One utterance in eight stays clean; the others get a background at an SNR.
    if ((n % 8 == 0)); then
      cp "$base.clean.wav" "$base.wav"
    else
      kind=${kinds[$((n % 7))]}
      [ -f "$work/train/bg_$kind.wav" ] || synth_background "$kind" 30 0 "$work/train/bg_$kind.wav"
      mix_at_snr "$base.clean.wav" "$work/train/bg_$kind.wav" "${snrs[$((n % 3))]}" "$base.wav"
    fi
    speech_files+=("$base.wav")
    n=$((n + 1))
  done
done

# The same utterances with their natural pauses and 0.6 s of silence after
# each: their pause frames (labelled from the clean signal's energy) train the
# non-speech model too, so that it learns what the front-end's filters leave of
# a word in the pause after it, over the same backgrounds.
pause_pairs=()
n=0
for v in "${!TRAIN_VOICES[@]}"; do
  for t in "${!TRAIN_TEXTS[@]}"; do
    base=$work/train/pauses_${v}_$t
    synth_speech_with_pauses "${TRAIN_VOICES[$v]}" "${TRAIN_TEXTS[$t]}" "$base.raw.wav" $((150 + 10 * (n % 4))) $((35 + 7 * (n % 5)))
    "${SYNTH_SOX[@]}" "$base.raw.wav" "$base.padded.wav" pad 0 0.6
    set_level "$base.padded.wav" "${levels[$((n % 3))]}" "$base.clean.wav"
    if ((n % 8 == 0)); then
      cp "$base.clean.wav" "$base.wav"
    else
      mix_at_snr "$base.clean.wav" "$work/train/bg_${kinds[$((n % 7))]}.wav" "${snrs[$((n % 3))]}" "$base.wav"
    fi
    pause_pairs+=("$base.clean.wav" "$base.wav")
    n=$((n + 1))
  done
done

nonspeech_files=()
declare -A kind_files
for kind in "${kinds[@]}"; do
  [ -f "$work/train/bg_$kind.wav" ] || synth_background "$kind" 30 0 "$work/train/bg_$kind.wav"
  for level in -20 -30 -40 -50; do
    # A different 8 s stretch of the 30 s sound at each level.
    out=$work/train/${kind}_$level.wav
    sox -R -D -V1 "$work/train/bg_$kind.wav" "$work/train/cut.wav" trim $(((-level / 10 - 2) * 7)) 8
    set_level "$work/train/cut.wav" "$level" "$out"
    nonspeech_files+=("$out")
    kind_files[$kind]+="$out "
  done
done
# Near and complete silence are non-speech too.
synth_background white 8 0 "$work/train/quiet.raw.wav"
set_level "$work/train/quiet.raw.wav" -70 "$work/train/quiet.wav"
sox -R -D -V1 -n -r "$SYNTH_RATE" -c 1 -b 16 "$work/train/silence.wav" trim 0 3
nonspeech_files+=("$work/train/quiet.wav" "$work/train/silence.wav")

class_args=()
for c in "${CLASSES[@]}"; do
  class_args+=(--class "$c")
  for kind in $(class_kinds "$c"); do
    # shellcheck disable=SC2206
    class_args+=(${kind_files[$kind]})
  done
done

echo "== training"
"$train" --out "$work/models" --seed 7 --mixtures 8 --background-mixtures 16 \
  --speech "${speech_files[@]}" --nonspeech "${nonspeech_files[@]}" \
  --nonspeech-pauses "${pause_pairs[@]}" "${class_args[@]}" 2>&1 |
  tr '\r' '\n' | grep -v 'EM iteration'

# speech_track DIR VOICES_VAR TEXTS_VAR OUT: the texts in the voices, with
# their pauses and a second of silence after each, as one file.
speech_track() {
  local dir=$1 out=$4
  local -n voices=$2 texts=$3
  local parts=() i=0
  mkdir -p "$dir"
  for v in "${voices[@]}"; do
    for t in "${texts[@]}"; do
      synth_speech_with_pauses "$v" "$t" "$dir/u$i.raw.wav" $((155 + 10 * (i % 3))) $((40 + 9 * (i % 4)))
      "${SYNTH_SOX[@]}" "$dir/u$i.raw.wav" "$dir/u$i.wav" pad 0 1
      parts+=("$dir/u$i.wav")
      i=$((i + 1))
    done
  done
  "${SYNTH_SOX[@]}" "${parts[@]}" "$out"
}

# noise_args DIR SEED: --noise arguments for every kind, one stretch each.
noise_args() {
  local dir=$1 seed=$2
  mkdir -p "$dir"
  for c in "${CLASSES[@]}"; do
    for kind in $(class_kinds "$c"); do
      synth_background "$kind" 20 "$seed" "$dir/$kind.wav"
      printf '%s\n' --noise "$kind" "$c" "$dir/$kind.wav"
    done
  done
}

echo "== thresholds from the tuning set"
speech_track "$work/tune" TUNE_VOICES TUNE_TEXTS "$work/tune/speech.wav"
mapfile -t tune_noise < <(noise_args "$work/tune/noise" 1)
# --fold moves the tuned speech threshold into speech.gmm, leaving thresholds
# 0 and 1: the same decisions, and the provider's per-frame voice activity
# (smoothed ratio above 0) then agrees with them.
"$evaluate" --models "$work/models" --speech "$work/tune/speech.wav" "${tune_noise[@]}" --tune --fold \
  2>&1 >/dev/null | tee "$work/tune.log"
folded=$(sed -n 's/^tarnel-evaluate: speech threshold \(-\{0,1\}[0-9]*\) moved into.*/\1/p' "$work/tune.log")

echo "== evaluation"
speech_track "$work/eval" EVAL_VOICES EVAL_TEXTS "$work/eval/speech.wav"
mapfile -t eval_noise < <(noise_args "$work/eval/noise" 2)
"$evaluate" --models "$work/models" --speech "$work/eval/speech.wav" "${eval_noise[@]}" \
  --table "$work/table.md"

# Install: model files, configuration, parameters and the table.
rm -f "$here"/*.gmm "$here"/*.txt
cp "$work/models/"* "$here/"
{
  echo "# Demo model set: evaluation"
  echo
  echo "Made by \`models/demo/build.sh\`: models trained on ${#TRAIN_VOICES[@]} voices x ${#TRAIN_TEXTS[@]} texts"
  echo "(pauses removed, levels -20/-26/-32 dBFS, backgrounds at 20/10/5 dB SNR) and on the"
  echo "background sounds at -20 to -50 dBFS, the non-speech model also on the pauses of the same"
  echo "utterances spoken with their pauses; thresholds chosen on ${#TUNE_VOICES[@]} other voices and texts, the"
  echo "speech threshold then moved into the speech model's constants (speech.gmm) so that the"
  echo "thresholds are 0 and 1 and the provider's per-frame voice activity agrees with the speech decision;"
  echo "evaluated below on ${#EVAL_VOICES[@]} further voices (${EVAL_VOICES[*]}) and texts with their natural pauses,"
  echo "and on other stretches of every background sound. Frames are 16 ms."
  echo
  cat "$work/table.md"
  cat <<'NOTES'

Notes:
- False alarms are counted over every frame of the speech track that the clean
  signal labels non-speech: the pauses inside and between sentences, including
  the frames right after a word, where the band-pass (RASTA) filter of the
  cepstra and the two-frame lag of the deltas still carry the word. Most of the
  false alarms at high SNR are such frames. Training the non-speech model on the
  pause frames of the training utterances as well (--nonspeech-pauses) took the
  false alarms of clean speech from 50.0 % to 38.6 % and raised the accuracy of
  every row; the background classes are then named for more of those harder
  frames, so "named right" fell for some (brown, hum, tones).
- White, pink and brown noise form one class, "noise": trained as three classes
  they were named right for only 33 %, 33 % and 39 % of their frames (chance is
  33 %), because the RASTA filter removes a steady spectral tilt from the
  features.
- The tonal classes (hum, tones, beeps, siren) learnt these particular sounds;
  a hum or a chord with other harmonics is not reliably named by them.
NOTES
  alpha=$(awk '$1 == "alpha" { print $2 }' "$here/params.txt")
  # The engine's Q14 weights: alpha and 1 - alpha times 16384, truncated.
  read -r w1 w0 < <(awk -v a="$alpha" 'BEGIN { printf "%d %d\n", a * 16384, (1 - a) * 16384 }')
  echo "- The speech threshold chosen on the tuning set, $folded in Q10, is taken off every"
  echo "  component constant of speech.gmm, which lowers every raw speech ratio by exactly that"
  echo "  much, so thresholds 0 and 1 stand for $folded and $((folded + 1)). The smoothing weights of"
  if ((w1 + w0 == 16384)); then
    echo "  alpha $alpha ($w1 + $w0 in Q14) sum to 16384: the smoothed ratios drop by exactly as much,"
    echo "  except in the first frames of a stream, where the smoothing starts from 0 either way."
  else
    echo "  alpha $alpha ($w1 + $w0 in Q14) sum to 16383: the folded smoothed ratio runs about"
    echo "  $folded / $((16384 - w1)) Q10 units higher than the unfolded one less $folded, so a frame that"
    echo "  close to the threshold, or in the first frames of a stream, may be decided otherwise."
  fi
} >"$here/EVALUATION.md"
echo "== done: $(ls "$here"/*.gmm | wc -l) model files, $(du -cb "$here"/*.gmm | tail -1 | cut -f1) bytes"
