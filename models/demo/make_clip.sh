#!/usr/bin/env bash
# Makes the demo clip clip.wav in this folder: 11 s at 8000 Hz, mono, 16 bit.
# Three backgrounds in turn (noise, hum, siren), each starting alone for a
# while, with one spoken sentence over each. Voices and texts are ones the demo
# models were neither trained, tuned nor evaluated on; the noise stretches
# (seed 4) are ones they never heard. Same tools, same file.
#
#   models/demo/make_clip.sh [OUT]        (default: models/demo/clip.wav)
#
# Where the speech lies (seconds), for anyone checking the segments:
#   0.80 - 2.4x   over noise    (20 dB below the speech)
#   4.30 - 6.1x   over hum      (15 dB below)
#   7.40 - 8.9x   over a siren  (20 dB below), then the siren alone to 11 s
# (x: the sentence's own length, printed when the script runs.)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/clip.wav}
SYNTH_RATE=8000
# shellcheck source=synth.sh
source "$here/synth.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

SPEECH_DBFS=-24
# background kind, its start (s), its length (s), SNR below the speech (dB),
# voice, speech start (s), text
PARTS=(
  "white|0|3.5|20|en-us+m2|0.8|Park by the gate at the next corner."
  "hum|3.5|3.5|15|en-gb-x-rp+f3|4.3|The meeting moved to Friday morning."
  "siren|7|4|20|en-029+m5|7.4|Call me when the oven is ready."
)

mix_inputs=()
for part in "${PARTS[@]}"; do
  IFS='|' read -r kind start length snr voice speech_at text <<<"$part"
  # Speech: the sentence with its own pauses, at the speech level, placed at
  # its start time within the whole clip.
  synth_speech_with_pauses "$voice" "$text" "$work/$kind.raw.wav" 165 45
  set_level "$work/$kind.raw.wav" "$SPEECH_DBFS" "$work/$kind.speech.wav"
  # sox's silence effect trims espeak-ng's leading and trailing quiet, so the
  # start given above is where the voice begins.
  "${SYNTH_SOX[@]}" "$work/$kind.speech.wav" "$work/$kind.trim.wav" silence 1 0.01 0.3% reverse \
    silence 1 0.01 0.3% reverse
  printf '%-6s speech %.2f - %.2f s: %s\n' "$kind" "$speech_at" \
    "$(awk -v a="$speech_at" -v d="$(soxi -D "$work/$kind.trim.wav")" 'BEGIN { print a + d }')" "$text"
  "${SYNTH_SOX[@]}" "$work/$kind.trim.wav" "$work/$kind.placed.wav" pad "$speech_at"
  mix_inputs+=(-v 1 "$work/$kind.placed.wav")
  # Background: its stretch of the clip, SNR dB below the speech level.
  synth_background "$kind" "$length" 4 "$work/$kind.bg.raw.wav"
  set_level "$work/$kind.bg.raw.wav" $((SPEECH_DBFS - snr)) "$work/$kind.bg.wav"
  "${SYNTH_SOX[@]}" "$work/$kind.bg.wav" "$work/$kind.bg.placed.wav" pad "$start"
  mix_inputs+=(-v 1 "$work/$kind.bg.placed.wav")
done

"${SYNTH_SOX[@]}" -m "${mix_inputs[@]}" -r 8000 -c 1 -b 16 "$out" trim 0 11
echo "wrote $out ($(soxi -D "$out") s, $(stat -c %s "$out") bytes)"
