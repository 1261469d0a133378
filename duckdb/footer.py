"""Appends DuckDB's metadata footer to a built extension, in place.

DuckDB reads the last 512 bytes of a file it loads: eight fields of 32 bytes, NUL-padded and
written last to first, then 256 bytes of signature. The fields are the magic "4", the platform
(which must be DuckDB's own `PRAGMA platform`), the C API version the extension was built for,
the extension's version and its ABI, C_STRUCT; the other three are empty. The signature is left
zero: the file is unsigned, which is why a connection must allow unsigned extensions to load it.
Before the fields, the 22-byte header of a WebAssembly custom section named duckdb_signature,
which DuckDB's own builds write on every platform.

    python footer.py FILE --platform linux_amd64 --capi-version v1.2.0 --version 0.1.0
"""

import argparse

FIELD = 32
SIGNATURE = 256


def field(text):
    data = text.encode("ascii")
    if len(data) > FIELD:
        raise SystemExit(f"footer.py: {text!r} is longer than {FIELD} bytes")
    return data.ljust(FIELD, b"\0")


def footer(platform, capi_version, version):
    fields = [field("4"), field(platform), field(capi_version), field(version), field("C_STRUCT")]
    fields += [field("")] * (8 - len(fields))
    name = b"duckdb_signature"
    # Section id 0 (custom), its size 531 (1 + 16 + 2 + 512) as LEB128, the name's length and the
    # name, the size of what follows, 512, as LEB128, then the fields last to first and the empty
    # signature.
    section = b"\x00\x93\x04" + bytes([len(name)]) + name + b"\x80\x04"
    return section + b"".join(reversed(fields)) + bytes(SIGNATURE)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("file")
    parser.add_argument("--platform", required=True)
    parser.add_argument("--capi-version", required=True)
    parser.add_argument("--version", required=True)
    args = parser.parse_args()
    with open(args.file, "ab") as f:
        f.write(footer(args.platform, args.capi_version, args.version))


if __name__ == "__main__":
    main()
