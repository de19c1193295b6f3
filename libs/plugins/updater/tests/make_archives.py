#!/usr/bin/env python3
"""Writes update archives with one hostile member each, as an attacker (or a careless release)
would pack them, into OUT_DIR as CASE.tar.gz; plus good.tar.gz, a sound program folder with a link
inside it, and read-only.tar.gz, a sound one with a folder that no one may write (read-only-stray:
the same with a file its list does not name). Every archive is otherwise a complete program folder of one top folder whose list names
every member, so the hostile member is the only fault.

Usage: make_archives.py PROGRAM OUT_DIR
PROGRAM is the file packed as bin/tessaloume.
"""
import io
import os
import sys
import tarfile

program, out_dir = sys.argv[1], sys.argv[2]
TOP = "tessaloume-9.0.0-linux"
with open(program, "rb") as f:
    PROGRAM = f.read()


def member(name, kind=tarfile.REGTYPE, mode=0o644, data=b"", target="", major=0, minor=0):
    info = tarfile.TarInfo(name)
    info.type, info.mode = kind, mode
    info.linkname, info.devmajor, info.devminor = target, major, minor
    info.size = len(data) if kind == tarfile.REGTYPE else 0
    return info, (io.BytesIO(data) if kind == tarfile.REGTYPE else None)


def archive(case, extra, listed):
    files = ["bin/tessaloume", "share/tessaloume/files.txt"] + listed
    members = [
        member(f"{TOP}/", tarfile.DIRTYPE, 0o755),
        member(f"{TOP}/bin/", tarfile.DIRTYPE, 0o755),
        member(f"{TOP}/bin/tessaloume", mode=0o755, data=PROGRAM),
        member(f"{TOP}/share/tessaloume/files.txt", data="".join(f + "\n" for f in sorted(files)).encode()),
    ] + extra
    with tarfile.open(os.path.join(out_dir, case + ".tar.gz"), "w:gz", format=tarfile.GNU_FORMAT) as tar:
        for info, data in members:
            tar.addfile(info, data)


cases = {
    "device": ([member(f"{TOP}/share/null", tarfile.CHRTYPE, 0o666, major=1, minor=3)], ["share/null"]),
    "fifo": ([member(f"{TOP}/share/pipe", tarfile.FIFOTYPE, 0o644)], ["share/pipe"]),
    "setuid": ([member(f"{TOP}/bin/helper", mode=0o4755, data=b"x")], ["bin/helper"]),
    "setgid": ([member(f"{TOP}/bin/helper", mode=0o2755, data=b"x")], ["bin/helper"]),
    "world-writable-folder": ([member(f"{TOP}/share/", tarfile.DIRTYPE, 0o777)], []),
    "world-writable-file": ([member(f"{TOP}/share/notes", mode=0o666, data=b"x")], ["share/notes"]),
    "link-absolute": ([member(f"{TOP}/share/out", tarfile.SYMTYPE, 0o777, target="/etc/passwd")], ["share/out"]),
    "link-up": ([member(f"{TOP}/share/out", tarfile.SYMTYPE, 0o777, target="../../etc")], ["share/out"]),
    "hard-link": ([member(f"{TOP}/share/hard", tarfile.LNKTYPE, 0o644, target=f"{TOP}/bin/tessaloume")], ["share/hard"]),
    # A link inside the folder, then a member written through it.
    "through-link": ([member(f"{TOP}/share/l", tarfile.SYMTYPE, 0o777, target="."),
                      member(f"{TOP}/share/l/x", data=b"x")], ["share/l", "share/x"]),
    # Each link stays inside on its own; through the first, the second leads out.
    "link-through-link": ([member(f"{TOP}/share/top", tarfile.SYMTYPE, 0o777, target=".."),
                           member(f"{TOP}/share/out", tarfile.SYMTYPE, 0o777, target="top/..")],
                          ["share/out", "share/top"]),
    "dot-dot-name": ([member(f"{TOP}/../escaped", data=b"x")], []),
    "absolute-name": ([member("/tmp/tl-update-absolute-name", data=b"x")], []),
    "two-tops": ([member("other-top/file", data=b"x")], []),
    "good": ([member(f"{TOP}/share/icon", tarfile.SYMTYPE, 0o777, target="tessaloume/files.txt"),
              member(f"{TOP}/share/private.txt", mode=0o640, data=b"private\n")],
             ["share/icon", "share/private.txt"]),
    "read-only": ([member(f"{TOP}/share/docs/", tarfile.DIRTYPE, 0o555),
                   member(f"{TOP}/share/docs/readme.txt", data=b"read me\n")], ["share/docs/readme.txt"]),
    "read-only-stray": ([member(f"{TOP}/share/docs/", tarfile.DIRTYPE, 0o555),
                         member(f"{TOP}/share/docs/readme.txt", data=b"read me\n")], []),
}
for case, (extra, listed) in cases.items():
    archive(case, extra, listed)
