#!/usr/bin/env bash
# Renders Larkboard's pictures from larkboard.svg and the drawings below.
# Needs rsvg-convert (Debian package librsvg2-bin), ImageMagick's convert and
# the DejaVu fonts. The results are committed; run this only to change them.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

navy='#06054D'
green='#34C77B'

# Application icon at the sizes desktops look for.
for size in 48 128 256; do
    rsvg-convert -w "$size" -h "$size" larkboard.svg -o "icons/larkboard-$size.png"
done

# Wordmark: the icon's bars and lark in navy, then the name, on transparency.
logo_svg="$(mktemp --suffix=.svg)"
trap 'rm -f "$logo_svg"' EXIT
cat >"$logo_svg" <<SVG
<svg xmlns="http://www.w3.org/2000/svg" width="400" height="120" viewBox="0 0 400 120">
  <rect x="12" y="98" width="92" height="5" rx="2.5" fill="$navy" opacity="0.45"/>
  <rect x="16" y="74" width="20" height="24" rx="4" fill="$navy" opacity="0.55"/>
  <rect x="44" y="58" width="20" height="40" rx="4" fill="$navy" opacity="0.8"/>
  <rect x="72" y="42" width="20" height="56" rx="4" fill="$green"/>
  <g transform="translate(84 42) scale(0.55)" fill="$navy">
    <path d="M-30 -6 C-30 -26 -12 -40 8 -38 C20 -37 28 -30 30 -22 L42 -20 L30 -15
             C30 -4 20 2 8 2 L-22 2 Z"/>
    <path d="M-22 2 L-44 -4 L-40 4 L-50 8 L-26 8 Z"/>
    <path d="M10 -37 C8 -48 -2 -54 -12 -54 C-4 -49 -2 -44 -4 -36 Z"/>
    <circle cx="19" cy="-26" r="4" fill="#FFFFFF"/>
  </g>
  <text x="118" y="84" font-family="DejaVu Sans" font-weight="bold" font-size="50"
        letter-spacing="-1" fill="$navy">Lark<tspan fill="$green">board</tspan></text>
</svg>
SVG
rsvg-convert -w 400 -h 120 "$logo_svg" -o logo.png

# Loading picture: five bars rising one after another, then a pause, looping.
frames=()
heights=(13 22 18 29 36)
colours=("$navy" "$navy" "$navy" "$navy" "$green")
for step in 0 1 2 3 4 5; do
    draw=()
    for bar in 0 1 2 3 4; do
        height=4
        if ((bar < step)); then height=${heights[bar]}; fi
        x=$((4 + bar * 8))
        draw+=(-fill "${colours[bar]}" -draw "roundrectangle $x,$((42 - height)) $((x + 5)),42 2,2")
    done
    frame="$(mktemp --suffix=.png)"
    frames+=("$frame")
    /usr/bin/convert -size 48x48 xc:none -fill "$navy" -draw "rectangle 3,43 44,44" "${draw[@]}" "$frame"
done
delays=(-delay 18 "${frames[0]}" "${frames[1]}" "${frames[2]}" "${frames[3]}" "${frames[4]}" -delay 70 "${frames[5]}")
/usr/bin/convert -dispose background "${delays[@]}" -loop 0 data.gif
rm -f "${frames[@]}"
