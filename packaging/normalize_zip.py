"""Rewrites a zip so that its bytes depend on its files' names and contents
only: the entries in the order of their names, each with the release's time
(as UTC, the zip's own dates having no time zone), the mode 0644 (0755 for one
its owner may run; 0755 for a folder) and no extra fields, which would carry
the builder's user and group ids and the files' times.
usage: normalize_zip.py ZIP SECONDS_SINCE_1970
"""

import os
import sys
import time
import zipfile


def main():
    path, epoch = sys.argv[1], int(sys.argv[2])
    # A zip's dates start in 1980.
    date = time.gmtime(max(epoch, 315532800))[:6]
    with zipfile.ZipFile(path) as old:
        entries = [(info, old.read(info)) for info in sorted(old.infolist(), key=lambda i: i.filename)]
    temporary = path + ".part"
    try:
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
        os.replace(temporary, path)
    except BaseException:
        if os.path.exists(temporary):
            os.remove(temporary)
        raise


if __name__ == "__main__":
    main()
