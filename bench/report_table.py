#!/usr/bin/env python3
"""Prints the benchmarks' table: each ROW line of the measuring programs with its goal.

    report_table.py --rows ROWS --goals GOALS --title TEXT --load-start A --load-end B
                    [--markdown FILE]

ROWS holds the programs' ROW lines (tab-separated: ROW, figure, baseline, our median,
baseline median, median ratio, lowest ratio, highest ratio, pairs); GOALS is
bench/goals.tsv. Prints plain text with aligned columns (long texts wrapped inside their
column) and writes the same table as Markdown to FILE.
"""
import argparse
import re
import textwrap

parser = argparse.ArgumentParser()
parser.add_argument("--rows", required=True)
parser.add_argument("--goals", required=True)
parser.add_argument("--title", required=True)
parser.add_argument("--load-start", required=True)
parser.add_argument("--load-end", required=True)
parser.add_argument("--markdown")
args = parser.parse_args()

goals = []
for line in open(args.goals, encoding="utf-8"):
    line = line.rstrip("\n")
    if not line or line.startswith("#"):
        continue
    pattern, goal = line.rsplit("\t", 1)
    goals.append((re.compile(pattern.replace("\\t", "\t")), goal))

HEADER = ["figure", "baseline", "ours (median)", "baseline (median)", "ratio", "range",
          "pairs", "goal"]
rows = []
for line in open(args.rows, encoding="utf-8"):
    fields = line.rstrip("\n").split("\t")
    if len(fields) != 9 or fields[0] != "ROW":
        continue
    _, figure, baseline, ours, base, ratio, low, high, pairs = fields
    goal = next((g for p, g in goals if p.search(figure + "\t" + baseline)), "-")
    span = "-" if low == "-" else low + " - " + high
    rows.append([figure, baseline, ours, base, ratio, span, pairs, goal])

notes = [
    "ratio: ours / baseline within each pair, median of the pairs; range: the lowest and "
    "highest pair. Runs alternate ours, baseline, baseline, ours, ... so that both runs of "
    "a pair share the machine's load of the moment.",
    "load average (1, 5, 15 min): %s at the start, %s at the end." % (args.load_start,
                                                                      args.load_end),
]
for row in rows:
    ours_mb = re.match(r"([\d.]+) MB", row[2])
    base_mb = re.match(r"([\d.]+) MB", row[3])
    if ours_mb and base_mb:
        notes.append("%s: ours - baseline = %+.1f MB." % (
            row[0].split(" (")[0], float(ours_mb.group(1)) - float(base_mb.group(1))))

WIDTHS = [44, 36, 24, 18, 6, 13, 5, 22]


def plain():
    cells = [[textwrap.wrap(text, width) or [""] for text, width in zip(row, WIDTHS)]
             for row in [HEADER] + rows]
    widths = [max(len(piece) for row in cells for piece in row[i]) for i in range(len(HEADER))]
    lines = []
    for n, row in enumerate(cells):
        for k in range(max(len(c) for c in row)):
            parts = [(c[k] if k < len(c) else "").ljust(widths[i]) for i, c in enumerate(row)]
            lines.append("  ".join(parts).rstrip())
        if n == 0:
            lines.append("  ".join("-" * w for w in widths))
    return "\n".join(lines)


def markdown():
    def cell(text):
        return text.replace("|", "\\|")
    lines = ["| " + " | ".join(HEADER) + " |", "|" + "---|" * len(HEADER)]
    lines += ["| " + " | ".join(cell(c) for c in row) + " |" for row in rows]
    return "\n".join(lines)


print(args.title)
print()
print(plain() if rows else "(no rows)")
print()
for note in notes:
    print(textwrap.fill(note, 100))
if args.markdown:
    with open(args.markdown, "w", encoding="utf-8") as out:
        out.write("# " + args.title + "\n\n" + markdown() + "\n\n")
        out.write("\n".join("- " + n for n in notes) + "\n")
