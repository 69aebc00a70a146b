#!/usr/bin/env python3
"""tarsactl view in a real browser.

Starts the simulator and `tarsactl view` in the test's own network namespace
(the caller runs it under unshare -n, as the whole suite), opens the page in
headless Chromium driven through its DevTools protocol on loopback, and checks
what a person would see: the profile drawn where the scene's line is, the eye
images showing the laser line, health figures that move, a setting changed on
the page held by the simulator afterwards, a refused value explained on the
page; and that requests without the token or from another origin are refused.
A screenshot is kept in the output folder.

usage: view_browser_test.py TARSACTL OUTPUT_DIR
Exits 77 (skipped) when chromium or python3-websocket is missing. In the
sanitizer builds it runs the same way: the viewer's exit status (checked
after Ctrl-C) carries the sanitizers' reports.
"""
import base64
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

SKIP = 77
ADDRESS = "127.0.91.7"

try:
    import websocket  # python3-websocket
except ImportError:
    print("skipped: python3-websocket is not installed")
    sys.exit(SKIP)


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)
    print("ok:", what)


def wait_for(predicate, what, seconds=20.0):
    deadline = time.time() + seconds
    last = None
    while time.time() < deadline:
        last = predicate()
        if last:
            return last
        time.sleep(0.2)
    raise Failure("timed out waiting for " + what + " (last: %r)" % (last,))


def http(url, headers=None):
    request = urllib.request.Request(url, headers=headers or {})
    try:
        with urllib.request.urlopen(request, timeout=5) as answer:
            return answer.status, answer.read()
    except urllib.error.HTTPError as error:
        return error.code, error.read()


def receive_answer(ws):
    """The next answer on a viewer WebSocket, past frames and health."""
    while True:
        message = ws.recv()
        if isinstance(message, str):
            decoded = json.loads(message)
            if decoded.get("type") == "answer":
                return decoded


class DevTools:
    """The page target of a headless Chromium, over its DevTools WebSocket."""

    def __init__(self, url):
        self.ws = websocket.create_connection(url, timeout=20, suppress_origin=True)
        self.next = 1

    def call(self, method, **params):
        ident = self.next
        self.next += 1
        self.ws.send(json.dumps({"id": ident, "method": method, "params": params}))
        while True:
            message = json.loads(self.ws.recv())
            if message.get("id") == ident:
                if "error" in message:
                    raise Failure("%s: %s" % (method, message["error"]))
                return message.get("result", {})

    def eval(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True)
        if "exceptionDetails" in result:
            raise Failure("page script failed: %s" % result["exceptionDetails"])
        return result["result"].get("value")


# Page-side measurements, in the page's own terms (canvas pixels).
PROFILE_PIXELS = """(() => {
  const c = document.getElementById('profile');
  const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  let lit = 0, columns = 0;
  for (let x = 60; x < c.width - 20; ++x) {
    let any = false;
    for (let y = 0; y < c.height - 25; ++y) {
      const i = 4 * (y * c.width + x);
      if (d[i + 2] > 150 && d[i] < 150) { ++lit; any = true; }
    }
    if (any) ++columns;
  }
  return {lit: lit, columns: columns, width: c.width - 80};
})()"""

EYE_LINE = """((name) => {
  const c = document.getElementById(name);
  const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  let lined = 0;
  for (let x = 0; x < c.width; ++x) {
    const column = [];
    for (let y = 0; y < c.height; ++y) column.push(d[4 * (y * c.width + x)]);
    column.sort((a, b) => a - b);
    if (column[column.length - 1] - column[column.length >> 1] > 80) ++lined;
  }
  return {lined: lined, width: c.width, height: c.height};
})"""

HEIGHT_MAP = """(() => {
  const c = document.getElementById('heightmap');
  const d = c.getContext('2d').getImageData(0, c.height - 4, c.width, 4).data;
  let coloured = 0;
  for (let i = 0; i < d.length; i += 4) if (d[i] + d[i + 1] + d[i + 2] > 60) ++coloured;
  return coloured / (d.length / 4);
})()"""


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    tarsactl, out_dir = sys.argv[1], sys.argv[2]
    chromium = shutil.which("chromium")
    if chromium is None:
        print("skipped: chromium is not installed")
        return SKIP
    os.makedirs(out_dir, exist_ok=True)
    processes = []

    def start(args, **kwargs):
        p = subprocess.Popen(args, **kwargs)
        processes.append(p)
        return p

    try:
        start([tarsactl, "sim", "--ip", ADDRESS, "--seconds", "120"], stdout=subprocess.DEVNULL)
        wait_for(lambda: subprocess.run([tarsactl, "get", "gain", ADDRESS], capture_output=True).returncode == 0,
                 "the simulator", 10)
        view = start([tarsactl, "view", ADDRESS, "--port", "0"], stdout=subprocess.PIPE, text=True)
        line = view.stdout.readline()
        check("http://127.0.0.1:" in line and "token=" in line, "the viewer prints its loopback URL: " + line.strip())
        url = line[line.index("http://"):].strip()
        base = url.split("/?")[0]
        host = base[len("http://"):]
        token = url.split("token=")[1]

        # Refusals, as a foreign page or a client without the token would meet them.
        status, _ = http(base + "/", {"Origin": "http://evil.example"})
        check(status == 403, "a page request from another origin is refused (%d)" % status)
        status, _ = http(base + "/api/settings")
        check(status == 403, "an API call without the token is refused (%d)" % status)
        try:
            websocket.create_connection("ws://%s/ws" % host, origin="http://evil.example", timeout=5)
            check(False, "a WebSocket from another origin is refused")
        except websocket.WebSocketBadStatusException as error:
            check(error.status_code == 403, "a WebSocket from another origin is refused (%d)" % error.status_code)
        ws = websocket.create_connection("ws://%s/ws" % host, origin=base, timeout=5)
        ws.send(json.dumps({"op": "set", "name": "gain", "value": "7", "id": 1}))
        answer = receive_answer(ws)
        check(answer["ok"] is False and "token" in answer["error"], "a setting without the token is refused")
        ws.send(json.dumps({"op": "set", "name": "gain", "value": "7", "id": 2, "token": token[:-1] + "x"}))
        check(receive_answer(ws)["ok"] is False, "a setting with a wrong token is refused")
        ws.close()

        # Several watchers: one that never reads holds back neither the others nor the stream.
        stalled = websocket.create_connection("ws://%s/ws" % host, origin=base, timeout=5)
        stalled.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        watchers = [websocket.create_connection("ws://%s/ws" % host, origin=base, timeout=5) for _ in range(2)]
        time.sleep(2.0)  # the stalled one's buffers fill

        def watch(watcher, seen, slot):
            # Frames that waited in the socket buffers come first; after a
            # second the frames must be fresh: close to the newest frame index
            # the health messages (sent ahead of frames) report.
            frames, newest_frame, newest_health = 0, 0, 0
            deadline = time.time() + 1.5
            while time.time() < deadline:
                message = watcher.recv()
                if isinstance(message, bytes):
                    frames += 1
                    newest_frame = int.from_bytes(message[8:16], "little")
                else:
                    newest_health = json.loads(message).get("last_frame_index", newest_health)
            seen[slot] = (frames, newest_health - newest_frame)

        seen = [None, None]
        readers = [threading.Thread(target=watch, args=(w, seen, i)) for i, w in enumerate(watchers)]
        for reader in readers:
            reader.start()
        for reader in readers:
            reader.join(20)
        check(all(s is not None and s[0] >= 15 and s[1] <= 40 for s in seen),
              "two watchers beside a stalled one get fresh frames (frames, frames behind the stream: %s)" % seen)
        for watcher in watchers + [stalled]:
            watcher.close()

        # The browser, on loopback only.
        profile_dir = tempfile.mkdtemp(prefix="chromium-", dir=out_dir)
        browser = start([chromium, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                         "--user-data-dir=" + profile_dir, "--remote-debugging-address=127.0.0.1",
                         "--remote-debugging-port=0", "--window-size=1400,1250", "about:blank"],
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        port_file = os.path.join(profile_dir, "DevToolsActivePort")
        wait_for(lambda: os.path.exists(port_file) and open(port_file).read().count("\n") >= 1, "chromium", 30)
        devtools_port = int(open(port_file).read().split()[0])
        targets = json.loads(http("http://127.0.0.1:%d/json/list" % devtools_port)[1])
        page = next(t for t in targets if t["type"] == "page")
        tab = DevTools(page["webSocketDebuggerUrl"])
        tab.call("Page.enable")
        tab.call("Page.navigate", url=url)

        wait_for(lambda: tab.eval("window.tarsaView ? tarsaView.frames : 0") >= 10, "frames on the page")
        wait_for(lambda: tab.eval("window.tarsaView ? tarsaView.imageFrames : 0") >= 2, "images on the page")
        first = wait_for(lambda: tab.eval("tarsaView.health"), "health figures")

        seen = tab.eval("({points: tarsaView.profilePoints, defined: tarsaView.definedPoints})")
        check(seen["points"] == 2048 and seen["defined"] > 1500,
              "the page decoded the simulator's profile (%(points)d points, %(defined)d defined)" % seen)
        pixels = tab.eval(PROFILE_PIXELS)
        check(pixels["columns"] > 0.9 * pixels["width"],
              "the profile line is drawn across the canvas (%(columns)d of %(width)d columns)" % pixels)
        for eye in ("left", "right"):
            line = tab.eval(EYE_LINE + "('%s')" % eye)
            check(line["width"] >= 200 and line["lined"] > 0.5 * line["width"],
                  "the %s image shows the laser line (%d of %d columns)" % (eye, line["lined"], line["width"]))
        check(tab.eval(HEIGHT_MAP) > 0.5, "the height map is filled with colour")

        time.sleep(1.0)
        later = tab.eval("tarsaView.health")
        check(later["profiles"] > first["profiles"] and later["profiles_per_second"] > 10,
              "the health figures move (%d then %d profiles, %.1f profiles/s)" %
              (first["profiles"], later["profiles"], later["profiles_per_second"]))
        rate = tab.eval("document.getElementById('h-rate').textContent")
        check(float(rate) > 10, "the page shows the profile rate (%s)" % rate)

        # A setting changed on the page, as a person does it.
        wait_for(lambda: tab.eval("tarsaView.settings !== null"), "the settings on the page")
        tab.eval("""(async () => {
          document.getElementById('exposure-mode').value = 'manual';
          document.getElementById('exposure-value').value = '2345';
          document.getElementById('frame-rate').value = '40';
          document.getElementById('apply').click();
        })()""")
        wait_for(lambda: tab.eval("tarsaView.answers.filter(a => a.ok).length") >= 2, "the page's settings answers")
        wait_for(lambda: "frame-rate set to 40" in tab.eval("document.getElementById('message').textContent"),
                 "the page's confirmation")
        # A refused value: the page says why.
        tab.eval("document.getElementById('gain').value = '70000'; document.getElementById('apply').click()")
        message = wait_for(lambda: (lambda t: t if "gain" in t else None)(
            tab.eval("document.getElementById('message').textContent")), "the refusal on the page")
        check("70000" in message and tab.eval("document.getElementById('message').className") == "error",
              "a refused value is explained on the page: " + message)
        # A region dragged on the left image: the device holds it in its pixels.
        box = tab.eval("""(() => { const r = document.getElementById('left').getBoundingClientRect();
          return {x: r.left, y: r.top, w: r.width, h: r.height}; })()""")
        x0, y0 = box["x"] + box["w"] * 0.25, box["y"] + box["h"] * 0.25
        x1, y1 = box["x"] + box["w"] * 0.75, box["y"] + box["h"] * 0.75
        for kind, x, y in (("mousePressed", x0, y0), ("mouseMoved", x1, y1), ("mouseReleased", x1, y1)):
            tab.call("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left", clickCount=1)
        region = wait_for(lambda: tab.eval("""(() => { const a = tarsaView.answers.filter(a => a.name === 'regions');
          return a.length ? a[a.length - 1] : null; })()"""), "the dragged region's answer")
        left = region.get("value", {}).get("left", {})
        check(region["ok"] and abs(left.get("x", 0) - 320) <= 4 and abs(left.get("width", 0) - 640) <= 4 and
              abs(left.get("y", 0) - 256) <= 4 and abs(left.get("height", 0) - 512) <= 4,
              "a region dragged on the left image is set in the device's pixels: %s" % left)
        # Regions typed into the form.
        tab.eval("document.getElementById('regions').value = '100,1000,50,900/0,1280,0,1024';"
                 "document.getElementById('apply').click()")
        wait_for(lambda: tab.eval("tarsaView.settings.regions.left.x") == 100, "the typed regions")

        # One detection and its downloads.
        tab.eval("document.getElementById('detect').click()")
        detection = wait_for(lambda: tab.eval("tarsaView.detection || null"), "the detection")
        check(detection["ok"] and detection["points"] > 0, "one detection taken (%d points)" % detection["points"])
        links = tab.eval("""['dl-ply', 'dl-pcd', 'dl-left', 'dl-right'].map(id => document.getElementById(id).href)""")
        bodies = {}
        for link in links:
            status, body = http(link)
            check(status == 200 and len(body) > 100, "download %s (%d bytes)" % (link.split("/api/")[1][:22], len(body)))
            bodies[link.split("/api/")[1].split("?")[0]] = body
        check(bodies["detection.ply"].startswith(b"ply\n") and b"binary_little_endian" in bodies["detection.ply"],
              "the PLY download is a binary PLY")
        check(bodies["detection.pcd"].startswith(b"# .PCD") and b"DATA binary" in bodies["detection.pcd"][:600],
              "the PCD download is a PCD")
        check(bodies["detection_left.png"].startswith(b"\x89PNG"), "the left image downloads as PNG")
        status, _ = http(links[0].split("?")[0])
        check(status == 403, "a download without the token is refused (%d)" % status)
        time.sleep(0.5)

        shot = tab.call("Page.captureScreenshot", format="png")
        shot_path = os.path.join(out_dir, "viewer.png")
        with open(shot_path, "wb") as f:
            f.write(base64.b64decode(shot["data"]))
        check(os.path.getsize(shot_path) > 10000, "screenshot kept: " + shot_path)
        tab.ws.close()
        browser.terminate()
        browser.wait(10)

        view.send_signal(signal.SIGINT)
        check(view.wait(15) == 0, "the viewer stops on Ctrl-C")

        # --listen beyond loopback warns (a private namespace: its only card is lo).
        wide = subprocess.run([tarsactl, "view", ADDRESS, "--port", "0", "--listen", "0.0.0.0", "--seconds", "0.5"],
                              capture_output=True, text=True, timeout=30)
        check(wide.returncode == 0 and "warning" in wide.stderr and "0.0.0.0" in wide.stderr,
              "--listen 0.0.0.0 prints a warning: " + wide.stderr.strip()[:90])
        held = json.loads(subprocess.run([tarsactl, "--json", "get", "all", ADDRESS],
                                         capture_output=True, text=True, check=True).stdout)
        check(held["regions"]["left"] == {"x": 100, "width": 1000, "y": 50, "height": 900},
              "the simulator holds the regions typed on the page")
        check(held["exposure"] == {"mode": "manual", "value": 2345} and held["frame-rate"] == 40,
              "the simulator holds what was set on the page: %s, frame rate %s" % (held["exposure"], held["frame-rate"]))
        return 0
    except Failure as failure:
        print("FAILED:", failure)
        return 1
    finally:
        for p in reversed(processes):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()


if __name__ == "__main__":
    sys.exit(main())
