#!/usr/bin/env python3
"""The release file as a user gets it: VorlixRemote.exe without debug
information or symbols, and a debug link to the debug file beside it that
names it and carries its checksum; the debug file holds the debug information.

    release_file.py EXE
"""
import pathlib
import struct
import sys
import zlib


def pe_sections(path):
    """Section name -> content, and the number of COFF symbols."""
    data = path.read_bytes()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        sys.exit(f"{path}: not a PE file")
    _, count, _, symbols_at, symbols, optional_size, _ = struct.unpack_from("<HHIIIHH", data, pe + 4)
    names_at = symbols_at + 18 * symbols  # the string table follows the symbols
    table = pe + 24 + optional_size
    sections = {}
    for i in range(count):
        raw, virtual_size, _, raw_size, raw_at = struct.unpack_from("<8sIIII", data, table + 40 * i)
        name = raw.rstrip(b"\0").decode()
        if name.startswith("/"):  # a long name, kept in the string table
            start = names_at + int(name[1:])
            name = data[start:data.index(b"\0", start)].decode()
        size = min(virtual_size, raw_size) if virtual_size else raw_size
        sections[name] = data[raw_at:raw_at + size]
    return sections, symbols


def main():
    exe = pathlib.Path(sys.argv[1])
    sections, symbols = pe_sections(exe)
    problems = []
    debug = [name for name in sections if name.startswith(".debug")]
    if debug:
        problems.append(f"{exe.name} still carries {', '.join(debug)}")
    if symbols:
        problems.append(f"{exe.name} still carries {symbols} symbols")

    link = sections.get(".gnu_debuglink")
    if link is None:
        problems.append(f"{exe.name} has no debug link")
    else:
        name = link[:link.index(b"\0")].decode()
        crc_at = (len(name) + 1 + 3) // 4 * 4
        (crc,) = struct.unpack_from("<I", link, crc_at)
        debug_file = exe.parent / name
        if not debug_file.is_file():
            problems.append(f"the debug link names {name}, which is not beside {exe.name}")
        else:
            if zlib.crc32(debug_file.read_bytes()) != crc:
                problems.append(f"the debug link's checksum does not match {name}")
            kept, _ = pe_sections(debug_file)
            if not kept.get(".debug_info"):
                problems.append(f"{name} holds no debug information")

    for problem in problems:
        print(problem)
    if problems:
        sys.exit(1)
    print(f"{exe.name}: {exe.stat().st_size} bytes, debug information in {name}")


main()
