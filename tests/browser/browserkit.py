"""What the browser tests share: a simulator on loopback, vlr in a home of its own, Debian's
chromium headless through chromedriver, a one-page PDF, and waiting for the next page."""
import os
import shutil
import subprocess
import sys
import tempfile

from selenium import webdriver
from selenium.common.exceptions import NoSuchElementException, WebDriverException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

ACCOUNT = ("ann@example.com", "s3cret pass")


def one_page_pdf(text):
    """A one-page PDF that shows `text`."""
    content = f"BT /F1 14 Tf 72 700 Td ({text}) Tj ET\n".encode()
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        b"/Resources << /Font << /F1 5 0 R >> >> >>",
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"endstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    pdf, offsets = b"%PDF-1.4\n", []
    for number, body in enumerate(objects, 1):
        offsets.append(len(pdf))
        pdf += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(pdf)
    pdf += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    pdf += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    return pdf + b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)


class Simulator:
    """attestra-sim on a free loopback port, with its data in `folder`."""

    def __init__(self, bin_dir, folder):
        self.process = subprocess.Popen(
            [os.path.join(bin_dir, "attestra-sim"), "--port", "0", "--control", "--data", folder,
             "--account", "%s:%s:1001:Acme Legal:u-ann" % ACCOUNT],
            stdout=subprocess.PIPE, text=True)
        self.port = int(self.process.stdout.readline())
        self.base = "http://127.0.0.1:%d" % self.port

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=30)
        self.process.stdout.close()


class Workshop:
    """A fresh folder with vlr's home, a simulator and a headless chromium; gone with close()."""

    def __init__(self, bin_dir):
        self.bin_dir = bin_dir
        self.work = tempfile.mkdtemp(prefix="vlr-browser-")
        self.env = dict(os.environ, VLR_HOME=self.path("home"), TMPDIR=self.path("tmp"),
                        VLR_EMAIL=ACCOUNT[0], VLR_PASSWORD=ACCOUNT[1])
        for name in ("http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "BROWSER"):
            self.env.pop(name, None)
        for sub in ("home", "tmp", "sim", "docs", "chromium"):
            os.mkdir(self.path(sub))
        self.sim = Simulator(bin_dir, self.path("sim"))
        self.browser = None
        try:
            self.vlr("config", "set", "Host", "127.0.0.1:%d" % self.sim.port)
            self.vlr("config", "set", "SSL", "0")
            self.browser = start_browser(self.path("chromium"))
        except Exception:
            self.close()
            raise

    def path(self, *parts):
        return os.path.join(self.work, *parts)

    def vlr(self, *args):
        done = subprocess.run([os.path.join(self.bin_dir, "vlr"), *args], env=self.env, capture_output=True, text=True)
        if done.returncode != 0:
            raise AssertionError("vlr %s: %d\n%s" % (" ".join(args), done.returncode, done.stderr))
        return done.stdout

    def close(self):
        if self.browser:
            self.browser.quit()
        self.sim.stop()
        shutil.rmtree(self.work, ignore_errors=True)


def start_browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                 "--no-first-run", "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--window-size=1000,800", "--user-data-dir=" + profile):
        options.add_argument(flag)
    browser = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    browser.set_page_load_timeout(60)
    return browser


def follow(browser, element):
    """Clicks a link or button and waits until the next page has loaded: a new document has a new
    window object, so a mark set on the old one is gone."""
    browser.execute_script("window.vlrOldPage = true")
    element.click()

    def next_page_loaded(b):
        try:
            return b.execute_script("return window.vlrOldPage === undefined && document.readyState === 'complete'")
        except WebDriverException:  # asked while the old document was going away
            return False

    WebDriverWait(browser, 30).until(next_page_loaded)


def has(browser, element_id):
    try:
        browser.find_element(By.ID, element_id)
        return True
    except NoSuchElementException:
        return False


def look(browser, name):
    """Keeps a picture of the page when VLR_KEEP_SCREENSHOTS names a folder."""
    keep = os.environ.get("VLR_KEEP_SCREENSHOTS")
    if keep:
        os.makedirs(keep, exist_ok=True)
        browser.save_screenshot(os.path.join(keep, name + ".png"))


def main():
    """The test programs' start: BIN_DIR first, then unittest's own arguments."""
    if len(sys.argv) < 2 or not os.path.isdir(sys.argv[1]):
        sys.exit("usage: %s BIN_DIR [unittest arguments]" % os.path.basename(sys.argv[0]))
    bin_dir = sys.argv.pop(1)
    for needed in ("/usr/bin/chromium", "/usr/bin/chromedriver"):
        if not os.access(needed, os.X_OK):
            sys.exit("%s is missing: scripts/install-deps installs chromium and chromium-driver" % needed)
    return bin_dir
