#!/usr/bin/env python3
"""What the thumbnail update keeps, counted over the sample photos.

    scripts/kept-metadata.py MINIPIC [CORPUS] [-b] [-u] [-v]

Runs the command-line tool MINIPIC (a build of cli/minipic, of any version)
on every photo of CORPUS (default ../shared/corpus beside the checkout) and
compares what `exiftool -j -G0:1 -a -n` reads in the maker-note groups
(MakerNotes:*, without Canon's CIFF record, which lives in APP0) and the XMP
groups before and after. Tags whose names end in Offset or Start are left
out: they are positions, which move. A new exiftool warning counts as a
maker-note difference. -b compares binary values too, -u unknown tags too,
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

    notes = notes_same = packets = packets_same = 0
    for p in photos:
        b = before[p]
        a = after.get(outputs.get(p), {})
        note_diffs = differences(b, a, maker_note)
        if a.get('ExifTool:Warning') not in (None, b.get('ExifTool:Warning')):
            note_diffs.append('Warning: ' + a['ExifTool:Warning'])
        xmp_diffs = differences(b, a, xmp)
        has_note = any(maker_note(k) for k in b)
        has_xmp = any(xmp(k) for k in b)
        notes += has_note
        notes_same += has_note and not note_diffs
        packets += has_xmp
        packets_same += has_xmp and not xmp_diffs
        diffs = (note_diffs if has_note else []) + (xmp_diffs if has_xmp else [])
        if diffs:
            failed = '' if p in outputs else ' (minipic failed)'
            print(f'{os.path.relpath(p, corpus)}: {len(diffs)} differences{failed}')
            for d in diffs[: None if '-v' in flags else 3]:
                print('   ', d)
    print(f'maker notes exiftool reads: {notes} files; read the same after the update: {notes_same}')
    print(f'XMP exiftool reads: {packets} files; read the same after the update: {packets_same}')
