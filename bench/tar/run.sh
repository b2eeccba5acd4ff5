#!/usr/bin/env bash
# TAR32.DLL against GNU tar, bsdtar, 7z and the copy limit (cat of the same files into one file):
# a tar of incompressible files, a .tgz of text files, extracting both, and extracting a solid
# 7z of the text files with 7-zip32.dll against 7z.
#   bench/tar/run.sh BUILD_DIR
# Folders are generated under $MUPAK_BENCH_DIR (default /tmp/mupak-bench-tar) and removed at the
# end unless MUPAK_BENCH_KEEP=1. MUPAK_BENCH_SCALE shrinks them (default 1: 1 GiB of 200
# incompressible files of 1-10 MiB, 300 MiB of text files).
set -euo pipefail

. "$(dirname "$0")/../lib.sh"
library_suite "${1:-build}" TAR32.DLL tar32 tar
make_music
make_text

# One row: tool, wall, wall vs the reference, wall vs ours, size vs the reference,
# CPU seconds.
row() {
  awk -v n="$1" -v w="$2" -v r="$3" -v o="$4" -v s="$5" -v z="$6" -v u="$7" 'BEGIN {
    printf "  %-14s %7.2f s %6.2fx ref %6.2fx ours  size %7.4fx ref %7.2f s cpu\n",
           n, w, w / r, w / o, (z > 0 ? s / z : 0), u }'
}

declare -A walls sizes cpus
clean() { rm -rf "$work/out.tar" "$work/out.tgz" "$work/x"; mkdir -p "$work/x"; }
take() {  # take NAME [ARCHIVE]: the last measure under NAME
  walls[$1]=$wall cpus[$1]=$cpu sizes[$1]=0
  [ -n "${2:-}" ] && sizes[$1]=$(size_of "$2")
  return 0
}

echo "TAR32.DLL benchmark (scale $scale, $(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg))"

echo "-- a tar of 200 incompressible files (reference: cat)"
copy_limit "$music"
clean; measure "$runner" "$dll" Tar "c -f \"$work/out.tar\" -o \"$music/\" \".\""; take ours "$work/out.tar"
tar -tf "$work/out.tar" > /dev/null || { echo "TAR32.DLL wrote a bad archive" >&2; exit 1; }
clean; measure tar -cf "$work/out.tar" -C "$music" .; take "GNU tar" "$work/out.tar"
clean; measure bsdtar -cf "$work/out.tar" -C "$music" .; take bsdtar "$work/out.tar"
row "cat (copy)" "$copy" "$copy" "${walls[ours]}" 0 0 "$copyCpu"
for tool in ours "GNU tar" bsdtar; do
  row "$tool" "${walls[$tool]}" "$copy" "${walls[ours]}" "${sizes[$tool]}" "${sizes[GNU tar]}" "${cpus[$tool]}"
done

echo "-- a .tgz of text files, gzip level 6 (reference: tar czf)"
clean; measure tar -czf "$work/out.tgz" -C "$text" .; take "tar czf" "$work/out.tgz"
clean; measure "$runner" "$dll" Tar "c -z6 -f \"$work/out.tgz\" -o \"$text/\" \".\""; take ours "$work/out.tgz"
gzip -t "$work/out.tgz" || { echo "TAR32.DLL wrote a bad gzip stream" >&2; exit 1; }
cp "$work/out.tgz" "$work/text.tgz"
clean; measure bsdtar -czf "$work/out.tgz" -C "$text" .; take "bsdtar czf" "$work/out.tgz"
for tool in "tar czf" ours "bsdtar czf"; do
  row "$tool" "${walls[$tool]}" "${walls[tar czf]}" "${walls[ours]}" "${sizes[$tool]}" "${sizes[tar czf]}" "${cpus[$tool]}"
done

echo "-- extracting the tar of incompressible files (reference: tar xf)"
tar -cf "$work/music.tar" -C "$music" .
clean; measure tar -xf "$work/music.tar" -C "$work/x"; take "tar xf"
clean; measure "$runner" "$dll" Tar "x -f \"$work/music.tar\" -o \"$work/x/\""; take ours
cmp -s "$work/x/disc 1/000 track.mp3" "$music/disc 1/000 track.mp3" || { echo "TAR32.DLL extracted wrong bytes" >&2; exit 1; }
clean; measure 7z x -y -bd "$work/music.tar" "-o$work/x"; take "7z x"
for tool in "tar xf" ours "7z x"; do
  row "$tool" "${walls[$tool]}" "${walls[tar xf]}" "${walls[ours]}" 0 0 "${cpus[$tool]}"
done

echo "-- extracting the .tgz of text files (reference: tar xzf)"
clean; measure tar -xzf "$work/text.tgz" -C "$work/x"; take "tar xzf"
clean; measure "$runner" "$dll" Tar "x -f \"$work/text.tgz\" -o \"$work/x/\""; take ours
for tool in "tar xzf" ours; do
  row "$tool" "${walls[$tool]}" "${walls[tar xzf]}" "${walls[ours]}" 0 0 "${cpus[$tool]}"
done

seven="$build/7-zip32.dll"
if [ -f "$seven" ]; then
  echo "-- extracting a solid 7z of text files (reference: 7z x)"
  rm -f "$work/text.7z"
  (cd "$text" && 7z a -bd -mx=1 -ms=on "$work/text.7z" . > /dev/null)
  clean; measure 7z x -y -bd "$work/text.7z" "-o$work/x"; take "7z x"
  clean; measure "$runner" "$seven" SevenZip "x -y \"-o$work/x/\" \"$work/text.7z\""; take ours
  cmp -s "$work/x/part00/notes0000.txt" "$text/part00/notes0000.txt" || { echo "7-zip32.dll extracted wrong bytes" >&2; exit 1; }
  for tool in "7z x" ours; do
    row "$tool" "${walls[$tool]}" "${walls[7z x]}" "${walls[ours]}" 0 0 "${cpus[$tool]}"
  done
fi
rm -f "$work/music.tar" "$work/text.tgz" "$work/text.7z"
