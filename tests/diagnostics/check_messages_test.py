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

GUIDE_ENTRIES = [
    ["- **Console:** `Scan: >oakhub<`", "- **Cause:** a scan"],
    ["- **Console:** `Sorry, cannot open config file !`", "- **Cause:** the file"],
    ["- **Console:** `Sorry, could not read >path<: reason.`", "- **Cause:** a read"],
    ["- **Console:** `Site: >oakhub<`", "- **Cause:** a record"],
    ["- **Console:** `Unfinished: >mailadm<`", "- **Cause:** a restore"],
    [r"- **Console:** `Usage: X <CONFIGFILE>`<br>`e.g. X c:\waffle\bin\talmail.cfg`",
     "- **Cause:** no argument"],
    ['- **Console:** `Raw "quoted" text`', "- **Cause:** raw"],
    ["- **Console:** `chdir(): reason`", "- **Cause:** on the error output"],
    ["- **Error log:** `RUN: Cannot lock <path>.`", "- **Cause:** a lock"],
    ["- **Error log:** `ERROR: Cannot open X.OK for writing.... !`", "- **Cause:** a work list"],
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


def guide(entries):
    lines = ["# X", "", "What each message means.", ""]
    for entry in entries:
        lines += [*entry, ""]
    # Text in a fence is an example, not an entry.
    lines += ["```", "- **Console:** `elsewhere`", "```", ""]
    return "\n".join(lines)


def manpage(tags):
    lines = [".TH X 1", ".SH DIAGNOSTICS"]
    for tag in tags:
        lines += [".TP", tag, "What it means."]
    lines += [".SH FILES", ".TP", r"\fBelsewhere\fR", "x"]
    return "\n".join(lines) + "\n"


def check(source=SOURCE, entries=GUIDE_ENTRIES, tags=MAN_TAGS, *options):
    with tempfile.TemporaryDirectory() as root:
        tree = pathlib.Path(root)
        (tree / "src" / "run").mkdir(parents=True)
        (tree / "doc").mkdir()
        (tree / "src" / "run" / "main.cc").write_text(source)
        for name, text in OTHER_FILES.items():
            (tree / name).parent.mkdir(parents=True, exist_ok=True)
            (tree / name).write_text(text)
        (tree / "doc" / "troubleshooting.md").write_text(guide(entries))
        (tree / "doc" / "talmail.1").write_text(manpage(tags))
        done = subprocess.run([sys.executable, str(CHECK), root, *options],
                              capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr


class MessageCheck(unittest.TestCase):
    def test_messages_taken_from_the_source(self):
        status, output = check(SOURCE, GUIDE_ENTRIES, MAN_TAGS, "--list")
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
             GUIDE_ENTRIES, MAN_TAGS,
             ['message "Sorry, new !" in src/run/main.cc:16 is not in doc/troubleshooting.md',
              'message "Sorry, new !" in src/run/main.cc:16 is not in DIAGNOSTICS of doc/talmail.1']),
            ("an entry gone from the guide", SOURCE,
             [e for e in GUIDE_ENTRIES if "config file" not in e[0]], MAN_TAGS,
             ['message "Sorry, cannot open config file !" in src/run/main.cc:16 is not in doc/troubleshooting.md']),
            ("an error-log entry only in the Cause item", SOURCE,
             [e for e in GUIDE_ENTRIES if "RUN:" not in e[0]] + [["- **Cause:** `RUN: Cannot lock <path>.`"]],
             MAN_TAGS,
             ['message "RUN: Cannot lock <" in src/run/main.cc:26 is not in doc/troubleshooting.md']),
            ("a tag gone from the manual page", SOURCE, GUIDE_ENTRIES, MAN_TAGS[:-1],
             ['message "ERROR: Cannot open X.OK for writing.... !" in src/run/main.cc:27 is not in DIAGNOSTICS']),
            ("an entry for a message the source no longer has", SOURCE,
             GUIDE_ENTRIES + [["- **Console:** `Sorry, gone !`"]], MAN_TAGS + [r"\fBSorry, gone !\fR"],
             ['doc/troubleshooting.md:35: "Sorry, gone !" begins with no message of the source',
              'doc/talmail.1:37: "Sorry, gone !" begins with no message of the source']),
            ("a text that starts with no literal",
             SOURCE.replace("dos::print(text);", "dos::print(caret(text));"), GUIDE_ENTRIES, MAN_TAGS,
             ["dos::print in src/run/main.cc:20 prints a text that starts with no string literal"]),
        ]
        for name, source, entries, tags, expected in cases:
            with self.subTest(name):
                status, output = check(source, entries, tags)
                self.assertEqual(status, 1, output)
                for problem in expected:
                    self.assertIn(problem, output)


if __name__ == "__main__":
    unittest.main()
