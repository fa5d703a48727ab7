#!/usr/bin/env python3
"""Every text TALMAIL can print has its entry in the troubleshooting guide.

Reads the C++ sources of the talmail program: src/run/main.cc, the headers
it includes, the source file beside each header and the source files beside it
that include it, and so on (another program of the project, such as
talmailctl, has its own messages).  It finds each call of dos::print,
dos::perror, write_errlog and write_errlog_value, and of the reporter's say,
log, trace, report and fail, and takes the text it prints: the string literal
its first argument starts with; for trace, report and fail also the error-log
entry of the second argument.  An entry written as {prefix, value, closing}
is known by its prefix.  A text built from literals and values
is known by that fixed leading literal; a text that a function of the same
file returns, or that a variable was given just before, by the literal that
starts it there.  A literal of several lines gives one message per line;
blanks around a line, and lines without a letter, are layout.

Each message must begin a code span of a Console or Error log item
("- **Console:** `...`") of doc/troubleshooting.md, and begin a tag line (.TP or
.TQ) of the DIAGNOSTICS section of doc/talmail.1, where an error-log tag may
start with "date -- ".  An item or tag that begins with no message of the
source is reported too, so that the guide keeps no text the program has lost.

    check_messages.py SOURCE_DIR          exit 0: all found; 1: the list of misses
    check_messages.py SOURCE_DIR --list   the messages, one per line, with their places
"""

import pathlib
import re
import sys

CALLS = {
    ("dos", "print"): "dos::print",
    ("dos", "perror"): "dos::perror",
    (None, "write_errlog"): "write_errlog",
    (None, "write_errlog_value"): "write_errlog_value",
}

# The reporter's calls, made on an object (reporter.say(...)), and which of
# their arguments hold a text.
MEMBER_CALLS = {"say": (0,), "log": (0,), "trace": (0, 1), "report": (0, 1), "fail": (0, 1)}

TOKEN = re.compile(
    r"""
    (?P<space>\s+)
  | (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<raw>(?:u8|u|U|L)?R"(?P<delim>[^(\s]{0,16})\((?P<body>.*?)\)(?P=delim)")
  | (?P<string>(?:u8|u|U|L)?"(?:[^"\\\n]|\\.)*")(?:sv|s)?
  | (?P<char>(?:u8|u|U|L)?'(?:[^'\\\n]|\\.)+')
  | (?P<number>\.?[0-9](?:[0-9a-zA-Z_.']|[eEpP][+-])*)
  | (?P<ident>[A-Za-z_][A-Za-z0-9_]*)
  | (?P<punct>::|->|==|!=|<=|>=|&&|\|\||[-+*/%&|^~!=<>?:;,.(){}\[\]#])
    """,
    re.VERBOSE | re.DOTALL,
)

ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "a": "\a", "b": "\b",
           "f": "\f", "v": "\v", "\\": "\\", '"': '"', "'": "'", "?": "?"}


KEYWORDS = {"return", "else", "do", "case", "throw", "co_return"}


class Token:
    def __init__(self, kind, text, line, value=None):
        self.kind, self.text, self.line, self.value = kind, text, line, value


def decode(literal):
    body = literal[literal.index('"') + 1:literal.rindex('"')]
    out, i = [], 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        nxt = body[i + 1]
        if nxt == "x":
            digits = re.match(r"[0-9a-fA-F]+", body[i + 2:]).group(0)
            out.append(chr(int(digits, 16)))
            i += 2 + len(digits)
        elif nxt in "01234567":
            digits = re.match(r"[0-7]{1,3}", body[i + 1:]).group(0)
            out.append(chr(int(digits, 8)))
            i += 1 + len(digits)
        else:
            out.append(ESCAPES.get(nxt, nxt))
            i += 2
    return "".join(out)


def tokenize(text, path):
    tokens, pos, line = [], 0, 1
    while pos < len(text):
        m = TOKEN.match(text, pos)
        if not m:
            sys.exit(f"{path}:{line}: cannot read the source here: {text[pos:pos + 30]!r}")
        kind = next(name for name in ("space", "comment", "raw", "string", "char", "number", "ident", "punct")
                    if m.group(name) is not None)
        if kind == "raw":
            tokens.append(Token("string", m.group(0), line, m.group("body")))
        elif kind == "string":
            tokens.append(Token("string", m.group(0), line, decode(m.group("string"))))
        elif kind not in ("space", "comment"):
            tokens.append(Token(kind, m.group(0), line))
        line += m.group(0).count("\n")
        pos = m.end()
    return tokens


def closing(tokens, start):
    """Index of the bracket that closes the one at tokens[start]."""
    pairs = {"(": ")", "[": "]", "{": "}"}
    depth = []
    for i in range(start, len(tokens)):
        t = tokens[i].text
        if tokens[i].kind != "punct":
            continue
        if t in pairs:
            depth.append(pairs[t])
        elif t in pairs.values():
            if not depth or depth.pop() != t:
                return None
            if not depth:
                return i
    return None


def arguments(tokens, open_index):
    """The argument expressions of the call whose "(" is tokens[open_index]."""
    end = closing(tokens, open_index)
    if end is None:
        return None
    found, start, i = [], open_index + 1, open_index + 1
    while i < end:
        t = tokens[i]
        if t.kind == "punct" and t.text in ("(", "[", "{"):
            i = closing(tokens, i) + 1
            continue
        if t.kind == "punct" and t.text == ",":
            found.append(tokens[start:i])
            start = i + 1
        i += 1
    found.append(tokens[start:end])
    return found


def first_argument(tokens, open_index):
    found = arguments(tokens, open_index)
    return None if found is None else found[0]


class SourceFile:
    def __init__(self, path, root):
        self.name = str(path.relative_to(root))
        self.tokens = tokenize(path.read_text(encoding="utf-8", errors="surrogateescape"), self.name)

    def defines(self, function):
        """Whether this file holds the body of `function`."""
        return self.body_of(function) is not None

    def body_of(self, function):
        """(start, end) of the first body of `function` in this file, or None."""
        found = self.bodies((function,))
        return found[0] if found else None

    def leading_literal(self, expression, before, seen=()):
        """The text an expression starts with, or None when it starts with no literal."""
        toks = expression
        if not toks:
            return None
        # {prefix, value, closing}: an error-log entry that is composed.
        if toks[0].text == "{":
            inner = first_argument(toks, 0)
            return self.leading_literal(inner or [], before, seen)
        if toks[0].kind == "string":
            text = ""
            for t in toks:
                if t.kind != "string":
                    break
                text += t.value
            return text
        # std::string("...") + ...
        if [t.text for t in toks[:4]] == ["std", "::", "string", "("]:
            inner = first_argument(toks, 3)
            return self.leading_literal(inner or [], before, seen)
        if toks[0].kind != "ident":
            return None
        name = toks[0].text
        if len(toks) > 1 and toks[1].text == "(":
            # A function of this file that builds the text.
            if name in seen:
                return None
            body = self.body_of(name)
            if body is None:
                return None
            start, end = body
            for k in range(start, end):
                if self.tokens[k].text == "return":
                    stop = next(m for m in range(k, end) if self.tokens[m].text == ";")
                    return self.leading_literal(self.tokens[k + 1:stop], k, seen + (name,))
            return None
        # A variable given its text just before.
        for k in range(before - 1, -1, -1):
            t = self.tokens[k]
            if t.kind != "ident" or t.text != name:
                continue
            nxt = self.tokens[k + 1]
            if nxt.text == "=":
                stop = next(m for m in range(k, len(self.tokens)) if self.tokens[m].text == ";")
                return self.leading_literal(self.tokens[k + 2:stop], k, seen)
            if nxt.text in ("(", "{") and k > 0 and self.tokens[k - 1].kind == "ident":
                inner = first_argument(self.tokens, k + 1)
                return self.leading_literal(inner or [], k, seen)
        return None

    def bodies(self, functions):
        """(start, end) of each body in this file of a function named in `functions`."""
        toks, found = self.tokens, []
        for i, t in enumerate(toks):
            if t.kind != "ident" or t.text not in functions or i + 1 >= len(toks) or toks[i + 1].text != "(":
                continue
            end = closing(toks, i + 1)
            if end is None:
                continue
            j = end + 1
            while j < len(toks) and toks[j].kind == "ident" and toks[j].text in ("const", "noexcept", "override"):
                j += 1
            typed = i > 0 and (toks[i - 1].kind == "ident" and toks[i - 1].text not in KEYWORDS
                               or toks[i - 1].text in (">", "*", "&", "::"))
            if typed and j < len(toks) and toks[j].text == "{":
                found.append((j, closing(toks, j)))
        return found

    def passes_on(self, i):
        """Whether the call at tokens[i] lies in one of this file's own printing functions,
        which pass on the text their caller gave."""
        names = {name for _, name in CALLS} | set(MEMBER_CALLS)
        return any(start < i < (end or start) for start, end in self.bodies(names))

    def calls(self):
        """(index, call name, text arguments) of each printing call."""
        toks = self.tokens
        for i, t in enumerate(toks):
            if t.kind != "ident" or i + 1 >= len(toks) or toks[i + 1].text != "(":
                continue
            if i > 0 and toks[i - 1].text in (".", "->"):
                if t.text in MEMBER_CALLS:
                    yield i, t.text, MEMBER_CALLS[t.text]
                continue
            qualifier = toks[i - 2].text if i >= 2 and toks[i - 1].text == "::" else None
            call = CALLS.get((qualifier, t.text))
            if call is None and qualifier == "talmail":
                call = CALLS.get((None, t.text))
            if call is None:
                continue
            # A declaration or definition, not a call: a type stands before it.
            if qualifier is None and i > 0 and toks[i - 1].kind == "ident" and toks[i - 1].text not in KEYWORDS:
                continue
            yield i, call, (0,)

    def messages(self, problems):
        toks = self.tokens
        for i, call, positions in self.calls():
            found = arguments(toks, i + 1) or []
            for position in positions:
                if position >= len(found) or not found[position]:
                    continue
                text = self.leading_literal(found[position], i)
                if text is None:
                    if self.defines(toks[i].text) or self.passes_on(i):
                        continue  # passes on a text that its own caller gave
                    problems.append(f"{call} in {self.name}:{toks[i].line} prints a text that starts with "
                                    f"no string literal; start it with its fixed text so that the "
                                    f"troubleshooting guide can be checked")
                    continue
                for line in text.split("\n"):
                    line = line.strip(" \t\r")
                    if line and re.search(r"[A-Za-z]", line):
                        yield line, f"{self.name}:{toks[i].line}"


INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def program_sources(src, main):
    """The files of src/ that make up the program whose main is `main`."""
    seen, queue = set(), [main]
    while queue:
        path = queue.pop()
        if path in seen or not path.is_file():
            continue
        seen.add(path)
        for name in INCLUDE.findall(path.read_text(encoding="utf-8", errors="surrogateescape")):
            header = src / name
            queue += [header, header.with_suffix(".cc")] + implementations(header)
    return sorted(seen)


def implementations(header):
    """The source files beside `header` that include it: they define what it declares."""
    if not header.is_file():
        return []
    name = f'"{header.parent.name}/{header.name}"'
    return [path for path in sorted(header.parent.glob("*.cc"))
            if any(f'"{found}"' == name for found in INCLUDE.findall(
                path.read_text(encoding="utf-8", errors="surrogateescape")))]


def source_messages(root, problems):
    found = {}
    src = root / "src"
    for path in program_sources(src, src / "run" / "main.cc"):
        for message, place in SourceFile(path, root).messages(problems):
            found.setdefault(message, []).append(place)
    return found


def code_spans(cell):
    spans = []
    for m in re.finditer(r"(`+)(.+?)(?<!`)\1(?!`)", cell):
        text = m.group(2)
        if text.startswith(" ") and text.endswith(" ") and text.strip():
            text = text[1:-1]
        spans.append(text)
    return spans


def guide_entries(guide):
    """(text, line number) of each code span of a Console or Error log item."""
    lines = guide.read_text(encoding="utf-8").split("\n")
    entries, in_fence = [], False
    for number, line in enumerate(lines, 1):
        if line.startswith("```"):
            in_fence = not in_fence
        if in_fence:
            continue
        item = re.match(r"- \*\*(Console|Error log):\*\* (.*)", line)
        if item:
            entries.extend((span, number) for span in code_spans(item.group(2)))
    if not entries:
        sys.exit(f"{guide}: no Console or Error log items")
    return entries


ROFF = [(r"\f(CW", ""), (r"\fB", ""), (r"\fI", ""), (r"\fR", ""), (r"\fP", ""),
        (r"\(dq", '"'), (r"\(aq", "'"), (r"\(ga", "`"), (r"\(rs", "\\"), (r"\-", "-"),
        (r"\&", ""), (r"\ ", " "), (r"\|", ""), (r"\^", ""), (r"\e", "\\")]


def unroff(text):
    out, i = "", 0
    while i < len(text):
        for escape, plain in ROFF:
            if text.startswith(escape, i):
                out += plain
                i += len(escape)
                break
        else:
            out += text[i]
            i += 1
    return out


def manpage_entries(manpage):
    lines = manpage.read_text(encoding="utf-8").split("\n")
    try:
        start = next(k for k, l in enumerate(lines) if re.fullmatch(r'\.SH\s+"?DIAGNOSTICS"?\s*', l))
    except StopIteration:
        sys.exit(f"{manpage}: no DIAGNOSTICS section")
    entries = []
    for number in range(start + 1, len(lines) - 1):
        if lines[number].startswith(".SH"):
            break
        if lines[number].split()[:1] in ([".TP"], [".TQ"]):
            tag = lines[number + 1]
            if tag.startswith(".B "):
                tag = tag[3:]
                if len(tag) > 1 and tag.startswith('"') and tag.endswith('"'):
                    tag = tag[1:-1]
            tag = unroff(tag)
            tag = re.sub(r"^date -- ", "", tag)
            entries.append((tag, number + 2))
    if not entries:
        sys.exit(f"{manpage}: the DIAGNOSTICS section has no .TP entries")
    return entries


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    root = pathlib.Path(sys.argv[1]).resolve()
    problems = []
    messages = source_messages(root, problems)
    if "--list" in sys.argv[2:]:
        for message, places in messages.items():
            print(f"{message}\t{', '.join(places)}")
        return 0
    guides = [("doc/troubleshooting.md", "doc/troubleshooting.md",
               guide_entries(root / "doc" / "troubleshooting.md")),
              ("doc/talmail.1", "DIAGNOSTICS of doc/talmail.1", manpage_entries(root / "doc" / "talmail.1"))]
    for name, title, entries in guides:
        for message, places in messages.items():
            if not any(text.startswith(message) for text, _ in entries):
                problems.append(f"message \"{message}\" in {', '.join(places)} is not in {title}")
        for text, number in entries:
            if not any(text.startswith(message) for message in messages):
                problems.append(f"{name}:{number}: \"{text}\" begins with no message of the source")
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} problem(s); {len(messages)} messages in the source")
        return 1
    print(f"{len(messages)} messages, each in doc/troubleshooting.md and in DIAGNOSTICS of talmail.1")
    return 0


if __name__ == "__main__":
    sys.exit(main())
