#!/usr/bin/env python3
"""Writes the smallest Windows programs (PE files) that carry a version resource.

The tests read the fixed file information of these files; the bytes are built here from the
published layout of the PE format and of VS_VERSIONINFO, so the fixture stays explainable.
Run from anywhere: python3 make_version_pe.py  (writes beside this script).
"""
import os
import struct

FILE_VERSION = (2, 3, 4, 5)
PRODUCT_VERSION = (1, 69, 7, 1690)

FILE_ALIGN = 0x200
SECTION_ALIGN = 0x1000
RSRC_RVA = 0x1000
RT_VERSION = 16


def align(value, to):
    return (value + to - 1) // to * to


def wide(text):
    return text.encode("utf-16-le") + b"\0\0"


def pad4(data):
    return data + b"\0" * (align(len(data), 4) - len(data))


def block(key, value=b"", children=b""):
    """One VS_VERSIONINFO-style block: length, value length, type 0, key, value, children."""
    body = pad4(struct.pack("<HHH", 0, len(value), 0) + wide(key)) + value
    if children:
        body = pad4(body) + children
    return struct.pack("<H", len(body)) + body[2:]


def version_info():
    def ms(v):
        return (v[0] << 16) | v[1]

    def ls(v):
        return (v[2] << 16) | v[3]

    fixed = struct.pack("<13I", 0xFEEF04BD, 0x00010000,
                        ms(FILE_VERSION), ls(FILE_VERSION),
                        ms(PRODUCT_VERSION), ls(PRODUCT_VERSION),
                        0x3F, 0, 0x40004, 1, 0, 0, 0)
    # A child block, so that a reader must not take the whole block for the fixed part.
    translation = block("Translation", struct.pack("<HH", 0x0409, 1252))
    return block("VS_VERSION_INFO", fixed, block("VarFileInfo", children=translation))


def resource_section(data):
    """Type -> name 1 -> language 0x409 -> data entry, then the data."""
    def directory(entry_id, target):
        return struct.pack("<IIHHHH", 0, 0, 0, 0, 0, 1) + struct.pack("<II", entry_id, target)
    type_dir = directory(RT_VERSION, 0x80000000 | 24)
    name_dir = directory(1, 0x80000000 | 48)
    lang_dir = directory(0x409, 72)
    data_offset = 72 + 16
    entry = struct.pack("<IIII", RSRC_RVA + data_offset, len(data), 0, 0)
    return type_dir + name_dir + lang_dir + entry + data


def pe_file(wide64):
    rsrc = resource_section(version_info())
    optional_size = 240 if wide64 else 224
    headers_size = align(0x40 + 4 + 20 + optional_size + 40, FILE_ALIGN)
    raw_size = align(len(rsrc), FILE_ALIGN)

    dos = bytearray(0x40)
    dos[0:2] = b"MZ"
    struct.pack_into("<I", dos, 0x3C, 0x40)
    coff = struct.pack("<HHIIIHH", 0x8664 if wide64 else 0x14C, 1, 0, 0, 0, optional_size,
                       0x0022 if wide64 else 0x0102)
    image_size = RSRC_RVA + align(len(rsrc), SECTION_ALIGN)
    if wide64:
        standard = struct.pack("<HBBIIIII", 0x20B, 14, 0, 0, raw_size, 0, 0, 0)
        windows = struct.pack("<QIIHHHHHHIIIIHHQQQQII", 0x140000000, SECTION_ALIGN, FILE_ALIGN,
                              6, 0, 0, 0, 6, 0, 0, image_size, headers_size, 0, 2, 0x8160,
                              0x100000, 0x1000, 0x100000, 0x1000, 0, 16)
    else:
        standard = struct.pack("<HBBIIIIII", 0x10B, 14, 0, 0, raw_size, 0, 0, 0, 0)
        windows = struct.pack("<IIIHHHHHHIIIIHHIIIIII", 0x400000, SECTION_ALIGN, FILE_ALIGN,
                              5, 1, 0, 0, 5, 1, 0, image_size, headers_size, 0, 2, 0x8140,
                              0x100000, 0x1000, 0x100000, 0x1000, 0, 16)
    directories = bytearray(16 * 8)
    struct.pack_into("<II", directories, 2 * 8, RSRC_RVA, len(rsrc))
    optional = standard + windows + bytes(directories)
    assert len(optional) == optional_size
    section = struct.pack("<8sIIIIIIHHI", b".rsrc", len(rsrc), RSRC_RVA, raw_size, headers_size,
                          0, 0, 0, 0, 0x40000040)
    headers = bytes(dos) + b"PE\0\0" + coff + optional + section
    headers += b"\0" * (headers_size - len(headers))
    return headers + rsrc + b"\0" * (raw_size - len(rsrc))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for name, wide64 in (("version_pe32.exe", False), ("version_pe64.exe", True)):
        with open(os.path.join(here, name), "wb") as out:
            out.write(pe_file(wide64))


if __name__ == "__main__":
    main()
