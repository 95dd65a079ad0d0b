#!/usr/bin/python3
"""The --html page in a real browser: Debian's headless Chromium opens index.html from the file
system, for the quick-look fixture and for a real MODIS granule (when the shared data is there).
A small page of the test's own loads it in a frame and reports what Chromium loaded: every <img>
must have loaded (natural width > 0, the overview's gallery too), every link of the overview must
lead to an element of the page, the page's text must hold every output file's name, and
Chromium's log must hold no console message of the page. A screenshot of each page is kept in
ARTEFACT_DIR.

usage: page_in_chromium.py HDFRAW MAKE_FIXTURE DATA_DIR ARTEFACT_DIR
Exits 77 (skipped) when chromium is not installed.
"""
import html
import json
import os
import shutil
import subprocess
import sys
import tempfile
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python"))
from testkit import check, finish  # noqa: E402

HDFRAW, MAKE_FIXTURE, DATA_DIR, ARTEFACTS = sys.argv[1:5]
REAL = "mixed_eos_swath_MOD35_L2.A2005001.1100.005_cloudmask_dimmap_plus_plain_sds.hdf"
FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--disable-extensions", "--allow-file-access-from-files", "--enable-logging=stderr", "--v=0"]

PROBE = """<!DOCTYPE html><html><body><iframe id="page" src="%s" style="width:1280px;height:800px"></iframe>
<pre id="report">not loaded</pre><script>
document.getElementById('page').onload = function () {
  var d = this.contentDocument;
  if (!d) { document.getElementById('report').textContent = 'no access'; return; }
  var images = [];
  for (var i = 0; i < d.images.length; i++)
    images.push({src: d.images[i].getAttribute('src'), width: d.images[i].naturalWidth, complete: d.images[i].complete});
  var links = [];
  var anchors = d.getElementsByTagName('a');
  var places = [];
  for (var j = 0; j < anchors.length; j++) {
    var href = anchors[j].getAttribute('href');
    if (href.charAt(0) === '#') places.push({href: href, found: d.getElementById(href.slice(1)) !== null});
    else links.push(href);
  }
  document.getElementById('report').textContent = 'REPORT' + JSON.stringify({images: images, links: links, places: places, text: d.body.innerText});
};
</script></body></html>"""


def chromium(args, profile):
    return subprocess.run(["chromium"] + FLAGS + ["--user-data-dir=" + profile] + args,
                          capture_output=True, timeout=120)


def look_at(out, name, work):
    index = os.path.join(out, "index.html")
    probe = os.path.join(work, name + "-probe.html")
    with open(probe, "w") as f:
        f.write(PROBE % ("file://" + urllib.parse.quote(index)))
    profile = tempfile.mkdtemp(dir=work)
    p = chromium(["--virtual-time-budget=10000", "--dump-dom", "file://" + probe], profile)
    dom = p.stdout.decode("utf-8", "replace")
    at = dom.find("REPORT")
    check(at >= 0, f"{name}: the probe saw the page ({dom[-300:]!r})")
    if at < 0:
        return
    report = json.loads(html.unescape(dom[at + 6:dom.find("</pre>", at)]))
    check(len(report["images"]) > 0 and all(i["complete"] and i["width"] > 0 for i in report["images"]),
          f"{name}: every image loaded: {[i for i in report['images'] if not i['width']]}")
    written = sorted(n for n in os.listdir(out) if n.endswith(".dat"))
    check(all(n in report["text"] for n in written), f"{name}: the page names every output file")
    check(all(os.path.exists(os.path.join(out, urllib.parse.unquote(h))) for h in report["links"]),
          f"{name}: every link leads to a file")
    places = report["places"]
    check(len(places) > 0 and all(p["found"] for p in places),
          f"{name}: every link of the overview leads to its place: {[p['href'] for p in places if not p['found']][:3]}")
    pngs = [n for n in os.listdir(out) if n.endswith(".png")]
    srcs = [urllib.parse.unquote(i["src"]) for i in report["images"]]
    check(all(srcs.count(n) == 2 for n in pngs), f"{name}: each quick-look in its section and in the gallery")
    log = p.stderr.decode("utf-8", "replace").splitlines()
    console = [line for line in log if "CONSOLE" in line]
    check(not console, f"{name}: no console message: {console[:3]}")
    shot = os.path.join(ARTEFACTS, name + ".png")
    chromium(["--window-size=1280,2400", "--hide-scrollbars", "--screenshot=" + shot, "file://" + index], profile)
    check(os.path.getsize(shot) > 10000 if os.path.exists(shot) else False, f"{name}: a screenshot")
    print(f"{name}: {len(report['images'])} images, screenshot {shot}")


def main():
    if shutil.which("chromium") is None:
        print("chromium is not installed: skipped")
        sys.exit(77)
    os.makedirs(ARTEFACTS, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([MAKE_FIXTURE, "--quicklooks", work], check=True)
        subprocess.run([MAKE_FIXTURE, "--geolocation", work], check=True)
        pages = [("fixture", os.path.join(work, "quicklooks.hdf"), []),
                 ("geolocation", os.path.join(work, "geo_swaths.hdf"), ["-g"])]
        if os.path.exists(os.path.join(DATA_DIR, REAL)):
            pages.append(("MOD35_L2", os.path.join(DATA_DIR, REAL), ["-g", "--scan-rows=10"]))
        else:
            print("no shared data: the real granule's page is not looked at")
        for name, path, options in pages:
            out = os.path.join(work, name)
            os.mkdir(out)
            subprocess.run([HDFRAW, "--html"] + options + [path], cwd=out, stdout=subprocess.DEVNULL, check=True)
            look_at(out, name, work)
    finish()


if __name__ == "__main__":
    main()
