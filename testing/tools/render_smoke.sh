#!/bin/sh
# v3a-render over a small generated clip: every decode mode and pixel type, the audio, and clear refusals.
#   render_smoke.sh V3A_GEN V3A_RENDER WORK_DIR
set -eu
gen=$1 render=$2 work=$3
rm -rf "$work"
"$gen" --out "$work/clip" --frames 2 --quiet
"$gen" --out "$work/hdrx" --version 5.9 --tracks 2 --frames 1 --audio 0 --quiet
clip="$work/clip/A001_C001_0315AB_001.V3A"
hdrx="$work/hdrx/A001_C001_0315AB_001.V3A"

"$render" "$clip" > "$work/facts.txt"
grep -q "^size       512 x 288" "$work/facts.txt"
grep -q "^frames     2" "$work/facts.txt"
grep -q "original_filename" "$work/facts.txt"

"$render" "$clip" --quiet --frames 1 --mode all --type all --out "$work/png" > "$work/written.txt"
test "$(ls "$work/png" | wc -l)" -eq 54
for f in "$work"/png/*.png; do
  # PNG signature, then a 16-bit IHDR for the 16-bit types and an 8-bit one otherwise.
  test "$(head -c 8 "$f" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a
  depth=$(od -An -j24 -N1 -tu1 "$f" | tr -d ' ')
  case "$f" in
    *_RB6P.png|*_RB6I.png|*_RBHF.png) test "$depth" -eq 16 ;;
    *) test "$depth" -eq 8 ;;
  esac
done
"$render" "$hdrx" --quiet --frames 0 --mode DQRG --type RB6I,BRA8 --hdrx tables --bias 0.5 --out "$work/png" >/dev/null
"$render" "$hdrx" --quiet --frames 0 --mode DQRG --track 1 --kelvin 3200 --gamma Rec.709 --out "$work/png" >/dev/null
"$render" "$clip" --quiet --audio "$work/audio.wav" >/dev/null

# A software board: the board's picture and its differences to the software decode.
printf 'boards 1\n' > "$work/boards.txt"
SV_SOFTBOARDS="$work/boards.txt" "$render" "$clip" --quiet --frames 0 --mode DQRG --type BRA8,RB6I --board 0 \
  --compare --out "$work/board" > "$work/compare.txt"
test "$(ls "$work/board" | wc -l)" -eq 2
grep -q "^  frame " "$work/compare.txt"
SV_SOFTBOARDS="$work/boards.txt" "$render" "$hdrx" --quiet --frames 0 --mode DERG --type BGR8 --hdrx tables \
  --board 0 --out "$work/board" >/dev/null
test "$(ls "$work/board" | wc -l)" -eq 3
test "$(head -c 4 "$work/audio.wav")" = RIFF

# Six stored channels: the four the clip reports, in a 4-channel WAV.
"$gen" --out "$work/six" --frames 2 --audio 6:24 --quiet
"$render" "$work/six/A001_C001_0315AB_001.V3A" --quiet --audio "$work/six.wav" >/dev/null
test "$(od -An -j22 -N2 -tu2 "$work/six.wav" | tr -d ' ')" -eq 4
# A write that fails half-way leaves neither the file nor a temporary one.
mkdir "$work/full"
if (trap '' XFSZ; ulimit -f 8; "$render" "$clip" --quiet --audio "$work/full/audio.wav" >/dev/null 2>&1); then
  echo "a write past the file-size limit succeeded" >&2
  exit 1
fi
test -z "$(ls -A "$work/full")"

# Bad input: a clear message and a non-zero exit, nothing written.
printf 'not a clip' > "$work/text.V3A"
for args in "$work/missing.V3A" "$work/text.V3A" "$clip --mode XYZ" "$clip --frames 2" "$clip --kelvin hot" \
            "$clip --track 1 --frames 0" "$hdrx --hdrx tables --frames 0 --type BRFB" "$clip --audio" \
            "$clip --frames 0 --board 0" "$clip --frames 0 --compare" "$clip --frames 0 --board 0 --type RB6P" ""; do
  # shellcheck disable=SC2086
  if "$render" $args --out "$work/refused" >/dev/null 2>"$work/error.txt"; then
    echo "accepted: $args" >&2
    exit 1
  fi
  grep -q "^v3a-render: " "$work/error.txt"
done
test ! -e "$work/refused" || test -z "$(ls "$work/refused")"
echo "v3a-render smoke test passed"
