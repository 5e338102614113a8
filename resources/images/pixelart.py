"""Draws the pixel-exact artwork: the layout tool pictures and the pan/zoom cursors.

usage: pixelart.py OUTPUT_DIR

Layout tools: the frame colour (0, 102, 204) fills the outer pixel ring and the one-pixel lines
between panes, because the custom-layout preview takes its border colour from pixel (0, 0) and
scales the inside of the one-pane picture into each of its cells.

Cursors: 32 x 32 RGB on the mask colour (255, 0, 255), without anti-aliasing so no blended
edge pixels survive the mask. Cursor i (0..8) points towards cell i of a 3 x 3 grid with its
tip on the hot spot (15 * (i % 3), 15 * (i // 3)); cursor 9 is the rubber band with its hot spot
at (9, 8); "blocked" is the overlay drawn over a cursor when the view cannot move further.
"""
import math
import os
import sys

from pngtools import write_png

FRAME = (0, 102, 204)
MASK = (255, 0, 255)
BLACK = (0, 0, 0)
WHITE = (255, 255, 255)
RED = (210, 20, 20)

# Cells (x, y, width, height) on a grid of columns x rows; the same arrangements as the panes.
def _grid(columns, rows):
    return columns, rows, [(x, y, 1, 1) for y in range(rows) for x in range(columns)]


LAYOUTS = {
    "layout_01": (32, 32, _grid(1, 1)),
    "layout_04": (32, 32, _grid(2, 2)),
    "layout_06": (32, 32, (3, 3, [(0, 0, 2, 2), (2, 0, 1, 1), (2, 1, 1, 1), (0, 2, 1, 1),
                                  (1, 2, 1, 1), (2, 2, 1, 1)])),
    "layout_07": (32, 32, (4, 4, [(0, 0, 2, 2), (2, 0, 2, 2), (0, 2, 2, 2), (2, 2, 1, 1),
                                  (3, 2, 1, 1), (2, 3, 1, 1), (3, 3, 1, 1)])),
    "layout_08": (32, 32, (4, 4, [(0, 0, 3, 3), (3, 0, 1, 1), (3, 1, 1, 1), (3, 2, 1, 1),
                                  (0, 3, 1, 1), (1, 3, 1, 1), (2, 3, 1, 1), (3, 3, 1, 1)])),
    "layout_09": (32, 32, _grid(3, 3)),
    "layout_10": (32, 32, (4, 4, [(0, 0, 2, 2), (2, 0, 1, 1), (3, 0, 1, 1), (2, 1, 1, 1),
                                  (3, 1, 1, 1), (0, 2, 2, 2), (2, 2, 1, 1), (3, 2, 1, 1),
                                  (2, 3, 1, 1), (3, 3, 1, 1)])),
    "layout_13": (32, 32, (4, 4, [(0, 0, 2, 2)] +
                           [(x, y, 1, 1) for y in range(4) for x in range(4)
                            if not (x < 2 and y < 2)])),
    "layout_16": (32, 32, _grid(4, 4)),
    "layout_wide_06": (42, 32, _grid(3, 2)),
    "layout_wide_12": (42, 32, _grid(4, 3)),
}


def _bounds(inner, units):
    # Pixel line where grid line k starts, inside the one-pixel frame.
    return [1 + int(k * (inner + 1) / units + 0.5) for k in range(units + 1)]


def draw_layout(width, height, layout):
    columns, rows, cells = layout
    px = [[FRAME + (255,)] * width for _ in range(height)]
    xs, ys = _bounds(width - 2, columns), _bounds(height - 2, rows)
    for cx, cy, cw, ch in cells:
        x0, x1 = xs[cx], xs[cx + cw] - 1  # the pixel before the next grid line stays a frame line
        y0, y1 = ys[cy], ys[cy + ch] - 1
        if cx + cw == columns:
            x1 = width - 1
        if cy + ch == rows:
            y1 = height - 1
        for y in range(y0, y1):
            # Light sky at the top of each pane darkening downwards, like a screen.
            t = (y - y0) / max(1, y1 - y0 - 1)
            colour = (int(244 - 60 * t), int(248 - 34 * t), int(253 - 13 * t), 255)
            for x in range(x0, x1):
                px[y][x] = colour
    return px


def _inside(poly, x, y):
    inside = False
    for i in range(len(poly)):
        (x1, y1), (x2, y2) = poly[i], poly[i - 1]
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            inside = not inside
    return inside


# An arrow pointing up with its tip at the origin.
ARROW = [(0, 0), (-6.5, 7), (-2.5, 7), (-2.5, 14), (2.5, 14), (2.5, 7), (6.5, 7)]


def _arrow(tip, direction):
    angle = math.atan2(direction[0], -direction[1])
    c, s = math.cos(angle), math.sin(angle)
    return [(tip[0] + x * c - y * s, tip[1] + x * s + y * c) for x, y in ARROW]


def _outlined(fill_test, fill=WHITE, edge=BLACK):
    """Pixels where fill_test holds get `fill`, their 8-neighbours `edge`, the rest mask."""
    filled = [[fill_test(x + 0.5, y + 0.5) for x in range(32)] for y in range(32)]
    px = [[MASK] * 32 for _ in range(32)]
    for y in range(32):
        for x in range(32):
            if filled[y][x]:
                px[y][x] = fill
            elif any(filled[j][i] for j in range(max(0, y - 1), min(32, y + 2))
                     for i in range(max(0, x - 1), min(32, x + 2))):
                px[y][x] = edge
    return px


def draw_direction_cursor(index):
    column, row = index % 3, index // 3
    tip = (15 * column + 0.5, 15 * row + 0.5)
    poly = _arrow(tip, (column - 1, row - 1))
    return _outlined(lambda x, y: _inside(poly, x, y))


def draw_zoom_cursor():
    # A magnifier whose lens is centred on the hot spot (15, 15), with a plus inside.
    cx, cy = 15.5, 15.5

    def lens(x, y):
        d = math.hypot(x - cx, y - cy)
        ring = 6.0 <= d <= 8.5
        handle = _inside([(20.5, 22.5), (22.5, 20.5), (30, 28), (28, 30)], x, y)
        plus = (abs(x - cx) <= 1 and abs(y - cy) <= 4) or (abs(y - cy) <= 1 and abs(x - cx) <= 4)
        return ring or handle or plus

    return _outlined(lens)


def draw_rubber_band_cursor():
    hx, hy = 9.5, 8.5

    def shape(x, y):
        cross = (abs(x - hx) < 1 and abs(y - hy) <= 7) or (abs(y - hy) < 1 and abs(x - hx) <= 7)
        # Dashed rectangle from the hot spot to the lower right.
        on_edge = ((abs(y - 27.5) < 1 or abs(y - hy) < 1) and 14 <= x <= 28.5) or \
                  ((abs(x - 28) < 1) and 8 <= y <= 28) or ((abs(x - hx) < 1) and 14 <= y <= 28)
        dashed = on_edge and int((x + y) // 3) % 2 == 0
        return cross or dashed

    return _outlined(shape)


def draw_blocked_overlay():
    # A red "no entry" sign near the lower right, outlined in white for dark video.
    cx, cy = 22.5, 22.5

    def sign(x, y):
        d = math.hypot(x - cx, y - cy)
        bar = abs((x - cx) + (y - cy)) / math.sqrt(2) <= 1.4 and d <= 6.5
        return (5.0 <= d <= 7.5) or bar

    return _outlined(sign, fill=RED, edge=WHITE)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, (w, h, layout) in LAYOUTS.items():
        write_png(os.path.join(out, name + ".png"), w, h, draw_layout(w, h, layout), alpha=True)
    for i in range(9):
        cursor = draw_zoom_cursor() if i == 4 else draw_direction_cursor(i)
        write_png(os.path.join(out, "cursor_%d.png" % i), 32, 32, cursor, alpha=False)
    write_png(os.path.join(out, "cursor_9.png"), 32, 32, draw_rubber_band_cursor(), alpha=False)
    write_png(os.path.join(out, "cursor_blocked.png"), 32, 32, draw_blocked_overlay(),
              alpha=False)


if __name__ == "__main__":
    main()
