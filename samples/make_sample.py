#!/usr/bin/env python3
"""Writes SAMPLE.MKZ from the files under tree/, every file stored unchanged.

Records follow the archive format: each directory's entries in ascending byte order
of their code page 866 names, a directory as its opening record, its contents and its
closing record. Every file gets the same fixed date so the archive is reproducible.
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
STAMP_DATE = ((1990 - 1980) << 9) | (6 << 5) | 1   # 1 June 1990
STAMP_TIME = (12 << 11) | (0 << 5) | 0             # 12:00:00


def dos_name(host_name):
    name = host_name.encode("cp866")
    return bytes(c - 32 if 0x61 <= c <= 0x7A else c for c in name)


def checksum(data):
    """The sum of little-endian 32-bit words with end-around carry."""
    data = data + b"\0" * (-len(data) % 4)
    total = 0
    for (word,) in struct.iter_unpack("<I", data):
        total += word
        total = (total & 0xFFFFFFFF) + (total >> 32)
    return total


def file_record(name, data):
    length = 24 + len(name) + len(data)
    header = b"ZMkF" + struct.pack("<iiIHHBBBB", length, len(data), checksum(data),
                                   STAMP_TIME, STAMP_DATE, 0, 0x11, len(name), 0)
    return header + name + data


def directory(path):
    entries = []
    for host_name in os.listdir(path):
        full = os.path.join(path, host_name)
        entries.append((dos_name(host_name), not os.path.isdir(full), full))
    out = b""
    # By name, a file before a directory of the same name.
    for name, is_file, full in sorted(entries, key=lambda e: (e[0], not e[1])):
        if is_file:
            with open(full, "rb") as f:
                out += file_record(name, f.read())
        else:
            out += b"ZMkD" + b"\0" * 5 + bytes([len(name)]) + name + directory(full) + b"ZMkd"
    return out


def main():
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "SAMPLE.MKZ")
    with open(target, "wb") as f:
        f.write(directory(os.path.join(HERE, "tree")))


if __name__ == "__main__":
    main()
