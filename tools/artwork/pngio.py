"""Minimal PNG reading and writing with the standard library only.

Reads 8-bit non-interlaced greyscale, RGB, grey+alpha and RGBA files (what rsvg-convert writes) and
writes 8-bit RGBA (colour type 6), non-interlaced, with no ancillary chunks, so that the same pixels
always give the same bytes.
"""

import struct
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"
CHANNELS = {0: 1, 2: 3, 4: 2, 6: 4}


class Image:
    """RGBA pixels as a flat bytearray, row by row."""

    def __init__(self, width, height, pixels=None):
        self.width = width
        self.height = height
        self.pixels = pixels if pixels is not None else bytearray(width * height * 4)

    def get(self, x, y):
        i = (y * self.width + x) * 4
        return tuple(self.pixels[i : i + 4])

    def put(self, x, y, rgba):
        i = (y * self.width + x) * 4
        self.pixels[i : i + 4] = bytes(rgba)

    def crop(self, x0, y0, w, h):
        out = Image(w, h)
        for y in range(h):
            src = ((y0 + y) * self.width + x0) * 4
            out.pixels[y * w * 4 : (y + 1) * w * 4] = self.pixels[src : src + w * 4]
        return out


def chunks(data):
    if data[:8] != SIGNATURE:
        raise ValueError("not a PNG file")
    pos = 8
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos : pos + 8])
        yield kind, data[pos + 8 : pos + 8 + length]
        pos += 12 + length


def header(data):
    """Returns (width, height, bit depth, colour type, interlace) from the IHDR chunk."""
    kind, body = next(chunks(data))
    if kind != b"IHDR":
        raise ValueError("IHDR is not the first chunk")
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
    return width, height, depth, colour, interlace


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def _unfilter(raw, width, height, bpp):
    stride = width * bpp
    out = bytearray(stride * height)
    prev = bytearray(stride)
    pos = 0
    for y in range(height):
        kind = raw[pos]
        line = bytearray(raw[pos + 1 : pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + ((a + b) >> 1)) & 255
            elif kind == 4:
                line[i] = (line[i] + _paeth(a, b, c)) & 255
        out[y * stride : (y + 1) * stride] = line
        prev = line
    return out


def read(path):
    with open(path, "rb") as f:
        data = f.read()
    width, height, depth, colour, interlace = header(data)
    if depth != 8 or interlace != 0 or colour not in CHANNELS:
        raise ValueError(f"{path}: unsupported PNG (depth {depth}, colour {colour}, interlace {interlace})")
    idat = b"".join(body for kind, body in chunks(data) if kind == b"IDAT")
    n = CHANNELS[colour]
    plain = _unfilter(zlib.decompress(idat), width, height, n)
    image = Image(width, height)
    px = image.pixels
    for i in range(width * height):
        s = plain[i * n : i * n + n]
        if n == 1:
            px[i * 4 : i * 4 + 4] = bytes((s[0], s[0], s[0], 255))
        elif n == 2:
            px[i * 4 : i * 4 + 4] = bytes((s[0], s[0], s[0], s[1]))
        elif n == 3:
            px[i * 4 : i * 4 + 4] = bytes((s[0], s[1], s[2], 255))
        else:
            px[i * 4 : i * 4 + 4] = s
    return image


def _filter_row(kind, line, prev, bpp):
    out = bytearray(len(line) + 1)
    out[0] = kind
    for i in range(len(line)):
        a = line[i - bpp] if i >= bpp else 0
        b = prev[i]
        c = prev[i - bpp] if i >= bpp else 0
        pred = (0, a, b, (a + b) >> 1, _paeth(a, b, c))[kind]
        out[i + 1] = (line[i] - pred) & 255
    return out


def write(path, image):
    """Writes RGBA colour type 6, picking each row's filter by the usual smallest-sum heuristic."""
    stride = image.width * 4
    prev = bytearray(stride)
    raw = bytearray()
    for y in range(image.height):
        line = image.pixels[y * stride : (y + 1) * stride]
        best = None
        for kind in range(5):
            cand = _filter_row(kind, line, prev, 4)
            score = sum(v if v < 128 else 256 - v for v in cand[1:])
            if best is None or score < best[0]:
                best = (score, cand)
        raw += best[1]
        prev = line

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    ihdr = struct.pack(">IIBBBBB", image.width, image.height, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(SIGNATURE + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))
