#!/usr/bin/env python3
"""The message check on small source trees: what it takes from the source,
and what it reports when the guide and the source differ."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECK = pathlib.Path(__file__).with_name("check_messages.py")

SOURCE = r'''
#include "platform/console.h"
#include "spool/scan.h"
// dos::print("a comment is no message");
namespace talmail {
void write_errlog(std::string_view line);
void write_errlog(std::string_view line) { held(line); }
void write_errlog_value(std::string_view prefix, std::string_view value, std::string_view closing) {
  errstr.assign(prefix);
  write_errlog(errstr);
}
std::string echo(std::string_view site) {
  return "Site: >" + std::string(site) + "<\n";
}
void run(int error) {
  dos::print("\nSorry, cannot open config file !\n\n");
  dos::print("Sorry, could not read >" + name + "<: " + dos::error_text(error) + ".\n");
  dos::print(echo(site));
  std::string text = "Unfinished: >" + name + "<\n";
  dos::print(text);
  dos::print("Usage: X <CONFIGFILE>\n"
             "  e.g. X c:\\waffle\\bin\\talmail.cfg \n\n");
  dos::print(R"(Raw "quoted" text)");
  dos::print("\n");
  dos::perror("chdir()", error);
  write_errlog_value("RUN: Cannot lock <", name, ">.");
  talmail::write_errlog("ERROR: Cannot open X.OK for writing.... !");
}
}  // namespace talmail
'''

# A source file of the program, found through its header, and one of
# another program of the project.
OTHER_FILES = {
    "src/spool/scan.h": "void scan();\n",
    "src/spool/scan.cc": 'void scan() { dos::print("Scan: >" + site + "<\\n"); }\n',
    "src/ctl/main.cc": 'int main() { dos::print("Other program\\n"); }\n',
}

MESSAGES = [
    "Scan: >",
    "Sorry, cannot open config file !",
    "Sorry, could not read >",
    "Site: >",
    "Unfinished: >",
    "Usage: X <CONFIGFILE>",
    r"e.g. X c:\waffle\bin\talmail.cfg",
    'Raw "quoted" text',
    "chdir()",
    "RUN: Cannot lock <",
    "ERROR: Cannot open X.OK for writing.... !",
]

README_ROWS = [
    "| `Scan: >oakhub<` | | a scan |",
    "| `Sorry, cannot open config file !` | | the file |",
    "| `Sorry, could not read >path<: reason.` | | a read |",
    "| `Site: >oakhub<` | | a record |",
    "| `Unfinished: >mailadm<` | | a restore |",
    r"| `Usage: X <CONFIGFILE>`<br>`e.g. X c:\waffle\bin\talmail.cfg` | | no argument |",
    '| `Raw "quoted" text` | | raw |',
    "| `chdir(): reason` | | on the error output |",
    "| | `RUN: Cannot lock <path>.` | a lock |",
    "| | `ERROR: Cannot open X.OK for writing.... !` | a work list |",
]

MAN_TAGS = [
    r"\fBScan: >\fIsite\fB<\fR",
    r"\fBSorry, cannot open config file !\fR",
    r"\fBSorry, could not read >\fIpath\fB<: \fIreason\fB.\fR",
    r"\fBSite: >\fIsite\fB<\fR",
    r"\fBUnfinished: >\fIname\fB<\fR",
    r"\fBUsage: X <CONFIGFILE>\fR",
    r"\fBe.g. X c:\ewaffle\ebin\etalmail.cfg\fR",
    r'\fBRaw "quoted" text\fR',
    r"\fBchdir(): \fIreason\fR",
    r"\fIdate\fR \-\- \fBRUN: Cannot lock <\fIpath\fB>.\fR",
    r".B ERROR: Cannot open X.OK for writing.... !",
]


def readme(rows):
    return "\n".join(["# X", "", "## Troubleshooting", "",
                      "| Console | Error log | Cause |", "|---|---|---|", *rows, "",
                      "## Next", "", "| Console | Error log |", "|---|---|", "| `elsewhere` | |", ""])


def manpage(tags):
    lines = [".TH X 1", ".SH DIAGNOSTICS"]
    for tag in tags:
        lines += [".TP", tag, "What it means."]
    lines += [".SH FILES", ".TP", r"\fBelsewhere\fR", "x"]
    return "\n".join(lines) + "\n"


def check(source=SOURCE, rows=README_ROWS, tags=MAN_TAGS, *options):
    with tempfile.TemporaryDirectory() as root:
        tree = pathlib.Path(root)
        (tree / "src" / "run").mkdir(parents=True)
        (tree / "doc").mkdir()
        (tree / "src" / "run" / "main.cc").write_text(source)
        for name, text in OTHER_FILES.items():
            (tree / name).parent.mkdir(parents=True, exist_ok=True)
            (tree / name).write_text(text)
        (tree / "README.md").write_text(readme(rows))
        (tree / "doc" / "talmail.1").write_text(manpage(tags))
        done = subprocess.run([sys.executable, str(CHECK), root, *options],
                              capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr


class MessageCheck(unittest.TestCase):
    def test_messages_taken_from_the_source(self):
        status, output = check(SOURCE, README_ROWS, MAN_TAGS, "--list")
        self.assertEqual(status, 0, output)
        found = [line.split("\t")[0] for line in output.splitlines()]
        self.assertEqual(sorted(found), sorted(MESSAGES))

    def test_a_guide_that_holds_every_message(self):
        status, output = check()
        self.assertEqual(status, 0, output)

    def test_differences_reported(self):
        cases = [
            ("a new message",
             SOURCE.replace("void run(int error) {", 'void run(int error) {\n  dos::print("Sorry, new !\\n");'),
             README_ROWS, MAN_TAGS,
             ['message "Sorry, new !" in src/run/main.cc:16 is not in the README\'s troubleshooting table',
              'message "Sorry, new !" in src/run/main.cc:16 is not in DIAGNOSTICS of doc/talmail.1']),
            ("a row gone from the README", SOURCE, [r for r in README_ROWS if "config file" not in r], MAN_TAGS,
             ['message "Sorry, cannot open config file !" in src/run/main.cc:16 is not in the README']),
            ("an error-log entry only in the Cause column", SOURCE,
             [r for r in README_ROWS if "RUN:" not in r] + ["| | | `RUN: Cannot lock <path>.` |"], MAN_TAGS,
             ['message "RUN: Cannot lock <" in src/run/main.cc:26 is not in the README']),
            ("a tag gone from the manual page", SOURCE, README_ROWS, MAN_TAGS[:-1],
             ['message "ERROR: Cannot open X.OK for writing.... !" in src/run/main.cc:27 is not in DIAGNOSTICS']),
            ("a row for a message the source no longer has", SOURCE,
             README_ROWS + ["| `Sorry, gone !` | | old |"], MAN_TAGS + [r"\fBSorry, gone !\fR"],
             ['README.md:17: "Sorry, gone !" begins with no message of the source',
              'doc/talmail.1:37: "Sorry, gone !" begins with no message of the source']),
            ("a text that starts with no literal",
             SOURCE.replace("dos::print(text);", "dos::print(caret(text));"), README_ROWS, MAN_TAGS,
             ["dos::print in src/run/main.cc:20 prints a text that starts with no string literal"]),
        ]
        for name, source, rows, tags, expected in cases:
            with self.subTest(name):
                status, output = check(source, rows, tags)
                self.assertEqual(status, 1, output)
                for problem in expected:
                    self.assertIn(problem, output)


if __name__ == "__main__":
    unittest.main()
