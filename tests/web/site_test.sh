#!/usr/bin/env bash
# The site's files as the build lists them (site-files.txt), and no others:
# in the site's folder, and in the web release's zip.
# usage: site_test.sh SITE_FILES_LIST SITE_DIR|ZIP
set -euo pipefail
# shellcheck source=scripts/helpers.sh
. "$(dirname "$0")/../../scripts/helpers.sh"
site="$(LC_ALL=C sort "$1" | tr '\n' ' ')"
if [ -d "$2" ]; then
  [ "$(LC_ALL=C ls "$2" | tr '\n' ' ')" = "$site" ] || fail "$2 holds other files"
else
  [ "$(cmake -E tar tf "$2" | LC_ALL=C sort | tr '\n' ' ')" = "$site" ] || fail "$2 holds the wrong files"
fi
echo "$2: $site"
