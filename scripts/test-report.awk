# Turns CTest's output (with --output-on-failure) into a short report.
#
# The file named by `map` holds a line "<program> <test name>" per test. While tests
# run, one line per test program once all of its tests have finished (and, on a
# terminal, a progress line that overwrites itself); every line that is not a passed
# or skipped test's is printed. A failed test's result
# line and its output go to the file named by `failures`, so the caller can print them
# last, where a reader looks first; `times` receives "<seconds> <program> <test>" per
# test for the list of the slowest.
#
# Variables: map, failures, times (file names), tty (1 when the output is a terminal).
# Output is flushed line by line: awk buffers it when it goes to a file or a pipe.

BEGIN {
  while ((getline entry < map) > 0) {
    split(entry, part, " ")
    name = substr(entry, length(part[1]) + 2)
    program[name] = part[1]
    if (!(part[1] in total)) order[++programs] = part[1]
    total[part[1]]++
    tests_total++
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
  printf "\r  %d of %d tests done", done, tests_total
  progress_shown = 1
}

function finish_program(p,   line) {
  line = sprintf("  %-12s %5d passed", p, passed[p])
  if (skipped[p]) line = line sprintf(", %d skipped", skipped[p])
  if (failed[p]) line = line sprintf(", %d FAILED", failed[p])
  clear_progress()
  printf "%s  (%.0f s of test time)\n", line, seconds[p]
}

# A test started; nothing to say.
/^ *Start +[0-9]+: / { in_output = 0; next }

# A test's result: "  12/345 Test  #12: Name .......***Failed    0.05 sec".
/^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: / {
  in_output = 0
  line = $0
  sub(/^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: /, "", line)
  # A name may hold blanks (a parameterised test's "  # GetParam() = ..."), so the
  # name ends where CTest's padding of dots begins: the last run of dots, after which
  # only the status and the time follow.
  rest = line
  sub(/ +[0-9.]+ sec.*$/, "", rest)
  if (match(rest, /\.+[ *]*[^.]*$/)) {
    name = substr(rest, 1, RSTART - 1)
    status = substr(rest, RSTART)
    sub(/^\.+[ *]*/, "", status)
  } else {
    name = rest
    sub(/ .*$/, "", name)
    status = rest
    sub(/^[^ ]+[ *]*/, "", status)
  }
  sub(/ +$/, "", name)
  match(line, /[0-9.]+ sec/)
  time = (RSTART ? substr(line, RSTART, RLENGTH - 4) : 0) + 0
  p = (name in program) ? program[name] : "other"
  done++
  seconds[p] += time
  printf "%.2f %s %s\n", time, p, name > times
  if (status == "Passed") {
    passed[p]++
  } else if (status ~ /^Skipped/ || status ~ /^Not Run \(Disabled\)/) {
    skipped[p]++
  } else {
    failed[p]++
    any_failed = 1
    clear_progress()
    printf "  FAILED %s: %s (%s)\n", p, name, status
    printf "---- %s: %s (%s, %.2f s)\n", p, name, status, time > failures
    in_output = 1
  }
  finished[p]++
  if (finished[p] == total[p]) finish_program(p)
  else show_progress()
  fflush()
  next
}

# The summary after the last test.
/^[0-9]+% tests passed/ {
  in_output = 0
  clear_progress()
  print "  " $0
  next
}
/^Internal ctest changing into directory/ || /^Test project / {
  next
}
/^Label Time Summary:/ || /^The following tests did not run:/ {
  in_output = 0
  section = "skip"
  next
}
/^The following tests FAILED:/ {
  in_output = 0
  section = "failed"
  print "" > failures
  print > failures
  next
}
/^Total Test time/ || /^Errors while running CTest/ || /^Output from these tests are in:/ || /^Use "--rerun-failed/ {
  in_output = 0
  section = ""
  next
}
/^$/ {
  if (in_output) print > failures
  section = ""
  next
}

{
  if (in_output || section == "failed") {
    print > failures
  } else if (section != "skip") {
    clear_progress()
    print
    fflush()
  }
}

END {
  clear_progress()
  # Programs whose tests did not all report (CTest stopped early) still get a line.
  for (i = 1; i <= programs; i++) {
    p = order[i]
    if (finished[p] < total[p] && finished[p] > 0) finish_program(p)
  }
}
