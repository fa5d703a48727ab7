# Reads a mail log (date stamps masked) after a faulted run and its follow-up
# run, and checks it against the records of the earlier runs (file
# `earlier`), those that the faulted run must have left (file `faulted`),
# those it may have left behind them (file `optional`, none when unset) and
# those of one whole run (file `whole`):
#   - the log holds the earlier records, the faulted run's and the whole
#     run's, in this order, each whole and once;
#   - the faulted run's records are those of a whole run, in its order: with
#     strict=1 a prefix of them; else jobs may be missing ("gaps") or stand as
#     FERR records ("ferr"), and with may_differ=1 they may be other records
#     ("changed");
#   - then exactly one summary block, whose Total lines give each local user,
#     in the order first met, the sum of that user's record lengths.
# Prints "<lost records> <doubled records> <pattern>" or
# "<lost records> <doubled records> VIOLATION <what>".

function load(file, lines,    n, line) {
  n = 0
  if (file == "") return 0
  while ((getline line < file) > 0) lines[++n] = line
  close(file)
  return n
}

function user_of(record,    to, name) {
  to = index(record, "To: ")
  name = substr(record, to + 4)
  if (index(name, ",")) name = substr(name, 1, index(name, ",") - 1)
  while (length(name) > 1 && substr(name, length(name)) == " ") name = substr(name, 1, length(name) - 1)
  return name
}

function amount_of(record,    rest, at, last) {
  rest = record
  last = 0
  while ((at = index(rest, ", Len: ")) > 0) {
    last = 1
    rest = substr(rest, at + 7)
  }
  return last && match(rest, /^[0-9]+/) ? substr(rest, 1, RLENGTH) + 0 : 0
}

function ferr_of(record) {
  sub(/, From: .*, Len: [0-9]+$/, ", From: FERR, Len: 0", record)
  return record
}

function violation(what) {
  failed = failed ? failed : what
}

BEGIN {
  ne = load(earlier, E)
  nf = load(faulted, F)
  no = load(optional, O)
  nr = load(whole, R)
}

{
  if (substr($0, length($0)) != "\r") violation("line " NR " does not end with CR LF")
  sub(/\r$/, "")
  line[NR] = $0
}

END {
  n = NR
  blank = 0
  for (i = 1; i <= n; i++) if (line[i] == "") { blank = i; break }
  if (!blank) violation("no summary block")
  records = blank ? blank - 1 : n
  for (i = 1; i <= records; i++) {
    if (line[i] ~ /^(Amount:|Total:)/ || index(line[i], "To:") == 0) violation("line " i " is no record line")
  }

  # Lost: what the runs wrote must all be there; doubled: no record may
  # stand more often than the runs can have written it.
  for (i = 1; i <= records; i++) have[line[i]]++
  for (i = 1; i <= ne; i++) want[E[i]]++
  for (i = 1; i <= nf; i++) want[F[i]]++
  for (i = 1; i <= nr; i++) want[R[i]]++
  for (r in want) most[r] = want[r]
  for (i = 1; i <= no; i++) most[O[i]]++
  lost = 0
  for (r in want) if (want[r] > have[r]) lost += want[r] - have[r]
  doubled = 0
  for (r in have) if ((r in most) && have[r] > most[r]) doubled += have[r] - most[r]
  if (lost) violation(lost " records lost")
  if (doubled) violation(doubled " records counted twice")
  # The faulted run's records stand between the earlier and the whole run's.
  middle = records - ne - nr
  if (middle < nf || middle > nf + no) {
    violation(records " records, not " (no ? "between " ne + nf + nr " and " : "") ne + nf + no + nr)
  }
  for (i = 1; i <= ne && !failed; i++) if (line[i] != E[i]) violation("earlier record " i " changed")
  for (i = 1; i <= middle && !failed; i++) {
    if (line[ne + i] != (i <= nf ? F[i] : O[i - nf])) violation("record " i " of the faulted run changed")
  }
  for (i = 1; i <= nr && !failed; i++) {
    if (line[ne + middle + i] != R[i]) violation("record " i " of the follow-up run changed")
  }

  pattern = "prefix"
  j = 1
  for (i = 1; i <= nf && pattern != "changed"; i++) {
    while (j <= nr && F[i] != R[j] && F[i] != ferr_of(R[j])) j++
    if (j > nr) pattern = "changed"
    else if (F[i] != R[j]) pattern = "ferr"
    else if (j != i && pattern == "prefix") pattern = "gaps"
    j++
  }
  if (!failed && pattern == "changed" && !may_differ) violation("the faulted run wrote other records")
  if (!failed && strict && pattern != "prefix") violation("the faulted run went on after its fault (" pattern ")")

  # The block: each local user's total, in the order first met.
  users = 0
  for (i = 1; i <= records; i++) {
    u = user_of(line[i])
    if (u ~ /[!%@]/) continue
    if (!(u in sum)) order[++users] = u
    sum[u] += amount_of(line[i])
  }
  expect[1] = "Amount:________DD-MMM-YYYY HH:MM"
  for (k = 1; k <= users; k++) expect[k + 1] = "Total:   To: " order[k] ", Sum: " sum[order[k]]
  expect[users + 2] = ""
  if (blank && !failed) {
    if (n - blank != users + 2) violation("the summary block has " (n - blank) " lines, not " (users + 2))
    for (k = 1; k <= users + 2 && !failed; k++) {
      if (line[blank + k] != expect[k]) violation("block line \"" line[blank + k] "\", not \"" expect[k] "\"")
    }
  }
  print lost, doubled, failed ? "VIOLATION " failed : pattern
}
