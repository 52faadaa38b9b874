# shellcheck shell=bash
# Sourced by the stages that install the lorventi package and remove it again
# (package-test.sh, arm-test.sh). The packages are one package to dpkg,
# whatever the architecture, and installing one replaces another: a lorventi
# package already installed is someone's own, and the stage refuses to run
# rather than replace it and then remove it (before any work, and again
# before each install).
refuse_if_installed() {
  case $(dpkg-query -W -f='${db:Status-Status}' lorventi 2>/dev/null) in
    "" | not-installed | config-files) ;;
    *)
      echo "FAIL: lorventi ($(dpkg-query -W -f='${Architecture} ${db:Status-Status}' lorventi)) is installed already; remove it first" >&2
      exit 1
      ;;
  esac
}
