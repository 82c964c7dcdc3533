#!/usr/bin/python3
"""Remakes the pages' fonts, images and icons from Debian packages.

Needs: fonts-league-spartan (source of the "Benzin" fonts and of the wordmark's letters),
python3-fonttools, librsvg2-bin (rsvg-convert) and imagemagick (to read rendered pixels).
The results are committed, so the build never runs this:

    apt-get install fonts-league-spartan && /usr/bin/python3 scripts/make-assets.py
"""

import os
import struct
import subprocess
import sys
import tempfile
import zlib

from fontTools.pens.cu2quPen import Cu2QuPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.subset import Options, Subsetter
from fontTools.ttLib import TTFont, newTable

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DIST = os.path.join(ROOT, "dist")
ICONS = os.path.join(ROOT, "icons")
FONT_DIR = "/usr/share/fonts/opentype/league-spartan"
FONT_COPYRIGHT = "/usr/share/doc/fonts-league-spartan/copyright"

# Printable ASCII, Latin-1, dashes, quotation marks, bullet, ellipsis, euro: what German UI
# text needs. With .notdef that is 205 glyphs.
CODEPOINTS = (
    list(range(0x20, 0x7F))
    + list(range(0xA0, 0x100))
    + [0x2013, 0x2014, 0x2018, 0x2019, 0x201A, 0x201C, 0x201D, 0x201E, 0x2039, 0x203A]
    + [0x2022, 0x2026, 0x20AC]
)

PURPLE = "#B49CE0"
DEEP = "#6D4FB0"
BLUE = "#8F7BEA"


# ---------------------------------------------------------------- fonts


def cff_to_glyf(font):
    """Replaces CFF outlines by quadratic TrueType ones (max error 1 unit in 2000)."""
    order = font.getGlyphOrder()
    glyph_set = font.getGlyphSet()
    glyf = newTable("glyf")
    glyf.glyphOrder = order
    glyf.glyphs = {}
    for name in order:
        pen = TTGlyphPen(glyph_set)
        glyph_set[name].draw(Cu2QuPen(pen, 1.0, reverse_direction=True))
        glyf.glyphs[name] = pen.glyph()
    font["glyf"] = glyf
    font["loca"] = newTable("loca")
    del font["CFF "]
    if "VORG" in font:
        del font["VORG"]
    maxp = newTable("maxp")
    maxp.tableVersion = 0x00010000
    for field in ("maxZones", "maxTwilightPoints", "maxStorage", "maxFunctionDefs",
                  "maxInstructionDefs", "maxStackElements", "maxSizeOfInstructions",
                  "maxComponentElements"):
        setattr(maxp, field, 0)
    maxp.maxZones = 1
    font["maxp"] = maxp
    font["head"].indexToLocFormat = 0
    font["head"].glyphDataFormat = 0
    post = font["post"]
    post.formatType = 2.0
    post.extraNames = []
    post.mapping = {}
    post.glyphOrder = order
    font.sfntVersion = "\x00\x01\x00\x00"
    font["maxp"].numGlyphs = len(order)
    font["glyf"].compile(font)  # recalculates bounds for maxp
    font["maxp"].recalc(font)


def rename(font, style, weight):
    names = font["name"]
    full = "Benzin" if style == "Regular" else "Benzin " + style
    for record in list(names.names):
        if record.nameID in (1, 2, 3, 4, 6, 16, 17, 21, 22):
            names.removeNames(nameID=record.nameID)
    for name_id, text in ((1, full), (2, "Regular"), (3, "Benzin-" + style), (4, full),
                          (6, "Benzin-" + style)):
        names.setName(text, name_id, 3, 1, 0x409)
        names.setName(text, name_id, 1, 0, 0)
    font["OS/2"].usWeightClass = weight


def make_font(source, style, weight, target):
    font = TTFont(os.path.join(FONT_DIR, source), recalcTimestamp=False)
    options = Options()
    options.layout_features = ["kern"]
    options.name_IDs = ["*"]
    options.notdef_outline = True
    options.hinting = False
    options.desubroutinize = True
    options.glyph_names = False
    subsetter = Subsetter(options)
    subsetter.populate(unicodes=CODEPOINTS)
    subsetter.subset(font)
    cff_to_glyf(font)
    rename(font, style, weight)
    font.flavor = "woff"
    font.save(target)
    check = TTFont(target)
    assert "glyf" in check and "CFF " not in check
    print(f"{os.path.basename(target)}: {len(check.getGlyphOrder())} glyphs, "
          f"{os.path.getsize(target)} bytes")


def write_font_licence():
    text = open(FONT_COPYRIGHT, encoding="utf-8").read()
    ofl = text[text.index("License: OFL-1.1") :].split("\n")[1:]
    body = []
    for line in ofl:
        if not line.startswith(" "):
            break
        line = line[1:]
        body.append("" if line == "." else line)
    with open(os.path.join(DIST, "FONT-LICENSE.txt"), "w", encoding="utf-8") as out:
        out.write(
            "benzin-400.woff and benzin-800.woff (font family \"Benzin\") are subsets of the\n"
            "League Spartan typeface, styles Regular and ExtraBold, converted to TrueType\n"
            "outlines and renamed. League Spartan has no Reserved Font Name.\n\n"
            "Copyright 2011-2020 Micah Rich <micah@micahrich.com>\n"
            "Copyright 2011-2018 Caroline Hadilaksono <caroline@hadilaksono.com>\n"
            "Copyright 2011-2020 Tyler Finck <hi@tylerfinck.com>\n\n"
            "This Font Software is licensed under the SIL Open Font License, Version 1.1.\n\n"
        )
        out.write("\n".join(body).rstrip() + "\n")


# ---------------------------------------------------------------- images


def chevron(x, y, size, colour):
    """The mark's V: a heavy chevron with a notch, in a size x size box."""
    s = size / 64.0
    points = [(4, 8), (19, 8), (32, 36), (45, 8), (60, 8), (38, 56), (26, 56)]
    path = " ".join(f"{x + px * s:.2f},{y + py * s:.2f}" for px, py in points)
    return f'<polygon points="{path}" fill="{colour}"/>'


def gradient(name):
    return (f'<linearGradient id="{name}" x1="0" y1="0" x2="1" y2="1">'
            f'<stop offset="0" stop-color="{DEEP}"/><stop offset=".55" stop-color="{PURPLE}"/>'
            f'<stop offset="1" stop-color="{BLUE}"/></linearGradient>')


def svg(w, h, body, defs=""):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" '
            f'viewBox="0 0 {w} {h}"><defs>{defs}</defs>{body}</svg>')


def badge(x, y, size):
    """Rounded square in the purple gradient with a white chevron: the mark's emblem."""
    r = size * 0.26
    inset = size * 0.2
    return (f'<rect x="{x}" y="{y}" width="{size}" height="{size}" rx="{r}" fill="url(#g)"/>'
            + chevron(x + inset, y + inset * 1.02, size - 2 * inset, "#FFFFFF"))


def logo_svg():
    # Emblem, then the wordmark: "VORLIX" heavy, "STUDIO" light and spaced.
    body = badge(2, 2, 77)
    body += ('<text x="94" y="58" font-family="League Spartan" font-weight="800" '
             'font-size="47" letter-spacing="0.5" fill="#FFFFFF">VORLIX</text>')
    body += ('<text x="278" y="58" font-family="League Spartan" font-weight="400" '
             f'font-size="27" letter-spacing="2" fill="{PURPLE}">STUDIO</text>')
    return svg(400, 81, body, gradient("g"))


def mark_svg():
    # The emblem between two rules that end in a dot, as wide as the logo is.
    body = ""
    for x in (17, 193):
        body += f'<rect x="{x}" y="29" width="81" height="6" rx="3" fill="#FFFFFF"/>'
    for x in (7, 284):
        body += f'<circle cx="{x}" cy="32" r="6" fill="{PURPLE}"/>'
    body += badge(113.5, 0, 64)
    return svg(291, 64, body, gradient("g"))


def icon_svg(size):
    return svg(size, size, badge(0, 0, size), gradient("g"))


def render_rgba(svg_text, w, h):
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "in.svg")
        png = os.path.join(tmp, "out.png")
        open(src, "w", encoding="utf-8").write(svg_text)
        subprocess.run(["rsvg-convert", "-w", str(w), "-h", str(h), "-o", png, src], check=True)
        raw = subprocess.run(["/usr/bin/convert", png, "-depth", "8", "rgba:-"],
                             check=True, capture_output=True).stdout
    assert len(raw) == w * h * 4
    return raw


def png_chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data
            + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def png_bytes(w, h, color_type, rows, extra=b""):
    header = struct.pack(">IIBBBBB", w, h, 8, color_type, 0, 0, 0)
    data = b"".join(b"\x00" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + extra
            + png_chunk(b"IDAT", zlib.compress(data, 9)) + png_chunk(b"IEND", b""))


def palette_png(raw, w, h):
    """8-bit palette PNG with per-entry alpha. Pixels are snapped to a coarse grid (colour in
    steps of 8, alpha in 17 levels), which keeps a flat-coloured drawing under 256 entries."""
    def snap(px):
        r, g, b, a = px
        a = round(a / 17) * 17
        if a == 0:
            return (0, 0, 0, 0)
        return (min(255, round(r / 8) * 8), min(255, round(g / 8) * 8),
                min(255, round(b / 8) * 8), a)

    pixels = [snap(raw[i:i + 4]) for i in range(0, len(raw), 4)]
    counts = {}
    for p in pixels:
        counts[p] = counts.get(p, 0) + 1
    # Transparent entries first, so tRNS can stop after the last translucent one.
    entries = sorted(counts, key=lambda p: (p[3] == 255, -counts[p]))
    if len(entries) > 256:
        sys.exit(f"too many colours: {len(entries)}")
    index = {p: i for i, p in enumerate(entries)}
    rows = [bytes(index[p] for p in pixels[y * w:(y + 1) * w]) for y in range(h)]
    plte = b"".join(bytes(p[:3]) for p in entries)
    alphas = [p[3] for p in entries]
    last = max((i for i, a in enumerate(alphas) if a != 255), default=-1)
    extra = png_chunk(b"PLTE", plte)
    if last >= 0:
        extra += png_chunk(b"tRNS", bytes(alphas[: last + 1]))
    return png_bytes(w, h, 3, rows, extra)


def rgba_png(raw, w, h):
    return png_bytes(w, h, 6, [raw[y * w * 4:(y + 1) * w * 4] for y in range(h)])


def write(path, data):
    with open(path, "wb") as out:
        out.write(data)
    print(f"{os.path.relpath(path, ROOT)}: {len(data)} bytes")


def make_images():
    write(os.path.join(DIST, "logo.png"), palette_png(render_rgba(logo_svg(), 400, 81), 400, 81))
    write(os.path.join(DIST, "mark.png"), palette_png(render_rgba(mark_svg(), 291, 64), 291, 64))
    sizes = [16, 24, 32, 48, 64, 256]
    images = {s: rgba_png(render_rgba(icon_svg(s), s, s), s, s) for s in sizes}
    write(os.path.join(ICONS, "icon.png"), images[256])
    # ICO with every entry PNG-compressed, 32 bits per pixel.
    directory = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    blobs = b""
    for s in sizes:
        blob = images[s]
        directory += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
        blobs += blob
    write(os.path.join(ICONS, "icon.ico"), directory + blobs)


if __name__ == "__main__":
    make_font("LeagueSpartan-Regular.otf", "Regular", 400, os.path.join(DIST, "benzin-400.woff"))
    make_font("LeagueSpartan-ExtraBold.otf", "ExtraBold", 800,
              os.path.join(DIST, "benzin-800.woff"))
    write_font_licence()
    make_images()
