#!/usr/bin/env python3
"""The comparing half of scripts/bench-ab: one step of the end-to-end benchmark played by two
Release builds in turn (A B B A ...), on the same stories and the same display, so that a change
is judged against the code before it under the same load rather than against figures of another
day. Prints each run's figures, then each figure's median and range for A and B and the ratio of
the medians."""

import argparse
import statistics
import sys
import types
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import bench_e2e as e2e  # noqa: E402

# Step name: (what the run does, the figures it leaves worth comparing).
STEPS = {
    "playing": (lambda run: run.play(), ("cpu720", "cpu720_wall", "cpu360", "change_ms")),
    "launch": (lambda run: run.launch_and_idle(), ("launch_dummy_ms", "music_cpu_pct", "music_wakeups")),
    "idle": (lambda run: run.idle_menu(), ("idle_cpu_pct", "idle_wakeups")),
    "4k-film": (lambda run: run.big_film(), ("rss4k_mb", "shown4k")),
    "1920x1080": (lambda run: run.stretched(1920, 1080), ("cpu_1920x1080", "ref_cpu_1920x1080")),
    "3840x2160": (lambda run: run.stretched(3840, 2160), ("cpu_3840x2160", "ref_cpu_3840x2160")),
}


def figures_of(run, names):
    found = dict(run.figures)
    if "changes" in found:
        found["change_ms"] = statistics.median(change["ms"] for change in found["changes"])
    return {name: found[name] for name in names if isinstance(found.get(name), (int, float))}


def program_args(build, pictures_build):
    return types.SimpleNamespace(only="", engine=build / "quillmarden",
                                 ref_present=pictures_build / "bench" / "ref_first_present",
                                 ref_frame=pictures_build / "bench" / "ref_first_frame")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--a", required=True, help="the build folder of the code before")
    parser.add_argument("--b", required=True, help="the build folder of the code after; its stories are used")
    parser.add_argument("--pairs", type=int, default=4)
    parser.add_argument("--step", choices=sorted(STEPS), default="playing")
    args = parser.parse_args()
    builds = {"A": Path(args.a).resolve(), "B": Path(args.b).resolve()}
    work = builds["B"] / "bench-e2e"
    stories = e2e.Stories(work, builds["B"] / "demo_pictures")
    step, names = STEPS[args.step]
    seen = {"A": [], "B": []}
    with e2e.Display() as display:
        number = 0
        for pair in range(args.pairs):
            for side in ("A", "B") if pair % 2 == 0 else ("B", "A"):
                number += 1
                run = e2e.Run(number, program_args(builds[side], builds["B"]), stories, display, work / "ab-runs")
                run.keep.mkdir(parents=True, exist_ok=True)
                run.measure(args.step, lambda: step(run))
                seen[side].append(figures_of(run, names))
                e2e.log(f"{side} {seen[side][-1]}")
    e2e.log(f"\n| {args.step} | A median [range] | B median [range] | B / A |\n|---|---|---|---|")
    for name in names:
        a = [figures[name] for figures in seen["A"] if name in figures]
        b = [figures[name] for figures in seen["B"] if name in figures]
        if not a or not b:
            e2e.log(f"| {name} | — | — | — |")
            continue
        ratio = statistics.median(b) / statistics.median(a) if statistics.median(a) else None
        e2e.log(f"| {name} | {statistics.median(a):.3f} [{min(a):.3f}..{max(a):.3f}] "
                f"| {statistics.median(b):.3f} [{min(b):.3f}..{max(b):.3f}] | {e2e.fmt(ratio, 3)} |")


if __name__ == "__main__":
    main()
