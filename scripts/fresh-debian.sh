#!/usr/bin/env bash
# Runs the test command as CI does on a new machine: in a Debian 12 made
# afresh with debootstrap (Debian's minimal base, nothing more), on a commit
# cloned into it, as root, with CI=true, no standard input and a clean
# environment. A package the test command forgets, or one that breaks
# another when installed, fails here, where the machine it is started from
# (which has everything installed already) would pass.
#
# usage (as root): scripts/fresh-debian.sh [--keep] [--tools] [COMMIT]
#   COMMIT   what to test (default HEAD: uncommitted changes are not seen)
#   --tools  only install the packages and check the tools (a few minutes)
#   --keep   keep the tree afterwards, to look inside (its path is printed)
#   --run CMD  run CMD in the tree (with bash, in the project) instead
# As a two-core machine, as CI may be:  taskset -c 0,1 bash scripts/fresh-debian.sh
#
# The base and the packages apt downloads are cached (in $LORVENTI_FRESH_CACHE,
# /var/tmp/fresh-debian by default): every install is new, its downloads need
# not be. Everything it starts runs in mount, process and IPC namespaces of
# its own, so nothing stays mounted or running when it ends; then its tree
# goes. It changes nothing on this machine but the cache (and installs
# debootstrap if it is missing).
set -euo pipefail
# (All of it in one function, read whole before it runs: an edit of this
# file while it runs does not change the run.)
main() {
  cd "$(dirname "$0")/.."
  project=$PWD
  keep=0 inner='bash .ci/run'
  while [[ ${1:-} == --* ]]; do
    case $1 in
      --keep) keep=1 ;;
      --tools) inner='bash scripts/install-deps.sh test && bash scripts/check-tools.sh' ;;
      --run) [ $# -ge 2 ] || set -- --bad; inner=$2; shift ;;
      *) echo "usage: $0 [--keep] [--tools | --run CMD] [COMMIT]" >&2; exit 2 ;;
    esac
    shift
  done
  sha=$(git rev-parse --short "${1:-HEAD}^{commit}")
  cache=${LORVENTI_FRESH_CACHE:-/var/tmp/fresh-debian}
  [ "$(id -u)" -eq 0 ] || { echo "fresh-debian: it needs root (debootstrap, chroot, mounts): run it as root" >&2; exit 1; }
  if ! command -v debootstrap >/dev/null; then
    apt-get update -q >/dev/null
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debootstrap >/dev/null
  fi
  mkdir -p "$cache/archives"
  SECONDS=0

  # The new system gets this machine's Debian mirror, and Debian's archive
  # only (no other vendor's Node, Docker or keys): as apt itself reads the
  # sources (debian-sources.awk). A machine whose apt has not fetched its
  # package lists yet has no verified Release file to tell Debian's by.
  sources=$(apt-get indextargets | awk -f scripts/debian-sources.awk)
  if [ -z "$sources" ]; then
    apt-get update -q >/dev/null
    sources=$(apt-get indextargets | awk -f scripts/debian-sources.awk)
  fi
  mirror=$(awk '/^URIs:/ { uri = $2 } /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == "bookworm") { print uri; exit } }' <<<"$sources")
  [ -n "$mirror" ] || { echo "fresh-debian: no Debian 12 mirror in this machine's apt sources" >&2; exit 1; }

  if [ ! -f "$cache/base.tar" ]; then
    echo "fresh-debian: making the minimal Debian 12 base from $mirror (once)"
    base=$(mktemp -d "$cache/base.XXXXXX")
    # A Debian system's root is drwxr-xr-x; mktemp's folder is drwx------,
    # and tar keeps the mode of "." for every tree unpacked from the base.
    chmod 755 "$base"
    debootstrap --variant=minbase bookworm "$base" "$mirror" >"$base.log" 2>&1 ||
      { rm -rf "$base"; echo "fresh-debian: debootstrap failed; see $base.log" >&2; exit 1; }
    tar -C "$base" -cf "$base.tar" . && mv "$base.tar" "$cache/base.tar"
    rm -rf "$base" "$base.log"
  fi

  root=$(mktemp -d "$cache/run-$sha.XXXXXX")
  log=$root.log
  cleanup() {
    # The downloads stay for the next run (hard links: the cache and the tree
    # are on one file system; one already there is left alone).
    find "$root/var/cache/apt/archives" -maxdepth 1 -name '*.deb' -links 1 \
      -exec cp -nl -t "$cache/archives" {} + || true
    if ((keep)); then echo "fresh-debian: tree kept at $root"; else rm -rf "$root"; fi
    # The run's pipe and stage times go with it, however it ended; its log stays.
    rm -f "$root.out" "$root.stages"
  }
  trap cleanup EXIT
  tar -C "$root" -xf "$cache/base.tar"
  # The tree must be a Debian system to its users too, not to root only: sway
  # runs as nobody, man-db's trigger as man, apt's downloads as _apt.
  chroot "$root" setpriv --reuid=nobody --regid=nogroup --clear-groups /bin/true ||
    { echo "fresh-debian: the new system's users cannot run its programs (its root is $(stat -c %A "$root")); remove $cache/base.tar to make the base again" >&2; exit 1; }
  find "$cache/archives" -maxdepth 1 -name '*.deb' -exec cp -nl -t "$root/var/cache/apt/archives" {} +
  rm -f "$root/etc/apt/sources.list"
  printf '%s\n' "$sources" >"$root/etc/apt/sources.list.d/debian.sources"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  # What a new machine here has beside Debian's base: the certificate
  # authorities through which it reaches the package registries (ca-certificates
  # adds them to its bundle when it is installed) and npm's configuration.
  if [ -d /usr/local/share/ca-certificates ]; then
    cp -a /usr/local/share/ca-certificates/. "$root/usr/local/share/ca-certificates/"
  fi
  [ ! -f /etc/npmrc ] || cp /etc/npmrc "$root/etc/npmrc"
  # As in a container: packages install, their services do not start, and
  # dpkg does not sync every file it unpacks to the disk (the tree is thrown
  # away when the run ends, power cut or not).
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
  chmod +x "$root/usr/sbin/policy-rc.d"
  echo force-unsafe-io >"$root/etc/dpkg/dpkg.cfg.d/unsafe-io"
  mkdir -p "$root/work"
  git clone -q --no-hardlinks "$project" "$root/work/project"
  git -C "$root/work/project" checkout -q --detach "$sha"
  base_took=$SECONDS

  echo "fresh-debian: $sha on a new Debian 12 ($(nproc) cores); log: $log"
  # The log's lines as they come, and when each stage of the test command
  # ("=== NAME") began, by this clock.
  stages=$root.stages out=$root.out
  : >"$stages"
  mkfifo "$out"
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    [[ $line == "=== "* ]] && { read -r _ name _ <<<"$line"; echo "$SECONDS $name" >>"$stages"; }
  done <"$out" &
  reader=$!
  # The run, in namespaces of its own. LORVENTI_FRESH_DEBIAN tells .ci/run it
  # is inside already. As a job of this script it starts with SIGINT and
  # SIGQUIT ignored; the test command gets them back as a clean start has
  # them. If this script is killed outright, --kill-child ends the run too.
  unshare --kill-child --mount --pid --ipc --fork --propagation private /bin/bash -c '
    set -e
    r=$1
    mount -t proc proc "$r/proc"
    mount --rbind /sys "$r/sys"
    mount --rbind /dev "$r/dev"
    mount -t tmpfs -o mode=1777 shm "$r/dev/shm"
    exec chroot "$r" /usr/bin/env --default-signal -i HOME=/root LANG=C.UTF-8 CI=true LORVENTI_FRESH_DEBIAN=1 \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin /bin/bash -c "cd /work/project && $2"
  ' fresh-debian "$root" "$inner" </dev/null >"$out" 2>&1 &
  run=$!
  # Stopped by hand (Ctrl+C, SIGTERM, a hangup), the run inside ends before
  # its tree goes: the namespace's first process is killed, the kernel kills
  # every other one in it, and unshare returns only once they are all gone.
  stop() {
    trap - INT TERM HUP
    echo "fresh-debian: stopped by SIG$1; ending the run inside" >&2
    # (Not forked yet: unshare itself, which then starts nothing.)
    local init
    init=$(cat "/proc/$run/task/$run/children" 2>/dev/null) || true
    kill -KILL "${init%% *}" 2>/dev/null || kill -KILL "$run" 2>/dev/null || true
    wait "$run" "$reader" || true
    exit $((128 + $(kill -l "$1")))
  }
  for signal in INT TERM HUP; do
    # shellcheck disable=SC2064  # the signal's name now
    trap "stop $signal" "$signal"
  done
  code=0
  wait "$run" || code=$?
  wait "$reader" || true
  trap - INT TERM HUP
  took=$SECONDS

  tail -n 20 "$log"
  echo
  # Each stage's time: from its line to the next one's (the last, to the end).
  echo "fresh-debian: the base unpacked and the commit cloned in ${base_took} s"
  awk -v end="$took" -v start="$base_took" '
    { at[NR] = $1; name[NR] = $2 }
    END {
      if (NR) printf "fresh-debian: before the first stage: %d s\n", at[1] - start
      for (i = 1; i <= NR; i++) printf "fresh-debian: %s: %d s\n", name[i], (i < NR ? at[i + 1] : end) - at[i]
    }' "$stages"
  echo "fresh-debian: $(grep -c '^Setting up ' "$log" || true) packages set up"
  if [ "$code" -eq 0 ]; then
    echo "fresh-debian: PASSED on a new Debian 12 in ${took} s"
  else
    echo "fresh-debian: FAILED on a new Debian 12 (exit $code) after ${took} s; log: $log"
  fi
  return "$code"
}
main "$@"; exit
