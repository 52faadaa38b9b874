#!/usr/bin/env bash
# Static checks on the program's own code: the format, clang-tidy (the
# checks in .clang-tidy) and cppcheck. Needs a configured build for its
# compile_commands.json.  usage: lint.sh BUILD_DIR [WEB_BUILD_DIR]
# The web backend's sources are checked too when the web build (by default
# the folder beside BUILD_DIR named web) has been configured.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "$1")
# This machine's code: the Windows backend is the cross build's.
sources=$(git ls-files ':(glob)sky/*.cpp' ':(glob)window/*.cpp' ':(glob)saver/*.cpp' ':(glob)toolkit/*.cpp' \
  ':(glob)toolkit/memory/*.cpp' ':(glob)toolkit/linux/*.cpp' ':(glob)toolkit/x11/*.cpp' ':(glob)toolkit/wayland/*.cpp' \
  ':(glob)resources/icongen/*.cpp' ':(glob)tools/**/*.cpp')

git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror
# The scripts Node runs keep to Debian 12's Node 18, which CI has, whatever
# Node this machine has: nothing that came with Node 20 or later.
node20='\.(toReversed|toSorted|toSpliced|with|union|intersection|difference|symmetricDifference|isSubsetOf|isSupersetOf|isDisjointFrom)\(|(Object|Map)\.groupBy|Promise\.withResolvers|Array\.fromAsync|import\.meta\.(dirname|filename)'
if git grep -nE "$node20" -- ':(glob)tests/**/*.*js' ':(glob)bench/**/*.*js' ':(glob)scripts/**/*.*js'; then
  echo "lint: the lines above use what Debian 12's Node (18) lacks" >&2
  exit 1
fi
echo "$sources" | xargs -P "$(nproc)" -n 1 clang-tidy -p "$build" --quiet 2>&1 |
  { grep -vE '^[0-9]+ warnings? generated|^Suppressed|^Use -header-filter|^$' || true; } > "$build/clang-tidy.log"
web_build=${2:-$(dirname "$build")/web}
if [ -f "$web_build/compile_commands.json" ]; then
  # em++ adds the target and Emscripten's system headers itself; its compile
  # commands leave them to it, so clang-tidy is told them.
  sysroot="$(NODE_PATH=/usr/share/nodejs em-config CACHE)/sysroot"
  # (What it finds is in the log, which decides; xargs's status would end
  # the script before the log is shown.)
  { git ls-files ':(glob)toolkit/web/*.cpp' ':(glob)bench/web/*.cpp' |
      xargs -P "$(nproc)" -n 1 clang-tidy -p "$web_build" --quiet \
        --extra-arg=--target=wasm32-unknown-emscripten --extra-arg=--sysroot="$sysroot" 2>&1 ||
      true; } |
    { grep -vE '^[0-9]+ warnings? generated|^Suppressed|^Use -header-filter|^$' || true; } >> "$build/clang-tidy.log"
fi
if [ -s "$build/clang-tidy.log" ]; then cat "$build/clang-tidy.log"; echo "clang-tidy found problems" >&2; exit 1; fi
cppcheck --project="$build/compile_commands.json" --enable=warning,performance,portability \
  --error-exitcode=1 --inline-suppr -q -j "$(nproc)" -D__GNUC__ \
  --file-filter='*/sky/*' --file-filter='*/window/*' --file-filter='*/saver/*' --file-filter='*/toolkit/*' \
  --file-filter='*/resources/icongen/*' --file-filter='*/tools/*' --suppress='*:/usr/*'
echo "lint: clang-format, clang-tidy and cppcheck clean"
