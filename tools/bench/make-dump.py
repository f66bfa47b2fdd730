#!/usr/bin/env python3
"""Writes a MySQL XML dump of about SIZE megabytes in the layout the dump tool writes with --xml --hex-blob.

    make-dump.py OUTPUT.xml SIZE_MB

Tables of the default edition (employee, room, note, image, system_setting) and two that no edition lists
(audit_trail, session_log), with quotes, backslashes, line breaks, non-ASCII text, `<` and `&`, NULLs, empty
values and hexadecimal blobs.
"""
import random
import sys

XSI = 'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"'


def esc(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def field(name, value=None, nil=False, hexblob=False):
    if nil:
        return '\t\t<field name="%s" xsi:nil="true" />\n' % name
    kind = ' xsi:type="xs:hexBinary"' if hexblob and value else ""
    return '\t\t<field name="%s"%s>%s</field>\n' % (name, kind, value)


WORDS = ["Room", "O'Hara", "C:\\data\\new", "caf\u00e9", "M\u00fcller", "\u674e\u96f7", "<tag>", "A & B",
         '"quoted"', "line\nbreak", "crlf\r\nbreak", "\u00c5ngstr\u00f6m", "\U0001F600", "tab\there", "plain"]


def text(rng, words):
    return esc(" ".join(rng.choice(WORDS) for _ in range(words)))


def employee(rng, i):
    return (field("id", i) + field("login", "user%d" % i) + field("full_name", text(rng, 2)) +
            field("hired", "20%02d-%02d-%02d" % (rng.randint(0, 24), rng.randint(1, 12), rng.randint(1, 28))) +
            field("active", rng.randint(0, 1)) +
            (field("salary", nil=True) if i % 7 == 0 else field("salary", "%d.%02d" % (rng.randint(0, 9999), i % 100))))


def room(rng, i):
    notes = field("notes", nil=True) if i % 9 == 0 else field("notes", "" if i % 11 == 0 else text(rng, 12))
    return field("id", i) + field("name", "Room %03d" % (i % 1000)) + field("seats", i % 40) + notes


def note(rng, i):
    return field("id", i) + field("owner", "user%d" % (i % 500)) + field("body", text(rng, 60))


def image(rng, i):
    blob = "" if i % 13 == 0 else "".join("%02X" % rng.randint(0, 255) for _ in range(rng.randint(16, 600)))
    return field("id", i) + field("mime", "image/png") + (field("bytes", nil=True) if i % 17 == 0 else
                                                           field("bytes", blob, hexblob=True))


def setting(rng, i):
    return field("name", "setting.%d" % i) + field("value", text(rng, 5))


def audit(rng, i):
    return field("id", i) + field("what", text(rng, 8)) + field("at", "2024-01-01 10:00:%02d" % (i % 60))


TABLES = [("audit_trail", audit, 0.06), ("employee", employee, 0.14), ("image", image, 0.2), ("note", note, 0.25),
          ("room", room, 0.2), ("session_log", audit, 0.05), ("system_setting", setting, 0.1)]


def main():
    path, megabytes = sys.argv[1], float(sys.argv[2])
    target = int(megabytes * 1024 * 1024)
    rng = random.Random(20240607)
    with open(path, "w", encoding="utf-8", newline="") as out:
        out.write('<?xml version="1.0"?>\n<mysqldump %s>\n<database name="ostrel">\n' % XSI)
        written = 0
        for name, make, share in TABLES:
            out.write('\t<table_structure name="%s">\n\t\t<field Field="id" Type="int(11)" Null="NO" Key="PRI" '
                      'Extra="" Comment="" />\n\t</table_structure>\n' % name)
            out.write('\t<table_data name="%s">\n' % name)
            budget = int(target * share)
            # A block of varied rows, written again and again: a big dump costs little time to make.
            block = "".join("\t<row>\n" + make(rng, i) + "\t</row>\n" for i in range(1, 3001))
            block_size = len(block.encode("utf-8"))
            used = 0
            while used + block_size <= budget:
                out.write(block)
                used += block_size
            out.write(block[: max(0, budget - used) // 4].rpartition("\t<row>\n")[0])
            used = budget
            out.write("\t</table_data>\n")
            written += used
        out.write("</database>\n</mysqldump>\n")


if __name__ == "__main__":
    main()
