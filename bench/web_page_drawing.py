#!/usr/bin/python3
"""The page's drawing in headless Chromium, on fresh loads:

    web_page_drawing.py SITE_FOLDER [LOADS]     (default 5)

Serves SITE_FOLDER on 127.0.0.1 and loads the page LOADS times, each in a Chromium of its own,
so that each load compiles whorls.wasm anew and its drawing is the cold one. Prints one line per load, "chromium drawing 1: MS ms": the drawing's time less
the time it handed to the browser (whorls.drawingMs - whorls.drawingAwayMs), in the form that
scripts/bench-web.sh reads. Run with Debian's /usr/bin/python3 (python3-selenium).
"""

import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
from browser_test import Site, open_browser  # noqa: E402


def drawing_of_one_load(driver, url):
    driver.get(url)
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        status = driver.execute_script(
            "return window.whorls && {phase: whorls.phase, drawingMs: whorls.drawingMs,"
            " awayMs: whorls.drawingAwayMs}")
        if status and status["phase"] not in ("loading", "drawing") and status["drawingMs"] > 0:
            return status["drawingMs"] - status["awayMs"]
        time.sleep(0.01)
    sys.exit("web_page_drawing: the page did not finish its drawing within 60 s")


def main():
    site = sys.argv[1]
    loads = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    with Site(site) as served:
        for _ in range(loads):
            # A browser of its own for each load: the engine keeps a module's compiled code,
            # optimised functions and all, for as long as its process lives.
            with tempfile.TemporaryDirectory() as profile:
                driver = open_browser(profile)
                try:
                    driver.get("about:blank")  # the browser's own start-up is over
                    print(f"chromium drawing 1: {drawing_of_one_load(driver, served.url):.3f} ms",
                          flush=True)
                finally:
                    driver.quit()


if __name__ == "__main__":
    main()
