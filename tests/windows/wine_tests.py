#!/usr/bin/env python3
"""The Windows executable under Wine on Xvfb, driven as a user drives it.

  wine_tests.py EXE RC CAPTURE WORK_DIR [silent] [sound] [failure]

Runs, each in a fresh Xvfb of 640 x 480 (the only display mode the dialog then offers):
  - without a sound device: the setup dialog appears with its controls where the resource script
    puts them; the keyboard path of its tab order starts the show; the scenes of the first 70
    seconds follow the schedule (judged by picture content: each screenshot shows the scene of
    the nearest of the native show's frames, rendered by CAPTURE, zanthopia-capture); Escape
    ends the show with exit status 1;
  - with a sound device (a PulseAudio null sink): the same path and schedule, the music playing
    into the sink (the music's start then waits for the device, up to a second);
  - with device creation failing (ZANTHOPIA_TEST_FAIL_DEVICE): the error dialog appears, Enter
    closes it, exit status 1.
Only the standard library, Wine, Xvfb, xdotool, ffmpeg and PulseAudio are used. Exit status 0 when
every check passed, 1 otherwise.
"""
import operator
import os
import re
import subprocess
import sys
import time

WIDTH, HEIGHT = 640, 480
# The scene changes within the first 70 s of music: (seconds, scene before, scene after).
SCHEDULE = [(27.66, 3, 0), (48.71, 0, 2), (63.48, 2, 6)]
TOLERANCE = 0.5
STEADY = 5  # frames, at 10 a second
# The native show's frames (zanthopia-capture) that the pictures are judged against: two a second
# over the first 75 s, each labelled with the scene the capture's log says it shows.
REFERENCE_FPS, REFERENCE_SECONDS = 2, 75
THUMB_W, THUMB_H = 16, 12
KEYBOARD_PATH = ["Tab", "Down", "Tab", "Down", "Tab", "Down", "Return"]

failures = []


def check(condition, what):
    print(("  ok    " if condition else "  FAIL  ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


# ---------------------------------------------------------------------------------------------
# Pictures


def grab(display, width=WIDTH, height=HEIGHT):
    """The screen as rgb24 bytes."""
    out = subprocess.run(
        ["ffmpeg", "-loglevel", "error", "-f", "x11grab", "-video_size", f"{width}x{height}", "-i", display,
         "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
        capture_output=True, check=True).stdout
    return out


def save_png(rgb, width, height, path):
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-video_size",
                    f"{width}x{height}", "-i", "-", path], input=rgb, check=True)


def thumbnail_of_file(path):
    return subprocess.run(["ffmpeg", "-loglevel", "error", "-i", path, "-vf", f"scale={THUMB_W}:{THUMB_H}:flags=area",
                           "-f", "rawvideo", "-pix_fmt", "rgb24", "-"], capture_output=True, check=True).stdout


def native_references(capture, work):
    """[(scene, middle band)] of the native show's frames, rendered offline by zanthopia-capture."""
    out = os.path.join(work, "native")
    log = os.path.join(out, "log.txt")
    subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 640x480x24", capture, "--out", out, "--fps",
                    str(REFERENCE_FPS), "--seconds", str(REFERENCE_SECONDS), "--size", "160x120", "--log", log,
                    "--quiet", "-y"], check=True, capture_output=True)  # -y: an earlier run's frames
    references = []
    for line in open(log):
        name, _, _, _, scene = line.split()
        references.append((int(scene), middle_band(thumbnail_of_file(os.path.join(out, name)))))
    return references


def middle_band(thumb):
    """Rows clear of the flash bands (the top quarter and the bottom third of the picture)."""
    first, last = THUMB_H * 27 // 100 + 1, THUMB_H * 64 // 100
    return thumb[first * THUMB_W * 3:last * THUMB_W * 3]


def distance(a, b):
    return sum(map(abs, map(operator.sub, a, b))) / len(a)


# ---------------------------------------------------------------------------------------------
# The resource script: controls of a dialog in dialog units


def dialog_controls(rc_path, dialog_id):
    text = open(rc_path, encoding="utf-8").read()
    block = re.search(rf"^{dialog_id} DIALOGEX (\d+), (\d+), (\d+), (\d+)$(.*?)^BEGIN$(.*?)^END$", text,
                      re.M | re.S)
    size = (int(block.group(3)), int(block.group(4)))
    controls = []
    for line in block.group(6).strip().splitlines():
        kind, rest = line.split(None, 1)
        words = re.findall(r'"(?:[^"]|"")*"|[^,]+', rest)
        words = [w.strip() for w in words]
        if words[0].startswith('"') or kind == "ICON":
            label, words = words[0].strip('"'), words[1:]
        else:
            label = ""
        ident = words[0]
        x, y, cx, cy = (int(w) for w in words[1:5])
        controls.append({"kind": kind, "id": ident, "text": label, "rect": (x, y, cx, cy)})
    return size, controls


# ---------------------------------------------------------------------------------------------
# Finding the setup dialog's controls on the screen


def white_boxes(rgb, width, height, minimum=40):
    """Bounding boxes of the connected pure-white areas of at least `minimum` pixels."""
    seen = bytearray(width * height)
    boxes = []
    for start in range(width * height):
        if seen[start] or rgb[start * 3:start * 3 + 3] != b"\xff\xff\xff":
            continue
        stack, count = [start], 0
        seen[start] = 1
        x0, y0, x1, y1 = width, height, 0, 0
        while stack:
            p = stack.pop()
            count += 1
            x, y = p % width, p // width
            x0, y0, x1, y1 = min(x0, x), min(y0, y), max(x1, x), max(y1, y)
            for q in (p - 1 if x > 0 else -1, p + 1 if x < width - 1 else -1, p - width, p + width):
                if 0 <= q < width * height and not seen[q] and rgb[q * 3:q * 3 + 3] == b"\xff\xff\xff":
                    seen[q] = 1
                    stack.append(q)
        if count >= minimum:
            boxes.append((x0, y0, x1 - x0 + 1, y1 - y0 + 1))
    return boxes


def pixel(rgb, width, x, y):
    i = (y * width + x) * 3
    return rgb[i], rgb[i + 1], rgb[i + 2]


def check_setup_layout(rgb, rc_path):
    """The white interiors of the two left list boxes fix the dialog-unit scale and origin; every
    other control must then be found where the template puts it."""
    _, controls = dialog_controls(rc_path, 103)
    by_id = {c["id"]: c for c in controls}
    boxes = white_boxes(rgb, WIDTH, HEIGHT)
    adapters = by_id["1009"]["rect"]
    resolutions = by_id["1010"]["rect"]

    def find_box(width_over_height):
        fitting = [b for b in boxes if b[2] > 20 and b[3] > 20]
        return min(fitting, key=lambda b: abs(b[2] / b[3] - width_over_height), default=None)

    a = find_box(adapters[2] / adapters[3])
    r = find_box(resolutions[2] / resolutions[3])
    if not check(a and r and a != r, "the setup dialog shows its adapter and resolution lists"):
        return
    # Dialog units are a quarter of the font's average character width and an eighth of its
    # height, both whole pixels: the measured scale is snapped to them.
    sx = round(4 * (a[2] - r[2]) / (adapters[2] - resolutions[2])) / 4
    sy = round(8 * (r[3] - a[3]) / (resolutions[3] - adapters[3])) / 8
    border = (a[2] - adapters[2] * sx) / 2  # the list's frame, in pixels, on each side
    ox, oy = a[0] - border - adapters[0] * sx, a[1] - border - adapters[1] * sy
    print(f"        dialog units: {sx:.3f} x {sy:.3f} pixels, client origin ({ox:.1f}, {oy:.1f})")
    check(abs(a[0] - r[0]) <= 1, "adapter and resolution lists start at the same x, as the template's 7")

    def place(rect):
        x, y, cx, cy = rect
        return round(ox + x * sx), round(oy + y * sy), round(cx * sx), round(cy * sy)

    def region(x, y, w, h):
        return [pixel(rgb, WIDTH, i, j) for j in range(max(0, y), min(HEIGHT, y + h))
                for i in range(max(0, x), min(WIDTH, x + w))]

    def dark(p):
        return max(p) < 110

    def framed(p):  # a frame line, enabled or greyed, against the dialog's face
        return max(p) < 200

    for c in controls:
        x, y, w, h = place(c["rect"])
        name = f'{c["kind"]} {c["id"]} "{c["text"][:24]}" at {c["rect"][:2]}'
        if c["kind"] == "LISTBOX":
            inner = (x + round(border), y + round(border), w - 2 * round(border), h - 2 * round(border))
            match = [b for b in boxes if all(abs(b[k] - inner[k]) <= 2 for k in range(4))]
            check(bool(match), f"{name}: a white list of {inner[2]} x {inner[3]} at ({inner[0]}, {inner[1]})")
        elif c["kind"] in ("DEFPUSHBUTTON", "PUSHBUTTON"):
            # A button's frame: a line along each of its four edges (within two pixels).
            def line(pixels, length):
                return sum(map(framed, pixels)) > length * 0.6

            top = any(line(region(x + 4, j, w - 8, 1), w - 8) for j in range(y - 2, y + 3))
            bottom = any(line(region(x + 4, j, w - 8, 1), w - 8) for j in range(y + h - 3, y + h + 2))
            left = any(line(region(i, y + 4, 1, h - 8), h - 8) for i in range(x - 2, x + 3))
            right = any(line(region(i, y + 4, 1, h - 8), h - 8) for i in range(x + w - 3, x + w + 2))
            check(top and bottom and left and right, f"{name}: a button's frame at ({x}, {y}) {w} x {h}")
        elif c["kind"] == "LTEXT":
            # Left-aligned text starts at the box's left edge: the leftmost text pixel in its rows
            # (near black; the frames of neighbouring controls are grey) lies within a few pixels of it.
            columns = [region(i, y, 1, h) for i in range(x - 8, x + w)]
            starts = [k for k, col in enumerate(columns) if any(max(p) < 60 for p in col)]
            first = x - 8 + starts[0] if starts else None
            check(first is not None and x - 1 <= first <= x + 4,
                  f"{name}: text from the left edge of ({x}, {y}) {w} x {h}" + (f" (from {first})" if first else ""))
        elif c["kind"] == "ICON":
            inside = region(x, y, w, h)
            check(sum(1 for p in inside if p[0] > 180 and p[2] < 90) > 50,
                  f"{name}: the warning icon's orange inside ({x}, {y})")
        elif c["kind"] == "AUTOCHECKBOX":
            match = [b for b in boxes if abs(b[0] - x) <= 5 and y <= b[1] <= y + h and b[2] < h + 4]
            check(bool(match), f"{name}: an empty check box at the left of ({x}, {y})")


# ---------------------------------------------------------------------------------------------
# Running the program


class Session:
    """Xvfb, optionally PulseAudio with a null sink, and Wine, in `work`."""

    def __init__(self, work, sound):
        work = os.path.abspath(work)
        self.work = work
        self.processes = []
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", f"{WIDTH}x{HEIGHT}x24",
                                      "-nolisten", "tcp", "-noreset"], pass_fds=[write],
                                     stderr=subprocess.DEVNULL)
        os.close(write)
        self.display = ":" + os.read(read, 16).decode().strip()
        os.close(read)
        self.env = dict(os.environ, DISPLAY=self.display, WINEPREFIX=os.path.join(work, "..", "wineprefix"),
                        WINEDEBUG="-all")
        self.env["WINEPREFIX"] = os.path.abspath(self.env["WINEPREFIX"])
        self.pulse = None
        if sound:
            runtime = os.path.join(work, "pulse")
            os.makedirs(runtime, exist_ok=True)
            self.env.update(PULSE_RUNTIME_PATH=runtime, PULSE_SERVER=f"unix:{runtime}/native",
                            XDG_RUNTIME_DIR=runtime, WINEDLLOVERRIDES="mscoree,mshtml=;winealsa.drv=d")
            self.pulse = subprocess.Popen(
                ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm",
                 "-L", "module-null-sink sink_name=silent",
                 "-L", f"module-native-protocol-unix socket={runtime}/native auth-anonymous=1"],
                env=self.env, stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "pulse.log"), "w"))
            for _ in range(50):
                if os.path.exists(f"{runtime}/native"):
                    break
                time.sleep(0.1)
        else:
            # Wine then finds no audio driver, as a machine without a sound device.
            self.env["WINEDLLOVERRIDES"] = "mscoree,mshtml=;winealsa.drv,winepulse.drv=d"
        self.program = None

    def wine(self, *args, **kw):
        return subprocess.run(["wine", *args], env=self.env, capture_output=True, **kw)

    def start(self, exe, extra_env=None):
        # A fresh server for this session's display and sound: one left from an earlier run of
        # the prefix would hold the new program back.
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True)
        subprocess.run(["wineserver", "-w"], env=self.env, capture_output=True)
        env = dict(self.env, **(extra_env or {}))
        self.program = subprocess.Popen(["wine", exe], env=env, stdout=subprocess.DEVNULL,
                                        stderr=open(os.path.join(self.work, "wine.log"), "w"))

    def keys(self, *names):
        for name in names:
            subprocess.run(["xdotool", "key", name], env=self.env, check=True)
            time.sleep(0.3)

    def focus(self, window):
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=self.env, capture_output=True)

    def window(self, title, timeout=60):
        deadline = time.time() + timeout
        while time.time() < deadline:
            found = subprocess.run(["xdotool", "search", "--name", "^" + re.escape(title) + "$"], env=self.env,
                                   capture_output=True, text=True).stdout.split()
            if found:
                return found[0]
            if self.program.poll() is not None:
                return None
            time.sleep(0.25)
        return None

    def wait(self, timeout):
        try:
            return self.program.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def close(self):
        if self.program and self.program.poll() is None:
            self.program.kill()
            self.program.wait()
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True)
        for p in (self.pulse, self.xvfb):
            if p:
                p.terminate()
                p.wait()


def make_prefix(prefix):
    """A prefix without the Mono and Gecko prompts, in which Wine draws the windows' frames and
    hands out the focus itself (there is no window manager on Xvfb)."""
    if os.path.exists(os.path.join(prefix, "system.reg")):
        return
    env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    env.pop("DISPLAY", None)
    subprocess.run(["wineboot", "-i"], env=env, capture_output=True, check=True)
    subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed", "/d", "N", "/f"],
                   env=env, capture_output=True, check=True)
    subprocess.run(["wineserver", "-w"], env=env, capture_output=True)


# ---------------------------------------------------------------------------------------------
# Following the show


def record(session, seconds, path):
    """Thumbnails of the screen at 10 frames a second, each with its time; returns [(t, thumb)]."""
    log = os.path.join(path + ".log")
    with open(log, "w") as err:
        subprocess.run(
            ["ffmpeg", "-loglevel", "info", "-y", "-f", "x11grab", "-framerate", "10", "-video_size",
             f"{WIDTH}x{HEIGHT}", "-i", session.display, "-t", str(seconds), "-vf",
             f"scale={THUMB_W}:{THUMB_H}:flags=area,showinfo", "-f", "rawvideo", "-pix_fmt", "rgb24", path],
            env=session.env, stdout=subprocess.DEVNULL, stderr=err, check=True)
    times = [float(t) for t in re.findall(r"pts_time:([0-9.]+)", open(log).read())]
    data = open(path, "rb").read()
    size = THUMB_W * THUMB_H * 3
    return [(t, data[i * size:(i + 1) * size]) for i, t in enumerate(times) if (i + 1) * size <= len(data)]


def classify(thumb, references):
    band = middle_band(thumb)
    return min(references, key=lambda r: distance(band, r[1]))[0]


def check_schedule(frames, dialog, references, label, latency):
    """The scene changes must fall at the schedule's times of music, within the tolerance. The music
    starts with the show's first frame (the first that is neither the dialog nor black) plus the
    sound device's start-up latency (`latency` is the latest start allowed): the offset is measured as the mean lateness
    of the changes, and each change is judged from the music's start so found."""
    start = next((t for t, thumb in frames if distance(thumb, dialog) > 4 and sum(thumb) / len(thumb) > 15),
                 None)
    if not check(start is not None, f"{label}: the show's first frame appears"):
        return
    scenes = [(t - start, classify(thumb, references)) for t, thumb in frames if t >= start]
    # A scene is taken as shown from the first of STEADY frames in a row that show it.
    steady = [scenes[i] for i in range(len(scenes) - STEADY + 1)
              if all(scenes[i + k][1] == scenes[i][1] for k in range(STEADY))]
    changes = [(t, s) for k, (t, s) in enumerate(steady) if k == 0 or steady[k - 1][1] != s]
    changes = [(t, s) for t, s in changes if t < SCHEDULE[-1][0] + 5]
    print(f"        {label}: scenes seen " + ", ".join(f"{s} from {t:.2f} s" for t, s in changes))
    if not check([s for _, s in changes] == [3, 0, 2, 6], f"{label}: scenes 3, 0, 2, 6 in this order"):
        return
    seen = [t for t, _ in changes[1:]]
    offset = sum(t - expected for t, (expected, _, _) in zip(seen, SCHEDULE)) / len(SCHEDULE)
    check(-TOLERANCE <= offset <= latency,
          f"{label}: the music starts {offset:.2f} s after the first frame (at most {latency:.1f} s)")
    for t, (expected, before, after) in zip(seen, SCHEDULE):
        check(abs(t - offset - expected) <= TOLERANCE,
              f"{label}: scene {after} follows scene {before} at {expected:.2f} s of music"
              f" (seen at {t - offset:.2f} s)")


def show_run(exe, rc, references, work, sound):
    label = "with a sound device" if sound else "without a sound device"
    print(f"== the show {label}")
    os.makedirs(work, exist_ok=True)
    session = Session(work, sound)
    try:
        session.start(exe)
        if not check(session.window("VOK D3D9 Setupx") is not None, f"{label}: the setup dialog appears"):
            status = session.program.poll()
            print(f"        the program {'is still running' if status is None else f'ended with status {status}'}")
            return
        time.sleep(1.0)  # the dialog paints after it maps
        screen = grab(session.display)
        save_png(screen, WIDTH, HEIGHT, os.path.join(work, "setup.png"))
        check_setup_layout(screen, rc)
        dialog = subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "rgb24", "-video_size",
                                 f"{WIDTH}x{HEIGHT}", "-i", "-", "-vf", f"scale={THUMB_W}:{THUMB_H}:flags=area", "-f",
                                 "rawvideo", "-"], input=screen, capture_output=True, check=True).stdout
        session.keys(*KEYBOARD_PATH)
        frames = record(session, 100, os.path.join(work, "frames.rgb"))  # start-up and 70 s of music
        save_png(frames[-1][1], THUMB_W, THUMB_H, os.path.join(work, "last.png"))
        if sound:
            inputs = subprocess.run(["pactl", "list", "short", "sink-inputs"], env=session.env, capture_output=True,
                                    text=True).stdout
            check(inputs.strip() != "", f"{label}: the music plays into the sink")
        check_schedule(frames, dialog, references, label, latency=1.0 if sound else TOLERANCE)
        # Without a window manager X's input focus is left where the closed dialog had it; a user
        # would click the show's window.
        shown = session.window("VOKD3D", timeout=5)
        check(shown is not None, f"{label}: the show's window is titled VOKD3D")
        if shown:
            session.focus(shown)
        session.keys("Escape")
        status = session.wait(30)
        check(status == 1, f"{label}: Escape ends the show with exit status 1 (status {status})")
    finally:
        session.close()


def failing_device_run(exe, work):
    print("== device creation failing")
    os.makedirs(work, exist_ok=True)
    session = Session(work, sound=False)
    try:
        session.start(exe, {"ZANTHOPIA_TEST_FAIL_DEVICE": "1"})
        if not check(session.window("VOK D3D9 Setupx") is not None, "the setup dialog appears"):
            return
        time.sleep(1.0)
        session.keys(*KEYBOARD_PATH)
        shown = session.window("delete []your->hardware;", timeout=60)
        check(shown is not None, "the error dialog appears")
        if shown:
            time.sleep(1.0)
            screen = grab(session.display)
            save_png(screen, WIDTH, HEIGHT, os.path.join(work, "error.png"))
            red = sum(1 for i in range(0, len(screen), 3)
                      if screen[i] > 180 and screen[i + 1] < 80 and screen[i + 2] < 80)
            check(red > 50, "the error dialog shows the error icon")
            # Without a window manager X's input focus stays where it was; a user would click the dialog.
            session.focus(shown)
            session.keys("Return")
        status = session.wait(30)
        check(status == 1, f"closing the error dialog ends the program with exit status 1 (status {status})")
    finally:
        session.close()


def main():
    exe, rc, capture, work = sys.argv[1:5]
    os.makedirs(work, exist_ok=True)
    make_prefix(os.path.abspath(os.path.join(work, "..", "wineprefix")))
    references = native_references(capture, work)
    which = sys.argv[5:] or ["silent", "sound", "failure"]
    if "silent" in which:
        show_run(exe, rc, references, os.path.join(work, "silent"), sound=False)
    if "sound" in which:
        show_run(exe, rc, references, os.path.join(work, "sound"), sound=True)
    if "failure" in which:
        failing_device_run(exe, os.path.join(work, "failure"))
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    print("every check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
