#!/usr/bin/env bash
# Subsets Debian's Inter and JetBrains Mono (SIL Open Font License) to the
# characters the page needs plus Latin and Latin-1, as woff2, into OUT_DIR,
# and writes OUT_DIR/font-faces.css with one @font-face rule for each.
#   tools/subset_fonts.sh OUT_DIR FONT...    (FONT: inter-400, jetbrains-mono-700, ...)
set -euo pipefail
out=$1
shift
mkdir -p "$out"
# Basic Latin, Latin-1, and the page's punctuation: dashes, quotes, bullet,
# ellipsis, minus, the multiplication sign (in Latin-1).
unicodes="U+0020-007E,U+00A0-00FF,U+2013-2014,U+2018-201F,U+2022,U+2026,U+2212"
subset() {
  /usr/bin/python3 -m fontTools.subset "$1" --unicodes="$unicodes" --layout-features='kern,liga,calt,tnum' \
    --flavor=woff2 --output-file="$2" --no-hinting --desubroutinize
}
style_name() {
  case $1 in
    300) echo Light ;; 400) echo Regular ;; 500) echo Medium ;; 600) echo SemiBold ;;
    700) echo Bold ;; 800) echo ExtraBold ;; 900) echo Black ;;
    *) echo "subset_fonts: no weight $1" >&2; exit 1 ;;
  esac
}
faces=$out/font-faces.css.part
: >"$faces"
for font in "$@"; do
  weight=${font##*-}
  case ${font%-*} in
    inter) family=Inter; file=/usr/share/fonts/opentype/inter/Inter-$(style_name "$weight").otf ;;
    jetbrains-mono) family='JetBrains Mono'; file=/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-$(style_name "$weight").ttf ;;
    *) echo "subset_fonts: no family ${font%-*}" >&2; exit 1 ;;
  esac
  subset "$file" "$out/$font.woff2"
  printf "@font-face { font-family: '%s'; font-style: normal; font-weight: %s; font-display: swap; src: url('/fonts/%s.woff2') format('woff2'); }\n" \
    "$family" "$weight" "$font" >>"$faces"
done
mv "$faces" "$out/font-faces.css"
