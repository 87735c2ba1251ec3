#!/usr/bin/env bash
# Draws the eight pictures (the five messages, the two shown while frames are
# taken and the one of a training that cannot tell a smile) into assets/ with
# ImageMagick and the DejaVu fonts.
# Run by hand after changing a picture; the BMP files are committed.
#   bash tools/make_pictures.sh [output-dir]
# Each picture has its own background colour, so a screenshot tells at once which
# one fills the window:
#   neutral_message.bmp     teal      (0, 128, 128)
#   smile_message.bmp       orange    (255, 140, 0)
#   training_completed.bmp  purple    (110, 40, 170)
#   smile.bmp               green     (30, 160, 60)
#   frown.bmp               charcoal  (64, 64, 64)
#   taking_neutral.bmp      dark teal (0, 70, 90)
#   taking_smile.bmp        brown     (150, 70, 0)
#   training_failed.bmp     amber     (235, 190, 30)
set -euo pipefail

usage="usage: bash tools/make_pictures.sh [OUTPUT_DIR]   (default: assets/)"
case "${1:-}" in
-h|--help) echo "$usage"; sed -n '2,/^set -euo/p' "${BASH_SOURCE[0]}" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
-*) echo "make_pictures: unknown option '$1'" >&2; echo "$usage" >&2; exit 2 ;;
esac
[ $# -le 1 ] || { echo "make_pictures: one output folder at most" >&2; echo "$usage" >&2; exit 2; }

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:-$here/assets}"
fonts=/usr/share/fonts/truetype/dejavu
bold="$fonts/DejaVuSans-Bold.ttf"
plain="$fonts/DejaVuSans.ttf"
size=640x480

command -v convert >/dev/null || { echo "make_pictures: ImageMagick's convert is missing (bash tools/setup.sh test installs it)" >&2; exit 1; }
[ -f "$bold" ] && [ -f "$plain" ] || { echo "make_pictures: DejaVu fonts missing (fonts-dejavu-core)" >&2; exit 1; }
mkdir -p "$out"

# Plain 24-bit BMP: 40-byte info header, no palette, no alpha.
save() {  # save NAME convert-arguments...
  local name="$1"; shift
  convert "$@" -alpha off -type TrueColor "BMP3:$out/$name"
}

# A thick curved mouth as a row of overlapping dots along half an ellipse
# (a stroked open arc comes out closed by a chord). Smile bends down, frown up.
mouth() {  # mouth CX CY MOUTH
  awk -v cx="$1" -v cy="$2" -v kind="$3" 'BEGIN {
    pi = atan2(0, -1); bend = (kind == "smile") ? 1 : -1
    for (i = 0; i <= 60; i++) {
      a = pi * (0.15 + 0.7 * i / 60)
      x = cx - 75 * cos(a); y = cy + bend * 50 * sin(a)
      printf "circle %.1f,%.1f %.1f,%.1f ", x, y, x + 7, y
    }
  }'
}

# A round face of radius 130 centred at (cx, cy), into the array face_args.
face() {  # face CX CY MOUTH
  local cx="$1" cy="$2" kind="$3" r=130 mouth_y
  if [ "$kind" = smile ]; then mouth_y=$((cy + 30)); else mouth_y=$((cy + 85)); fi
  face_args=(-fill "rgb(255,215,0)" -stroke black -strokewidth 8 -draw "circle $cx,$cy $((cx + r)),$cy"
    -fill black -stroke none
    -draw "ellipse $((cx - 45)),$((cy - 35)) 14,22 0,360"
    -draw "ellipse $((cx + 45)),$((cy - 35)) 14,22 0,360"
    -draw "$(mouth "$cx" "$mouth_y" "$kind")")
}

# The texts follow the training as it runs: the teal picture is up before the
# first space; the dark teal one while the 20 neutral frames are taken, which ends
# by itself; the orange one from then on, until the next space; the brown one
# while the 20 smile frames are taken; the purple one once they are taken, until
# the space that starts recognition. A phase that has
# taken no frame yet (no face in view) does not end on space: the picture stays.
# Every training picture names the key that starts the training over.
again_args=(-font "$plain" -pointsize 22 -annotate +0+448 "R: start the training again")

save neutral_message.bmp -size "$size" "xc:rgb(0,128,128)" -fill white -gravity north \
  -font "$bold" -pointsize 60 -annotate +0+28 "Relax your face" \
  -font "$plain" -pointsize 32 -annotate +0+112 "Look at the camera" \
  -annotate +0+152 "with a neutral face" \
  -font "$bold" -pointsize 50 -annotate +0+228 "Press SPACE" \
  -font "$plain" -pointsize 32 -annotate +0+295 "to take the neutral frames" \
  -font "$plain" -pointsize 24 -annotate +0+350 "Only frames with your face in view count:" \
  -annotate +0+380 "SPACE waits until one is. This picture" \
  -annotate +0+410 "changes by itself when they are taken" \
  "${again_args[@]}"

save smile_message.bmp -size "$size" "xc:rgb(255,140,0)" -fill black -gravity north \
  -font "$bold" -pointsize 96 -annotate +0+22 "SMILE!" \
  -font "$plain" -pointsize 32 -annotate +0+150 "Smile at the camera, keep smiling" \
  -font "$bold" -pointsize 50 -annotate +0+228 "and press SPACE" \
  -font "$plain" -pointsize 24 -annotate +0+318 "The smile frames are taken after that press," \
  -annotate +0+348 "only while your face is in view (until one is," \
  -annotate +0+378 "SPACE waits): hold the smile" \
  -annotate +0+408 "until the picture changes" \
  "${again_args[@]}"

save training_completed.bmp -size "$size" "xc:rgb(110,40,170)" -fill white -gravity north \
  -font "$bold" -pointsize 72 -annotate +0+50 "Training" \
  -annotate +0+140 "done" \
  -font "$bold" -pointsize 50 -annotate +0+280 "Press SPACE" \
  -font "$plain" -pointsize 36 -annotate +0+350 "to start recognition" \
  "${again_args[@]}"

# While a class's frames are taken: up from the next frame with a face after the
# press, so the press shows at once that it was taken.
save taking_neutral.bmp -size "$size" "xc:rgb(0,70,90)" -fill white -gravity north \
  -font "$bold" -pointsize 52 -annotate +0+66 "Keep a relaxed face" \
  -font "$plain" -pointsize 36 -annotate +0+170 "Taking the neutral frames" \
  -font "$plain" -pointsize 28 -annotate +0+300 "The picture changes by itself" \
  -annotate +0+340 "when they are taken" \
  "${again_args[@]}"
save taking_smile.bmp -size "$size" "xc:rgb(150,70,0)" -fill white -gravity north \
  -font "$bold" -pointsize 66 -annotate +0+60 "Keep smiling" \
  -font "$plain" -pointsize 36 -annotate +0+170 "Taking the smile frames" \
  -font "$plain" -pointsize 28 -annotate +0+300 "The picture changes by itself" \
  -annotate +0+340 "when they are taken" \
  "${again_args[@]}"

# In place of the verdicts, from the press that starts recognition, when the
# trained means cannot tell a smile: until R trains again or SPACE goes on.
save training_failed.bmp -size "$size" "xc:rgb(235,190,30)" -fill black -gravity north \
  -font "$bold" -pointsize 48 -annotate +0+38 "Training did not take" \
  -font "$plain" -pointsize 32 -annotate +0+124 "It cannot tell your smile" \
  -annotate +0+164 "from your relaxed face" \
  -font "$bold" -pointsize 50 -annotate +0+236 "Press R" \
  -font "$plain" -pointsize 32 -annotate +0+302 "to train again" \
  -font "$plain" -pointsize 24 -annotate +0+364 "Relax, then smile clearly and hold the smile" \
  -annotate +0+394 "until the picture changes." \
  -annotate +0+436 "SPACE: go on with this training anyway"
face 320 175 smile
save smile.bmp -size "$size" "xc:rgb(30,160,60)" "${face_args[@]}" \
  -fill white -stroke none -gravity north -font "$bold" -pointsize 96 -annotate +0+335 "SMILE"

face 320 175 frown
save frown.bmp -size "$size" "xc:rgb(64,64,64)" "${face_args[@]}" \
  -fill white -stroke none -gravity north -font "$bold" -pointsize 96 -annotate +0+335 "FROWN"

echo "pictures written to $out"
