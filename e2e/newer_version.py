#!/usr/bin/env python3
"""Turns a staged program folder into a newer version of itself for the
program-update road: the version the program was built as (a wide string in
libOlvoApp.so, which the program records in the settings store at start) is
rewritten in place.

    newer_version.py OLD NEW FOLDER

OLD and NEW must have the same length, and OLD must occur exactly once."""
import pathlib
import sys


def main():
    old, new, folder = sys.argv[1:4]
    if len(old) != len(new):
        sys.exit("newer_version.py: %s and %s differ in length" % (old, new))
    library = pathlib.Path(folder) / "libOlvoApp.so"
    data = library.read_bytes()
    # wchar_t is four bytes, little-endian, and the literal ends with a zero.
    wanted = (old + "\0").encode("utf-32-le")
    count = data.count(wanted)
    if count != 1:
        sys.exit("newer_version.py: %s occurs %d times in %s" % (old, count, library))
    library.write_bytes(data.replace(wanted, (new + "\0").encode("utf-32-le")))


if __name__ == "__main__":
    main()
