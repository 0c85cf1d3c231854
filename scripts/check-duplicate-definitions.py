#!/usr/bin/env python3
"""Fails when one class, struct, union or enumeration is defined in two files under one namespace.

Two definitions of one name in one namespace break the one-definition rule: the linker keeps whichever
layout it meets first, and code built against the other reads and writes the wrong fields (a larger
record on a smaller one's stack, say). Nothing at compile or link time reports it, so this scan does.

It reads every .h and .cpp below the folders given, drops comments, strings and preprocessor lines, and
follows the braces: a definition counts when every scope around it is a named namespace. Names inside
unnamed namespaces are private to their file and never clash; nested records belong to their class.
Usage: check-duplicate-definitions.py FOLDER...   Exit status 1 lists each name with its files.
"""
import os
import re
import sys

TOKEN = re.compile(r"[A-Za-z_][A-Za-z0-9_]*|::|[{};()<>=,:\[\]]|\S")


def strip(text):
    """The code without comments, string and character literals or preprocessor lines."""
    out = []
    i, n = 0, len(text)
    at_line_start = True
    while i < n:
        c = text[i]
        if at_line_start and c == "#":
            # A directive runs to the end of its line, continued lines included.
            while i < n and text[i] != "\n":
                i += 2 if text[i] == "\\" else 1
            continue
        if c == "\n":
            out.append(c)
            at_line_start = True
            i += 1
            continue
        if not c.isspace():
            at_line_start = False
        if text.startswith("//", i):
            while i < n and text[i] != "\n":
                i += 1
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            i = n if end < 0 else end + 2
            out.append(" ")
        elif c == 'R' and text.startswith('R"', i):
            delim_end = text.find("(", i + 2)
            delim = text[i + 2:delim_end]
            end = text.find(")" + delim + '"', delim_end)
            i = n if end < 0 else end + len(delim) + 2
            out.append('""')
        elif c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isalnum():  # a digit separator: 1'000
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            i = j + 1
            out.append('""')
        else:
            out.append(c)
            i += 1
    return "".join(out)


def without_template(statement):
    """The statement without a leading "template <...>"."""
    if not statement or statement[0] != "template":
        return statement
    depth = 0
    for i, token in enumerate(statement[1:], 1):
        if token == "<":
            depth += 1
        elif token == ">":
            depth -= 1
            if depth == 0:
                return statement[i + 1:]
    return []


def definitions(text):
    """(qualified name, line) of each record or enumeration defined at namespace scope."""
    code = strip(text)
    tokens = [(m.group(), code.count("\n", 0, m.start()) + 1) for m in TOKEN.finditer(code)]
    found = []
    scopes = []  # per open brace: the namespace name, "" for an unnamed namespace, None for anything else
    pending = None  # what the next "{" opens
    statement = []  # the tokens since the last ";", "{" or "}" at this level
    for index, (token, line) in enumerate(tokens):
        if token == "{":
            scopes.append(pending)
            pending = None
            statement = []
            continue
        if token == "}":
            if scopes:
                scopes.pop()
            statement = []
            pending = None
            continue
        if token == ";":
            statement = []
            pending = None
            continue
        statement.append(token)
        if token == "namespace" and all(s is not None and s != "" for s in scopes):
            names = []
            j = index + 1
            while j < len(tokens) and tokens[j][0] not in ("{", ";", "="):
                if tokens[j][0] != "::" and tokens[j][0] != "inline":
                    names.append(tokens[j][0])
                j += 1
            if j < len(tokens) and tokens[j][0] == "{":
                pending = "::".join(names) if names else ""
            continue
        if token in ("class", "struct", "union", "enum") and without_template(statement) == [token]:
            if not all(s is not None and s != "" for s in scopes):
                continue
            j = index + 1
            while j < len(tokens) and tokens[j][0] in ("class", "struct", "alignas", "[", "]", "("):
                j += 1
            if j >= len(tokens):
                continue
            name = tokens[j][0]
            if not re.match(r"[A-Za-z_]", name):
                continue
            # "Outer::Inner" defines a nested record out of its class.
            k = j + 1
            while k + 1 < len(tokens) and tokens[k][0] == "::" and re.match(r"[A-Za-z_]", tokens[k + 1][0]):
                name += "::" + tokens[k + 1][0]
                k += 2
            # A definition reaches "{" before ";" and is not a specialisation ("Name<...>").
            if k < len(tokens) and tokens[k][0] == "<":
                continue
            while k < len(tokens) and tokens[k][0] not in ("{", ";", "(", "="):
                k += 1
            if k < len(tokens) and tokens[k][0] == "{":
                qualified = "::".join([s for s in scopes] + [name])
                found.append((qualified, line))
                pending = None
    return found


def main(folders):
    seen = {}
    for folder in folders:
        for root, _, files in os.walk(folder):
            for name in sorted(files):
                if not name.endswith((".h", ".hpp", ".cpp", ".cc")):
                    continue
                path = os.path.join(root, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for qualified, line in definitions(f.read()):
                        seen.setdefault(qualified, []).append(f"{path}:{line}")
    clashes = {name: places for name, places in seen.items()
               if len({place.rsplit(":", 1)[0] for place in places}) > 1}
    for name in sorted(clashes):
        print(f"{name} is defined in more than one file:")
        for place in clashes[name]:
            print(f"  {place}")
    if clashes:
        print(f"{len(clashes)} name(s) defined twice; give each its own name or keep one definition")
        return 1
    print(f"no name defined twice among {len(seen)} definitions")
    return 0


if __name__ == "__main__":
    if len(sys.argv) < 2:
        print(__doc__.strip().splitlines()[-2], file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1:]))
