#!/usr/bin/env bash
# Sound synthesis with Debian tools only (espeak-ng and sox), as shell functions
# to source: speech in several voices, background sounds, levels and mixtures.
# Every function writes 16-bit mono WAV at $SYNTH_RATE and is repeatable: sox
# runs with fixed random numbers (-R) and without dither (-D), and a noise "seed"
# selects which stretch of a long fixed noise stream is used.
#
#   source models/demo/synth.sh
#   synth_speech en-us+m3 "Hello there." hello.wav 160 50
#   synth_background pink 10 3 pink.wav
#   set_level hello.wav -26 hello26.wav
#   mix_at_snr hello26.wav pink.wav 10 mix.wav

SYNTH_RATE=${SYNTH_RATE:-22050}
SYNTH_SOX=(sox -R -D -V1)

# Background kinds synth_background knows.
SYNTH_BACKGROUNDS=(white pink brown hum tones beeps siren)

# synth_speech VOICE TEXT OUT [SPEED_WPM] [PITCH_0_99]
# Speaks TEXT with espeak-ng and removes the pauses between words and phrases,
# so that (nearly) every 16 ms frame of OUT is speech.
synth_speech() {
  local voice=$1 text=$2 out=$3 speed=${4:-165} pitch=${5:-50}
  local raw
  raw=$(mktemp --suffix=.wav)
  espeak-ng -v "$voice" -s "$speed" -p "$pitch" -w "$raw" "$text"
  "${SYNTH_SOX[@]}" "$raw" -r "$SYNTH_RATE" -c 1 -b 16 "$out" \
    silence 1 0.02 0.3% -1 0.04 0.3%
  rm -f "$raw"
}

# synth_speech_with_pauses VOICE TEXT OUT [SPEED_WPM] [PITCH_0_99]
# As synth_speech but keeps the natural pauses (for evaluation and demos).
synth_speech_with_pauses() {
  local voice=$1 text=$2 out=$3 speed=${4:-165} pitch=${5:-50}
  local raw
  raw=$(mktemp --suffix=.wav)
  espeak-ng -v "$voice" -s "$speed" -p "$pitch" -w "$raw" "$text"
  "${SYNTH_SOX[@]}" "$raw" -r "$SYNTH_RATE" -c 1 -b 16 "$out"
  rm -f "$raw"
}

# synth_background KIND SECONDS SEED OUT
# KIND: white, pink, brown (noise), hum (50 Hz mains with harmonics), tones (a
# steady chord), beeps (an alarm: two-tone beeps, 0.12 s on, 0.18 s off, over a
# faint noise floor), siren (a tone sweeping 600-1400 Hz up and down, 0.9 s per
# cycle, over a faint noise floor). SEED (0, 1, ...) picks a different stretch
# of noise and shifts the frequencies of the tonal kinds a little. The level is
# arbitrary: pass the result through set_level.
synth_background() {
  local kind=$1 seconds=$2 seed=$3 out=$4
  local fmt=(-r "$SYNTH_RATE" -c 1 -b 16)
  local skip
  skip=$(awk -v s="$seconds" -v k="$seed" 'BEGIN { printf "%.3f", s * k }')
  local total
  total=$(awk -v s="$seconds" -v k="$seed" 'BEGIN { printf "%.3f", s * (k + 1) }')
  case $kind in
    white | pink | brown)
      "${SYNTH_SOX[@]}" -n "${fmt[@]}" "$out" synth "$total" "${kind}noise" trim "$skip" gain -n -20
      ;;
    hum)
      local f
      f=$(awk -v k="$seed" 'BEGIN { printf "%.2f", 50 + 0.13 * k }')
      "${SYNTH_SOX[@]}" -n "${fmt[@]}" "$out" synth "$seconds" \
        sine "$f" synth sine mix "%12" synth sine mix "%19" synth sine mix "%24" \
        synth sine mix "%28" synth sine mix "%31" gain -n -20
      ;;
    tones)
      local base
      base=$(awk -v k="$seed" 'BEGIN { printf "%.1f", 440 + 7 * k }')
      "${SYNTH_SOX[@]}" -n "${fmt[@]}" "$out" synth "$seconds" \
        sine "$base" synth sine mix "%4" synth sine mix "%7" synth sine mix "%19" \
        synth sine mix "%28" gain -n -20
      ;;
    beeps | siren)
      local dir
      dir=$(mktemp -d)
      if [ "$kind" = beeps ]; then
        local f
        f=$(awk -v k="$seed" 'BEGIN { printf "%.1f", 1000 + 11 * k }')
        "${SYNTH_SOX[@]}" -n "${fmt[@]}" "$dir/cycle.wav" synth 0.12 sine "$f" synth sine mix "%7" pad 0 0.18
      else
        local lo hi
        lo=$(awk -v k="$seed" 'BEGIN { printf "%.1f", 600 + 9 * k }')
        hi=$(awk -v k="$seed" 'BEGIN { printf "%.1f", 1400 - 9 * k }')
        "${SYNTH_SOX[@]}" -n "${fmt[@]}" "$dir/up.wav" synth 0.45 sine "$lo-$hi"
        "${SYNTH_SOX[@]}" "$dir/up.wav" "$dir/down.wav" reverse
        "${SYNTH_SOX[@]}" "$dir/up.wav" "$dir/down.wav" "$dir/cycle.wav"
      fi
      "${SYNTH_SOX[@]}" "$dir/cycle.wav" "$dir/tonal.wav" repeat "$(awk -v s="$seconds" 'BEGIN { printf "%d", s / 0.3 + 1 }')" \
        trim 0 "$seconds" gain -n -20
      synth_background pink "$seconds" "$seed" "$dir/floor.wav"
      "${SYNTH_SOX[@]}" -m -v 1 "$dir/tonal.wav" -v 0.03 "$dir/floor.wav" "$out"
      rm -rf "$dir"
      ;;
    *)
      echo "synth_background: unknown kind '$kind'" >&2
      return 1
      ;;
  esac
}

# rms_db FILE: RMS level of FILE in dB relative to full scale.
rms_db() {
  "${SYNTH_SOX[@]}" "$1" -n stats 2>&1 | awk '/^RMS lev dB/ { print $4 }'
}

# set_level IN DBFS OUT: scales IN so that its RMS level is DBFS.
set_level() {
  local in=$1 target=$2 out=$3
  local now
  now=$(rms_db "$in")
  "${SYNTH_SOX[@]}" "$in" "$out" gain "$(awk -v t="$target" -v n="$now" 'BEGIN { printf "%.3f", t - n }')"
}

# mix_at_snr SPEECH NOISE SNR_DB OUT
# Adds NOISE (trimmed or repeated to the length of SPEECH) to SPEECH, scaled so
# that the speech-to-noise RMS ratio is SNR_DB. SPEECH keeps its level.
mix_at_snr() {
  local speech=$1 noise=$2 snr=$3 out=$4
  local tmp
  tmp=$(mktemp --suffix=.wav)
  local len
  len=$(soxi -D "$speech")
  "${SYNTH_SOX[@]}" "$noise" "$tmp" repeat 50 trim 0 "$len"
  local target
  target=$(awk -v s="$(rms_db "$speech")" -v r="$snr" 'BEGIN { printf "%.3f", s - r }')
  set_level "$tmp" "$target" "$tmp.level.wav"
  "${SYNTH_SOX[@]}" -m -v 1 "$speech" -v 1 "$tmp.level.wav" "$out"
  rm -f "$tmp" "$tmp.level.wav"
}
