"""Loads every page of the built site in headless Chromium (Debian's chromium and chromium-driver,
driven by selenium) from a server on the loopback address, and fails when a page logs a console
error, shows a broken image, or links to a page or an anchor of the site that does not exist.
Takes screenshots of the landing page, one reference page, the array module's guide and the
performance page.

    python docs/tools/browser_check.py build/docs/html build/docs/screenshots [--readme README.md]
"""

from __future__ import annotations

import argparse
import functools
import http.server
import os
import re
import sys
import threading
from html.parser import HTMLParser
from pathlib import Path
from urllib.parse import unquote, urljoin, urlsplit

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

CHROMIUM = "/usr/bin/chromium"
DRIVER = "/usr/bin/chromedriver"
# A page, or the part of a page from an anchor down.
SCREENSHOTS = {
    "landing.png": "index.html",
    "reference-rates.png": "reference/rates.html",
    "arrays.png": "guide/arrays.html#array-module",
    "performance.png": "performance.html",
}
WIDTH, HEIGHT = 1600, 1000
SHOT_HEIGHT = 3000  # a screenshot shows the top of a page, down to this many pixels


class Links(HTMLParser):
    """The ids of a page and the targets of its links and images."""

    def __init__(self) -> None:
        super().__init__()
        self.ids: set[str] = set()
        self.targets: list[str] = []

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        for name in ("id", "name"):
            if attrs.get(name):
                self.ids.add(attrs[name])
        if tag == "a" and attrs.get("href"):
            self.targets.append(attrs["href"])
        if tag in ("img", "script") and attrs.get("src"):
            self.targets.append(attrs["src"])
        if tag == "link" and attrs.get("href"):
            self.targets.append(attrs["href"])


def parse(path: Path) -> Links:
    links = Links()
    links.feed(path.read_text(encoding="utf-8"))
    return links


def broken_links(site: Path, pages: list[Path]) -> list[str]:
    """Internal links and images whose file or anchor is missing, from the HTML itself."""
    parsed = {page: parse(page) for page in pages}
    problems = []
    for page, links in parsed.items():
        base = page.relative_to(site).as_posix()
        for target in links.targets:
            parts = urlsplit(target)
            if parts.scheme or parts.netloc or target.startswith(("mailto:", "javascript:")):
                continue  # not the site's: no request leaves this machine
            resolved = urlsplit(urljoin(f"http://site/{base}", target))
            path = site / unquote(resolved.path.lstrip("/"))
            if path.is_dir():
                path = path / "index.html"
            if not path.is_file():
                problems.append(f"{base}: {target} -> no file {path.relative_to(site)}")
                continue
            fragment = unquote(resolved.fragment)
            if fragment and path.suffix == ".html":
                ids = parsed[path].ids if path in parsed else parse(path).ids
                if fragment not in ids:
                    problems.append(f"{base}: {target} -> no anchor #{fragment}")
    return problems


def readme_links(readme: Path) -> list[str]:
    """README's relative links, which must name files of the repository: a link into the built
    site would be dead wherever README is read outside a built clone."""
    problems = []
    for target in re.findall(r"\]\(([^)\s]+)\)", readme.read_text()):
        if "://" in target or target.startswith("#"):
            continue
        path = target.partition("#")[0]
        if path.startswith("build/"):
            problems.append(f"README.md: {target} -> into the build tree")
        elif not (readme.parent / path).exists():
            problems.append(f"README.md: {target} -> no file {path}")
    return problems


def serve(site: Path) -> http.server.ThreadingHTTPServer:
    class Quiet(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass

    handler = functools.partial(Quiet, directory=str(site))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def browser() -> webdriver.Chrome:
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in (
        "--headless=new",
        "--no-sandbox",
        "--disable-dev-shm-usage",
        "--disable-gpu",
        f"--window-size={WIDTH},{HEIGHT}",
        "--hide-scrollbars",
    ):
        options.add_argument(flag)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    # The driver is Debian's: selenium must not look for one of its own.
    os.environ["SE_OFFLINE"] = "true"
    return webdriver.Chrome(options=options, service=Service(executable_path=DRIVER))


def check_in_browser(site: Path, pages: list[Path], shots: Path) -> list[str]:
    problems = []
    server = serve(site)
    root = f"http://127.0.0.1:{server.server_address[1]}/"
    driver = browser()
    try:
        for page in pages:
            relative = page.relative_to(site).as_posix()
            driver.get(root + relative)
            driver.execute_script("return document.fonts.ready")
            for entry in driver.get_log("browser"):
                if entry["level"] == "SEVERE":
                    problems.append(f"{relative}: console error: {entry['message']}")
            broken = driver.execute_script(
                "return [...document.images]"
                ".filter(i => !i.complete || i.naturalWidth === 0).map(i => i.src)"
            )
            problems += [f"{relative}: image not shown: {src}" for src in broken]
        shots.mkdir(parents=True, exist_ok=True)
        for name, relative in SCREENSHOTS.items():
            # Scrolled to the anchor rather than loaded with it, which the theme would highlight.
            page, _, fragment = relative.partition("#")
            driver.get(root + page)
            driver.execute_script("return document.fonts.ready")
            height = driver.execute_script("return document.documentElement.scrollHeight")
            driver.set_window_size(WIDTH, min(height, SHOT_HEIGHT))
            if fragment:  # at once: the theme scrolls smoothly, and the shot would be taken midway
                driver.execute_script(
                    "const top = document.getElementById(arguments[0]).getBoundingClientRect().top;"
                    "window.scrollTo({top: top + window.scrollY, behavior: 'instant'});",
                    fragment,
                )
            driver.save_screenshot(str(shots / name))
            driver.set_window_size(WIDTH, HEIGHT)
    finally:
        driver.quit()
        server.shutdown()
    return problems


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("site", type=Path)
    parser.add_argument("screenshots", type=Path)
    parser.add_argument(
        "--readme", type=Path, help="also check that its links name files of the repository"
    )
    args = parser.parse_args()
    site = args.site.resolve()
    pages = sorted(site.rglob("*.html"))
    problems = broken_links(site, pages)
    if args.readme:
        problems += readme_links(args.readme)
    problems += check_in_browser(site, pages, args.screenshots)
    for problem in problems:
        print(problem)
    print(
        f"browser check: {len(pages)} pages, {len(problems)} problems; screenshots in "
        f"{args.screenshots}"
    )
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
