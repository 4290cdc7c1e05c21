#!/usr/bin/python3
"""The whole job in the real program on a real X server, driven as a person would drive it.

Starts the built program, clicks Browse, types a file's path into the Open dialog, checks the preview on screen,
clicks Save, types the target into the Save dialog, decodes the written icon with Pillow, checks that the
preview now shows the file as read back, and leaves through Exit, answering both boxes with Enter.
Needs DISPLAY (the test command runs under Xvfb), xdotool and ImageMagick's import.
"""

import os
import subprocess
import sys
import tempfile
import time

from PIL import Image

GREY = (197, 197, 197)
PREVIEW = (248, 96)  # top-left of the 32x32 preview in the window
BROWSE = (104 + 48, 160 + 12)
SAVE = (224 + 48, 160 + 12)
EXIT = (344 + 48, 160 + 12)
WAIT = 30.0  # seconds, an upper bound for a window to appear; normally well under one


def run(*args, check=True):
    return subprocess.run(args, check=check, capture_output=True, text=True).stdout.strip()


def wait_for(what, probe):
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        result = probe()
        if result:
            return result
        time.sleep(0.2)  # each look is a new X connection: keep them few
    keep = os.environ.get("E2E_SCREENSHOT")
    if keep:
        run("import", "-window", "root", keep, check=False)
    raise SystemExit(f"FAIL: gave up waiting for {what}")


def find_window(name):
    def probe():
        out = run("xdotool", "search", "--onlyvisible", "--name", name, check=False)
        return out.split()[-1] if out else None
    return wait_for(f"window {name!r}", probe)


def window_gone(window):
    return run("xdotool", "getwindowname", window, check=False) == ""


def capture(window, folder, name):
    path = os.path.join(folder, name)
    run("import", "-window", window, path)
    return Image.open(path).convert("RGB")


def preview_of(shot):
    return shot.crop((PREVIEW[0], PREVIEW[1], PREVIEW[0] + 32, PREVIEW[1] + 32))


def click(window, point):
    run("xdotool", "mousemove", "--window", window, str(point[0]), str(point[1]))
    run("xdotool", "click", "1")


def type_into_dialog(title, text):
    """Types a path into the file dialog called `title` and presses Enter until the dialog goes.

    A dialog may replace its window while it settles (more so in a slow sanitizer build); then the whole entry
    is made again in the window that stands."""
    for _ in range(3):
        dialog = find_window(title)
        time.sleep(0.5)  # let the dialog's file name field take the focus
        run("xdotool", "windowfocus", "--sync", dialog, check=False)
        # Real key presses (XTEST) into the focused dialog: events sent to a window are not all taken.
        typed = (subprocess.run(["xdotool", "key", "ctrl+a"]).returncode == 0 and
                 subprocess.run(["xdotool", "type", "--delay", "20", text]).returncode == 0)
        # The path completer's pop-up may take the first Return for itself; the dialog takes the next one.
        for _ in range(3 if typed else 0):
            time.sleep(0.3)
            run("xdotool", "key", "Return", check=False)
            deadline = time.monotonic() + 2.0
            while time.monotonic() < deadline and not window_gone(dialog):
                time.sleep(0.1)
            if window_gone(dialog):
                break
        time.sleep(0.5)
        still_open = run("xdotool", "search", "--onlyvisible", "--name", title, check=False)
        if window_gone(dialog) and not still_open:
            return
    raise SystemExit(f"FAIL: could not answer the dialog {title!r}")


def answer_box_with_enter(program):
    """Presses Enter on the next message box of the program (its default button)."""
    box = wait_for("a message box", lambda: next(
        (w for w in run("xdotool", "search", "--onlyvisible", "--pid", str(program.pid), check=False).split()
         if run("xdotool", "getwindowname", w, check=False).startswith("Quintabell Icon Extractor")
         and "::" not in run("xdotool", "getwindowname", w, check=False)), None))
    # Without a window manager nobody hands the box the keyboard: give it the focus, then press Enter, once
    # through XTEST and once as an event sent to the window, until it goes.
    for attempt in range(4):
        run("xdotool", "windowfocus", "--sync", box, check=False)
        time.sleep(0.3)
        if attempt % 2 == 0:
            run("xdotool", "key", "Return", check=False)
        else:
            run("xdotool", "key", "--window", box, "Return", check=False)
        deadline = time.monotonic() + 2.0
        while time.monotonic() < deadline and not window_gone(box):
            time.sleep(0.1)
        if window_gone(box):
            return
    wait_for("the message box to close", lambda: window_gone(box))


def main():
    program_path = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "hello.cpp")
        with open(source, "w") as f:
            f.write("int main() { return 0; }\n")
        target = os.path.join(folder, "saved.ico")

        env = dict(os.environ, QT_QPA_PLATFORM="xcb", HOME=folder, XDG_CONFIG_HOME=os.path.join(folder, "config"))
        program = subprocess.Popen([program_path], env=env)
        try:
            window = find_window("Quintabell Icon Extractor 1.0 ::")
            time.sleep(0.5)
            empty = preview_of(capture(window, folder, "start.png"))
            assert all(p == GREY for p in empty.getdata()), "the preview does not start plain grey"

            click(window, BROWSE)
            type_into_dialog("Open", source)
            browsed = wait_for("the file's icon in the preview", lambda: (
                lambda shot: shot if any(p != GREY for p in shot.getdata()) else None)(
                preview_of(capture(window, folder, "browsed.png"))))

            click(window, SAVE)
            type_into_dialog("Save As", target)
            wait_for("the written icon", lambda: os.path.exists(target) and os.path.getsize(target) == 2238)

            icon = Image.open(target)
            assert icon.format == "ICO" and icon.size == (32, 32), (icon.format, icon.size)
            pixels = icon.convert("RGBA")
            for y in range(32):
                for x in range(32):
                    shown = browsed.getpixel((x, y))
                    r, g, b, a = pixels.getpixel((x, y))
                    keyed = all(c >> 3 == 197 >> 3 for c in shown)
                    if keyed:
                        assert a == 0, f"pixel {x},{y} of the grey background is not transparent"
                    else:
                        assert a == 255, f"pixel {x},{y} of the icon is not opaque"
                        assert max(abs(r - shown[0]), abs(g - shown[1]), abs(b - shown[2])) <= 7, (x, y)

            reloaded = wait_for("the read-back icon in the preview", lambda: (
                lambda shot: shot if any(p != GREY for p in shot.getdata()) else None)(
                preview_of(capture(window, folder, "reloaded.png"))))
            expected = Image.new("RGB", (32, 32), GREY)
            expected.paste(pixels, (0, 0), pixels)
            differing = sum(1 for a, b in zip(reloaded.getdata(), expected.getdata()) if a != b)
            assert differing == 0, f"{differing} preview pixels differ from the written file"

            click(window, EXIT)
            answer_box_with_enter(program)  # "Are you sure you want to exit?" - Yes is the default
            answer_box_with_enter(program)  # the closing note
            code = program.wait(timeout=WAIT)
            assert code == 0, f"the program ended with {code}"
        finally:
            if program.poll() is None:
                program.kill()
                program.wait()
    print("end to end: browse, save, decode, reload and exit all passed")


if __name__ == "__main__":
    main()
