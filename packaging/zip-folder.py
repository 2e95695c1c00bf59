#!/usr/bin/env python3
"""Packs FOLDER (a settled folder of the release's) as ZIP, the same bytes
for the same files: members in name order, each with its mode (0644 or
0755, folders 0755), its time as a DOS time in UTC, no owner and no extra
field, and none marked as text, so that `unzip -a` converts nothing (the
Windows user's texts are in DOS text already).  Written under a temporary
name and renamed when whole.

usage: packaging/zip-folder.py FOLDER ZIP
"""
import os
import stat
import sys
import time
import zipfile


def main():
    if len(sys.argv) != 3:
        sys.exit("usage:" + __doc__.split("usage:")[1].rstrip())
    folder, archive = sys.argv[1:]
    parent, top = os.path.split(os.path.abspath(folder))
    paths = [top]
    for at, dirs, files in os.walk(os.path.join(parent, top)):
        relative = os.path.relpath(at, parent)
        paths += [os.path.join(relative, name) for name in dirs + files]
    partial = archive + ".partial"
    with zipfile.ZipFile(partial, "w") as z:
        for path in sorted(paths, key=os.fsencode):
            st = os.lstat(os.path.join(parent, path))
            folder_entry = stat.S_ISDIR(st.st_mode)
            member = zipfile.ZipInfo(path + "/" if folder_entry else path, time.gmtime(st.st_mtime)[:6])
            member.create_system = 3  # Unix: the mode below is read
            member.external_attr = (st.st_mode & 0xFFFF) << 16 | (0x10 if folder_entry else 0)
            if folder_entry:
                z.writestr(member, b"")
            else:
                member.compress_type = zipfile.ZIP_DEFLATED
                with open(os.path.join(parent, path), "rb") as f:
                    z.writestr(member, f.read(), compresslevel=9)
    os.replace(partial, archive)


if __name__ == "__main__":
    main()
