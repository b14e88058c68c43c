#!/usr/bin/env bash
# Subsets Debian's Inter and JetBrains Mono (SIL Open Font License) to the
# characters the page needs plus Latin and Latin-1, as woff2, into OUT_DIR.
#   tools/subset_fonts.sh OUT_DIR
set -euo pipefail
out=$1
mkdir -p "$out"
inter=/usr/share/fonts/opentype/inter
mono=/usr/share/fonts/truetype/jetbrains-mono
# Basic Latin, Latin-1, and the page's punctuation: dashes, quotes, bullet,
# ellipsis, minus, the multiplication sign (in Latin-1).
unicodes="U+0020-007E,U+00A0-00FF,U+2013-2014,U+2018-201F,U+2022,U+2026,U+2212"
subset() {
  /usr/bin/python3 -m fontTools.subset "$1" --unicodes="$unicodes" --layout-features='kern,liga,calt,tnum' \
    --flavor=woff2 --output-file="$2" --no-hinting --desubroutinize
}
for w in 300:Light 400:Regular 500:Medium 600:SemiBold 700:Bold 800:ExtraBold 900:Black; do
  subset "$inter/Inter-${w#*:}.otf" "$out/inter-${w%%:*}.woff2"
done
for w in 400:Regular 500:Medium 600:SemiBold 700:Bold; do
  subset "$mono/JetBrainsMono-${w#*:}.ttf" "$out/jetbrains-mono-${w%%:*}.woff2"
done
