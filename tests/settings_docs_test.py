"""Checks the README's "Build-time settings" table and the manual page's BUILD SETTINGS list
against the rows of cmake/build_settings.cmake: each names every row's variable with its
default, and no other variable; and every version the two documents give the program
(a product token, a --version line, a package name) is the program's own.

usage: settings_docs_test.py SOURCE_DIR VERSION VARIABLE=DEFAULT...
(the arguments after VERSION are the rows, in row order, as CMake reads them)"""

import re
import sys


def section(lines, start, is_next):
    """The lines after the line `start` up to the next line for which is_next holds."""
    try:
        begin = lines.index(start) + 1
    except ValueError:
        return None
    end = next((i for i in range(begin, len(lines)) if is_next(lines[i])), len(lines))
    return lines[begin:end]


def readme_settings(text):
    """{variable: default} of the README's table, the default as written in it; a list
    of problems of its own."""
    lines = section(text.splitlines(), "## Build-time settings", lambda l: l.startswith("## "))
    if lines is None:
        return {}, ["README.md: no section \"## Build-time settings\""]
    found, problems = {}, []
    for line in lines:
        if not line.startswith("|") or "KINREADERS_" not in line:
            continue
        cells = [cell.strip() for cell in line.strip("|").split("|")]
        name = re.fullmatch(r"`(KINREADERS_\w+)`", cells[0])
        default = re.fullmatch(r"`([^`]*)`|(empty)", cells[1]) if len(cells) > 1 else None
        if not name or not default:
            problems.append("README.md: a settings row not of the form "
                            "| `NAME` | `default` or empty | meaning |: " + line)
            continue
        found[name.group(1)] = "" if default.group(2) else default.group(1)
    return found, problems


def manual_settings(text):
    """{variable: paragraph} of the manual page's list: a .TP entry whose tag line is
    `.B NAME`; a list of problems of its own."""
    lines = section(text.splitlines(), ".SH BUILD SETTINGS", lambda l: l.startswith(".SH "))
    if lines is None:
        return {}, ["doc/kinreaders.1: no section .SH BUILD SETTINGS"]
    found, problems = {}, []
    for i, line in enumerate(lines):
        if line != ".TP" or i + 1 == len(lines):
            continue
        tag = lines[i + 1]
        names = re.findall(r"KINREADERS_\w+", tag)
        if not names:
            continue
        if not re.fullmatch(r"\.B KINREADERS_\w+", tag):
            problems.append("doc/kinreaders.1: a settings entry's tag must be "
                            "\".B NAME\", one variable alone: " + tag)
            continue
        body = []
        for following in lines[i + 2:]:
            if following in (".TP", ".PP") or following.startswith((".SH", ".SS")):
                break
            body.append(following)
        found[names[0]] = " ".join(body)
    return found, problems


def check(source_dir, version, rows):
    problems = []
    with open(source_dir + "/README.md", encoding="utf-8") as f:
        readme = f.read()
    with open(source_dir + "/doc/kinreaders.1", encoding="utf-8") as f:
        manual = f.read()

    table, table_problems = readme_settings(readme)
    problems += table_problems
    for name, default in rows.items():
        if name not in table:
            problems.append("README.md: no row for %s in the Build-time settings table "
                            "(| `%s` | %s | meaning |)"
                            % (name, name, "`%s`" % default if default else "empty"))
        elif table[name] != default:
            problems.append("README.md: %s's default is %r in the table, %r in the build"
                            % (name, table[name], default))
    for name in table.keys() - rows.keys():
        problems.append("README.md: the Build-time settings table names %s, which is "
                        "no build setting" % name)

    entries, entry_problems = manual_settings(manual)
    problems += entry_problems
    for name, default in rows.items():
        said = "(default %s" % (default or "empty")
        if name not in entries:
            problems.append("doc/kinreaders.1: no entry .TP/.B %s in BUILD SETTINGS" % name)
        elif not re.search(re.escape(said) + r"[),;:]", entries[name]):
            problems.append("doc/kinreaders.1: the entry of %s does not say %s)"
                            % (name, said))
    for name in entries.keys() - rows.keys():
        problems.append("doc/kinreaders.1: BUILD SETTINGS names %s, which is no build "
                        "setting" % name)

    versions = r"kinreaders(?:-https)?[-_/ ](\d+(?:\.\d+)+)"
    for document, text in (("README.md", readme), ("doc/kinreaders.1", manual)):
        for number, line in enumerate(text.splitlines(), 1):
            for match in re.finditer(versions, line):
                if match.group(1) != version:
                    problems.append("%s:%d: %s, but the program's version is %s"
                                    % (document, number, match.group(0), version))
    return problems


def main():
    source_dir, version = sys.argv[1], sys.argv[2]
    rows = dict(argument.split("=", 1) for argument in sys.argv[3:])
    problems = check(source_dir, version, rows)
    for problem in problems:
        print(problem)
    return 1 if problems or not rows else 0


if __name__ == "__main__":
    sys.exit(main())
