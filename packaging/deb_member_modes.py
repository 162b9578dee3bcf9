#!/usr/bin/env python3
"""Gives the members of .deb packages (ar archives) mode 0644 in place.

    deb_member_modes.py PACKAGE.deb...

cpack writes debian-binary, control.tar.gz and data.tar.gz into the ar
archive with the modes of the files it wrote, which follow the builder's
umask (0664 under umask 002). dpkg reads the members whatever their mode;
the fixed one makes two builds by different users give the same bytes.
"""
import sys

MAGIC = b"!<arch>\n"
HEADER = 60
MODE = slice(40, 48)  # the octal mode, padded with spaces


def fix(path):
    with open(path, "r+b") as archive:
        data = bytearray(archive.read())
        if not data.startswith(MAGIC):
            sys.exit(f"{path}: not an ar archive")
        at = len(MAGIC)
        while at + HEADER <= len(data):
            header = data[at : at + HEADER]
            if header[58:60] != b"`\n":
                sys.exit(f"{path}: a broken member header at byte {at}")
            header[MODE] = b"100644".ljust(8)
            data[at : at + HEADER] = header
            size = int(header[48:58].decode("ascii"))
            at += HEADER + size + (size & 1)
        archive.seek(0)
        archive.write(data)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: deb_member_modes.py PACKAGE.deb...")
    for package in sys.argv[1:]:
        fix(package)
