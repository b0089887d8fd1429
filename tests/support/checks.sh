# Sourced by the shell tests: a scratch folder $work removed at exit, `check
# NAME STATUS` to count a check as passed (status 0) or failed, and
# `finish` to print the counts and end with the verdict.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
passes=0

check() {  # check NAME CONDITION-STATUS
  if [ "$2" -eq 0 ]; then
    passes=$((passes + 1))
  else
    echo "FAIL: $1"
    failures=$((failures + 1))
  fi
}

finish() {
  echo "$passes passed, $failures failed"
  [ "$failures" -eq 0 ]
}
