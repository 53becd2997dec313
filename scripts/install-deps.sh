#!/usr/bin/env bash
# Installs the Debian packages needed to build and test the library, the
# command-line tool and the launcher. Pass --bench to add the reference tools
# the benchmarks compare against (ffmpeg, lame, mpg123), the game
# soundtracks bench/analyze converts into its test tracks, and the game music
# whose files state their tempo for bench/tempo.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake pkgconf ccache
  # the library
  libsndfile1-dev libmpg123-dev libmp3lame-dev libfftw3-dev
  # the analysis library's decoder of MP4/M4A, WavPack, APE, Musepack and WMA
  libavformat-dev libavcodec-dev libavutil-dev
  # the Musepack encoder that writes the decoder tests' fixtures (ffmpeg writes no Musepack)
  musepack-tools
  # the tool's tag writer
  libtag1-dev
  # tests and benchmarks
  libgtest-dev libbenchmark-dev libebur128-dev
  # the tag writer's tests read the tags back with an independent reader
  python3-pytest python3-mutagen
  # the launcher
  qt6-base-dev qt6-qpa-plugins libxcb1-dev fonts-dejavu-core libzip-dev libpython3-dev python3 python3-certifi
  # the launcher's end-to-end tests
  xvfb xauth xdotool
  # the fuzz targets (libFuzzer comes with clang's runtime libraries), and the
  # formatting check
  clang libclang-rt-14-dev clang-format
  # the Python package and its tests (lame writes their MP3 fixtures, ffmpeg
  # their FLAC, Ogg and Opus ones; mypy checks the package's types; pandas
  # for to_dataframe)
  python3-numpy python3-pytest python3-dask python3-distributed python3-psutil
  python3-setuptools python3-pip lame ffmpeg python3-mypy python3-pandas
)
if [[ "${1:-}" == "--bench" ]]; then
  packages+=(ffmpeg lame)
  # bench/app compares App with a Tkinter program
  packages+=(python3-tk)
  # the references of the tagging and tempo benchmarks, and the synthesiser and
  # soundfont that render the tempo corpus
  packages+=(loudgain aubio-tools fluidsynth fluid-soundfont-gm)
  # the reference decoder, and real music for the benchmarks: game soundtracks as Ogg files
  packages+=(mpg123 fb-music-high singularity-music asc-music hyperrogue-music drascula-music
             planetblupi-music-ogg)
  # real music that states its own tempo, for the tempo benchmark: game
  # packages' tracker modules (rendered by ffmpeg's libopenmpt input) and MIDI
  # files (rendered by fluidsynth)
  packages+=(tecnoballz-data circuslinux-data bomberclone-data heroes-sound-tracks pingus-data
             openttd-openmsx planetblupi-music-midi)
fi

sudo=""
if [[ $(id -u) -ne 0 ]]; then
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends "${packages[@]}"
