#!/usr/bin/env python3
"""Fails on a statement whose co_await shares its full-expression with a lambda expression or a conditional
expression (`?:`).

The shipped build's compiler (GCC 12) destroys such a temporary once too often when the statement suspends:
a lambda's captures, or a conditional's class-type result, are destroyed twice, and a conditional's both
branches may be built. A captured QPointer released twice leaves its object's guard count one short, so the
object's later deletion reports "shared QObject was deleted directly" and writes freed memory. Clang, which
builds the test configuration, is not affected, so no runtime test there can see it: this check can. Name
the lambda or the value first, then pass it.

    check_coawait_temporaries.py FOLDER...      lists each such statement; exit status 1 when there is one
    check_coawait_temporaries.py --self-test    the check against statements known to be affected or not
"""
import re
import sys
import pathlib


def strip(src):
    # Blank out comments, string and character literals, keeping line numbers.
    out, i, n = [], 0, len(src)
    while i < n:
        c = src[i]
        if src.startswith('//', i):
            j = src.find('\n', i); j = n if j < 0 else j
            out.append(' ' * (j - i)); i = j
        elif src.startswith('/*', i):
            j = src.find('*/', i + 2); j = n if j < 0 else j + 2
            out.append(re.sub(r'[^\n]', ' ', src[i:j])); i = j
        elif src.startswith('R"', i) and (i == 0 or not (src[i-1].isalnum() or src[i-1] == '_')):
            m = re.match(r'R"([^(]*)\(', src[i:])
            end = src.find(')' + m.group(1) + '"', i); end = n if end < 0 else end + len(m.group(1)) + 2
            out.append(re.sub(r'[^\n]', ' ', src[i:end])); i = end
        elif c == '"' or (c == "'" and not (i > 0 and src[i - 1].isalnum())):  # not a digit separator
            j = i + 1
            while j < n and src[j] != c:
                j += 2 if src[j] == '\\' else 1
            out.append(c + ' ' * (j - i - 1) + c); i = j + 1
        else:
            out.append(c); i += 1
    return ''.join(out)

LAMBDA = re.compile(r'(?<![\w\]\)])\s*\[[^\[\]]*\]\s*(\(|\{|mutable|->)')
def scan_source(source):
    text = strip(source)
    found = []
    for m in re.finditer(r'\bco_await\b', text):
        # The statement: back to the previous ; { } at depth 0, forward to the next ; at depth 0.
        start = m.start()
        depth = 0
        while start > 0:
            ch = text[start - 1]
            if ch in ')]': depth += 1
            elif ch in '([':
                if depth == 0: pass
                else: depth -= 1
            elif ch in ';{}' and depth == 0: break
            start -= 1
        end, depth = m.end(), 0
        while end < len(text):
            ch = text[end]
            if ch in '([{': depth += 1
            elif ch in ')]}':
                if depth == 0: break
                depth -= 1
            elif ch == ';' and depth == 0: break
            end += 1
        stmt = text[start:end]
        # A conditional: '?' not part of '??' (none in C++) nor a ternary of plain names only is still flagged.
        why = []
        if '?' in stmt:
            why.append('conditional')
        if LAMBDA.search(stmt):
            why.append('lambda')
        if why:
            line = text.count('\n', 0, m.start()) + 1
            found.append((line, ' and '.join(why)))
    return found


def scan_text(text):
    return [why for _, why in scan_source(text)]


SELF_TEST = [
    # (statement, flagged)
    ("co_await show(self, [self](int) { use(self); });", True),
    ("co_await show(self, ready ? title : std::nullopt);", True),
    ("co_return co_await api.get(path, [](const Json& b) { return P::fromJson(b); });", True),
    ("const bool yes = ask ? co_await ask(c) : co_await Dialog::ask(c);", True),
    ("co_await rate(liked ? QStringLiteral(\"none\") : QStringLiteral(\"like\"), id);", True),
    ("auto action = [self](int) { use(self); };\nco_await show(self, std::move(action));", False),
    ("const QString rating = liked ? a : b;\nco_await rate(rating, id);", False),
    ("co_await show(self, items[0], map[key]);", False),
    ("auto sheet = [self]() -> Task<void> { if (self) co_await showSheet(self); };", False),
    ("co_await f(\"a ? b : [c]() {}\"); // a ? b : [x] {}", False),
    ("co_await wait(60'000, 'x'); int y = ok ? 1 : 2;", False),
]


def self_test():
    failures = 0
    for statement, flagged in SELF_TEST:
        got = bool(scan_text(statement))
        if got != flagged:
            failures += 1
            print(f"self-test: expected {'a finding' if flagged else 'none'} for: {statement}")
    print(f"self-test: {len(SELF_TEST) - failures} of {len(SELF_TEST)} statements as expected")
    return 1 if failures else 0


def main(arguments):
    if arguments == ['--self-test']:
        return self_test()
    found = 0
    for root in map(pathlib.Path, arguments):
        paths = sorted(root.rglob('*')) if root.is_dir() else [root]
        for path in paths:
            if path.suffix not in ('.cpp', '.h'):
                continue
            for line, why in scan_source(path.read_text(encoding='utf-8')):
                found += 1
                print(f'{path}:{line}: a co_await statement holds a {why} expression; name it first')
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
