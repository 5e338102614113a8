"""Packs a 32-bit PNG into a one-image ICO file.

usage: png2ico.py INPUT.png OUTPUT.ico
"""
import sys

from pngtools import read_png_rgba, write_ico

if __name__ == "__main__":
    width, height, rows = read_png_rgba(sys.argv[1])
    write_ico(sys.argv[2], width, height, rows)
