"""Brings DuckDB's two C headers, duckdb.h and duckdb_extension.h, into the build tree.

They come from the sdist of the duckdb package on the package index, which carries DuckDB's
sources: the one registry that every machine building this project reaches, the isolated build
of the wheel included. The sdist is found in the index's simple page (PIP_INDEX_URL when set, as
pip would use it), checked against the sha256 that CMake pins, and only the two headers are taken
from it; it is never built. --sdist names a copy already on disk instead, for a machine without
the index.

    python headers.py --version 2.0.1 --sha256 HEX --into DIR [--sdist FILE]
"""

import argparse
import hashlib
import html.parser
import os
import pathlib
import sys
import tarfile
import tempfile
import urllib.parse
import urllib.request

HEADERS = ("duckdb.h", "duckdb_extension.h")


class Links(html.parser.HTMLParser):
    """The hrefs of a simple index page (PEP 503)."""

    def __init__(self):
        super().__init__()
        self.hrefs = []

    def handle_starttag(self, tag, attrs):
        if tag == "a":
            self.hrefs.extend(value for name, value in attrs if name == "href" and value)


def sdist_url(index, filename):
    page = urllib.parse.urljoin(index.rstrip("/") + "/", "duckdb/")
    with urllib.request.urlopen(page, timeout=120) as response:
        links = Links()
        links.feed(response.read().decode("utf-8"))
    for href in links.hrefs:
        url = urllib.parse.urljoin(page, href)
        if pathlib.PurePosixPath(urllib.parse.urlparse(url).path).name == filename:
            return url.partition("#")[0]
    sys.exit(f"headers.py: {filename} is not on {page}")


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def extract(sdist, into):
    into.mkdir(parents=True, exist_ok=True)
    with tarfile.open(sdist) as archive:
        for member in archive.getmembers():
            path = pathlib.PurePosixPath(member.name)
            # DuckDB's own copy, src/include/, not a vendored one elsewhere in the tree.
            if path.name in HEADERS and path.parent.parts[-2:] == ("src", "include"):
                source = archive.extractfile(member)
                (into / path.name).write_bytes(source.read())
    missing = [name for name in HEADERS if not (into / name).is_file()]
    if missing:
        sys.exit(f"headers.py: {sdist} holds no {', '.join(missing)}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--version", required=True)
    parser.add_argument("--sha256", required=True)
    parser.add_argument("--into", required=True, type=pathlib.Path)
    parser.add_argument("--sdist", type=pathlib.Path)
    args = parser.parse_args()
    filename = f"duckdb-{args.version}.tar.gz"
    with tempfile.TemporaryDirectory() as scratch:
        sdist = args.sdist
        if sdist is None:
            index = os.environ.get("PIP_INDEX_URL", "https://pypi.org/simple")
            sdist = pathlib.Path(scratch) / filename
            urllib.request.urlretrieve(sdist_url(index, filename), sdist)
        found = sha256(sdist)
        if found != args.sha256:
            sys.exit(f"headers.py: {sdist} has sha256 {found}, not the pinned {args.sha256}")
        extract(sdist, args.into)


if __name__ == "__main__":
    main()
