"""The real program as a user meets it: an X server of its own, a small story made by recipe,
screenshots of the screen as it is (the pointer is never moved to take one).

Shared by scripts/check-screens and scripts/check-signals."""

import os
import shutil
import struct
import subprocess
import tempfile
import threading
import time

TITLE = "Quillmarden engine v1.0"

# The check story's colours (r, g, b). Films are solid, so a pixel tells which one shows.
BACKGROUND = (20, 30, 90)
BUTTON = (90, 90, 90)
BUTTON_LIT = (220, 180, 40)
BAR = (60, 120, 60)
BAR_LIT = (80, 170, 80)
KNOB = (200, 30, 30)
FIRST = (230, 40, 40)
SECOND = (40, 200, 60)
LAST = (40, 80, 230)

# The menu's column (menu/game_menu.cpp): 300 x 70 pictures at x 490, y 100 (continue),
# 200 (new game), 300 (full screen), 400 (volume), 500 (exit).
COLUMN_X = 490
ITEM_Y = {"continue": 100, "new": 200, "fullscreen": 300, "volume": 400, "exit": 500}
ITEM_W, ITEM_H, KNOB_W = 300, 70, 30

# Points of the window that only the menu's background covers.
BACKGROUND_POINTS = [(x, y) for x in (80, 300, 450, 830, 1000, 1200) for y in (60, 250, 360, 450, 640)]


def run(*command, **kwargs):
    return subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kwargs)


class XServer:
    """Xvfb on a free display number, -noreset so a program's start never meets a reset."""

    def __init__(self, size="1280x720"):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", size + "x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_end, 1)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if not number.strip():
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number.decode().strip()

    def env(self, **extra):
        env = dict(os.environ)
        env.update(DISPLAY=self.display, SDL_AUDIODRIVER="dummy")
        env.pop("SDL_VIDEODRIVER", None)
        env.update(extra)
        return env

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()


class Shot:
    """A screenshot of the whole screen: pixels as (r, g, b)."""

    def __init__(self, display):
        ppm = subprocess.run(["import", "-display", display, "-window", "root", "-depth", "8", "ppm:-"], check=True,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
        fields = []
        at = 0
        while len(fields) < 4:
            while ppm[at:at + 1].isspace():
                at += 1
            end = at
            while not ppm[end:end + 1].isspace():
                end += 1
            fields.append(ppm[at:end])
            at = end
        assert fields[0] == b"P6" and fields[3] == b"255", fields
        self.width, self.height = int(fields[1]), int(fields[2])
        self.pixels = ppm[at + 1:]

    def at(self, x, y):
        if not (0 <= x < self.width and 0 <= y < self.height):
            return None
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i:i + 3])

    def save(self, path):
        with open(path, "wb") as out:
            out.write(b"P6\n%d %d\n255\n" % (self.width, self.height))
            out.write(self.pixels)


def near(pixel, colour, tolerance=40):
    return pixel is not None and all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))


def window_origin(display):
    """The window's client area on the screen, or None while it is not mapped."""
    info = subprocess.run(["xwininfo", "-display", display, "-name", TITLE], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True).stdout
    if "IsViewable" not in info:
        return None
    x = y = None
    for line in info.splitlines():
        line = line.strip()
        if line.startswith("Absolute upper-left X:"):
            x = int(line.split(":")[1])
        elif line.startswith("Absolute upper-left Y:"):
            y = int(line.split(":")[1])
    return (x, y) if x is not None and y is not None else None


class Screen:
    """What the window shows, in window coordinates, read from the screen."""

    def __init__(self, display):
        self.display = display
        self.origin = window_origin(display)
        self.shot = Shot(display)

    def at(self, x, y):
        if self.origin is None:
            return None
        return self.shot.at(self.origin[0] + x, self.origin[1] + y)

    def shows_menu(self):
        return all(near(self.at(x, y), BACKGROUND) for x, y in BACKGROUND_POINTS)

    def shows_film(self, colour):
        return all(near(self.at(x, y), colour) for x, y in ((200, 150), (640, 80), (1100, 300)))


def wait_until(display, test, seconds, every=0.1):
    """Takes screenshots until `test(screen)` holds; the last screen and whether it held."""
    deadline = time.monotonic() + seconds
    while True:
        screen = Screen(display)
        if test(screen):
            return screen, True
        if time.monotonic() > deadline:
            return screen, False
        time.sleep(every)


def click(display, x, y, button=1):
    run("xdotool", "mousemove", str(x), str(y), "click", str(button), env=dict(os.environ, DISPLAY=display))


def key(display, name):
    run("xdotool", "key", name, env=dict(os.environ, DISPLAY=display))


def solid_bmp(width, height, colour):
    row = bytes((colour[2], colour[1], colour[0])) * width
    row += b"\0" * ((4 - len(row) % 4) % 4)
    pixels = row * height
    header = b"BM" + struct.pack("<IHHI", 14 + 40 + len(pixels), 0, 0, 14 + 40)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return header + info + pixels


def hex_colour(colour):
    return "0x%02x%02x%02x" % colour


SCRIPT = """<?xml version="1.0" encoding="utf-8"?>
<GAME>
  <CHAPTER no="1">
    <SCENE name="first">
      <TYPE>video</TYPE>
      <SOURCE>films\\first.mp4</SOURCE>
      <SUBTITLES>
        <SUBTITLE start="3000000" end="28000000">A line of white words</SUBTITLE>
      </SUBTITLES>
      <NEXT><DEFAULT><NEXTCHAPTER>1</NEXTCHAPTER><NEXTSCENE>second</NEXTSCENE></DEFAULT></NEXT>
    </SCENE>
    <SCENE name="second">
      <TYPE>video</TYPE>
      <SOURCE>films\\second.mp4</SOURCE>
      <SUBTITLES></SUBTITLES>
      <NEXT><DEFAULT><NEXTCHAPTER>1</NEXTCHAPTER><NEXTSCENE>last</NEXTSCENE></DEFAULT></NEXT>
    </SCENE>
    <SCENE name="last">
      <TYPE>finish</TYPE>
      <SOURCE>films\\last.mp4</SOURCE>
      <SUBTITLES></SUBTITLES>
    </SCENE>
  </CHAPTER>
</GAME>
"""

SAVE = """<?xml version="1.0"?>
<SAVE><GAMESAVED>{saved}</GAMESAVED><CHAPTER>1</CHAPTER><SCENE>first</SCENE>
<STATE><NAME>seen</NAME><VALUE>0</VALUE></STATE></SAVE>
"""


def make_media(folder):
    """The films, music and menu pictures of the check story, made once in `folder`."""
    films = os.path.join(folder, "films")
    menu = os.path.join(folder, "pictures", "menu")
    os.makedirs(films, exist_ok=True)
    os.makedirs(menu, exist_ok=True)
    os.makedirs(os.path.join(folder, "Audio"), exist_ok=True)

    def ffmpeg(target, *arguments):
        if os.path.exists(target):
            return
        partial = target + ".partial" + os.path.splitext(target)[1]
        run("ffmpeg", "-nostdin", "-y", "-loglevel", "error", *arguments, partial)
        os.replace(partial, target)

    for name, colour, seconds in (("first", FIRST, 3), ("second", SECOND, 1.5), ("last", LAST, 1.5)):
        ffmpeg(os.path.join(films, name + ".mp4"),
               "-f", "lavfi", "-i", "color=c=%s:s=1280x720:r=25:d=%s" % (hex_colour(colour), seconds),
               "-f", "lavfi", "-i", "sine=frequency=330:sample_rate=44100:duration=%s" % seconds,
               "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest")
    ffmpeg(os.path.join(folder, "Audio", "background.mp3"),
           "-f", "lavfi", "-i", "sine=frequency=220:sample_rate=44100:duration=4", "-c:a", "libmp3lame")
    ffmpeg(os.path.join(menu, "background.jpg"),
           "-f", "lavfi", "-i", "color=c=%s:s=1280x720" % hex_colour(BACKGROUND), "-frames:v", "1", "-q:v", "2")
    pictures = {}
    for item in ("new", "continue", "fullscreen", "exit"):
        pictures[item + "_b.bmp"] = solid_bmp(ITEM_W, ITEM_H, BUTTON)
        pictures[item + "_h.bmp"] = solid_bmp(ITEM_W, ITEM_H, BUTTON_LIT)
    pictures["new_a.bmp"] = pictures["continue_a.bmp"] = pictures["exit_a.bmp"] = solid_bmp(ITEM_W, ITEM_H, BUTTON)
    pictures["fullscreen_s.bmp"] = solid_bmp(ITEM_W, ITEM_H, BUTTON_LIT)
    pictures["volume_b.bmp"] = solid_bmp(ITEM_W, ITEM_H, BAR)
    pictures["volume_h.bmp"] = solid_bmp(ITEM_W, ITEM_H, BAR_LIT)
    pictures["volume_s.bmp"] = solid_bmp(KNOB_W, ITEM_H, KNOB)
    for name, data in pictures.items():
        with open(os.path.join(menu, name), "wb") as out:
            out.write(data)


def make_story(media, where, saved=False):
    """A story folder at `where`/story over the media made by make_media (linked, not copied),
    with its own documents, log and save; the music at `where`/Audio as the engine looks for it."""
    story = os.path.join(where, "story")
    os.makedirs(story, exist_ok=True)
    for name in ("films", "pictures"):
        link = os.path.join(story, name)
        if not os.path.lexists(link):
            os.symlink(os.path.join(media, name), link)
    audio = os.path.join(where, "Audio")
    if not os.path.lexists(audio):
        os.symlink(os.path.join(media, "Audio"), audio)
    with open(os.path.join(story, "script.xml"), "w") as out:
        out.write(SCRIPT)
    with open(os.path.join(story, "newgame.xml"), "w") as out:
        out.write(SAVE.format(saved="yes"))
    with open(os.path.join(story, "savegame.xml"), "w") as out:
        out.write(SAVE.format(saved="yes" if saved else "no"))
    for name in ("log.txt",):
        path = os.path.join(story, name)
        if os.path.exists(path):
            os.remove(path)
    return story


def scratch_folder(prefix):
    return tempfile.mkdtemp(prefix=prefix)


def remove_folder(path):
    shutil.rmtree(path, ignore_errors=True)


class DiskRecording:
    """What SDL's disk sound driver writes, through a pipe a thread reads: the device is closed
    while nothing sounds and the driver starts its file anew at each opening, so a plain file
    would keep only what came after the last one. Give `path` as SDL_DISKAUDIOFILE."""

    def __init__(self, folder):
        self.path = os.path.join(folder, "sound.fifo")
        if os.path.exists(self.path):
            os.remove(self.path)
        os.mkfifo(self.path)
        self._data = bytearray()
        self._lock = threading.Lock()
        self._stopped = False
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()

    def _read(self):
        while not self._stopped:
            with open(self.path, "rb", buffering=0) as pipe:  # waits for the device's next opening
                while True:
                    chunk = pipe.read(65536)
                    if not chunk:
                        break
                    with self._lock:
                        self._data += chunk

    def size(self):
        with self._lock:
            return len(self._data)

    def data(self, start=0):
        with self._lock:
            return bytes(self._data[start:])

    def stop(self):
        """Call once the program has ended."""
        self._stopped = True
        try:
            # Ends a reader waiting for an opening; fails harmlessly when none waits.
            os.close(os.open(self.path, os.O_WRONLY | os.O_NONBLOCK))
        except OSError:
            pass
        self._thread.join(5)
