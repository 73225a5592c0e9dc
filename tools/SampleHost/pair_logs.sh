# Sourced by the pair scripts: fails the run on the hosts' error lines.
# A resend is the link doing its job when a loaded machine delays an acknowledgement; any other
# error line fails the run.
#     check_error_lines <log file>...
check_error_lines() {
  if grep -h '\[error\]' "$@" | grep -v 'without acknowledgement'; then
    echo "error lines above"
    return 1
  fi
}
