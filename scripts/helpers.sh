# shellcheck shell=bash
# What the scripts, and the tests' own scripts, share: sourced, never run.

# usage: fail WORDS...: says "FAIL: WORDS" on standard error (or, where the
# script set fail_prefix, that prefix instead of "FAIL: ") and ends the
# script with 1.
fail() {
  echo "${fail_prefix-FAIL: }$*" >&2
  exit 1
}

# usage: at_exit COMMAND [ARGS...]: runs COMMAND when the script ends,
# however it ends (its status is kept). The last one added runs first, so
# what was started last ends first; a command that fails does not keep the
# others from running. Its words are taken as they are now; a function named
# here sees the script's variables as they are at the end.
at_exit_commands=()
at_exit() {
  at_exit_commands=("$(printf '%q ' "$@")" "${at_exit_commands[@]}")
  trap run_at_exit EXIT
}
run_at_exit() {
  local command
  for command in "${at_exit_commands[@]}"; do eval "$command" || true; done
}

# The stages that install the lorventi package and remove it again
# (package-test.sh, arm-test.sh). The packages are one package to dpkg,
# whatever the architecture, and installing one replaces another: a lorventi
# package already installed is someone's own, and the stage refuses to run
# rather than replace it and then remove it (before any work, and again
# before each install).
refuse_if_installed() {
  case $(dpkg-query -W -f='${db:Status-Status}' lorventi 2>/dev/null) in
    "" | not-installed | config-files) ;;
    *)
      fail "lorventi ($(dpkg-query -W -f='${Architecture} ${db:Status-Status}' lorventi)) is installed already; remove it first"
      ;;
  esac
}
