#!/usr/bin/env python3
"""Runs the sample host once on each render back end and compares the two screenshots.

    renderer_pair.py HOST [frames]

Both runs draw the same frames of the sample world; the OpenGL frame must agree with the software
one within the tolerance the graphics tests use: a pixel differs when a channel is more than 12
of 255 apart, and at most 1.5 % of the pixels may differ. Both runs leave out the profile and
thread overlays, which show measured times (a busy thread's bar reaches across the frame), so the
whole frame counts. The log of the OpenGL run must say that
it draws through the OpenGL back end (where it cannot, the host falls back and says so, and the
comparison is of two software frames).
"""
import os
import subprocess
import sys

CHANNEL_TOLERANCE = 12
MAX_DIFFERING_PER_MILLE = 15


def run(host, frames, renderer, shot):
    path = os.path.join("user", shot)
    if os.path.exists(path):
        os.remove(path)
    subprocess.run([host, str(frames), "--renderer", renderer, "--no-overlays", "--screenshot", shot], check=True)
    with open(path, "rb") as file:
        data = file.read()
    os.remove(path)
    return data


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    host = sys.argv[1]
    frames = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    soft = run(host, frames, "soft", "renderer-soft.tga")
    gl = run(host, frames, "gl", "renderer-gl.tga")
    with open("log.html", encoding="utf-8", errors="replace") as log:
        text = log.read()
    on_gl = "through the OpenGL back end" in text
    if not on_gl and "falls back to SoftRender" not in text:
        print("the OpenGL run's log says neither that it draws through OpenGL nor that it falls back")
        return 1
    if len(soft) != len(gl) or soft[:18] != gl[:18]:
        print(f"the screenshots differ in size or header: {len(soft)} and {len(gl)} bytes")
        return 1
    pixels = 0
    differing = 0
    largest = 0
    for at in range(18, len(soft), 4):
        pixels += 1
        worst = max(abs(soft[at + k] - gl[at + k]) for k in range(3))
        largest = max(largest, worst)
        differing += worst > CHANNEL_TOLERANCE
    allowed = pixels * MAX_DIFFERING_PER_MILLE // 1000
    print(f"{'OpenGL' if on_gl else 'software (fallback)'} against software: {differing} of {pixels} pixels "
          f"differ (at most {allowed}), largest channel difference {largest}")
    return 0 if differing <= allowed else 1


if __name__ == "__main__":
    sys.exit(main())
