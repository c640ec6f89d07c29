#!/usr/bin/env bash
# Draws assets/logo-512.png: a white speech bubble holding a "K" on a violet
# rounded square. Needs ImageMagick.
set -euo pipefail
out="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/assets/logo-512.png}"
convert=/usr/bin/convert
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
violet="#6D4AFF"
# Ground: a diagonal violet gradient clipped to a rounded square.
"$convert" -size 512x512 gradient:"#9A7BFF"-"#5634E0" -distort SRT 45 "$tmp/ground.png"
"$convert" -size 512x512 xc:none -fill white -draw "roundrectangle 16,16 495,495 112,112" "$tmp/mask.png"
"$convert" "$tmp/ground.png" "$tmp/mask.png" -alpha off -compose CopyOpacity -composite "$tmp/square.png"
# Bubble with a tail at its lower left, and the letter cut in the ground colour.
"$convert" "$tmp/square.png" \
  -fill white -draw "roundrectangle 96,104 416,364 84,84" \
  -draw "polygon 150,330 132,424 236,352" \
  -fill "$violet" \
  -draw "rectangle 196,164 240,304" \
  -draw "polygon 298,164 352,164 240,300 240,236" \
  -draw "polygon 268,266 296,232 358,304 304,304" \
  -define png:color-type=6 -depth 8 "$out"
