#!/usr/bin/env bash
# What the Windows release files hold: the zip (made anew by cpack in the
# mingw build) exactly the program and its licence; the setup program,
# listed with 7-Zip, the program, its licence, the uninstaller and, once the
# build has it, the screen saver, and nothing but NSIS's own plug-ins, which
# it unpacks for itself and removes. Both are named for the version the
# mingw build was configured with (its folder may still hold an older
# version's files).
# usage: windows_files_test.sh MINGW_BUILD zip|setup
set -euo pipefail
# shellcheck source=scripts/helpers.sh
. "$(dirname "$0")/../../scripts/helpers.sh"
build=$1
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
case $2 in
  zip)
    (cd "$build" && rm -f lorventi-*.zip && cpack >/dev/null)
    zip=$build/lorventi-$version-windows-x64.zip
    [ "$(cmake -E tar tf "$zip" | sort | tr '\n' ' ')" = "LICENSE lorventi.exe " ] || fail "$zip holds the wrong files"
    echo "$zip: lorventi.exe and LICENSE"
    ;;
  setup)
    setup=$build/lorventi-$version-setup.exe
    want="LICENSE lorventi.exe uninstall.exe "
    if grep -qx lorventi.scr "$build/lorventi-setup.files"; then want="LICENSE lorventi.exe lorventi.scr uninstall.exe "; fi
    # (Each file as it is installed: the setup writes them into a work folder
    # first, which 7-Zip shows as NSIS's variable, $_N_/.)
    held=$(7z l -slt "$setup" | sed -n '/^----------/,$s/^Path = //p' | grep -v '^\$PLUGINSDIR/' |
      sed 's|^\$_[0-9]*_/||' | sort | tr '\n' ' ')
    [ "$held" = "$want" ] || fail "$setup holds $held"
    echo "$setup: $want($(stat -c %s "$setup") bytes)"
    ;;
  *) fail "usage: windows_files_test.sh MINGW_BUILD zip|setup" ;;
esac
