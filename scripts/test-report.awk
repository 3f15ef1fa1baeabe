# Turns CTest's output (with --output-on-failure) into a short report.
#
# CTest runs each test program in a few parts, a process each; the file named by `map`
# holds a line "<label> <part>" per part (a part of a test program, or a CTest test of
# its own: an SQL test file, a slow test). A part of a test program leaves its
# GoogleTest results in `results`/<part>.xml, which gives the counts, the time of each
# test and the reasons of skipped ones.
#
# While the parts run, one line per label once all of its parts have finished (and, on
# a terminal, a progress line that overwrites itself); every line of CTest's that is
# not a finished part's is printed. Of a failed part's output only the failed tests'
# output goes to the file named by `failures` (and the output of a test during which
# the program stopped, and whatever the program printed outside its tests), so the
# caller can print it last, where a reader looks first. `times` receives
# "<seconds> <label> <test>" per test for the list of the slowest, `skips` a line per
# skipped test with its reason.
#
# Variables: map, results (a folder), failures, times, skips (file names), tty (1 when
# the output is a terminal). Output is flushed line by line: awk buffers it when it goes
# to a file or a pipe.

BEGIN {
  while ((getline entry < map) > 0) {
    split(entry, part, " ")
    name = substr(entry, length(part[1]) + 2)
    # A discovered test's name may go on after a blank ("  # GetParam() = ..."); its
    # result line is matched by what comes before.
    sub(/ .*$/, "", name)
    label[name] = part[1]
    if (!(part[1] in parts)) order[++labels] = part[1]
    parts[part[1]]++
    parts_total++
  }
  close(map)
}

function clear_progress() {
  if (tty && progress_shown) {
    printf "\r%60s\r", ""
    progress_shown = 0
  }
}

function show_progress() {
  if (!tty) return
  printf "\r  %d of %d test processes done", done, parts_total
  progress_shown = 1
}

function finish_label(p,   line) {
  line = sprintf("  %-12s %5d passed", p, passed[p])
  if (skipped[p]) line = line sprintf(", %d skipped", skipped[p])
  if (failed[p]) line = line sprintf(", %d FAILED", failed[p])
  clear_progress()
  printf "%s  (%.0f s of test time)\n", line, seconds[p]
}

# The value of attribute `key` in an XML element's line, its entities decoded.
function attribute(line, key,   value) {
  if (!match(line, " " key "=\"[^\"]*\"")) return ""
  value = substr(line, RSTART + length(key) + 3, RLENGTH - length(key) - 4)
  gsub(/&#x0A;/, " ", value)
  gsub(/&quot;/, "\"", value)
  gsub(/&apos;/, "'", value)
  gsub(/&lt;/, "<", value)
  gsub(/&gt;/, ">", value)
  gsub(/&amp;/, "\\&", value)
  return value
}

# Counts the results of GoogleTest's file `file` for label p; returns how many tests
# failed, or -1 when the program left no such file (it stopped before its end, or it
# is no GoogleTest program).
function read_results(file, p,   line, test, open_case, case_failed, reason, n_failed) {
  if ((getline line < file) <= 0) return -1
  n_failed = 0
  open_case = 0
  do {
    if (line ~ /^ *<testcase /) {
      test = attribute(line, "classname") "." attribute(line, "name")
      printf "%s %s %s\n", attribute(line, "time") + 0, p, test > times
      case_failed = 0
      reason = ""
      if (attribute(line, "status") == "notrun") {
        skipped[p]++
        printf "  skipped %s: disabled\n", test > skips
      } else if (line ~ /\/> *$/) {
        passed[p]++
      } else {
        open_case = 1
      }
    } else if (open_case && line ~ /^ *<failure /) {
      case_failed = 1
    } else if (open_case && line ~ /^ *<skipped /) {
      # The message is "<file>:<line>" and, after a line break, the reason given.
      reason = attribute(line, "message")
      sub(/^[^ ]*:[0-9]+ /, "", reason)
      if (reason == "") reason = "(no reason given)"
    } else if (open_case && line ~ /^ *<\/testcase>/) {
      open_case = 0
      if (case_failed) {
        failed[p]++
        n_failed++
      } else if (attribute(line_of_case, "result") == "skipped" || reason != "") {
        skipped[p]++
        printf "  skipped %s: %s\n", test, reason > skips
      } else {
        passed[p]++
      }
    }
    if (line ~ /^ *<testcase /) line_of_case = line
  } while ((getline line < file) > 0)
  close(file)
  return n_failed
}

# The end of a failed part's output: a test still open there is where the program
# stopped (a crash, a sanitizer's report, the timeout).
function end_output() {
  if (in_output && in_test) {
    printf "%s", block > failures
    print "(the program stopped during this test)" > failures
  }
  in_output = 0
  in_test = 0
  block = ""
}

# A test started; nothing to say.
/^ *Start +[0-9]+: / { end_output(); next }

# A part's result: "  12/345 Test  #12: tests_sql-1 .......***Failed    0.05 sec".
/^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: / {
  end_output()
  line = $0
  sub(/^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: /, "", line)
  name = line
  sub(/ .*$/, "", name)
  # The status follows CTest's padding of dots, the last run of dots on the line (a
  # discovered test's name may hold blanks and dots: "  # GetParam() = ...").
  status = line
  sub(/ +[0-9.]+ sec.*$/, "", status)
  if (match(status, /\.+[ *]*[^.]*$/)) status = substr(status, RSTART)
  else sub(/^[^ ]+/, "", status)
  sub(/^[. *]+/, "", status)
  sub(/\*+Exception:.*$/, "", status)
  match(line, /[0-9.]+ sec/)
  time = (RSTART ? substr(line, RSTART, RLENGTH - 4) : 0) + 0
  p = (name in label) ? label[name] : "other"
  done++
  seconds[p] += time
  n_failed = read_results(results "/" name ".xml", p)
  if (n_failed < 0) {
    # No GoogleTest results: a test of its own (an SQL test file), or a program that
    # stopped before it could write them.
    printf "%.2f %s %s\n", time, p, name > times
    if (status == "Passed") passed[p]++
    else if (status ~ /^Skipped/ || status ~ /^Not Run \(Disabled\)/) skipped[p]++
  }
  if (status != "Passed" && !(status ~ /^Skipped/ || status ~ /^Not Run \(Disabled\)/)) {
    # A program whose tests all passed may still fail at its exit (a leak report).
    if (n_failed <= 0) failed[p]++
    any_failed = 1
    clear_progress()
    printf "  FAILED %s: %s (%s)\n", p, name, status
    printf "---- %s: %s (%s, %.2f s)\n", p, name, status, time > failures
    in_output = 1
  }
  finished[p]++
  if (finished[p] == parts[p]) finish_label(p)
  else show_progress()
  fflush()
  next
}

# The summary after the last test.
/^[0-9]+% tests passed/ {
  end_output()
  clear_progress()
  print "  " $0
  next
}
/^Internal ctest changing into directory/ || /^Test project / {
  next
}
/^Label Time Summary:/ || /^The following tests did not run:/ {
  end_output()
  section = "skip"
  next
}
/^The following tests FAILED:/ {
  end_output()
  section = "failed"
  print "" > failures
  print > failures
  next
}
/^Total Test time/ || /^Errors while running CTest/ || /^Output from these tests are in:/ || /^Use "--rerun-failed/ {
  end_output()
  section = ""
  next
}

# A failed part's output: GoogleTest's own frame is left out, a passed or skipped
# test's output too; a failed test's output is kept whole.
in_output {
  if ($0 ~ /^\[ RUN      \] /) {
    in_test = 1
    block = $0 "\n"
  } else if (in_test && ($0 ~ /^\[       OK \] / || $0 ~ /^\[  SKIPPED \] /)) {
    in_test = 0
    block = ""
  } else if (in_test && $0 ~ /^\[  FAILED  \] /) {
    printf "%s%s\n", block, $0 > failures
    in_test = 0
    block = ""
  } else if (in_test) {
    block = block $0 "\n"
  } else if (!($0 ~ /^\[(==========|----------|  PASSED  |  FAILED  |  SKIPPED )\]/ || $0 ~ /^Note: / || $0 ~ /^Running main\(\) from / || $0 ~ /^ *[0-9]+ FAILED TESTS?$/ || $0 ~ /^ *YOU HAVE [0-9]+ DISABLED TESTS?$/ || $0 ~ /^$/)) {
    print > failures
  }
  next
}

/^$/ {
  section = ""
  next
}

{
  if (section == "failed") {
    print > failures
  } else if (section != "skip") {
    clear_progress()
    print
    fflush()
  }
}

END {
  end_output()
  clear_progress()
  # Labels whose parts did not all report (CTest stopped early) still get a line.
  for (i = 1; i <= labels; i++) {
    p = order[i]
    if (finished[p] < parts[p] && finished[p] > 0) finish_label(p)
    all_passed += passed[p]
    all_failed += failed[p]
    all_skipped += skipped[p]
  }
  printf "  tests: %d passed, %d failed, %d skipped\n", all_passed, all_failed, all_skipped
}
