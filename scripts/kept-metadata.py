#!/usr/bin/env python3
"""What the thumbnail update keeps, counted over the sample photos.

    scripts/kept-metadata.py MINIPIC [CORPUS] [-b] [-u] [-v]

Runs the command-line tool MINIPIC (a build of cli/minipic, of any version)
on every photo of CORPUS (default ../shared/corpus beside the checkout) and
compares what `exiftool -j -G0:1 -a -n` reads in the maker-note groups
(MakerNotes:*, without Canon's CIFF record, which lives in APP0) and the XMP
groups before and after, and what `exiv2 -pa` reads under maker-note keys
(Exif.<maker group>.*). Tags whose names end in Offset or Start (and
exiv2's JPEGInterchangeFormat) are left out: they are positions, which move.
A new warning of either tool counts as a maker-note difference. Where
exiftool had to adjust the base of the original's maker note (an editor moved
it without mending its offsets), exiv2 misreads the original; the update
mends the offsets, so there only lost keys and new exiv2 warnings count. -b compares binary values too, -u unknown tags too,
-v lists every difference. Prints the files that differ and the counts.
"""
import json
import os
import subprocess
import sys
import tempfile

args = [a for a in sys.argv[1:] if not a.startswith('-')]
flags = {a for a in sys.argv[1:] if a.startswith('-')}
if not args:
    sys.exit(__doc__)
minipic = args[0]
corpus = args[1] if len(args) > 1 else os.path.join(os.path.dirname(__file__), '..', '..', 'shared', 'corpus')
extra = [f for f in ('-b', '-u') if f in flags]


def exiftool(files):
    out = subprocess.run(['exiftool', '-j', '-G0:1', '-a', '-n'] + extra + files,
                         capture_output=True, text=True).stdout
    return {e['SourceFile']: e for e in json.loads(out)}


OLYMPUS_BLOCK_IFDS = {'Exif.Olympus.' + n for n in ('Equipment', 'CameraSettings', 'RawDevelopment',
                                                     'RawDevelopment2', 'ImageProcessing', 'FocusInfo', 'RawInfo')}
STANDARD_EXIV2 = ('Exif.Image.', 'Exif.Photo.', 'Exif.Iop.', 'Exif.GPSInfo.', 'Exif.Thumbnail.',
                  'Exif.MakerNote.')


def exiv2(path):
    """Maker-note keys and their values as exiv2 reads them, and its warnings."""
    r = subprocess.run(['exiv2', '-pa', '-b', path], capture_output=True)
    keys = {}
    for line in r.stdout.decode('utf-8', 'replace').splitlines():
        parts = line.split(None, 3)
        if len(parts) >= 3 and parts[0].startswith('Exif.') and not parts[0].startswith(STANDARD_EXIV2):
            # Positions move; pointers to a maker's nested IFDs are ones by other
            # names, and old Olympus sub-IFDs, stored as bytes, hold them.
            if (not parts[0].endswith(('Offset', 'Start', 'JPEGInterchangeFormat', '.MinoltaMakerNote'))
                    and parts[0] != 'Exif.Nikon3.Preview' and parts[0] not in OLYMPUS_BLOCK_IFDS):
                keys[parts[0]] = parts[1:]
    warnings = {l for l in r.stderr.decode('utf-8', 'replace').splitlines() if l.strip()}
    return keys, warnings


def exiv2_differences(before, after, misread):
    (bk, bw), (ak, aw) = before, after
    out = [f'exiv2 {k} lost' for k in bk if k not in ak]
    if not misread:
        out += [f'exiv2 {k}: {" ".join(v)[:40]} -> {" ".join(ak[k])[:40]}' for k, v in bk.items()
                if k in ak and ak[k] != v]
        out += [f'exiv2 {k} appeared' for k in ak if k not in bk]
    out += [f'exiv2 warning: {w[:80]}' for w in aw - bw]
    return out


def maker_note(key):
    return key.startswith('MakerNotes:') and not key.startswith('MakerNotes:CIFF:')


def xmp(key):
    return key.startswith('XMP:')


def differences(before, after, kept):
    out = []
    for k, v in before.items():
        if kept(k) and not k.endswith(('Offset', 'Start')):
            if k not in after:
                out.append(f'{k} lost')
            elif after[k] != v:
                out.append(f'{k}: {str(v)[:40]} -> {str(after[k])[:40]}')
    out += [f'{k} appeared' for k in after
            if kept(k) and not k.endswith(('Offset', 'Start')) and k not in before]
    return out


with tempfile.TemporaryDirectory() as tmp:
    photos = sorted(os.path.join(d, f) for d, _, fs in os.walk(corpus) for f in fs
                    if f.lower().endswith(('.jpg', '.jpeg')))
    outputs = {}
    for i, p in enumerate(photos):
        out = os.path.join(tmp, f'{i}.jpg')
        if subprocess.run([minipic, '-o', out, p], capture_output=True).returncode == 0:
            outputs[p] = out
    before = exiftool(photos)
    after = exiftool(list(outputs.values()))

    notes = notes_same = packets = packets_same = exiv2_notes = exiv2_same = 0
    for p in photos:
        b = before[p]
        a = after.get(outputs.get(p), {})
        note_diffs = differences(b, a, maker_note)
        if a.get('ExifTool:Warning') not in (None, b.get('ExifTool:Warning')):
            note_diffs.append('Warning: ' + a['ExifTool:Warning'])
        xmp_diffs = differences(b, a, xmp)
        e_before = exiv2(p)
        misread = 'Adjusted MakerNotes base' in str(b.get('ExifTool:Warning', ''))
        e_diffs = exiv2_differences(e_before, exiv2(outputs[p]) if p in outputs else ({}, set()), misread)
        exiv2_notes += bool(e_before[0])
        exiv2_same += bool(e_before[0]) and not e_diffs
        if not e_before[0]:
            e_diffs = []
        has_note = any(maker_note(k) for k in b)
        has_xmp = any(xmp(k) for k in b)
        notes += has_note
        notes_same += has_note and not note_diffs
        packets += has_xmp
        packets_same += has_xmp and not xmp_diffs
        diffs = (note_diffs if has_note else []) + e_diffs + (xmp_diffs if has_xmp else [])
        if diffs:
            failed = '' if p in outputs else ' (minipic failed)'
            print(f'{os.path.relpath(p, corpus)}: {len(diffs)} differences{failed}')
            for d in diffs[: None if '-v' in flags else 3]:
                print('   ', d)
    print(f'maker notes exiftool reads: {notes} files; read the same after the update: {notes_same}')
    print(f'maker notes exiv2 reads: {exiv2_notes} files; read the same after the update: {exiv2_same}')
    print(f'XMP exiftool reads: {packets} files; read the same after the update: {packets_same}')
