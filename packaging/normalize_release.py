"""Rewrites a release file's own packing so that its bytes depend on what it
holds only, whoever packs it, where and when.

A zip: the entries in the order of their names, each with the release's time
(as UTC, a zip's dates having no time zone), the mode 0644 (0755 for a file
its owner may run, and for a folder), and no extra fields, which would carry
the builder's user and group ids and the files' own times.

A .deb (an ar archive of debian-binary, control.tar.*, data.tar.*): each
member's header with the release's time, owner and group 0 and the mode
0644, where CPack writes the mode of the file it made under the builder's
umask. The members themselves are left as they are.

usage: normalize_release.py FILE SECONDS_SINCE_1970
"""

import os
import sys
import time
import zipfile


def rezip(path, temporary, epoch):
    # A zip's dates start in 1980.
    date = time.gmtime(max(epoch, 315532800))[:6]
    with zipfile.ZipFile(path) as old:
        entries = [(info, old.read(info)) for info in sorted(old.infolist(), key=lambda i: i.filename)]
    with zipfile.ZipFile(temporary, "w") as new:
        for info, data in entries:
            entry = zipfile.ZipInfo(info.filename, date)
            entry.create_system = 3  # Unix, whose modes these are
            if info.is_dir():
                entry.external_attr = (0o40755 << 16) | 0x10
                entry.compress_type = zipfile.ZIP_STORED
            else:
                runs = (info.external_attr >> 16) & 0o100
                entry.external_attr = (0o100755 if runs else 0o100644) << 16
                entry.compress_type = zipfile.ZIP_DEFLATED
            new.writestr(entry, data, compresslevel=9)


def redeb(path, temporary, epoch):
    with open(path, "rb") as f:
        data = bytearray(f.read())
    if data[:8] != b"!<arch>\n":
        raise SystemExit(f"{path}: not an ar archive")
    at = 8
    while at < len(data):
        header = data[at:at + 60]
        if len(header) != 60 or header[58:60] != b"`\n":
            raise SystemExit(f"{path}: a broken ar member header at byte {at}")
        size = int(header[48:58])
        # name 16, time 12, owner 6, group 6, mode 8, size 10, "`\n"
        data[at + 16:at + 48] = b"%-12d%-6d%-6d%-8s" % (epoch, 0, 0, b"100644")
        at += 60 + size + (size & 1)
    with open(temporary, "wb") as f:
        f.write(data)


def main():
    path, epoch = sys.argv[1], int(sys.argv[2])
    temporary = path + ".part"
    try:
        (rezip if path.endswith(".zip") else redeb)(path, temporary, epoch)
        os.replace(temporary, path)
    finally:
        if os.path.exists(temporary):
            os.remove(temporary)


if __name__ == "__main__":
    main()
