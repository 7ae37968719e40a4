#!/usr/bin/env bash
# Draws every picture behind the program's skins and icon (uires/image/*.png) with
# ImageMagick. Our own drawings: flat shapes in the wizard's blue. The outputs are
# committed; run again after changing a drawing.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out="$top/uires/image"
mkdir -p "$out"
cd "$out"
# convert with its output last; no time stamps in the files, so a run that draws the
# same pictures writes the same bytes.
im() { local out=${*: -1}; convert "${@:1:$#-1}" -define png:exclude-chunks=date,time +set date:create +set date:modify "$out"; }
blue='#1e78d5'; dark='#15599e'; light='#4a97e3'; grey='#c8d3df'
font=$(fc-match -f '%{file}' 'Noto Sans CJK SC:bold' 2>/dev/null || true)

# A strip of four equal state pictures (normal, hover, pushed, disabled) from four
# single pictures; vertical unless "+append" is given.
strip() { local dest=$1 dir=$2; shift 2; im "$@" "$dir" -strip "$dest"; }

# Caption buttons 27x27 in four states: white glyph on the caption's blue, the hover
# and pushed states lighter and darker, disabled grey.
caption_button() {
  local dest=$1 glyph=$2 states=()
  local i=0
  for bg in "$blue" "$light" "$dark" "$grey"; do
    im -size 27x27 "xc:$bg" -stroke white -strokewidth 2 -fill none -draw "$glyph" "/tmp/cap_$i.png"
    states+=("/tmp/cap_$i.png"); i=$((i+1))
  done
  strip "$dest" -append "${states[@]}"
}
caption_button ID_PNG_BTN_MIN.png "line 8,18 19,18"
caption_button ID_PNG_BTN_MAX.png "rectangle 8,8 19,19"
caption_button ID_PNG_BTN_RESTORE.png "rectangle 7,10 16,19 line 10,7 20,7 line 20,7 20,16"
caption_button ID_PNG_BTN_CLOSE.png "line 8,8 19,19 line 19,8 8,19"
caption_button ID_PNG_BTN_MENU.png "line 7,9 20,9 line 7,14 20,14 line 7,19 20,19"

# The dialogs' close button: grey glyph on white, red when hovered or pushed; a row.
i=0; states=()
for bg in white '#e81123' '#c50f1f' white; do
  fg=$([ "$bg" = white ] && echo '#808080' || echo white)
  im -size 27x27 "xc:$bg" -stroke "$fg" -strokewidth 2 -draw "line 9,9 18,18 line 18,9 9,18" "/tmp/chl_$i.png"
  states+=("/tmp/chl_$i.png"); i=$((i+1))
done
strip ID_PNG_CHLDCLOSE.png +append "${states[@]}"

# Wide buttons (next, previous) 110x36, vertical; the plain dialog button 90x30 in a row.
wide_button() {
  local dest=$1 w=$2 h=$3 dir=$4 c0=$5 c1=$6 c2=$7 c3=$8 i=0 states=()
  for bg in "$c0" "$c1" "$c2" "$c3"; do
    im -size "${w}x${h}" xc:none -fill "$bg" -draw "roundrectangle 0,0 $((w-1)),$((h-1)) 4,4" "/tmp/wb_$i.png"
    states+=("/tmp/wb_$i.png"); i=$((i+1))
  done
  strip "$dest" "$dir" "${states[@]}"
}
wide_button ID_PNG_BTN_NEXT.png 110 36 -append "$blue" "$light" "$dark" "$grey"
# The light buttons sit on the white page: a pale face with a border in every state,
# bluer under the mouse and when pushed, so that none of them melts into the page.
light_button() {
  local dest=$1 w=$2 h=$3 dir=$4 i=0 states=()
  for pair in '#eef3f9:#c8d3df' '#deebf9:#4a97e3' '#cfe0f3:#1e78d5' '#f2f2f2:#dcdcdc'; do
    im -size "${w}x${h}" xc:none -fill "${pair%%:*}" -stroke "${pair##*:}" -strokewidth 1 \
       -draw "roundrectangle 0.5,0.5 $((w-1)).5,$((h-1)).5 4,4" "/tmp/lb_$i.png"
    states+=("/tmp/lb_$i.png"); i=$((i+1))
  done
  strip "$dest" "$dir" "${states[@]}"
}
light_button ID_PNG_BTN_PRE.png 110 36 -append
light_button ID_PNG_NOR_BTN.png 90 30 +append

# Bottom-bar buttons (100x20) with a small picture at their left, a globe and a speech
# bubble; the text is the button's own, drawn over the rest.
bar_button() {
  local dest=$1 glyph=$2 i=0 states=()
  for fg in '#385e8b' "$blue" "$dark" '#91a7c0'; do
    im -size 100x20 xc:none -stroke "$fg" -strokewidth 1.5 -fill none -draw "$glyph" "/tmp/bb_$i.png"
    states+=("/tmp/bb_$i.png"); i=$((i+1))
  done
  strip "$dest" -append "${states[@]}"
}
bar_button ID_PNG_BTN_COMPUTER.png "circle 10,10 10,3 ellipse 10,10 3,7 0,360 line 3,10 17,10"
bar_button ID_PNG_BTN_QQ.png "roundrectangle 3,4 17,14 3,3 line 6,14 5,18 line 5,18 10,14"

# Window frames: a soft shadow in the outer 10 pixels around the white face with a thin
# border (the shadow border and the mask, stretched by their margins); the page face.
shadow_frame() {
  local dest=$1 w=$2 h=$3
  im -size "${w}x${h}" xc:none \
     -fill 'rgba(0,0,0,0.04)' -draw "roundrectangle 0,0 $((w-1)),$((h-1)) 10,10" \
     -fill 'rgba(0,0,0,0.06)' -draw "roundrectangle 3,3 $((w-4)),$((h-4)) 8,8" \
     -fill 'rgba(0,0,0,0.08)' -draw "roundrectangle 6,6 $((w-7)),$((h-7)) 5,5" \
     -fill white -stroke '#c8d3df' -draw "rectangle 9,9 $((w-10)),$((h-10))" "$dest"
}
shadow_frame bg_shaowBorder.png 40 40
shadow_frame ID_PNG_MAIN_MASK.png 40 200
im -size 40x40 xc:white -fill none -stroke '#c8d3df' -draw "rectangle 0,0 39,39" ID_PNG_WINBG.png
im -size 4x1 'xc:#e5e5e5' ID_PNG_LINE.png

# The logo: a blue disk with a white arrow coming back into a tray; the dialogs' small
# logo and the application icon.
logo() {
  local s=$1 dest=$2
  im -size 64x64 xc:none -fill "$blue" -draw "circle 32,32 32,2" -stroke white -strokewidth 5 -fill none \
     -draw "line 32,14 32,38 polyline 22,29 32,39 42,29 polyline 16,36 16,48 48,48 48,36" \
     -resize "${s}x${s}" "$dest"
}
logo 22 ID_PNG_CHLDLOGO.png
logo 64 ICON_LOGO.png

# The two step markers and the list title's band.
step() {
  local dest=$1 fill=$2 text=$3
  im -size 30x30 xc:none -fill "$fill" -draw "circle 15,15 15,1" -fill white -pointsize 16 \
     ${font:+-font "$font"} -gravity center -annotate +0+0 "$text" "$dest"
}
step ID_PNG_BTN_STEP01.png "$blue" 1
step ID_PNG_BTN_STEP02.png '#b0bccb' 2
im -size 8x40 gradient:'#f6f9fc'-'#e9eff6' ID_PNG_BTN_STEP_LIST_TIT.png

# Progress bar: the groove and the filled part.
# Flat, so that stretching keeps their ends clean.
im -size 20x18 'xc:#e6ecf3' ID_PNG_PROGRESS_BKG.png
im -size 20x18 "xc:$blue" ID_PNG_PROGRESS_FKG.png

# List header: three states in a row with a 1-pixel separator at the right; the sort arrows.
i=0; states=()
for bg in '#f4f7fa' '#eaf1f8' '#dfe8f2'; do
  im -size 20x40 "xc:$bg" -fill '#d6dee8' -draw "line 19,8 19,31" -draw "line 0,39 19,39" "/tmp/hd_$i.png"
  states+=("/tmp/hd_$i.png"); i=$((i+1))
done
strip ID_LIST_HEADER_BKG.png +append "${states[@]}"
im -size 9x6 xc:none -fill '#808080' -draw "polygon 0,5 8,5 4,0" /tmp/ar_0.png
im -size 9x6 xc:none -fill '#808080' -draw "polygon 0,0 8,0 4,5" /tmp/ar_1.png
strip ID_LIST_HEADER_ARROW.png +append /tmp/ar_0.png /tmp/ar_1.png

# Scrollbar parts: one strip of grey pieces with rounded ends.
im -size 16x16 xc:none -fill '#c1c8d0' -draw "roundrectangle 4,0 11,15 3,3" ID_SCROLLBAR.png

# Menu item: normal (dark) and selected, vertical.
im -size 20x30 'xc:#333333' /tmp/mi_0.png
im -size 20x30 'xc:#454545' /tmp/mi_1.png
strip BG_MENU.png -append /tmp/mi_0.png /tmp/mi_1.png

# Customer service: a code-like square pattern (no real code in it) and the hint band.
im -size 21x21 xc:white -fill black \
   -draw "rectangle 0,0 6,6 rectangle 14,0 20,6 rectangle 0,14 6,20" -fill white \
   -draw "rectangle 1,1 5,5 rectangle 15,1 19,5 rectangle 1,15 5,19" -fill black \
   -draw "rectangle 2,2 4,4 rectangle 16,2 18,4 rectangle 2,16 4,18" \
   -draw "point 9,2 point 11,4 point 8,9 point 10,10 point 12,12 point 15,10 point 18,12 point 10,16 point 13,18 point 16,15 point 19,19" \
   -filter point -resize 168x168 -bordercolor white -border 6 ID_PNG_ICON_EWM.png
im -size 331x100 'xc:#f3f7fb' -fill "$blue" -pointsize 14 ${font:+-font "$font"} -gravity center \
   -annotate +0+0 "微信扫码 添加客服" ID_PNG_WX_ADD.png

rm -f /tmp/cap_*.png /tmp/chl_*.png /tmp/wb_*.png /tmp/bb_*.png /tmp/hd_*.png /tmp/ar_*.png /tmp/mi_*.png
echo "make-ui-images.sh: drew $(ls "$out" | wc -l) pictures in $out"
