#!/usr/bin/env bash
# The programs' one-line failures in the user's language, as gettext picks it
# (LANGUAGE, LC_ALL, LC_MESSAGES, LANG), from the catalogue the build puts
# in share/locale beside the programs' folders: with no display, a display
# that cannot be opened, a display lost while it runs, and bad arguments;
# in Russian under a Russian locale and in English under C.
#   messages_test.sh LORVENTI LORVENTI_SAVER
set -euo pipefail
lorventi=$1
saver=$2
work=$(mktemp -d)
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failed=0
passed=0
check() {  # NAME WANT_STATUS WANT_LINE STATUS LINE
  if [ "$4" = "$2" ] && [ "$5" = "$3" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAIL: %s\n  want %s: %s\n  got  %s: %s\n' "$1" "$2" "$3" "$4" "$5" >&2
  fi
}

# A Russian locale of our own where the system has none (the locales
# package's sources, compiled into a folder of our own).
if locale -a 2>/dev/null | grep -qix 'ru_RU.utf-\?8'; then
  locales=()
else
  localedef -i ru_RU -f UTF-8 "$work/ru_RU.UTF-8" 2>/dev/null ||
    [ -e "$work/ru_RU.UTF-8/LC_MESSAGES" ] || { echo "FAIL: localedef made no ru_RU.UTF-8" >&2; exit 1; }
  locales=("LOCPATH=$work")
fi
ru=("${locales[@]}" LANG=ru_RU.UTF-8)
en=(LANG=C)

# Runs a program with no display, the environment given, and gives its
# status and the one line it wrote.
run() {  # ENV... -- PROGRAM ARGS...
  local env=()
  while [ "$1" != -- ]; do env+=("$1"); shift; done
  shift
  set +e
  env -u DISPLAY -u WAYLAND_DISPLAY -u WAYLAND_SOCKET -u LANGUAGE -u LC_ALL -u LC_MESSAGES \
    "${env[@]}" "$@" 2>"$work/err" >/dev/null
  status=$?
  set -e
  line=$(cat "$work/err")
}

# What the user's locale asks for, in gettext's order.
cases=(
  "ru|LANG=ru_RU.UTF-8|lorventi: нет композитора Wayland (WAYLAND_DISPLAY не задан) и нет дисплея X (DISPLAY не задан)"
  "en|LANG=C|lorventi: no Wayland compositor (WAYLAND_DISPLAY is not set) and no X display (DISPLAY is not set)"
  "ru|LANG=C LC_MESSAGES=ru_RU.UTF-8 LC_CTYPE=ru_RU.UTF-8|lorventi: нет композитора Wayland (WAYLAND_DISPLAY не задан) и нет дисплея X (DISPLAY не задан)"
  "ru|LANG=ru_RU.UTF-8 LANGUAGE=de:ru|lorventi: нет композитора Wayland (WAYLAND_DISPLAY не задан) и нет дисплея X (DISPLAY не задан)"
  # gettext takes no LANGUAGE in the C locale.
  "en|LANG=C LANGUAGE=ru|lorventi: no Wayland compositor (WAYLAND_DISPLAY is not set) and no X display (DISPLAY is not set)"
  "en|LANG=ru_RU.UTF-8 LC_ALL=C|lorventi: no Wayland compositor (WAYLAND_DISPLAY is not set) and no X display (DISPLAY is not set)"
)
for c in "${cases[@]}"; do
  IFS='|' read -r _ envs want <<<"$c"
  read -r -a vars <<<"$envs"
  run "${locales[@]}" "${vars[@]}" -- "$lorventi"
  check "no display, $envs" 1 "$want" "$status" "$line"
done

# Bad arguments to the saver, and a display that is not there.
table=(
  "lorventi-saver: неизвестный аргумент «--bogus» (допустимы -root, -window-id ID или никакого, для своего окна)|lorventi-saver: unknown argument \"--bogus\" (it takes -root, -window-id ID, or none for a window of its own)|$saver --bogus"
  "lorventi-saver: после -window-id нужен идентификатор окна|lorventi-saver: -window-id needs a window id|$saver -window-id"
  "lorventi-saver: не идентификатор окна: «0xZZ»|lorventi-saver: not a window id: \"0xZZ\"|$saver -window-id 0xZZ"
  "lorventi-saver: задано окно для рисования, но нет дисплея X (DISPLAY не задан)|lorventi-saver: a window to draw in was given, but no X display (DISPLAY is not set)|$saver -root"
  "lorventi: не удаётся открыть дисплей «:987»|lorventi: cannot open display \":987\"|env DISPLAY=:987 $lorventi"
)
for c in "${table[@]}"; do
  IFS='|' read -r want_ru want_en command <<<"$c"
  read -r -a argv <<<"$command"
  run "${ru[@]}" -- "${argv[@]}"
  check "ru: $command" 1 "$want_ru" "$status" "$line"
  run "${en[@]}" -- "${argv[@]}"
  check "en: $command" 1 "$want_en" "$status" "$line"
done

# The display lost while the program runs: Xvfb ended under it once its
# window is up.
lost() {  # ENV...
  # -noreset: without it the server resets when its last client goes, and
  # a look for the window that ends before the program connects would
  # leave the program a server in the middle of its reset.
  exec {fd}<> <(:)
  Xvfb -displayfd "$fd" -screen 0 320x240x24 -nolisten tcp -noreset 2>/dev/null &
  xvfb=$!
  local number
  read -r -u "$fd" number
  exec {fd}>&-
  env -u WAYLAND_DISPLAY -u LANGUAGE -u LC_ALL DISPLAY=":$number" "$@" "$lorventi" 2>"$work/err" &
  local program=$!
  # Until its window (class "lorventi") is shown.
  local window=
  until [ -n "$window" ] &&
    DISPLAY=":$number" xwininfo -id "$window" 2>/dev/null | grep -q 'Map State: IsViewable'; do
    kill -0 "$program" 2>/dev/null || break
    window=$(DISPLAY=":$number" xwininfo -root -children 2>/dev/null |
      awk '/\("lorventi" / { print $1; exit }')
    sleep 0.02
  done
  kill "$xvfb"
  wait "$xvfb" 2>/dev/null || true
  xvfb=
  set +e
  wait "$program"
  status=$?
  set -e
  line=$(cat "$work/err")
  display=":$number"
}
lost "${ru[@]}"
check "ru: display lost" 1 "lorventi: потеряна связь с дисплеем «$display»" "$status" "$line"
lost "${en[@]}"
check "en: display lost" 1 "lorventi: lost the connection to display \"$display\"" "$status" "$line"

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
