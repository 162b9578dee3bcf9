#!/usr/bin/env python3
"""Makes the operator's flat zip of the files in the order given.

    make_zip.py ARCHIVE EPOCH FILE...

Each entry is named by the file's name alone and dated EPOCH (seconds since
1970; empty: now) as UTC, whatever the builder's time zone; the exes get mode
0755, the texts 0644, whatever the umask; no entry carries the builder's
uid, gid or other extra fields. So two builds of one commit give the same
bytes whoever and wherever builds them.
"""
import os
import sys
import time
import zipfile


def main(archive, epoch, files):
    moment = time.gmtime(int(epoch) if epoch else time.time())
    # DOS times start in 1980 and count seconds in twos.
    stamp = max(moment[:6], (1980, 1, 1, 0, 0, 0))
    partial = archive + ".part"
    with zipfile.ZipFile(partial, "w") as out:
        for path in files:
            name = os.path.basename(path)
            entry = zipfile.ZipInfo(name, date_time=stamp)
            entry.create_system = 3  # Unix, so that the modes below count
            mode = 0o755 if name.lower().endswith(".exe") else 0o644
            entry.external_attr = (0o100000 | mode) << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            with open(path, "rb") as source:
                out.writestr(entry, source.read(), compresslevel=9)
    os.replace(partial, archive)


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit("usage: make_zip.py ARCHIVE EPOCH FILE...")
    main(sys.argv[1], sys.argv[2], sys.argv[3:])
