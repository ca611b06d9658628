#!/usr/bin/env python3
"""The measuring half of scripts/bench-e2e: makes the stories, runs the Release program under
Xvfb with its timing trace (QUILLMARDEN_TRACE), runs the references, prints the figures.

Every figure is measured per run beside its reference from the same run; the summary gives the
median and the worst run. Times on the trace and here are CLOCK_MONOTONIC microseconds."""

import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
TICKS = os.sysconf("SC_CLK_TCK")
CLICK_NEW_GAME = (640, 235)  # the demo menu's "New game", whose pictures the stories use
SUBTITLE_START_S = 2.0
SUBTITLE_END_S = 8.0
IDLE_SECONDS = 10.0
LOOPS_TO_WATCH = 3
# Screens the window is stretched to, as a user maximises it (no window manager: the bench
# moves and sizes the window itself).
STRETCHED = ((1920, 1080), (3840, 2160))


def now_us():
    return time.monotonic_ns() // 1000


def log(text):
    print(text, flush=True)


# ---- media and stories ----

def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-nostdin", "-y", "-loglevel", "error", *map(str, args)], check=True)


def make(target, *args):
    """Runs ffmpeg only when target is missing, writing it whole or not at all."""
    if target.exists() and target.stat().st_size > 0:
        return
    partial = target.with_name(target.stem + ".partial" + target.suffix)
    ffmpeg(*args, partial)
    partial.rename(target)


def make_film(target, size, seconds, hue=0):
    video = f"testsrc2=size={size}:rate=25:duration={seconds}" + (f",hue=h={hue}" if hue else "")
    make(target, "-f", "lavfi", "-i", video,
         "-f", "lavfi", "-i", f"sine=frequency=440:sample_rate=44100:duration={seconds}",
         "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest")


def make_music(target, seconds):
    make(target, "-f", "lavfi", "-i", f"sine=frequency=220:sample_rate=44100:duration={seconds}",
         "-c:a", "libmp3lame", "-b:a", "128k")


def frame_pts(film):
    """The best-effort timestamps of the film's video frames, in display order."""
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_frames",
                          "-show_entries", "frame=best_effort_timestamp", "-of", "json", str(film)],
                         capture_output=True, text=True, check=True).stdout
    return sorted(int(f["best_effort_timestamp"]) for f in json.loads(out)["frames"])


def frame_count(film):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                          "stream=nb_read_packets", "-of", "csv=p=0", str(film)],
                         capture_output=True, text=True, check=True).stdout
    return int(out.strip())


def make_menu_pictures(folder, program):
    if (folder / "background.jpg").exists():
        return
    folder.mkdir(parents=True, exist_ok=True)
    # The program writes the BMP and JPEG files the menu loads, the background last.
    subprocess.run([str(program), str(folder)], check=True, stdout=subprocess.DEVNULL)


SAVE = """<?xml version="1.0"?>
<SAVE>
<GAMESAVED>yes</GAMESAVED>
<CHAPTER>1</CHAPTER>
<SCENE>s1</SCENE>
<STATE><NAME>seen</NAME><VALUE>0</VALUE></STATE>
</SAVE>
"""


def scene_xml(name, kind, film, next_scene, subtitle=None):
    subtitles = ""
    if kind in ("video", "finish"):
        inner = ""
        if subtitle:
            inner = (f'<SUBTITLE start="{int(SUBTITLE_START_S * 1e7)}" end="{int(SUBTITLE_END_S * 1e7)}">'
                     f"{subtitle}</SUBTITLE>")
        subtitles = f"<SUBTITLES>{inner}</SUBTITLES>"
    options = ""
    if kind == "dialogue":
        options = '<OPTIONS><OPTION text="Go on"><STATECHANGE value="1">seen</STATECHANGE></OPTION></OPTIONS>'
    following = ""
    if next_scene:
        following = f"<NEXT><DEFAULT><NEXTCHAPTER>1</NEXTCHAPTER><NEXTSCENE>{next_scene}</NEXTSCENE></DEFAULT></NEXT>"
    return (f'    <SCENE name="{name}"><TYPE>{kind}</TYPE><SOURCE>films\\{film}</SOURCE>'
            f"{subtitles}{options}{following}</SCENE>\n")


def write_story(folder, scenes, films, pictures):
    (folder / "films").mkdir(parents=True, exist_ok=True)
    shutil.copytree(pictures, folder / "pictures" / "menu", dirs_exist_ok=True)
    for film in films:
        link = folder / "films" / film.name
        if not link.exists():
            link.symlink_to(film)
    body = "".join(scene_xml(*scene) for scene in scenes)
    (folder / "script.xml").write_text(
        f'<?xml version="1.0" encoding="utf-8"?>\n<GAME>\n  <CHAPTER no="1">\n{body}  </CHAPTER>\n</GAME>\n')
    (folder / "newgame.xml").write_text(SAVE)


class Stories:
    """The films, music and three stories of the benchmark, made once into the work folder."""

    def __init__(self, work, pictures_program):
        media = work / "media"
        media.mkdir(parents=True, exist_ok=True)
        log("making the films (once) ...")
        self.film720 = media / "film-1280x720-10s.mp4"
        self.film360 = media / "film-640x360-10s.mp4"
        self.shorts = [media / f"short-{i}-1280x720-1s.mp4" for i in range(1, 4)]
        self.loop = media / "loop-1280x720-2s.mp4"
        self.film4k = media / "film-4096x2160-3s.mp4"
        make_film(self.film720, "1280x720", 10)
        make_film(self.film360, "640x360", 10)
        for i, short in enumerate(self.shorts):
            make_film(short, "1280x720", 1, hue=60 * (i + 1))
        make_film(self.loop, "1280x720", 2, hue=200)
        make_film(self.film4k, "4096x2160", 3)
        pictures = work / "pictures"
        make_menu_pictures(pictures, pictures_program)

        subtitle = "The lantern still burns somewhere among the pines."
        # Start-up, and the menu with its music looping: a music of a second, so that it starts
        # again every second.
        self.menu = work / "menu" / "story"
        (work / "menu" / "Audio").mkdir(parents=True, exist_ok=True)
        make_music(work / "menu" / "Audio" / "background.mp3", 1)
        write_story(self.menu, [("s1", "video", self.shorts[0].name, "s1")], [self.shorts[0]], pictures)
        # The idle menu: the same story without music, so that nothing at all happens.
        self.quiet = work / "quiet" / "story"
        write_story(self.quiet, [("s1", "video", self.shorts[0].name, "s1")], [self.shorts[0]], pictures)
        # Playing: music long enough never to loop during a run.
        self.play = work / "play" / "story"
        (work / "play" / "Audio").mkdir(parents=True, exist_ok=True)
        make_music(work / "play" / "Audio" / "background.mp3", 90)
        write_story(self.play, [
            ("s1", "video", self.film720.name, "s2", subtitle),
            ("s2", "video", self.shorts[0].name, "s3"),
            ("s3", "video", self.shorts[1].name, "s4"),
            ("s4", "video", self.shorts[2].name, "s5"),
            ("s5", "video", self.film360.name, "s6", subtitle),
            ("s6", "dialogue", self.loop.name, "s1"),
        ], [self.film720, self.film360, *self.shorts, self.loop], pictures)
        # The scene changes measured: into s2, s3, s4 and s6, all 1280 x 720 films.
        self.changes = [self.shorts[0], self.shorts[1], self.shorts[2], self.loop]
        self.big = work / "play" / "story-4k"
        write_story(self.big, [("s1", "finish", self.film4k.name, None, subtitle)], [self.film4k], pictures)

        self.pts720 = frame_pts(self.film720)
        self.pts360 = frame_pts(self.film360)
        self.pts_loop = frame_pts(self.loop)
        self.change_pts = {film: frame_pts(film) for film in self.changes}
        self.frames4k = frame_count(self.film4k)


# ---- the X server and the program ----

class Display:
    def __init__(self, width=1280, height=720):
        self.width = width
        self.height = height

    def __enter__(self):
        # Xvfb picks the free display number itself and tells it (-displayfd): a number chosen
        # by looking could be taken by a second bench started at the same time, whose clicks
        # would then reach this one's program. -noreset: the server must not reset when a
        # client leaves between the launches.
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                        f"{self.width}x{self.height}x24", "-nolisten", "tcp", "-noreset"],
                                       pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end, "rb") as told:
            number = told.readline().decode().strip()
        if not number:
            self.server.wait()
            raise RuntimeError("Xvfb did not start")
        self.name = f":{number}"
        return self

    def __exit__(self, *exc):
        self.server.terminate()
        self.server.wait()

    def env(self, sound_probed=False):
        env = dict(os.environ, DISPLAY=self.name)
        env.pop("QUILLMARDEN_TRACE", None)
        if sound_probed:
            env.pop("SDL_AUDIODRIVER", None)
        else:
            env["SDL_AUDIODRIVER"] = "dummy"
        return env

    def click(self, x, y):
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "sleep", "0.1", "click", "1"],
                       env=self.env(), check=True)

    def stretch(self, pid):
        """Moves the program's window to the screen's corner and sizes it to the whole screen."""
        out = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(pid)], env=self.env(),
                             capture_output=True, text=True, check=True, timeout=20).stdout.split()
        if not out:
            raise Failed("no window of the program to stretch")
        window = out[0]
        # On a screen of another size the program says it cannot switch to 1280 x 720 and goes
        # on in a window; Return over the window closes that box.
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=self.env(),
                                  capture_output=True, text=True, check=True).stdout
        where = dict(line.split("=", 1) for line in geometry.split())
        subprocess.run(["xdotool", "mousemove", str(int(where["X"]) + 640), str(int(where["Y"]) + 600),
                        "sleep", "0.2", "key", "Return", "sleep", "0.3"], env=self.env(), check=True)
        subprocess.run(["xdotool", "windowmove", "--sync", window, "0", "0",
                        "windowsize", "--sync", window, str(self.width), str(self.height)],
                       env=self.env(), check=True, timeout=20)

    def to_window(self, x, y):
        """A point of the 1280 x 720 screen where the stretched window shows it."""
        scale = min(self.width / 1280, self.height / 720)
        left = (self.width - round(1280 * scale)) // 2
        top = (self.height - round(720 * scale)) // 2
        return left + round(x * scale), top + round(y * scale)


class Failed(Exception):
    pass


class Engine:
    """One launch of the program on a story, with its trace read as it grows."""

    def __init__(self, program, story, display, trace, sound_probed=False):
        shutil.copy(story / "newgame.xml", story / "savegame.xml")  # every run starts alike
        for leftover in (story / "log.txt", trace):
            leftover.unlink(missing_ok=True)
        env = display.env(sound_probed)
        env["QUILLMARDEN_TRACE"] = str(trace)
        self.story = story
        self.trace = trace
        self.events = []
        self.seen = 0
        self._file = None
        self._rest = ""
        self.launched = now_us()
        self.process = subprocess.Popen([str(program)], cwd=story, env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def poll(self):
        if self._file is None:
            try:
                self._file = open(self.trace)
            except FileNotFoundError:
                return
        self._rest += self._file.read()
        *lines, self._rest = self._rest.split("\n")
        self.events.extend(json.loads(line) for line in lines if line)

    def wait_for(self, name, timeout, count=1):
        """The count-th event of this name after the ones already waited for."""
        deadline = time.monotonic() + timeout
        found = 0
        while True:
            self.poll()
            while self.seen < len(self.events):
                event = self.events[self.seen]
                self.seen += 1
                if event["ev"] == name:
                    found += 1
                    if found == count:
                        return event
            if self.process.poll() is not None:
                raise Failed(f"the program ended (status {self.process.returncode}) before \"{name}\"")
            if time.monotonic() > deadline:
                raise Failed(f"no \"{name}\" within {timeout} s")
            time.sleep(0.01)

    def cpu_seconds(self):
        fields = Path(f"/proc/{self.process.pid}/stat").read_text().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / TICKS  # utime + stime of every thread, ended ones too

    def context_switches(self):
        """Each live thread's switches so far, by thread id."""
        counts = {}
        for task in Path(f"/proc/{self.process.pid}/task").iterdir():
            try:
                counts[task.name] = sum(int(line.split()[1]) for line in (task / "status").read_text().splitlines()
                                        if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")))
            except FileNotFoundError:
                pass  # the thread ended meanwhile
        return counts

    @staticmethod
    def switches_between(before, after):
        """Wakeups between two readings of context_switches: a thread born meanwhile counts whole; one
        that ended meanwhile counts nothing, since its last count is gone with it (so the figure is
        never below zero, at worst a little low)."""
        # A count below its earlier one is a new thread that reused an ended one's id.
        return sum(count - before.get(tid, 0) if count >= before.get(tid, 0) else count for tid, count in after.items())

    def idle_figures(self, seconds):
        """Per cent of a core and wakeups a second over the next `seconds`."""
        cpu0, switches0, t0 = self.cpu_seconds(), self.context_switches(), now_us()
        time.sleep(seconds)
        cpu1, switches1, t1 = self.cpu_seconds(), self.context_switches(), now_us()
        wall = (t1 - t0) / 1e6
        return 100 * (cpu1 - cpu0) / wall, Engine.switches_between(switches0, switches1) / wall

    def peak_rss_mb(self):
        for line in Path(f"/proc/{self.process.pid}/status").read_text().splitlines():
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
        return float("nan")

    def stop(self, keep=None):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=3)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.poll()
        if keep is not None:
            keep.mkdir(parents=True, exist_ok=True)
            shutil.copy(self.trace, keep / self.trace.name)
            if (self.story / "log.txt").exists():
                shutil.copy(self.story / "log.txt", keep / (self.trace.stem + "-log.txt"))


# ---- the references ----

def ffmpeg_cpu(*args):
    """CPU seconds (user + system) that `ffmpeg -benchmark` reports."""
    out = subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-benchmark", *map(str, args)],
                         capture_output=True, text=True, check=True).stderr
    for line in out.splitlines():
        if line.startswith("bench: utime="):
            parts = dict(p.split("=") for p in line[len("bench: "):].split())
            return float(parts["utime"].rstrip("s")) + float(parts["stime"].rstrip("s"))
    raise Failed("ffmpeg -benchmark printed no times")


def ffmpeg_scale_cpu(film, width, height):
    """ffmpeg decoding the film, scaling it bilinearly to this size and converting it to BGRA."""
    return ffmpeg_cpu("-i", film, "-vf", f"scale={width}:{height}:flags=bilinear", "-pix_fmt", "bgra",
                      "-f", "null", "-")


def reference_launch_ms(program, display):
    launched = now_us()
    out = subprocess.run([str(program)], env=display.env(), capture_output=True, text=True, check=True).stdout
    return (json.loads(out.splitlines()[0])["t"] - launched) / 1000


def reference_first_frame_ms(program, film, rounds=5):
    out = subprocess.run([str(program), str(film), "1280", "720", str(rounds)],
                         capture_output=True, text=True, check=True).stdout
    return statistics.median(float(line) for line in out.split())


# ---- reading a trace ----

def presents_with_frames(events, start=0, end=None):
    """(time µs, pts, frames drawn) of the presents that showed a film frame, events[start:end]."""
    return [(e["t"], e["pts"], e["drawn"]) for e in events[start:end] if e["ev"] == "present" and "pts" in e]


def indexes(events, name):
    return [i for i, e in enumerate(events) if e["ev"] == name]


def new_frames(presents):
    """The presents that put a different frame on screen than the one before."""
    shown = []
    for t, pts, drawn in presents:
        if not shown or pts != shown[-1][1]:
            shown.append((t, pts, drawn))
    return shown


def scene_figures(events, begin, end, film_pts):
    """Frames shown, worst interval and the interval at the subtitle's appearance, for the scene
    whose events lie in events[begin:end]."""
    presents = presents_with_frames(events, begin, end)
    shown = new_frames(presents)
    if len(shown) < 2:
        raise Failed("the scene showed no film")
    distinct = len({pts for _, pts, _ in presents if pts in set(film_pts)})
    intervals = [(b[0] - a[0]) / 1000 for a, b in zip(shown, shown[1:])]
    overwritten = sum(max(0, drawn - 1) for _, _, drawn in presents)
    drops = sum(1 for e in events[begin:end] if e["ev"] == "drop")
    # The subtitle appears with the overlay handed over nearest to its start in film time.
    first_t = shown[0][0]
    due = first_t + SUBTITLE_START_S * 1e6
    overlays = [e["t"] for e in events[begin:end] if e["ev"] == "overlay"]
    hitch = None
    if overlays:
        appeared = min(overlays, key=lambda t: abs(t - due))
        around = [(b[0] - a[0]) / 1000 for a, b in zip(shown, shown[1:])
                  if b[0] >= appeared and a[0] <= appeared + 200_000]
        hitch = max(around) if around else None
    return {"shown": distinct, "frames": len(film_pts), "worst_ms": max(intervals), "hitch_ms": hitch,
            "overwritten": overwritten, "dropped": drops}


def loop_figures(presents, film_pts):
    """For a looping film: per restart, how long its last frame and then its first frame stayed
    on screen; frames missing from or repeated in each whole pass."""
    first, last = film_pts[0], film_pts[-1]
    shown = new_frames(presents)
    wraps = [i for i in range(1, len(shown)) if shown[i][1] < shown[i - 1][1]]
    restarts = []
    for i in wraps:
        before, after = shown[i - 1], shown[i]
        following = shown[i + 1] if i + 1 < len(shown) else None
        stay_last = (after[0] - before[0]) / 1000
        stay_first = (following[0] - after[0]) / 1000 if following else 0.0
        restarts.append({"interval_ms": max(stay_last, stay_first), "ends_on_last": before[1] == last,
                         "starts_on_first": after[1] == first})
    passes = []
    for a, b in zip(wraps, wraps[1:]):
        pass_shown = shown[a:b]
        pts_seen = [pts for _, pts, _ in pass_shown]
        in_pass = set(pts_seen)
        passes.append({"skipped": len([p for p in film_pts if p not in in_pass]),
                       "repeated": len(pts_seen) - len(in_pass)})
    return restarts, passes


# ---- one run ----

def median(values):
    return statistics.median(values) if values else None


class Run:
    def __init__(self, number, args, stories, display, keep):
        self.n = number
        self.args = args
        self.stories = stories
        self.display = display
        self.keep = keep / f"run-{number}"
        self.figures = {}
        self.notes = []

    def measure(self, name, step):
        if self.args.only and not any(part in name for part in self.args.only.split(",")):
            return
        try:
            step()
        except (Failed, subprocess.CalledProcessError, OSError, ValueError, KeyError) as error:
            self.notes.append(f"{name}: {error}")
            log(f"  run {self.n}: {name} failed: {error}")

    def launch_and_idle(self):
        engine = Engine(self.args.engine, self.stories.menu, self.display, self.keep.parent / "trace-menu.jsonl")
        try:
            engine.wait_for("menu_drawn", 20)
            menu = engine.wait_for("present", 20)
            self.figures["launch_dummy_ms"] = (menu["t"] - engine.launched) / 1000
            main = next((e for e in engine.events if e["ev"] == "main"), None)
            if main is not None:
                self.figures["before_main_ms"] = (main["t"] - engine.launched) / 1000
            # The music loops at the menu: what that costs, a round or two after launch.
            time.sleep(max(0.0, (menu["t"] + 2_000_000 - now_us()) / 1e6))
            self.figures["music_cpu_pct"], self.figures["music_wakeups"] = engine.idle_figures(IDLE_SECONDS)
        finally:
            engine.stop(self.keep)

    def idle_menu(self):
        engine = Engine(self.args.engine, self.stories.quiet, self.display, self.keep.parent / "trace-quiet.jsonl")
        try:
            menu = engine.wait_for("present", 20)
            time.sleep(max(0.0, (menu["t"] + 2_000_000 - now_us()) / 1e6))
            self.figures["idle_cpu_pct"], self.figures["idle_wakeups"] = engine.idle_figures(IDLE_SECONDS)
        finally:
            engine.stop(self.keep)

    def launch_probed(self):
        engine = Engine(self.args.engine, self.stories.menu, self.display, self.keep.parent / "trace-probed.jsonl",
                        sound_probed=True)
        try:
            engine.wait_for("menu_drawn", 20)
            menu = engine.wait_for("present", 20)
            self.figures["launch_probed_ms"] = (menu["t"] - engine.launched) / 1000
        finally:
            engine.stop(self.keep)

    def references(self):
        self.figures["ref_launch_ms"] = median([reference_launch_ms(self.args.ref_present, self.display)
                                                for _ in range(3)])
        self.figures["ref_cpu720"] = ffmpeg_cpu("-i", self.stories.film720, "-f", "null", "-")
        self.figures["ref_cpu720_bgra"] = ffmpeg_scale_cpu(self.stories.film720, 1280, 720)
        self.figures["ref_cpu360"] = ffmpeg_cpu("-threads", "1", "-i", self.stories.film360, "-filter_threads", "1",
                                                "-vf", "scale=1280:720:flags=bilinear", "-pix_fmt", "bgra",
                                                "-f", "null", "-")
        self.figures["ref_first_frame_ms"] = {film: reference_first_frame_ms(self.args.ref_frame, film)
                                              for film in self.stories.changes}

    def start_new_game(self, engine, scene_timeout):
        """Waits for the menu on screen, clicks New game, and waits for the first scene."""
        engine.wait_for("menu_drawn", 20)
        engine.wait_for("present", 20)
        time.sleep(0.3)
        self.display.click(*CLICK_NEW_GAME)
        engine.wait_for("scene_start", scene_timeout)

    def play(self):
        s = self.stories
        engine = Engine(self.args.engine, s.play, self.display, self.keep.parent / "trace-play.jsonl")
        try:
            self.start_new_game(engine, 20)
            cpu0, t0 = engine.cpu_seconds(), now_us()
            engine.wait_for("scene_end", 30)
            cpu1, t1 = engine.cpu_seconds(), now_us()
            self.figures["cpu720"] = cpu1 - cpu0
            self.figures["cpu720_wall"] = (t1 - t0) / 1e6
            self.figures["rss720_mb"] = engine.peak_rss_mb()
            engine.wait_for("scene_end", 20, count=3)
            engine.wait_for("scene_start", 20)
            cpu0 = engine.cpu_seconds()
            engine.wait_for("scene_end", 30)
            self.figures["cpu360"] = engine.cpu_seconds() - cpu0
            engine.wait_for("scene_start", 20)
            deadline = time.monotonic() + LOOPS_TO_WATCH * 2.0 + 3.0
            while time.monotonic() < deadline:
                engine.poll()
                presents = presents_with_frames(engine.events, indexes(engine.events, "scene_start")[-1])
                if sum(1 for a, b in zip(presents, presents[1:]) if b[1] < a[1]) >= LOOPS_TO_WATCH:
                    break
                time.sleep(0.05)
            time.sleep(0.2)
        finally:
            engine.stop(self.keep)
        self.read_play_trace(engine.events)

    def read_play_trace(self, events):
        s = self.stories
        ends = indexes(events, "scene_end")
        starts = indexes(events, "scene_start")
        if len(ends) < 5 or len(starts) < 6:
            raise Failed(f"the story stopped early ({len(starts)} scenes started)")
        clicked = starts[0]
        while clicked > 0 and events[clicked]["ev"] != "first_frame":
            clicked -= 1
        s1 = scene_figures(events, clicked, ends[0], s.pts720)
        s5 = scene_figures(events, ends[3], ends[4], s.pts360)
        self.figures["scene720"] = s1
        self.figures["scene360"] = s5
        # Scene changes into the 1280 x 720 films: the scene's end to the new film's first frame
        # on screen.
        changes = []
        for end, film in zip([ends[0], ends[1], ends[2], ends[4]], s.changes):
            first = s.change_pts[film][0]
            # The first present of the new film's opening frames (the old film's last frame may
            # still be waiting to be presented when the scene ends).
            on_screen = next((p for p in presents_with_frames(events, end) if p[1] <= s.change_pts[film][2]), None)
            if on_screen is None:
                raise Failed(f"no first frame of {film.name} on screen")
            changes.append({"film": film, "ms": (on_screen[0] - events[end]["t"]) / 1000,
                            "exact": on_screen[1] == first})
        self.figures["changes"] = changes
        restarts, passes = loop_figures(presents_with_frames(events, ends[4]), s.pts_loop)
        self.figures["loop_restarts"] = restarts
        self.figures["loop_passes"] = passes

    def big_film(self):
        engine = Engine(self.args.engine, self.stories.big, self.display, self.keep.parent / "trace-4k.jsonl")
        try:
            self.start_new_game(engine, 30)
            try:
                engine.wait_for("scene_end", 15)
            except Failed as error:
                self.notes.append(f"4096x2160 film: {error}")
            self.figures["rss4k_mb"] = engine.peak_rss_mb()
            frames = presents_with_frames(engine.events)
            self.figures["shown4k"] = len({pts for _, pts, _ in frames})
        finally:
            engine.stop(self.keep)

    def stretched(self, width, height):
        """The 10 s 720p scene with its subtitle in a window stretched to a screen of this size,
        beside ffmpeg decoding the film and scaling it to that size in the same run."""
        key = f"{width}x{height}"
        s = self.stories
        self.figures[f"ref_cpu_{key}"] = ffmpeg_scale_cpu(s.film720, width, height)
        with Display(width, height) as display:
            engine = Engine(self.args.engine, s.play, display, self.keep.parent / f"trace-{key}.jsonl")
            try:
                engine.wait_for("menu_drawn", 20)
                engine.wait_for("present", 20)
                display.stretch(engine.process.pid)
                time.sleep(0.5)
                display.click(*display.to_window(*CLICK_NEW_GAME))
                engine.wait_for("scene_start", 20)
                cpu0 = engine.cpu_seconds()
                engine.wait_for("scene_end", 30)
                self.figures[f"cpu_{key}"] = engine.cpu_seconds() - cpu0
                self.figures[f"rss_{key}_mb"] = engine.peak_rss_mb()
            finally:
                engine.stop(self.keep)
        events = engine.events
        starts, ends = indexes(events, "scene_start"), indexes(events, "scene_end")
        clicked = starts[0]
        while clicked > 0 and events[clicked]["ev"] != "first_frame":
            clicked -= 1
        self.figures[f"scene_{key}"] = scene_figures(events, clicked, ends[0], s.pts720)

    def go(self):
        log(f"run {self.n} ... (load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores)")
        self.keep.mkdir(parents=True, exist_ok=True)
        self.measure("references", self.references)
        self.measure("launch and the menu's music", self.launch_and_idle)
        self.measure("idle menu", self.idle_menu)
        self.measure("launch with sound probed", self.launch_probed)
        self.measure("playing", self.play)
        self.measure("4096x2160 film", self.big_film)
        for width, height in STRETCHED:
            self.measure(f"stretched to {width}x{height}", lambda: self.stretched(width, height))
        for trace in self.keep.parent.glob("trace-*.jsonl"):
            trace.unlink()
        return self


# ---- the report ----

def fmt(value, digits=2):
    return "—" if value is None else f"{value:.{digits}f}"


def get(run, *keys):
    value = run.figures
    for key in keys:
        if not isinstance(value, dict) or key not in value:
            return None
        value = value[key]
    return value


def ratio(a, b):
    return a / b if a is not None and b else None


class Figure:
    """One figure of the report. per_run(run) gives the run's line and its value (None for
    none); better ('low' or 'high') picks the worst of the values. A figure whose summary is
    not the median and worst of the runs' values gives summary(runs); a footnote follows the
    printed summary only."""

    def __init__(self, title, target, per_run, better="low", unit="", digits=2, summary=None, footnote=""):
        self.title, self.target, self.per_run, self.better = title, target, per_run, better
        self.unit, self.digits, self.summary, self.footnote = unit, digits, summary, footnote

    def summarise(self, runs, values):
        if self.summary is not None:
            return self.summary(runs)
        if not values:
            return "no figure"
        worst = max(values) if self.better == "low" else min(values)
        return (f"median {fmt(median(values), self.digits)}{self.unit},"
                f" worst {fmt(worst, self.digits)}{self.unit}")


def cpu_ratio(engine, reference, text):
    """The engine's CPU over a reference's; text(cpu, ref, run) names them."""
    def per_run(run):
        cpu, ref = get(run, engine), get(run, reference)
        return f"{text(fmt(cpu), fmt(ref), run)} = {fmt(ratio(cpu, ref))}", ratio(cpu, ref)
    return per_run


def frames_shown(key, overwritten=False):
    def per_run(run):
        scene = get(run, key)
        if scene is None:
            return "—", None
        text = (f"{scene['shown']} of {scene['frames']} frames shown, worst interval {fmt(scene['worst_ms'], 0)} ms,"
                f" at the subtitle {fmt(scene['hitch_ms'], 0)} ms; {scene['dropped']} dropped")
        if overwritten:
            text += f", {scene['overwritten']} drawn over unseen"
        return text, scene["shown"]
    return per_run


def plain(*keys, unit, digits=0):
    """A figure read as it is: `VALUE UNIT`."""
    return lambda run: (f"{fmt(get(run, *keys), digits)}{unit}", get(run, *keys))


def launch(key):
    def per_run(run):
        ms, ref = get(run, key), get(run, "ref_launch_ms")
        extra = ""
        if key == "launch_dummy_ms" and get(run, "before_main_ms") is not None:
            extra = f" ({fmt(get(run, 'before_main_ms'), 0)} ms before main)"
        return f"{fmt(ms, 0)} ms{extra} ÷ minimal SDL program {fmt(ref, 0)} ms = {fmt(ratio(ms, ref))}", ratio(ms, ref)
    return per_run


def scene_change(run):
    changes = get(run, "changes") or []
    refs = get(run, "ref_first_frame_ms") or {}
    text = ", ".join(f"{fmt(c['ms'], 0)}{'' if c['exact'] else '*'} ms ÷ {fmt(refs.get(c['film']), 1)}"
                     for c in changes)
    return text or "—", None


def every_scene_change(runs):
    """Summed over every change of every run, not per run."""
    all_changes = []
    all_ratios = []
    for run in runs:
        changes = get(run, "changes") or []
        refs = get(run, "ref_first_frame_ms") or {}
        all_ratios.extend(c["ms"] / refs[c["film"]] for c in changes if refs.get(c["film"]))
        all_changes.extend(c["ms"] for c in changes)
    worst_ms = max(all_changes) if all_changes else None
    return (f"every change: median {fmt(median(all_ratios))} ×, worst {fmt(max(all_ratios) if all_ratios else None)}"
            f" ×; median {fmt(median(all_changes), 0)} ms, worst {fmt(worst_ms, 0)} ms")


def loop_restart(run):
    restarts = get(run, "loop_restarts") or []
    passes = get(run, "loop_passes") or []
    if not restarts:
        return "—", None
    worst = max(r["interval_ms"] for r in restarts)
    faults = sum(1 for r in restarts if not (r["ends_on_last"] and r["starts_on_first"]))
    skipped = sum(p["skipped"] for p in passes)
    repeated = sum(p["repeated"] for p in passes)
    return (f"{len(restarts)} restarts, longest stay of the last or first frame {fmt(worst, 0)} ms"
            f" (a frame lasts 40 ms); {faults} restarts not from last to first frame;"
            f" whole passes: {skipped} frames skipped, {repeated} shown twice", worst)


def figures(stories):
    """The report's figures, in the order printed."""
    rows = [
        Figure("CPU, 10 s 1280x720 25 fps H.264+AAC video scene with a subtitle ÷ `ffmpeg -benchmark -i FILM -f null -`",
               "≤ 1.3", cpu_ratio("cpu720", "ref_cpu720", lambda cpu, ref, run:
                                  f"engine {cpu} s CPU over the scene ({fmt(get(run, 'cpu720_wall'), 1)} s) ÷ ffmpeg {ref} s")),
        Figure("CPU, the same 1280x720 scene ÷ ffmpeg decoding it and converting it to BGRA", "≤ 1.0",
               cpu_ratio("cpu720", "ref_cpu720_bgra", lambda cpu, ref, run: f"engine {cpu} s ÷ ffmpeg decode + bgra {ref} s")),
    ]
    for (width, height), target in zip(STRETCHED, ("≤ 1.0", "≤ 1.1")):
        key = f"{width}x{height}"
        rows += [
            Figure(f"CPU, the same scene in a window stretched to {key} ÷ ffmpeg decoding and scaling it to {key}",
                   target, cpu_ratio(f"cpu_{key}", f"ref_cpu_{key}", lambda cpu, ref, run, key=key:
                                     f"engine {cpu} s ÷ ffmpeg decode + bilinear scale to {key} + bgra {ref} s")),
            Figure(f"Frames shown of the 250, window stretched to {key}", "250", frames_shown(f"scene_{key}"),
                   "high", " of 250", 0),
            Figure(f"Worst interval between presents, window stretched to {key}", "≤ 60 ms",
                   plain(f"scene_{key}", "worst_ms", unit=" ms"), "low", " ms", 0),
            Figure(f"Peak RSS, the 720p scene in a window stretched to {key}", "≤ 100 MB" if width > 1920 else "—",
                   plain(f"rss_{key}_mb", unit=" MB"), "low", " MB", 0),
        ]
    rows.append(Figure("CPU, the same with a 640x360 film scaled up ÷ ffmpeg decoding, scaling and converting it"
                       " single-threaded", "≤ 1.8",
                       cpu_ratio("cpu360", "ref_cpu360", lambda cpu, ref, run:
                                 f"engine {cpu} s ÷ ffmpeg -threads 1 scale to 1280x720 bgra {ref} s")))
    for key, title in (("scene720", "1280x720"), ("scene360", "640x360 scaled")):
        rows += [
            Figure(f"Frames shown of the 250 in the {title} film", "250", frames_shown(key, overwritten=True),
                   "high", " of 250", 0),
            Figure(f"Worst interval between presents, {title} film", "≤ 60 ms", plain(key, "worst_ms", unit=" ms"),
                   "low", " ms", 0),
            Figure(f"Longest interval as the subtitle appears, {title} film", "no hitch (≤ 60 ms)",
                   plain(key, "hitch_ms", unit=" ms"), "low", " ms", 0),
        ]
    rows += [
        Figure(f"CPU with the menu shown and nothing happening ({IDLE_SECONDS:.0f} s)", "≤ 0.3 %",
               lambda run: (f"{fmt(get(run, 'idle_cpu_pct'))} % of a core, {fmt(get(run, 'idle_wakeups'), 0)} wakeups/s",
                            get(run, "idle_cpu_pct")), "low", " %"),
        Figure("Wakeups with the menu shown and nothing happening (context switches of all threads)", "≤ 50 /s",
               plain("idle_wakeups", unit=" /s"), "low", " /s", 0),
        Figure(f"CPU with the menu shown and its 1 s music looping ({IDLE_SECONDS:.0f} s)", "—",
               lambda run: (f"{fmt(get(run, 'music_cpu_pct'))} % of a core, {fmt(get(run, 'music_wakeups'), 0)} wakeups/s",
                            get(run, "music_cpu_pct")), "low", " %"),
        Figure("Launch → menu drawn ÷ a minimal SDL program's first frame, dummy sound", "≤ 2",
               launch("launch_dummy_ms"), "low", " ×"),
        Figure("Launch → menu drawn ÷ a minimal SDL program's first frame, sound probed", "≤ 2",
               launch("launch_probed_ms"), "low", " ×"),
        Figure("Scene end (SCENE_FINISHED) → next 1280x720 film's first frame on screen ÷ first-frame program",
               "≤ 2 × at the median, none over 100 ms", scene_change, summary=every_scene_change,
               footnote="   (* = a later frame than the first came first)"),
        Figure("Looping film: last frame → first frame again (2 s 1280x720 film)",
               "one frame interval (40 ms), no frame twice or skipped", loop_restart, "low", " ms", 0),
        Figure("Peak RSS while a 720p scene with a subtitle plays", "≤ 80 MB", plain("rss720_mb", unit=" MB"),
               "low", " MB", 0),
        Figure("Peak RSS while a 4096x2160 film plays", "≤ 150 MB",
               lambda run: (f"{fmt(get(run, 'rss4k_mb'), 0)} MB ({get(run, 'shown4k')} frames shown of {stories.frames4k})",
                            get(run, "rss4k_mb")), "low", " MB", 0),
    ]
    return rows


def report(runs, stories):
    lines = []
    table = []
    for figure in figures(stories):
        lines.append(f"\n{figure.title}   [target {figure.target}]")
        values = []
        for run in runs:
            text, value = figure.per_run(run)
            lines.append(f"   run {run.n}: {text}")
            if value is not None:
                values.append(value)
        summary = figure.summarise(runs, values)
        lines.append(f"   {summary}{figure.footnote}")
        table.append(f"| {figure.title} | {summary} | {figure.target} |")
    for run in runs:
        for note in run.notes:
            lines.append(f"\nrun {run.n}: {note}")
    log("\n".join(lines))
    log("\n| figure | median, worst | target |\n|---|---|---|")
    log("\n".join(table))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--only", default="", help="measure only the steps whose names contain one of these words "
                                                    "(comma-separated), e.g. stretched,references")
    args = parser.parse_args()
    build = (ROOT / args.build).resolve()
    args.engine = build / "quillmarden"
    args.ref_present = build / "bench" / "ref_first_present"
    args.ref_frame = build / "bench" / "ref_first_frame"
    work = build / "bench-e2e"
    stories = Stories(work, build / "demo_pictures")
    runs = []
    with Display() as display:
        log(f"Xvfb {display.name} (-noreset), {args.runs} runs; traces and logs of the last run in {work / 'runs'}")
        for n in range(1, args.runs + 1):
            runs.append(Run(n, args, stories, display, work / "runs").go())
    report(runs, stories)


if __name__ == "__main__":
    main()
