#!/usr/bin/env python3
"""Rewrites a .tar.gz or .zip that CPack made so that the same files give the same bytes:
members sorted by name, owner 0:0 with no user or group names, every time set to
SOURCE_DATE_EPOCH (when set; the members' own times otherwise), and no time or name in
the gzip header. CPack lists the members in the order the file system hands them out and
records the builder's user name.

Usage: repack_archive.py ARCHIVE..."""

import gzip
import io
import os
import sys
import tarfile
import time
import zipfile


def epoch():
    value = os.environ.get("SOURCE_DATE_EPOCH")
    return int(value) if value else None


def repack_tar(path, fixed_time):
    out = io.BytesIO()
    with tarfile.open(path, "r:gz") as source, \
            tarfile.open(fileobj=out, mode="w", format=tarfile.GNU_FORMAT) as target:
        for member in sorted(source.getmembers(), key=lambda m: m.name):
            data = source.extractfile(member) if member.isfile() else None
            member.uid = member.gid = 0
            member.uname = member.gname = ""
            if fixed_time is not None:
                member.mtime = fixed_time
            member.pax_headers = {}
            target.addfile(member, data)
    with open(path, "wb") as f, \
            gzip.GzipFile(filename="", mode="wb", fileobj=f, compresslevel=9, mtime=0) as z:
        z.write(out.getvalue())


def repack_zip(path, fixed_time):
    with zipfile.ZipFile(path) as source:
        members = [(info, source.read(info)) for info in source.infolist()]
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as target:
        for info, data in sorted(members, key=lambda m: m[0].filename):
            date_time = (time.gmtime(fixed_time)[:6] if fixed_time is not None
                         else info.date_time)
            entry = zipfile.ZipInfo(info.filename, date_time=max(date_time, (1980, 1, 1)))
            entry.create_system = 3
            entry.external_attr = info.external_attr
            entry.compress_type = zipfile.ZIP_STORED if info.is_dir() else zipfile.ZIP_DEFLATED
            target.writestr(entry, data, compresslevel=9)
    with open(path, "wb") as f:
        f.write(out.getvalue())


def main(paths):
    fixed_time = epoch()
    for path in paths:
        if path.endswith(".tar.gz"):
            repack_tar(path, fixed_time)
        elif path.endswith(".zip"):
            repack_zip(path, fixed_time)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
