#!/usr/bin/env bash
# Builds the release files with the README's commands, each in its preset's
# tree (build/PRESET), and puts them in one folder with their SHA-256 sums in
# SHA256SUMS: the .deb for amd64, arm64 and armhf, the Windows zip and setup
# program, the web zip. A release is this folder. Two runs on the same commit
# give the same bytes (README, "Check a download").
# usage: release.sh [DIR]   (default build/dist)
# CMAKE_BUILD_PARALLEL_LEVEL, where set, is how many jobs each build runs.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/dist}
version=$(sed -n 's/^project(lorventi VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "release: no version in CMakeLists.txt" >&2; exit 1; }

log=$(mktemp)
trap 'rm -f "$log"' EXIT
# usage: run WHAT COMMAND...: its output only when it fails.
run() {
  local what=$1; shift
  "$@" >"$log" 2>&1 || { cat "$log" >&2; echo "release: $what failed: $*" >&2; exit 1; }
}
for preset in release mingw arm64 armhf web; do
  echo "release: $preset ($(date +%T))"
  run "configuring $preset" cmake --preset "$preset"
  if [ "$preset" = web ]; then
    run "the web zip" cmake --build --preset web --target web-zip
  else
    run "building $preset" cmake --build --preset "$preset"
  fi
  # The setup program is made by the build; the .deb and the zip by cpack.
  if [ "$preset" != web ]; then
    rm -f "build/$preset"/lorventi_*.deb "build/$preset"/lorventi-*.zip
    (cd "build/$preset" && run "cpack in build/$preset" cpack)
  fi
done

files=("lorventi_${version}_amd64.deb" "lorventi_${version}_arm64.deb" "lorventi_${version}_armhf.deb"
       "lorventi-${version}-windows-x64.zip" "lorventi-${version}-setup.exe" "lorventi-${version}-web.zip")
from=(build/release build/arm64 build/armhf build/mingw build/mingw build/web)
mkdir -p "$out"
rm -f "$out/SHA256SUMS"
for i in "${!files[@]}"; do
  rm -f "$out/${files[$i]}"
  cp "${from[$i]}/${files[$i]}" "$out/"
done
(cd "$out" && sha256sum "${files[@]}" >SHA256SUMS)
echo "release: $out/SHA256SUMS"
cat "$out/SHA256SUMS"
