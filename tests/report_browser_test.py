#!/usr/bin/python3
"""The report page in a headless browser.

Writes the sample's report with `orovox analyze --report`, opens it with
#selfcheck=T1,T2,... (the page seeks to each time and writes what it shows
into #selfcheck), and checks that it loaded without an error, shows the
mouth, label and cue of the timeline the same command printed inside every
run of it, and decoded the pictures around the playhead; takes a screenshot.
Then opens a fabricated ten-minute page and checks that it decodes only the
tiles near the view.

Exits 77 (skipped) when no chromium is installed, saying why.
"""
import argparse
import csv
import html
import io
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

SKIP = 77


def fail(message):
    print(f"FAIL: {message}")
    sys.exit(1)


def browser():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return "/usr/bin/chromium" if os.access("/usr/bin/chromium", os.X_OK) else None


def run_browser(chromium, profile, url, extra, timeout=180):
    """chromium headless on `url`; returns (stdout, stderr, seconds)."""
    command = [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
               "--disable-extensions", "--disable-background-networking", "--mute-audio",
               f"--user-data-dir={profile}", "--enable-logging=stderr", "--v=0", *extra, url]
    start = time.monotonic()
    done = subprocess.run(command, capture_output=True, text=True, errors="replace", timeout=timeout)
    seconds = time.monotonic() - start
    if done.returncode != 0:
        fail(f"chromium exited with {done.returncode}: {done.stderr[-2000:]}")
    return done.stdout, done.stderr, seconds


def self_check(chromium, profile, page, times, budget_ms=20000):
    """The page's own report for each time, after it has loaded and settled."""
    url = "file://" + os.path.abspath(page) + "#selfcheck=" + ",".join(f"{t:.6f}" for t in times)
    # Drawing runs inside the virtual time, so that pictures decode within the budget.
    dom, log, seconds = run_browser(chromium, profile, url, [f"--virtual-time-budget={budget_ms}",
                                                             "--run-all-compositor-stages-before-draw", "--dump-dom"])
    # Anything the page said on the console, or an exception it did not catch.
    said = [line for line in log.splitlines() if ":CONSOLE" in line or "Uncaught" in line]
    if said:
        fail("the page wrote to the console:\n" + "\n".join(said[:20]))
    root = re.search(r"<html[^>]*>", dom)
    if not root:
        fail("no page in chromium's output: " + dom[:500])
    if 'data-state="ready"' not in root.group(0):
        errors = re.search(r'<div id="errors"[^>]*>(.*?)</div>', dom, re.S)
        fail(f"the page did not finish loading ({root.group(0)}): {html.unescape(errors.group(1)) if errors else ''}")
    if 'data-selfcheck="done"' not in root.group(0):
        fail("the self-check did not finish within the time budget")
    found = re.search(r'<pre id="selfcheck">(.*?)</pre>', dom, re.S)
    return json.loads(html.unescape(found.group(1))), seconds


def label_runs(timeline, fps):
    """[label, first frame, last frame] for each run of one label in a CSV timeline."""
    runs = []
    for i, row in enumerate(csv.DictReader(io.StringIO(timeline))):
        if abs(float(row["time"]) - i / fps) > 1e-3:
            fail(f"the timeline's frame {i} is at {row['time']} s, not {i / fps:.4f}")
        if runs and runs[-1][0] == row["phoneme"]:
            runs[-1][2] = i
        else:
            runs.append([row["phoneme"], i, i])
    return runs


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        fail(f"{path} is not a PNG")
    return struct.unpack(">II", head[16:24])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True, help="the orovox tool")
    parser.add_argument("--driver", required=True, help="writes a fabricated long report")
    parser.add_argument("--recording", required=True)
    parser.add_argument("--work", required=True, help="folder for the page, the browser profile and the screenshot")
    parser.add_argument("--screenshot", help="where the screenshot goes (default: in --work)")
    args = parser.parse_args()

    chromium = browser()
    if not chromium:
        print("SKIPPED: chromium is not installed (apt-get install chromium)")
        return SKIP
    os.makedirs(args.work, exist_ok=True)
    page = os.path.join(args.work, "sample report.html")  # a space, as file names have
    fps = 60
    timeline = subprocess.run([args.tool, "analyze", args.recording, "--fps", str(fps), "--report", page],
                              capture_output=True, text=True, check=True).stdout

    # Every run of one label, vowels and rest, a frame or more long: its
    # middle frame, a quarter frame on, so that the time is inside both the
    # frame the mouth shows and the run's cue, which starts at its first
    # frame's time. A page a frame off, or showing the wrong thing, fails.
    runs = label_runs(timeline, fps)
    checks = [(label, ((first + last) // 2 + 0.25) / fps) for label, first, last in runs]
    if len({label for label, _ in checks}) < 3:
        fail(f"the sample's timeline has too few labels to check: {runs}")

    passed = 0
    with tempfile.TemporaryDirectory(dir=args.work) as profile:
        report, seconds = self_check(chromium, profile, page, [t for _, t in checks])
        if report.get("errors"):
            fail(f"page errors: {report['errors']}")
        wrong = []
        for (label, t), state in zip(checks, report["states"]):
            seen = (state["label"], state["mouth"], state["cue"])
            if seen != (label, "" if label == "rest" else label, label) or abs(state["time"] - t) > 1e-6:
                wrong.append(f"at {t:.4f} s: time {state['time']}, label, mouth, cue {seen}; the timeline says {label}")
        if len(report["states"]) != len(checks) or wrong:
            fail(f"{len(wrong)} of {len(checks)} runs shown wrong:\n" + "\n".join(wrong))
        passed += 1
        print(f"ok: label, mouth and cue right in all {len(checks)} runs of the timeline "
              f"({' '.join(label for label, _ in checks)})")
        if report["tiles"] < 2 or report["decoded"] != report["tiles"]:
            fail(f"{report['decoded']} of {report['tiles']} picture tiles decoded")
        passed += 1
        print(f"ok: {report['decoded']} picture tiles decoded; loaded and checked in {seconds:.2f} s")

        # Ten minutes in ten-second tiles, 60 a picture: only those near the
        # view at the opening zoom (a minute across) get an image.
        long_page = os.path.join(args.work, "long report.html")
        subprocess.run([args.driver, "600", args.recording, long_page], check=True)
        report, seconds = self_check(chromium, profile, long_page, [300.0])
        if report.get("errors") or not 0 < report["tiles"] <= 2 * 30 or report["decoded"] != report["tiles"]:
            fail(f"the ten-minute page: {report['decoded']} of {report['tiles']} tiles decoded "
                 f"(of 120), errors {report.get('errors')}")
        passed += 1
        print(f"ok: ten minutes ({os.path.getsize(long_page)} bytes): {report['tiles']} of 120 tiles made and "
              f"decoded; loaded and checked in {seconds:.2f} s")

        shot = args.screenshot or os.path.join(args.work, "report.png")
        # In the middle of the longest A (else of the longest vowel): the mouth wide open.
        vowel = max((r for r in runs if r[0] != "rest"), key=lambda r: (r[0] == "A", r[2] - r[1]))
        url = "file://" + os.path.abspath(page) + f"#selfcheck={(vowel[1] + vowel[2]) / 2 / fps:.4f}"
        run_browser(chromium, profile, url, ["--virtual-time-budget=20000", "--hide-scrollbars",
                                             "--window-size=1280,900", f"--screenshot={os.path.abspath(shot)}"])
        if png_size(shot) != (1280, 900):
            fail(f"the screenshot is {png_size(shot)}, not 1280 x 900")
        passed += 1
        print(f"ok: screenshot {shot}")
    print(f"{passed} passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
