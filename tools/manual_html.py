#!/usr/bin/env python3
"""Turns the user manual (a small Markdown subset: headings, paragraphs,
bullet lists, tables, **bold** and `code`) into one self-contained HTML page.

usage: manual_html.py manual.md manual.html
"""
import html
import re
import sys


def inline(text):
    text = html.escape(text, quote=False)
    text = re.sub(r"`([^`]+)`", r"<code>\1</code>", text)
    return re.sub(r"\*\*([^*]+)\*\*", r"<strong>\1</strong>", text)


def cells(line):
    return [c.strip() for c in line.strip().strip("|").split("|")]


def convert(lines):
    out, paragraph, items, table = [], [], [], []

    def flush():
        if paragraph:
            out.append("<p>%s</p>" % inline(" ".join(paragraph)))
            paragraph.clear()
        if items:
            out.append("<ul>\n%s\n</ul>" % "\n".join("<li>%s</li>" % inline(i) for i in items))
            items.clear()
        if table:
            head, rows = table[0], [r for r in table[1:] if not set("".join(r)) <= set("-: ")]
            out.append("<table>\n<tr>%s</tr>" % "".join("<th>%s</th>" % inline(c) for c in head))
            out.extend("<tr>%s</tr>" % "".join("<td>%s</td>" % inline(c) for c in r) for r in rows)
            out.append("</table>")
            table.clear()

    for raw in lines:
        line = raw.rstrip("\n")
        heading = re.match(r"^(#{1,3}) (.*)$", line)
        if heading:
            flush()
            level = len(heading.group(1))
            out.append("<h%d>%s</h%d>" % (level, inline(heading.group(2)), level))
        elif line.startswith("- "):
            if paragraph or table:
                flush()
            items.append(line[2:])
        elif line.startswith("|"):
            if paragraph or items:
                flush()
            table.append(cells(line))
        elif not line.strip():
            flush()
        else:
            paragraph.append(line.strip())
    flush()
    return out


STYLE = """body { font-family: sans-serif; max-width: 46em; margin: 2em auto; padding: 0 1em;
       background: #171717; color: #e6e7e8; line-height: 1.5; }
h1, h2 { color: #ffffff; } code { background: #2d2d2d; padding: 0 0.25em; }
table { border-collapse: collapse; } th, td { border: 1px solid #4c4c4c; padding: 0.25em 0.75em; text-align: left; }"""


def main():
    source, target = sys.argv[1], sys.argv[2]
    with open(source, encoding="utf-8") as f:
        body = convert(f.readlines())
    title = next((re.sub("<[^>]+>", "", b[4:-5]) for b in body if b.startswith("<h1>")), "Manual")
    page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>%s</title>\n<style>\n%s\n</style>\n</head>\n<body>\n%s\n</body>\n</html>\n" % (
        html.escape(title), STYLE, "\n".join(body))
    with open(target, "w", encoding="utf-8") as f:
        f.write(page)


if __name__ == "__main__":
    main()
