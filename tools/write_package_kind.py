#!/usr/bin/env python3
"""Writes a package-kind code into an executable's package-kind marker, in place.

    write_package_kind.py EXECUTABLE CODE

The marker is the 27-byte text "__BRIDGE_PACKAGE_KIND___APP" that a plain build carries; the last
three bytes become CODE (DEB, RPM, ...). Fails, changing nothing, unless the text is found exactly
once.
"""

import re
import sys

MARKER = b"__BRIDGE_PACKAGE_KIND___APP"
PREFIX_SIZE = 24


def main(argv):
    if len(argv) != 3:
        print(f"usage: {argv[0]} EXECUTABLE CODE", file=sys.stderr)
        return 2
    path, code = argv[1], argv[2]
    if not re.fullmatch(r"[A-Z]{3}", code):
        print(f"write_package_kind: the code must be three capital letters, not {code!r}", file=sys.stderr)
        return 2
    try:
        with open(path, "r+b") as executable:
            content = executable.read()
            found = [match.start() for match in re.finditer(re.escape(MARKER), content)]
            if len(found) != 1:
                print(f"write_package_kind: {path}: the marker {MARKER.decode()} is there "
                      f"{len(found)} times, not once; nothing written", file=sys.stderr)
                return 1
            executable.seek(found[0] + PREFIX_SIZE)
            executable.write(code.encode())
    except OSError as error:
        print(f"write_package_kind: {path}: {error.strerror}", file=sys.stderr)
        return 1
    print(f"write_package_kind: {path}: package kind {code}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
