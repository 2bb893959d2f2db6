#!/usr/bin/env bash
# Rebuilds the demo model set in this folder from synthesised audio, chooses
# the model sizes, the smoothing weight, the thresholds, the level cue and the
# sensitivity levels on a tuning set and
# writes the evaluation table. Same packages, same files: every choice is fixed.
#
#   models/demo/build.sh [BUILD_DIR]      (default: build/ of the repository)
#   DEMO_WORK=/work/data/demo models/demo/build.sh   keeps the audio and models there
#   DEMO_SIZES="8/16 32/32" models/demo/build.sh     tries only these model sizes
#
# Run by hand, as root on Debian (it installs the speech, music and codec
# packages below with apt-get when a tool is missing). About 30 minutes on two
# busy cores, most of it speech synthesis and sox; the audio (a few hundred MB)
# stays outside the repository.
#
# Speech comes from voices built on recordings of real speakers (flite's and
# festival's diphone, unit-selection and HTS voices: English, Czech, Finnish,
# Catalan, Italian, Russian; men and women) and from espeak-ng's formant
# voices, at -40 to -10 dBFS, dry, in rooms, band-limited to the telephone band
# and through the GSM, AMR and mu-law codecs. Backgrounds: steady noises, mains
# hum, tones, beeps, sirens, background talk (3 to 8 distant voices), music
# (General MIDI pieces written by make_midi.py, rendered with fluidsynth) and
# the quiet of a room.
#
# Three disjoint sets of voices, texts, noise stretches and rooms: training
# (models), tuning (model sizes and thresholds) and evaluation (EVALUATION.md).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
SYNTH_RATE=16000
# shellcheck source=synth.sh
source "$here/synth.sh"

need=()
command -v flite >/dev/null || need+=(flite)
command -v text2wave >/dev/null || need+=(festival)
command -v fluidsynth >/dev/null || need+=(fluidsynth)
[ -f "$SYNTH_SOUNDFONT" ] || need+=(fluid-soundfont-gm)
command -v espeak-ng >/dev/null || need+=(espeak-ng)
command -v sox >/dev/null || need+=(sox libsox-fmt-all)
for v in kallpc16k kdlpc16k us-slt-hts italp16k itapc16k czech-dita czech-machac suopuhe-lj suopuhe-mv ru \
  ca-ona-hts; do
  dpkg -s "festvox-$v" >/dev/null 2>&1 || need+=("festvox-$v")
done
if ((${#need[@]})); then
  echo "== installing ${need[*]}"
  apt-get install -y --no-install-recommends "${need[@]}" libsox-fmt-all >/dev/null
fi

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
# each. Stationary noise of any colour is one class, the quiet of a room
# included: the band-pass filter on the cepstra removes a steady spectral tilt
# and the features do not see the level, so white, pink and brown noise and a
# room's rumble give much the same features (see EVALUATION.md); how loud the
# background is, the engine reports as its level.
CLASSES=(noise hum tones beeps siren talk music)
class_kinds() {
  case $1 in
    noise) echo "white pink brown room" ;;
    *) echo "$1" ;;
  esac
}
KINDS=(white pink brown hum tones beeps siren talk music room)

# Texts per language; a voice reads those of its language. Each set's texts
# are its own.
declare -A TEXTS
TEXTS[train.en]="The quick brown fox jumps over the lazy dog.|Please call Stella and ask her to bring these things with her from the store.|Six spoons of fresh snow peas, five thick slabs of blue cheese, and maybe a snack for her brother Bob.|We also need a small plastic snake and a big toy frog for the kids.|She can scoop these things into three red bags, and we will go meet her Wednesday at the train station.|When the sunlight strikes raindrops in the air, they act as a prism and form a rainbow.|The rainbow is a division of white light into many beautiful colours.|These take the shape of a long round arch, with its path high above."
TEXTS[train.cs]="Dobry den, jak se mate? Dnes je krasne pocasi.|Vlak do Prahy odjizdi v osm hodin z druheho nastupiste.|Babicka upekla kolace a deti je snedly do vecera.|Na zahrade roste jablon, hruska a tri velke tresne."
TEXTS[train.fi]="Hyvaa huomenta, mita sinulle kuuluu tanaan?|Juna lahtee asemalta kello kahdeksan ja saapuu illalla.|Talvella jarvi jaatyy ja lapset luistelevat rannassa.|Kaupasta ostettiin leipaa, maitoa ja omenoita."
TEXTS[train.ca]="Bon dia, com estas avui? Fa un temps molt bonic.|El tren surt de l'estacio a les vuit del mati.|La meva germana viu a prop del mar amb dos gats.|Aquesta tarda anirem al mercat a comprar fruita."
TEXTS[train.ru]="Добрый день, как у вас дела сегодня?|Поезд отправляется в восемь часов утра.|Летом мы часто ездим на дачу к бабушке.|В магазине купили хлеб, молоко и яблоки."
TEXTS[tune.en]="A large size in stockings is hard to sell.|The boy was there when the sun rose, and the birch canoe slid on the smooth planks.|Glue the sheet to the dark blue background, it is easy to tell the depth of a well."
TEXTS[tune.cs]="Zitra rano pojedeme autem na hory.|Ve skole se deti uci cist a psat.|Pes stekal celou noc na mesic."
TEXTS[tune.it]="Buongiorno, come sta oggi? Il tempo e molto bello.|Il treno parte dalla stazione alle otto di mattina.|Mia sorella abita vicino al mare con due gatti."
TEXTS[eval.en]="Rice is often served in round bowls, and the juice of lemons makes fine punch.|The box was thrown beside the parked truck, and the hogs were fed chopped corn and garbage.|Four hours of steady work faced us, a large size in stockings is hard to sell.|North wind and the sun were disputing which was the stronger, when a traveller came along."
TEXTS[eval.it]="Questa sera andiamo al cinema con gli amici.|Il gatto dorme sul divano vicino alla finestra.|Domani mattina compriamo il pane e la frutta al mercato.|La biblioteca chiude alle sei, ma il museo resta aperto."

# ENGINE:VOICE:LANGUAGE. Training: eleven voices of recorded speakers (four
# women) and six of espeak-ng. Tuning: two recorded voices and one of
# espeak-ng. Evaluation: three recorded speakers none of the others is built
# on (flite's awb, the slt speaker in flite and in festival's HTS voice, and
# the Italian lp) and an espeak-ng voice.
TRAIN_VOICES=(flite:kal16:en flite:rms:en festival:kal_diphone:en festival:ked_diphone:en
  festival:upc_ca_ona_hts:ca festival:czech_dita:cs festival:suo_fi_lj_diphone:fi
  festival:hy_fi_mv_diphone:fi festival:msu_ru_nsh_clunits:ru flite:kal:en festival:czech_dita:en
  espeak:en-us+m3:en espeak:en+f2:en espeak:en-gb-x-rp+m1:en espeak:en-029+f3:en espeak:en-gb+m7:en
  espeak:en-us+f4:en)
TUNE_VOICES=(festival:pc_diphone:it festival:czech_machac:cs espeak:en-us+f1:en festival:czech_machac:en)
EVAL_VOICES=(flite:awb:en flite:slt:en festival:cmu_us_slt_arctic_hts:en festival:lp_diphone:it
  espeak:en-gb-scotland+f4:en)

# utterances SET VOICES_VAR DIR: speaks every text of SET in each voice's
# language into DIR/u<N>.wav and prints the paths. A voice whose language has
# no text in SET reads the English ones.
utterances() {
  local set=$1 dir=$3
  local -n voices=$2
  mkdir -p "$dir"
  local i=0 entry
  for entry in "${voices[@]}"; do
    local lang=${entry##*:} voice=${entry%:*}
    [ -n "${TEXTS[$set.$lang]:-}" ] || lang=en
    local texts
    IFS='|' read -r -a texts <<<"${TEXTS[$set.$lang]}"
    local t
    for t in "${texts[@]}"; do
      [ -s "$dir/u$i.wav" ] || say "$voice" "$t" "$dir/u$i.wav"
      echo "$dir/u$i.wav"
      i=$((i + 1))
    done
  done
}

echo "== training speech"
mapfile -t train_utts < <(utterances train TRAIN_VOICES "$work/train/utt")
echo "${#train_utts[@]} utterances"

# Backgrounds of the training set: noise seed 0, talk from training voices.
bg() { # bg SET SEED KIND SECONDS -> path of the background sound
  local set=$1 seed=$2 kind=$3 seconds=$4
  local out=$work/$set/bg/${kind}_${seed}_$seconds.wav
  mkdir -p "$work/$set/bg"
  if [ ! -s "$out" ]; then
    if [ "$kind" = talk ]; then
      local -n pool=${set}_utts
      synth_babble "$seconds" "$seed" "$out" "${pool[@]}"
    else
      synth_background "$kind" "$seconds" "$seed" "$out"
    fi
  fi
  echo "$out"
}

echo "== training mixtures"
# Each utterance: a channel (dry 3 in 8, a room 2 in 8, telephone band, GSM,
# AMR or mu-law), a level from -40 to -10 dBFS and, 7 times in 8, a background
# at 20 to 0 dB SNR. Its pauses are cut for the speech model; with the pauses
# and 0.6 s of silence after it, its pause frames (labelled from the clean
# signal's energy) train the non-speech model too, so that it learns what the
# front-end's filters leave of a word in the pause after it.
CHANNELS=(dry dry dry room room phone gsm amr ulaw)
levels=(-40 -34 -28 -22 -16 -10)
snrs=(20 15 10 5 0)
STEADY=(white pink brown hum room)
speech_files=()
pause_pairs=()
mkdir -p "$work/train/mix"
for n in "${!train_utts[@]}"; do
  u=${train_utts[$n]}
  base=$work/train/mix/m$n
  if [ ! -s "$base.wav" ]; then
    ch=${CHANNELS[$(pick "ch$n" ${#CHANNELS[@]})]}
    channel "$u" "$ch" "$n" "$base.ch.wav"
    "${SYNTH_SOX[@]}" "$base.ch.wav" "$base.pad.wav" pad 0 0.6
    set_level "$base.pad.wav" "${levels[$(pick "lv$n" ${#levels[@]})]}" "$base.clean.wav"
    "${SYNTH_SOX[@]}" "$base.clean.wav" "$base.cut.wav" silence 1 0.02 0.3% -1 0.04 0.3%
    if (($(pick "bg$n" 8) == 0)); then
      cp "$base.clean.wav" "$base.pauses.wav"
      cp "$base.cut.wav" "$base.wav"
    else
      kind=${KINDS[$(pick "kind$n" ${#KINDS[@]})]}
      noise=$(bg train 0 "$kind" 30)
      snr=${snrs[$(pick "snr$n" ${#snrs[@]})]}
      # Speech over talk or music as loud as itself is not what the user
      # says: the speech model would learn the background as speech.
      case $kind in talk | music) ((snr >= 10)) || snr=10 ;; esac
      mix_at_snr "$base.clean.wav" "$noise" "$snr" "$base.pauses.wav"
      mix_at_snr "$base.cut.wav" "$noise" "$snr" "$base.wav"
    fi
  fi
  # The same speech once more in a steady noise at 10 to 0 dB SNR, where the
  # speech model needs the most examples.
  if [ ! -s "$base.noisy.wav" ]; then
    kind=${STEADY[$(pick "steady$n" ${#STEADY[@]})]}
    mix_at_snr "$base.cut.wav" "$(bg train 0 "$kind" 30)" "$((10 - 5 * $(pick "snr2$n" 3)))" "$base.noisy.wav"
  fi
  speech_files+=("$base.wav" "$base.noisy.wav")
  pause_pairs+=("$base.clean.wav" "$base.pauses.wav")
done

echo "== training backgrounds"
nonspeech_files=()
declare -A kind_files
for kind in "${KINDS[@]}"; do
  # Talk comes in more shapes (how many talkers, how far) than the others.
  seeds=(0 10 20)
  [ "$kind" = talk ] && seeds+=(30 40 50)
  for seed in "${seeds[@]}"; do
    src=$(bg train "$seed" "$kind" 24)
    # The quiet of a room is quiet; everything else at any level.
    if [ "$kind" = room ]; then lv=(-45 -55 -65); else lv=(-20 -30 -40 -50); fi
    for i in "${!lv[@]}"; do
      out=$work/train/bg/${kind}_${seed}_${lv[$i]}.wav
      if [ ! -s "$out" ]; then
        "${SYNTH_SOX[@]}" "$src" "$work/train/cut.wav" trim $((i * 6)) 6
        # A background heard over the telephone now and then.
        if (($(pick "bgch$kind$seed$i" 4) == 0)); then
          channel "$work/train/cut.wav" phone 0 "$work/train/cut.ch.wav"
        else
          channel "$work/train/cut.wav" "$([ $((i % 2)) = 1 ] && echo room || echo dry)" "$seed$i" "$work/train/cut.ch.wav"
        fi
        set_level "$work/train/cut.ch.wav" "${lv[$i]}" "$out"
      fi
      nonspeech_files+=("$out")
      kind_files[$kind]+="$out "
    done
  done
done
# Near and complete silence are non-speech too.
synth_background white 8 0 "$work/train/quiet.raw.wav"
set_level "$work/train/quiet.raw.wav" -75 "$work/train/quiet.wav"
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

# speech_track SET VOICES_VAR OUT: every utterance of SET with its pauses and
# a second of silence after it, as one file. One in four is heard in a room
# and one in four through a telephone channel, rooms and channels fixed by the
# set's name, so the evaluation's rooms are none of training's.
speech_track() {
  local set=$1 out=$3
  local utts
  mapfile -t utts < <(utterances "$set" "$2" "$work/$set/utt")
  local parts=() i
  local phones=(phone gsm amr ulaw)
  for i in "${!utts[@]}"; do
    local p=$work/$set/utt/track$i.wav ch=dry
    case $((i % 4)) in
      1) ch=room ;;
      3) ch=${phones[$(pick "$set$i" 4)]} ;;
    esac
    if [ ! -s "$p" ]; then
      channel "${utts[$i]}" "$ch" "$((${#set} * 100 + 50 + i))" "$p.ch.wav"
      "${SYNTH_SOX[@]}" "$p.ch.wav" "$p" pad 0 1
    fi
    parts+=("$p")
  done
  "${SYNTH_SOX[@]}" "${parts[@]}" "$out"
  # The talk of this set comes from its own voices.
  printf '%s\n' "${utts[@]}"
}

# noise_args SET SEED [SECONDS]: --noise arguments for every kind, one stretch
# each (20 s unless given).
noise_args() {
  local set=$1 seed=$2 seconds=${3:-20} c kind
  for c in "${CLASSES[@]}"; do
    for kind in $(class_kinds "$c"); do
      printf '%s\n' --noise "$kind" "$c" "$(bg "$set" "$seed" "$kind" "$seconds")"
    done
  done
}

echo "== tuning audio"
mapfile -t tune_utts < <(speech_track tune TUNE_VOICES "$work/tune/speech.wav")
mapfile -t tune_noise < <(noise_args tune 1)

# train_models MIX BG OUT: the model set with MIX components per speech and
# class model and BG per non-speech and background model. After EM the speech
# and non-speech models are refined together on the logistic loss of their
# smoothed ratio (--discriminative): EM fits each to its own frames, the
# refinement fits the ratio the engine decides on, pauses after words
# included.
# A folder of models kept in DEMO_WORK is reused only when it was trained by the
# same trainer with the same options and files: its stamp records both.
train_models() {
  local args=(--seed 7 --mixtures "$1" --background-mixtures "$2"
    --speech "${speech_files[@]}" --nonspeech "${nonspeech_files[@]}"
    --nonspeech-pauses "${pause_pairs[@]}" "${class_args[@]}" --discriminative 100)
  local stamp
  stamp=$({ sha256sum <"$train"; printf '%s\n' "${args[@]}"; } | sha256sum | cut -d' ' -f1)
  if [ -s "$3/params.txt" ] && [ "$(cat "$3.stamp" 2>/dev/null)" = "$stamp" ]; then
    return
  fi
  rm -rf "$3" "$3.stamp"
  "$train" --out "$3" "${args[@]}" 2>&1 | tr '\r' '\n' | grep -v 'EM iteration\|steps, loss' >"$3.log"
  echo "$stamp" >"$3.stamp"
}

echo "== model sizes from the tuning set"
# The sizes the engine's cost allows (at most 32 components of 24 features per
# model); each set's smoothing weight and thresholds are tuned, and the set with
# the best balanced accuracy on the tuning audio wins. Balanced accuracy (the
# mean of speech and non-speech recall), not the share of frames decided right:
# two frames in three of the tuning audio are speech, and thresholds tuned for
# that share call the pauses after words and the noise before a sentence
# speech, which cuts segments badly (see EVALUATION.md).
# DEMO_SIZES="MIX/BG ..." tries other sizes, for experiments.
SIZES=("8 16" "16 32" "24 32" "32 32")
if [ -n "${DEMO_SIZES:-}" ]; then
  SIZES=()
  for size in $DEMO_SIZES; do SIZES+=("${size/\// }"); done
fi
best_acc=-1
best_size=
for size in "${SIZES[@]}"; do
  read -r mix bgmix <<<"$size"
  dir=$work/models_${mix}_$bgmix
  train_models "$mix" "$bgmix" "$dir"
  "$evaluate" --models "$dir/" --speech "$work/tune/speech.wav" "${tune_noise[@]}" --tune \
    >/dev/null 2>"$dir.tune.log"
  acc=$(sed -n 's/.*balanced accuracy \([0-9.]*\).*/\1/p' "$dir.tune.log" | sort -g | tail -1)
  echo "$mix/$bgmix components: balanced accuracy $acc"
  if awk -v a="$acc" -v b="$best_acc" 'BEGIN { exit !(a > b) }'; then
    best_acc=$acc
    best_size=$size
  fi
done
read -r mix bgmix <<<"$best_size"
echo "chosen: $mix components per speech and class model, $bgmix per non-speech and background model"
rm -rf "$work/models"
cp -r "$work/models_${mix}_$bgmix" "$work/models"

echo "== thresholds from the tuning set"
# --fold moves the tuned speech threshold into speech.gmm, leaving thresholds
# 0 and 1: the same decisions, and the provider's per-frame voice activity
# (smoothed ratio above 0) then agrees with them.
"$evaluate" --models "$work/models/" --speech "$work/tune/speech.wav" "${tune_noise[@]}" --tune --fold \
  2>&1 >/dev/null | tee "$work/tune.log"
folded=$(sed -n 's/^tarnel-evaluate: speech threshold \(-\{0,1\}[0-9]*\) moved into.*/\1/p' "$work/tune.log")

echo "== level cue from the tuning set"
# The level cue (a frame is speech only while its level rises above a floor and
# a typical level tracked over the last seconds, its level over the floor
# counting as evidence beside the ratio, held for a hangover after a run of such
# frames while the level stays up, with a larger margin in a stream's first
# seconds) on top of those thresholds, for the share of frames decided right
# over the mixtures, each background alone and a speech-dense track (pauses cut
# to 6 frames); the smoothing weight is chosen again with the cue.
"$evaluate" --models "$work/models/" --speech "$work/tune/speech.wav" "${tune_noise[@]}" --tune-cue \
  --tune-for accuracy --dense-pauses 6 2>&1 >/dev/null | tee -a "$work/tune.log"

echo "== sensitivity levels from the tuning set"
# Four operating points, both thresholds moved together: sensitivity 0 weighs
# a missed speech frame three times a false alarm, 3 the other way round. Each
# level calls speech on a subset of the frames the level below calls (checked
# on the engine); params.txt keeps its own thresholds as the default.
"$evaluate" --models "$work/models/" --speech "$work/tune/speech.wav" "${tune_noise[@]}" --tune-sensitivity \
  --dense-pauses 6 2>&1 >/dev/null | tee -a "$work/tune.log"

echo "== evaluation"
mapfile -t eval_utts < <(speech_track eval EVAL_VOICES "$work/eval/speech.wav")
# A minute of each background, so that each alone gives 60 s of false alarms.
mapfile -t eval_noise < <(noise_args eval 2 60)
"$evaluate" --models "$work/models/" --speech "$work/eval/speech.wav" "${eval_noise[@]}" \
  --levels -40,-10 --dense-pauses 6 --table "$work/table.md"

# Install: model files, configuration, parameters and the table.
rm -f "$here"/*.gmm "$here"/*.txt
cp "$work/models/"* "$here/"
{
  echo "# Demo model set: evaluation"
  echo
  echo "Made by \`models/demo/build.sh\`: models trained on ${#train_utts[@]} utterances of ${#TRAIN_VOICES[@]} voices"
  echo "(flite, festival and espeak-ng; pauses removed; dry, in rooms, telephone band, GSM, AMR, mu-law;"
  echo "-40 to -10 dBFS; backgrounds at 20 to 0 dB SNR) and on the background sounds at -20 to -50 dBFS"
  echo "(the quiet of a room at -45 to -65), the non-speech model also on the pauses of the same"
  echo "utterances spoken with their pauses; then speech and non-speech model refined together on the"
  echo "logistic loss of their smoothed log-likelihood ratio against the frame labels (tarnel-train"
  echo "--discriminative); model sizes ($mix components per speech and class model, $bgmix per non-speech"
  echo "and background model), smoothing and thresholds chosen for the best balanced accuracy on"
  echo "${#TUNE_VOICES[@]} other voices and texts, the speech threshold then moved into the speech"
  echo "model's constants (speech.gmm) so"
  echo "that the thresholds are 0 and 1 and the provider's per-frame voice activity agrees with the"
  echo "speech decision; evaluated below on ${#EVAL_VOICES[@]} further voices (${EVAL_VOICES[*]}), their texts"
  echo "with their natural pauses (one utterance in four in a room, one in four through a telephone"
  echo "channel), talk made from those voices, and other stretches of every background sound."
  echo "The level cue in \`params.txt\` (the level gate, the level weight, the hangover with its hold and"
  echo "the start margin) was then chosen on the tuning split (\`tarnel-evaluate --tune-cue"
  echo "--tune-for accuracy --dense-pauses 6\`: the mixtures, every background alone and a speech-dense"
  echo "track), keeping the threshold and choosing the smoothing again with the cue."
  echo
  cat "$work/table.md"
  cat <<'NOTES'

Notes:
- False alarms are counted over every frame of the speech track that the clean
  signal labels non-speech: the pauses inside and between sentences, including
  the frames right after a word, where the band-pass (RASTA) filter of the
  cepstra and the two-frame lag of the deltas still carry the word. Most of the
  false alarms at high SNR are such frames. Training the non-speech model on the
  pause frames of the training utterances as well (--nonspeech-pauses) lowered
  the false alarms of clean speech and raised the accuracy of every row when it
  was introduced; the background classes are then named for more of those
  harder frames, so "named right" fell for some (brown, hum, tones).
- White, pink and brown noise form one class, "noise": trained as three classes
  they were named right for only 33 %, 33 % and 39 % of their frames (chance is
  33 %), because the RASTA filter removes a steady spectral tilt from the
  features.
- The tonal classes (hum, tones, beeps, siren) learnt these particular sounds;
  a hum or a chord with other harmonics is not reliably named by them.
- The operating points (tarnel-classify --sensitivity 0 to 3, the table
  "Operating points" above) move both thresholds together, chosen on the
  tuning set for a missed speech frame weighed 3:1, 3:2, 2:3 and 1:3 against a
  false alarm; without --sensitivity the engine keeps the thresholds above.
- The thresholds are tuned for balanced accuracy (the mean of speech and
  non-speech recall). Tuned instead for the most frames decided right
  (tarnel-evaluate --tune-for accuracy), where two frames in three are speech,
  the same models score about one point more on the tuning set but call the
  pauses after words and the noise before a sentence speech: segments then
  start in the noise and run on for half a second after the speech.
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
