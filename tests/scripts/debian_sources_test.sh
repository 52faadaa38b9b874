#!/usr/bin/env bash
# What scripts/debian-sources.awk takes of `apt-get indextargets` for a new
# Debian 12's sources: Debian's own archive for bookworm, bound to Debian's
# keyring, and nothing of another vendor's. Each case is the records apt
# would print (trimmed to the fields that decide), and the sources expected.
# usage: debian_sources_test.sh SOURCE_DIR
set -euo pipefail
awk_file=$1/scripts/debian-sources.awk
failed=0

# usage: record URI CODENAME COMPONENT ORIGIN TRUSTED [TARGET_OF CREATED_BY]
record() {
  printf 'MetaKey: %s/binary-amd64/Packages\nCodename: %s\nOrigin: %s\nTrusted: %s\nComponent: %s\n' \
    "$3" "$2" "$4" "$5" "$3"
  printf 'Repo-URI: %s\nTarget-Of: %s\nCreated-By: %s\n\n' "$1" "${6:-deb}" "${7:-Packages}"
}
# usage: stanza URI SUITES COMPONENTS
stanza() {
  printf 'Types: deb\nURIs: %s\nSuites: %s\nComponents: %s\n' "$1" "$2" "$3"
  printf 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n'
}
# usage: check NAME INPUT EXPECTED
check() {
  local got
  got=$(printf '%s' "$2" | awk -f "$awk_file")
  if [ "$got" = "$3" ]; then
    echo "ok: $1"
  else
    printf 'FAIL: %s\n--- expected\n%s\n--- got\n%s\n' "$1" "$3" "$got" >&2
    failed=1
  fi
}

debian=http://deb.debian.org/debian/
security=http://deb.debian.org/debian-security/

check "Debian's archive, its updates and its security archive, each architecture once" \
  "$(record $debian bookworm main Debian yes
     record $debian bookworm main Debian yes
     record $debian bookworm-updates main Debian yes
     record $security bookworm-security main Debian yes)" \
  "$(stanza http://deb.debian.org/debian 'bookworm bookworm-updates' main
     echo
     stanza http://deb.debian.org/debian-security bookworm-security main)"
check "a mirror of its own, with more components" \
  "$(record http://ftp.de.debian.org/debian bookworm main Debian yes
     record http://ftp.de.debian.org/debian bookworm contrib Debian yes)" \
  "$(stanza http://ftp.de.debian.org/debian bookworm 'main contrib')"
check "another vendor's bookworm (Docker's), and one with no Origin (NodeSource's)" \
  "$(record https://download.docker.com/linux/debian bookworm stable Docker yes
     record https://deb.nodesource.com/node_20.x nodistro main '' yes
     record $debian bookworm main Debian yes)" \
  "$(stanza http://deb.debian.org/debian bookworm main)"
check "a Release file apt could not verify" \
  "$(record http://mirror.example/debian bookworm main Debian no)" ""
check "another release of Debian, sources and translations" \
  "$(record $debian trixie main Debian yes
     record $debian bookworm main Debian yes deb-src Sources
     record $debian bookworm main Debian yes deb Translations)" ""
check "apt's lists not fetched yet: no Origin to tell by" \
  "$(record $debian bookworm main '' yes)" ""
exit "$failed"
