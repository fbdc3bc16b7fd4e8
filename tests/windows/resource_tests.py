#!/usr/bin/env python3
"""The resource script's dialogs against the show's own templates.

  resource_tests.py RC SOURCE_DIR

The Windows build takes its dialogs from windows/zanthopia.rc; every other build from the tables
in src/shell/errordialog.cpp and src/display/dxbase.cpp. Both must say the same: per dialog the
caption, font, size and tool-window style, and per control, in order (the tab order), its kind,
id, text, rectangle and styles. Exit status 0 when they agree, 1 otherwise.
"""
import os
import re
import sys

KINDS = {"defPushButton": "DEFPUSHBUTTON", "pushButton": "PUSHBUTTON", "staticText": "LTEXT", "edit": "EDITTEXT",
         "listBox": "LISTBOX", "icon": "ICON", "autoCheckBox": "AUTOCHECKBOX"}
SYSTEM_IDS = {"IDOK": 1, "IDCANCEL": 2, "IDI_HAND": 32513, "IDI_EXCLAMATION": 32515}
# Styles the resource statements imply, which the tables leave out (the tables state the rest).
IMPLIED = {"DEFPUSHBUTTON": {"WS_TABSTOP"}, "PUSHBUTTON": {"WS_TABSTOP"}, "EDITTEXT": {"WS_TABSTOP"},
           "AUTOCHECKBOX": {"WS_TABSTOP"}, "LISTBOX": {"LBS_NOTIFY"}, "LTEXT": set(), "ICON": set()}


def c_string(literals):
    """The value of adjacent C string literals."""
    return "".join(bytes(m, "utf-8").decode("unicode_escape") for m in re.findall(r'"((?:[^"\\]|\\.)*)"', literals))


def source_dialogs(source_dir):
    files = [os.path.join(source_dir, "shell", "errordialog.cpp"), os.path.join(source_dir, "display", "dxbase.cpp")]
    headers = [os.path.join(source_dir, "shell", "errordialog.h"), os.path.join(source_dir, "display", "device.h")]
    constants = dict(SYSTEM_IDS, **{"-1": -1})
    for header in headers:
        for name, value in re.findall(r"constexpr int (\w+) = (\d+);", open(header).read()):
            constants[name] = int(value)
    dialogs = {}
    for path in files:
        text = open(path).read()
        strings = {name: c_string(value) for name, value in
                   re.findall(r"const char\* const (\w+) =\s*((?:\"(?:[^\"\\]|\\.)*\"\s*)+);", text)}
        for table, body in re.findall(r"const dialogControl (\w+)\[\] = \{(.*?)\n\};", text, re.S):
            controls = []
            for entry in re.findall(r"\{controlKind::(.*?)\},?\n", body + "\n", re.S):
                kind, rest = entry.split(",", 1)
                ident, rest = [w.strip() for w in rest.split(",", 1)]
                ident = constants[ident.split("::")[-1]]
                literal = re.match(r'\s*("(?:[^"\\]|\\.)*"|MAKEINTRESOURCEA\((\w+)\)|\w+)\s*,(.*)', rest, re.S)
                if literal.group(1).startswith('"'):
                    label = c_string(literal.group(1))
                elif literal.group(2):
                    label = str(constants[literal.group(2)])
                else:
                    label = strings[literal.group(1)]
                numbers = [w.strip() for w in literal.group(3).split(",")]
                rect = tuple(int(n) for n in numbers[:4])
                styles = {s.strip() for s in numbers[4].split("|")} - {"0"}
                controls.append((KINDS[kind.strip()], ident, label, rect, frozenset(styles)))
            template = re.search(rf"const dialogTemplate \w+ = \{{(.*?)\}};", text[text.index(table + "[]"):], re.S)
            words = [w.strip() for w in re.findall(r'"(?:[^"\\]|\\.)*"|[^,]+', template.group(1))]
            ident = constants[words[0].split("::")[-1]]
            caption = c_string(words[1]) if words[1].startswith('"') else strings[words[1]]
            dialogs[ident] = {"caption": caption, "font": c_string(words[2]), "points": int(words[3]),
                              "size": (int(words[4]), int(words[5])), "tool": words[6] == "true",
                              "controls": controls}
    return dialogs


def rc_dialogs(rc_path):
    text = open(rc_path, encoding="utf-8").read()
    dialogs = {}
    for dialog, cx, cy, head, body in re.findall(
            r"^(\d+) DIALOGEX \d+, \d+, (\d+), (\d+)$(.*?)^BEGIN$(.*?)^END$", text, re.M | re.S):
        caption = re.search(r'^CAPTION "(.*)"$', head, re.M).group(1)
        points, font = re.search(r'^FONT (\d+), "(.*)"$', head, re.M).groups()
        exstyle = re.search(r"^EXSTYLE (.*)$", head, re.M)
        controls = []
        for line in body.strip().splitlines():
            kind, rest = line.split(None, 1)
            words = [w.strip() for w in re.findall(r'"(?:[^"]|"")*"|[^,]+', rest)]
            if words[0].startswith('"') or kind == "ICON":
                label, words = words[0].strip('"').replace('""', '"'), words[1:]
            else:
                label = ""
            ident = SYSTEM_IDS.get(words[0]) or int(words[0])
            rect = tuple(int(w) for w in words[1:5])
            styles = {s.strip() for s in words[5].split("|")} if len(words) > 5 else set()
            controls.append((kind, ident, label, rect, frozenset(styles | IMPLIED[kind])))
        dialogs[int(dialog)] = {"caption": caption, "font": font, "points": int(points), "size": (int(cx), int(cy)),
                               "tool": bool(exstyle and "WS_EX_TOOLWINDOW" in exstyle.group(1)),
                               "controls": controls}
    return dialogs


def main():
    rc_path, source_dir = sys.argv[1:3]
    source, script = source_dialogs(source_dir), rc_dialogs(rc_path)
    failures = 0
    for ident in (101, 103):
        print(f"== dialog {ident}")
        a, b = source.get(ident), script.get(ident)
        if not a or not b:
            print(f"  FAIL  dialog {ident} is in {'the script' if b else 'the sources'} only")
            failures += 1
            continue
        for field in ("caption", "font", "points", "size", "tool"):
            same = a[field] == b[field]
            failures += not same
            print(("  ok    " if same else "  FAIL  ") + f"{field}: {a[field]!r}"
                  + ("" if same else f" != {b[field]!r}"))
        same = len(a["controls"]) == len(b["controls"])
        failures += not same
        print(("  ok    " if same else "  FAIL  ") + f"{len(a['controls'])} controls in the sources, "
              f"{len(b['controls'])} in the script")
        for k, (x, y) in enumerate(zip(a["controls"], b["controls"])):
            same = x == y
            failures += not same
            print(("  ok    " if same else "  FAIL  ") + f"control {k + 1}: {x[0]} {x[1]} {x[2][:30]!r} at {x[3]}"
                  + ("" if same else f"\n          the script has {y}\n          the sources {x}"))
    print("every check passed" if failures == 0 else f"{failures} check(s) failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
