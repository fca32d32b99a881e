#!/usr/bin/env bash
# Makes the game's sounds with ffmpeg's tone generator (aevalsrc), so no recording comes from outside
# the tree: five short effects as 16-bit mono WAV and an eight-second music loop as Ogg Vorbis, all
# at 22050 Hz. Run it from anywhere; it rewrites the files beside it, the same bytes every time.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
rate=22050

# One sound from an aevalsrc expression of t (seconds) lasting `seconds`.
make() {
  local out=$1 seconds=$2 expression=$3 codec=${4:-pcm_s16le}
  ffmpeg -loglevel error -y -f lavfi -i "aevalsrc=exprs='${expression}':s=${rate}:d=${seconds}" \
    -ac 1 -c:a "$codec" -fflags +bitexact -flags:a +bitexact -map_metadata -1 "$out"
}

# A note of frequency f starting at a, decaying with rate k: its part of an expression.
note() {
  local f=$1 a=$2 k=$3 level=${4:-0.35}
  echo "${level}*gte(t,${a})*exp(-${k}*(t-${a}))*sin(2*PI*${f}*(t-${a}))"
}

# coin: two bright blips, a fifth apart.
make "$here/coin.wav" 0.18 "$(note 1318.5 0 30)+$(note 1975.5 0.06 26)"
# upgrade: a sweep up with its octave, ending bright.
make "$here/upgrade.wav" 0.32 "0.3*exp(-7*t)*(sin(2*PI*(420*t+900*t*t))+0.4*sin(4*PI*(420*t+900*t*t)))"
# levelup: an arpeggio up the major chord, the last note held.
make "$here/levelup.wav" 0.9 "$(note 523.25 0 9)+$(note 659.25 0.12 9)+$(note 783.99 0.24 9)+$(note 1046.5 0.36 4 0.4)"
# world: a chord that swells and rings, with a slow shimmer.
make "$here/world.wav" 1.4 "min(t*8,1)*exp(-2.2*t)*(0.2*sin(2*PI*261.63*t)+0.2*sin(2*PI*329.63*t)+0.2*sin(2*PI*392*t)+0.15*sin(2*PI*523.25*t*(1+0.004*sin(2*PI*5*t))))"
# button: a short soft tick.
make "$here/button.wav" 0.05 "0.45*exp(-90*t)*sin(2*PI*1100*t)"

# music: eight seconds at 120 beats a minute, a bass note on every beat and a melody in eighths,
# each note fading before the next, so the loop joins without a click.
bass=(130.81 130.81 174.61 174.61 196.00 196.00 130.81 130.81 110.00 110.00 174.61 174.61 196.00 196.00 196.00 130.81)
melody=(523.25 659.25 783.99 659.25 698.46 880.00 1046.50 880.00 783.99 987.77 1174.66 987.77 659.25 783.99 1046.50 783.99
        440.00 523.25 659.25 523.25 698.46 880.00 1046.50 880.00 783.99 987.77 1174.66 987.77 1046.50 783.99 659.25 523.25)
expression="0"
for i in "${!bass[@]}"; do
  a=$(awk "BEGIN{print $i*0.5}")
  expression+="+0.22*between(t,${a},${a}+0.5)*sin(PI*(t-${a})/0.5)*sin(2*PI*${bass[$i]}*(t-${a}))"
done
for i in "${!melody[@]}"; do
  a=$(awk "BEGIN{print $i*0.25}")
  expression+="+0.12*between(t,${a},${a}+0.25)*sin(PI*(t-${a})/0.25)*sin(2*PI*${melody[$i]}*(t-${a}))"
done
make "$here/music.ogg" 8 "$expression" libvorbis
ls -l "$here"
