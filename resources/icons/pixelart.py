#!/usr/bin/env python3
"""Redraws Mossline's pixel pictures from the grids they carry.

Every picture under resources/icons is a small pixel drawing in the 16 colours of the
old VGA palette. Its grid of letters, one letter a pixel, stands in a comment at the top
of the SVG file; this script turns the grid into one path per colour, made of whole-pixel
rectangles, so that the picture stays sharp at its own size and scales cleanly by whole
factors. Edit the grid, then run:

    python3 resources/icons/pixelart.py resources/icons/*.svg

"." is transparent. Light grey (L) is the toolbar image list's mask colour: the toolbar
draws it transparent, so toolbar pictures do not use it; the other pictures may.
"""

import re
import sys

PALETTE = {
    "K": "#000000",  # black
    "r": "#800000",  # dark red
    "e": "#008000",  # dark green
    "D": "#808000",  # dark yellow
    "N": "#000080",  # navy
    "m": "#800080",  # purple
    "c": "#008080",  # teal
    "L": "#c0c0c0",  # light grey
    "G": "#808080",  # dark grey
    "R": "#ff0000",  # red
    "g": "#00ff00",  # green
    "Y": "#ffff00",  # yellow
    "B": "#0000ff",  # blue
    "M": "#ff00ff",  # magenta
    "C": "#00ffff",  # cyan
    "W": "#ffffff",  # white
}

GRID_LINE = re.compile(r"^\s*([.%s]+)\s*$" % "".join(PALETTE))


def read_grid(text, name):
    comment = re.search(r"<!--(.*?)-->", text, re.S)
    if not comment:
        sys.exit(f"{name}: no comment with a grid")
    rows = []
    for line in comment.group(1).splitlines():
        m = GRID_LINE.match(line)
        if m and len(m.group(1)) >= 8:
            rows.append(m.group(1))
    if not rows:
        sys.exit(f"{name}: the comment holds no grid")
    width = len(rows[0])
    for i, row in enumerate(rows):
        if len(row) != width:
            sys.exit(f"{name}: row {i} is {len(row)} wide, not {width}")
    return comment.group(0), rows


def runs(rows, wanted):
    """The path of every horizontal run of pixels whose letter is in wanted."""
    parts = []
    for y, row in enumerate(rows):
        x = 0
        while x < len(row):
            if row[x] not in wanted:
                x += 1
                continue
            start = x
            while x < len(row) and row[x] in wanted:
                x += 1
            parts.append(f"M{start} {y}h{x - start}v1h-{x - start}z")
    return "".join(parts)


def paths(rows):
    # First the whole silhouette in black, as one path: drawn at a size that is not a
    # whole multiple of the grid, the edges where two colours meet are each partly
    # covered, and without it the ground would show through there.
    out = [f'<path fill="#000000" d="{runs(rows, PALETTE.keys())}"/>']
    for letter, colour in PALETTE.items():
        d = runs(rows, letter)
        if d:
            out.append(f'<path fill="{colour}" d="{d}"/>')
    return out


def redraw(name):
    with open(name, encoding="utf-8") as f:
        text = f.read()
    comment, rows = read_grid(text, name)
    w, h = len(rows[0]), len(rows)
    svg = [
        '<?xml version="1.0" encoding="UTF-8"?>',
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" '
        f'viewBox="0 0 {w} {h}">',
        comment,
        *paths(rows),
        "</svg>",
        "",
    ]
    with open(name, "w", encoding="utf-8") as f:
        f.write("\n".join(svg))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    for arg in sys.argv[1:]:
        redraw(arg)
