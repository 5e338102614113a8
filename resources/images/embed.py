"""Writes the C++ table of embedded pictures.

usage: embed.py OUTPUT.cpp NAME=FILE...
"""
import sys


def main():
    out, pairs = sys.argv[1], [a.split("=", 1) for a in sys.argv[2:]]
    lines = ["// Generated from resources/images by embed.py; edit the pictures' sources instead.",
             '#include "playback/EmbeddedImageTable.h"', ""]
    for i, (name, path) in enumerate(pairs):
        with open(path, "rb") as f:
            data = f.read()
        lines.append("static const unsigned char kImage%d[] = {  // %s, %d bytes" % (i, name, len(data)))
        for start in range(0, len(data), 16):
            lines.append("  " + ",".join("0x%02x" % b for b in data[start:start + 16]) + ",")
        lines.append("};")
    lines.append("")
    lines.append("const EmbeddedImageEntry kEmbeddedImages[] = {")
    for i, (name, _) in enumerate(pairs):
        lines.append('  {"%s", kImage%d, sizeof kImage%d},' % (name, i, i))
    lines.append("};")
    lines.append("const size_t kEmbeddedImageCount = %d;" % len(pairs))
    text = "\n".join(lines) + "\n"
    try:
        with open(out) as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(out, "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
