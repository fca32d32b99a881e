#!/usr/bin/env bash
# Draws the promoted games' creatives with ffmpeg (already a build dependency), so no picture comes
# from outside the tree: for each game a banner.png (320x50), a banner_ipad.png (728x90) and a
# video.mp4 of two seconds (240x240) whose container names the game ("title"), as the advert card
# shows it. Run it from anywhere; it rewrites the files beside it.
#
# Each creative stays well under 20 KB: the local services answer at 2 MB/s after a 40 ms round trip
# of simulated time, so every download lands in the same frame of a headless run.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
bold=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf

# folder | name | tagline | background from | background to | accent | car colour
games=(
  "parkinglot|Parking Lot Rush|Park every car in time|0x1E5BB8|0x4FA3F7|0xFFC83D|0xE53935"
  "carwash|Car Wash Tycoon|Make every car shine|0x00897B|0x4DD0C4|0xFFEB3B|0x7E57C2"
  "towtruck|Tow Truck Hero|Rescue cars on the road|0xC62828|0xFF7043|0xFFFFFF|0x37474F"
  "diner|Roadside Diner|Serve hungry drivers|0x6A1B9A|0xBA68C8|0xFFD54F|0x43A047"
)

# A banner of `w` x `h`: the game's initial on a white tile, its name and tagline, a PLAY button.
banner() {
  local out=$1 w=$2 h=$3 name=$4 tagline=$5 from=$6 to=$7 accent=$8
  local pad=$((h / 8)) tile=$((h - h / 4))
  local text_x=$((pad * 2 + tile)) button_w=$((h + h / 4)) button_h=$((h / 2))
  ffmpeg -loglevel error -y -f lavfi \
    -i "gradients=s=${w}x${h}:c0=${from}:c1=${to}:x0=0:y0=0:x1=${w}:y1=${h}:nb_colors=2:speed=0.00001:seed=1" \
    -vf "drawbox=x=${pad}:y=${pad}:w=${tile}:h=${tile}:color=white:t=fill,\
drawtext=fontfile=${bold}:text='${name:0:1}':fontsize=$((tile * 3 / 4)):fontcolor=${from}:\
x=${pad}+(${tile}-text_w)/2:y=${pad}+(${tile}-text_h)/2,\
drawtext=fontfile=${bold}:text='${name}':fontsize=$((h * 3 / 10)):fontcolor=white:x=${text_x}:y=$((h / 7)),\
drawtext=fontfile=${font}:text='${tagline}':fontsize=$((h / 5)):fontcolor=white@0.9:x=${text_x}:y=$((h * 3 / 5)),\
drawbox=x=$((w - button_w - pad * 2)):y=$(((h - button_h) / 2)):w=${button_w}:h=${button_h}:color=${accent}:t=fill,\
drawtext=fontfile=${bold}:text='PLAY':fontsize=$((button_h / 2)):fontcolor=0x202020:\
x=$((w - button_w - pad * 2))+(${button_w}-text_w)/2:y=$(((h - button_h) / 2))+(${button_h}-text_h)/2" \
    -frames:v 1 -pix_fmt rgb24 -fflags +bitexact "$out"
}

# Two seconds of the game: its car crossing a road under the name, and a blinking PLAY NOW.
video() {
  local out=$1 name=$2 from=$3 to=$4 accent=$5 car=$6
  ffmpeg -loglevel error -y -f lavfi \
    -i "gradients=s=240x240:c0=${from}:c1=${to}:x0=0:y0=0:x1=0:y1=240:nb_colors=2:speed=0.00001:seed=1:rate=15:duration=2" \
    -vf "drawbox=x=0:y=120:w=240:h=56:color=0x424242:t=fill,\
drawbox=x=0:y=146:w=240:h=4:color=white@0.8:t=fill,\
drawbox=x='mod(t*150,320)-80':y=126:w=64:h=30:color=${car}:t=fill,\
drawbox=x='mod(t*150,320)-68':y=112:w=36:h=18:color=${car}:t=fill,\
drawbox=x='mod(t*150,320)-72':y=152:w=14:h=14:color=0x111111:t=fill,\
drawbox=x='mod(t*150,320)-36':y=152:w=14:h=14:color=0x111111:t=fill,\
drawtext=fontfile=${bold}:text='${name}':fontsize=24:fontcolor=white:x=(w-text_w)/2:y=36:\
shadowcolor=black@0.5:shadowx=2:shadowy=2,\
drawbox=x=60:y=190:w=120:h=34:color=${accent}:t=fill:enable='lt(mod(t,1),0.7)',\
drawtext=fontfile=${bold}:text='PLAY NOW':fontsize=16:fontcolor=0x202020:x=(w-text_w)/2:y=199:\
enable='lt(mod(t,1),0.7)'" \
    -c:v libx264 -threads 1 -preset veryslow -crf 30 -pix_fmt yuv420p -fflags +bitexact -flags:v +bitexact \
    -map_metadata -1 -metadata title="${name}" "$out"
}

for game in "${games[@]}"; do
  IFS='|' read -r folder name tagline from to accent car <<<"$game"
  mkdir -p "$here/$folder"
  banner "$here/$folder/banner.png" 320 50 "$name" "$tagline" "$from" "$to" "$accent"
  banner "$here/$folder/banner_ipad.png" 728 90 "$name" "$tagline" "$from" "$to" "$accent"
  video "$here/$folder/video.mp4" "$name" "$from" "$to" "$accent" "$car"
done
ls -l "$here"/*/
