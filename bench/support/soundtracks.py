"""The real music the benchmarks measure: Debian's game soundtracks (installed
by scripts/install-deps.sh --bench), and the ffmpeg calls that convert them."""

import subprocess

PACKAGES = ["singularity-music", "planetblupi-music-ogg", "hyperrogue-music", "drascula-music"]


def package_tracks(packages=PACKAGES, extensions=(".ogg",)):
    """The packages' music files, in name order within each package."""
    tracks = []
    for package in packages:
        listing = subprocess.run(["dpkg", "-L", package], capture_output=True, text=True)
        tracks += sorted(line for line in listing.stdout.splitlines() if line.endswith(extensions))
    return tracks


def duration(path):
    """Seconds of audio, as ffprobe reads them; 0.0 when it cannot tell."""
    probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration",
                            "-of", "csv=p=0", path], capture_output=True, text=True)
    try:
        return float(probe.stdout.strip())
    except ValueError:
        return 0.0


def ffmpeg(*arguments):
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", *arguments], check=True)
