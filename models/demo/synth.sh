#!/usr/bin/env bash
# Sound synthesis with Debian tools only (espeak-ng, flite, festival, fluidsynth
# and sox), as shell functions to source: speech in several voices, rooms and
# channels, background sounds, levels and mixtures.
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

# Background kinds synth_background knows (talk is made by synth_babble).
SYNTH_BACKGROUNDS=(white pink brown hum tones beeps siren music room)
SYNTH_SOUNDFONT=${SYNTH_SOUNDFONT:-/usr/share/sounds/sf2/FluidR3_GM.sf2}
SYNTH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# pick KEY N: a number from 0 to N-1 fixed by the string KEY (its CRC), the same
# on every machine, for choices that must not depend on a random generator.
pick() {
  local h
  h=$(printf '%s' "$1" | cksum | cut -d' ' -f1)
  echo $((h % $2))
}

# say ENGINE:VOICE TEXT OUT
# Speaks TEXT with a voice of espeak-ng (espeak:en-us+m3), flite (flite:slt) or
# festival (festival:kal_diphone, the name its voice_ function takes), keeping
# its pauses; OUT is at $SYNTH_RATE. Leading and trailing silence is cut to
# 0.1 s so that utterances can be strung together.
say() {
  local engine_voice=$1 text=$2 out=$3
  local engine=${engine_voice%%:*} voice=${engine_voice#*:}
  local raw
  raw=$(mktemp --suffix=.wav)
  case $engine in
    espeak) espeak-ng -v "$voice" -w "$raw" "$text" ;;
    flite) flite -voice "$voice" -t "$text" -o "$raw" ;;
    festival) printf '%s\n' "$text" | text2wave -eval "(voice_$voice)" -o "$raw" 2>/dev/null ;;
    *)
      echo "say: unknown engine in '$engine_voice'" >&2
      return 1
      ;;
  esac
  "${SYNTH_SOX[@]}" "$raw" -r "$SYNTH_RATE" -c 1 -b 16 "$out" \
    silence 1 0.01 0.1% reverse silence 1 0.01 0.1% reverse pad 0.1 0.1
  rm -f "$raw"
}

# channel IN KIND SEED OUT: IN as heard through a room or a channel.
# KIND: dry; room (reverberation, its size and damping fixed by SEED);
# phone (300-3400 Hz band at 8 kHz, 16-bit); gsm, amr (the codecs at 8 kHz);
# ulaw (G.711 mu-law). OUT is at $SYNTH_RATE either way.
channel() {
  local in=$1 kind=$2 seed=$3 out=$4
  local tmp
  tmp=$(mktemp -d)
  case $kind in
    dry) cp "$in" "$out" ;;
    room)
      # reverb REVERBERANCE HF-DAMPING ROOM-SCALE STEREO-DEPTH PRE-DELAY WET-GAIN
      local rev=$((30 + 10 * $(pick "rev$seed" 6))) damp=$((20 + 10 * $(pick "damp$seed" 6)))
      local scale=$((40 + 10 * $(pick "scale$seed" 7))) pre=$((5 * $(pick "pre$seed" 5)))
      "${SYNTH_SOX[@]}" "$in" "$out" reverb "$rev" "$damp" "$scale" 100 "$pre" 0
      ;;
    phone)
      "${SYNTH_SOX[@]}" "$in" -r 8000 "$tmp/p.wav" sinc 300-3400
      "${SYNTH_SOX[@]}" "$tmp/p.wav" -r "$SYNTH_RATE" "$out"
      ;;
    gsm | amr | ulaw)
      local ext=$kind
      [ "$kind" = amr ] && ext=amr-nb
      [ "$kind" = ulaw ] && ext=ul
      "${SYNTH_SOX[@]}" "$in" -r 8000 -c 1 "$tmp/p.wav" sinc 300-3400 gain -3
      "${SYNTH_SOX[@]}" "$tmp/p.wav" -t "$ext" "$tmp/c.$ext"
      "${SYNTH_SOX[@]}" -r 8000 -c 1 -t "$ext" "$tmp/c.$ext" -r "$SYNTH_RATE" -b 16 "$out"
      ;;
    *)
      echo "channel: unknown kind '$kind'" >&2
      rm -rf "$tmp"
      return 1
      ;;
  esac
  rm -rf "$tmp"
}

# synth_babble SECONDS SEED OUT UTTERANCE...
# Background talk: 3 to 8 talkers (fixed by SEED), each a string of the given
# utterances, heard from afar (reverberant, high frequencies damped) at levels
# up to 6 dB apart, so that no one voice stands out, starting at different points.
synth_babble() {
  local seconds=$1 seed=$2 out=$3
  shift 3
  local pool=("$@")
  local dir
  dir=$(mktemp -d)
  local talkers=$((3 + $(pick "talkers$seed" 6)))
  local mix=() t
  for ((t = 0; t < talkers; t++)); do
    local parts=() j=0 len=0
    while awk -v l="$len" -v s="$seconds" 'BEGIN { exit !(l < s + 2) }'; do
      local u=${pool[$(pick "u$seed.$t.$j" ${#pool[@]})]}
      parts+=("$u")
      len=$(awk -v l="$len" -v d="$(soxi -D "$u")" 'BEGIN { print l + d }')
      j=$((j + 1))
    done
    local start
    start=$(awk -v k="$(pick "start$seed.$t" 100)" 'BEGIN { printf "%.2f", k / 50 }')
    "${SYNTH_SOX[@]}" "${parts[@]}" "$dir/t$t.wav" trim "$start" "$seconds" \
      lowpass "$((2500 + 200 * $(pick "lp$seed.$t" 8)))" \
      reverb "$((60 + 5 * $(pick "rv$seed.$t" 7)))" 50 "$((60 + 5 * $(pick "sc$seed.$t" 8)))" \
      gain -n "-$(pick "g$seed.$t" 7)"
    mix+=(-v 1 "$dir/t$t.wav")
  done
  "${SYNTH_SOX[@]}" -m "${mix[@]}" "$out" gain -n -20
  rm -rf "$dir"
}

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
    music)
      # A piece of its own per seed, rendered with a General MIDI sound font.
      local dir
      dir=$(mktemp -d)
      python3 "$SYNTH_DIR/make_midi.py" "$((1000 + seed))" "$seconds" "$dir/piece.mid"
      fluidsynth -ni -q -g 0.5 -r 44100 -F "$dir/piece.wav" "$SYNTH_SOUNDFONT" "$dir/piece.mid" >/dev/null 2>&1
      "${SYNTH_SOX[@]}" "$dir/piece.wav" "${fmt[@]}" "$out" trim 0 "$seconds" gain -n -20
      rm -rf "$dir"
      ;;
    room)
      # The quiet of a room between sentences: ventilation rumble (brown
      # noise under 400 Hz), a faint hiss and a faint mains hum.
      local dir
      dir=$(mktemp -d)
      local f
      f=$(awk -v k="$seed" 'BEGIN { printf "%.2f", (k % 2 ? 60 : 50) + 0.11 * k }')
      synth_background brown "$seconds" "$seed" "$dir/b.wav"
      synth_background pink "$seconds" "$((seed + 7))" "$dir/p.wav"
      "${SYNTH_SOX[@]}" "$dir/b.wav" "$dir/rumble.wav" lowpass "$((250 + 30 * (seed % 6)))" gain -n -20
      "${SYNTH_SOX[@]}" -n "${fmt[@]}" "$dir/hum.wav" synth "$seconds" sine "$f" synth sine mix "%12" gain -n -20
      "${SYNTH_SOX[@]}" -m -v 1 "$dir/rumble.wav" -v 0.15 "$dir/p.wav" -v 0.08 "$dir/hum.wav" "$out" gain -n -20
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
