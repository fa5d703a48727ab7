#!/usr/bin/env python3
"""A mail log split into archives as `talmailctl archive` splits it, for the
report's figures over a chain of logs.
usage: split_log.py LOG DIR ARCHIVES WHOLE

DIR receives ARCHIVES archives of the records in front of the log's first
summary block, cut where the month of the stamps changes and about equal
in records, each named mailadm-<first day>-<last day> and closed by a
block of the running totals after its last record, and the live log
`mailadm`: the records in front of the block that are left, the block and
every line behind it, as they stand.  WHOLE receives a copy of the log
written as the archives are, in one write: the page cache reads a file
written so faster than one written line by line, and the chain is held
against the same log as the same kind of file."""
import os
import sys

MONTHS = {m: i + 1 for i, m in enumerate("Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split())}


def iso_day(stamp):
    return "%s-%02d-%s" % (stamp[7:11], MONTHS[stamp[3:6]], stamp[0:2])


def user_and_length(line):
    user = line[line.index(b", To: ") + 6:]
    user = user[:user.index(b",")]
    return user, int(line[line.rindex(b", Len: ") + 7:])


def local(user):
    return not any(c in user for c in b"!%@")


def split(log, directory, archives, whole):
    with open(log, "rb") as f:
        data = f.read()
    with open(whole, "wb") as out:
        out.write(data)
    lines = data.split(b"\r\n")
    block = next(i for i, line in enumerate(lines) if line.startswith(b"Amount:"))
    front = lines[:block]
    while front and not front[-1]:
        front.pop()
    # Where the month changes, and from those the cuts nearest to equal parts.
    changes = [i for i in range(1, len(front)) if front[i][3:11] != front[i - 1][3:11]]
    cuts = []
    for k in range(1, archives + 1):
        want = len(front) * k // (archives + 1)
        cuts.append(min((c for c in changes if c not in cuts), key=lambda c: abs(c - want)))
    cuts.sort()
    totals = {}
    start = 0
    for cut in cuts:
        part = front[start:cut]
        for line in part:
            user, length = user_and_length(line)
            if local(user):
                totals[user] = totals.get(user, 0) + length
        days = sorted(iso_day(line[:17].decode()) for line in (part[0], part[-1]))
        name = "mailadm-%s-%s" % (days[0], days[-1])
        with open(os.path.join(directory, name), "wb") as out:
            out.write(b"\r\n".join(part) + b"\r\n\r\nAmount:________" + part[-1][:17] + b"\r\n")
            for user, total in totals.items():
                out.write(b"Total:   To: %s, Sum: %d\r\n" % (user, total))
            out.write(b"\r\n")
        start = cut
    with open(os.path.join(directory, "mailadm"), "wb") as out:
        out.write(b"\r\n".join(front[start:]) + b"\r\n\r\n" + b"\r\n".join(lines[block:]))


if __name__ == "__main__":
    split(sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4])
