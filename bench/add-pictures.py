#!/usr/bin/env python3
"""Writes a copy of a photo that carries two honest pictures besides its Exif
thumbnail, as many cameras and Photoshop write them: a Photoshop thumbnail
(APP13 resource 0x040C, written by exiftool) and an MPF large thumbnail of
640 pixels on its long side (APP2 "MPF", the picture stored behind the
primary image). Both are reductions of the photo as stored, so an update
judges them honest and leaves them as they are.

    bench/add-pictures.py PHOTO OUT
"""
import os
import struct
import subprocess
import sys
import tempfile


def reduced(photo, side, out):
    subprocess.run(["convert", photo, "-strip", "-resize", f"{side}x{side}", "-quality", "90", out], check=True)


def segments_end(data):
    """Where the run of APPn segments after SOI ends."""
    at = 2
    while at + 4 <= len(data) and data[at] == 0xFF and 0xE0 <= data[at + 1] <= 0xEF:
        at += 2 + struct.unpack(">H", data[at + 2:at + 4])[0]
    return at


def with_mpf(primary, large):
    """primary with an MPF index behind its APPn segments and large behind it."""
    entries_at = 50  # from the TIFF header: IFD of 3 entries, no next IFD
    tiff = bytearray(b"MM\x00\x2a\x00\x00\x00\x08\x00\x03")
    tiff += struct.pack(">HHII", 0xB000, 7, 4, 0x30313030)  # "0100"
    tiff += struct.pack(">HHII", 0xB001, 4, 1, 2)
    tiff += struct.pack(">HHII", 0xB002, 7, 32, entries_at)
    tiff += b"\x00" * 4
    tiff += b"\x00" * (entries_at + 32 - len(tiff))
    payload = b"MPF\x00" + tiff
    at = segments_end(primary)
    segment = b"\xff\xe2" + struct.pack(">H", len(payload) + 2) + payload
    out = bytearray(primary[:at] + segment + primary[at:])
    tiff_at = at + 8
    entry = tiff_at + entries_at
    out[entry:entry + 12] = struct.pack(">III", 0x20030000, len(out), 0)  # baseline primary
    out[entry + 16:entry + 28] = struct.pack(">III", 0x00010001, len(large), len(out) - tiff_at)  # large thumbnail
    return bytes(out) + large


def main():
    photo, out = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as work:
        small, large, tagged = (os.path.join(work, n) for n in ("small.jpg", "large.jpg", "tagged.jpg"))
        reduced(photo, 160, small)
        reduced(photo, 640, large)
        subprocess.run(["exiftool", "-q", "-q", f"-PhotoshopThumbnail<={small}", "-o", tagged, photo], check=True)
        with open(tagged, "rb") as f:
            primary = f.read()
        with open(large, "rb") as f:
            picture = f.read()
    with open(out, "wb") as f:
        f.write(with_mpf(primary, picture))


if __name__ == "__main__":
    main()
