#!/usr/bin/python3
"""The simulator's signing pages in a real browser: Debian's chromium, headless, driven by
selenium through chromedriver. Envelopes are sent with vlr against a simulator on loopback;
a person opens the outbox, follows a signing link, reads, signs or declines with a reason.

    signing_browsertest.py BIN_DIR [unittest arguments]

BIN_DIR holds vlr and attestra-sim. Set VLR_KEEP_SCREENSHOTS=DIR to keep a picture of each page.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.request

from selenium import webdriver
from selenium.common.exceptions import NoSuchElementException, WebDriverException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

BIN_DIR = None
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

    def __init__(self, folder):
        self.process = subprocess.Popen(
            [os.path.join(BIN_DIR, "attestra-sim"), "--port", "0", "--control", "--data", folder,
             "--account", "%s:%s:1001:Acme Legal:u-ann" % ACCOUNT],
            stdout=subprocess.PIPE, text=True)
        self.port = int(self.process.stdout.readline())
        self.base = "http://127.0.0.1:%d" % self.port

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=30)


class SigningPagesInABrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="vlr-browser-")
        cls.env = dict(os.environ, VLR_HOME=os.path.join(cls.work, "home"), TMPDIR=os.path.join(cls.work, "tmp"),
                       VLR_EMAIL=ACCOUNT[0], VLR_PASSWORD=ACCOUNT[1])
        for name in ("http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
            cls.env.pop(name, None)
        for sub in ("home", "tmp", "sim", "docs", "chromium"):
            os.mkdir(os.path.join(cls.work, sub))
        cls.sim = Simulator(os.path.join(cls.work, "sim"))
        cls.vlr("config", "set", "Host", "127.0.0.1:%d" % cls.sim.port)
        cls.vlr("config", "set", "SSL", "0")
        try:
            cls.browser = cls.start_browser()
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def start_browser(cls):
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--no-first-run", "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--window-size=1000,800",
                     "--user-data-dir=" + os.path.join(cls.work, "chromium")):
            options.add_argument(flag)
        browser = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        browser.set_page_load_timeout(60)
        return browser

    @classmethod
    def tearDownClass(cls):
        if getattr(cls, "browser", None):
            cls.browser.quit()
        cls.sim.stop()
        shutil.rmtree(cls.work, ignore_errors=True)

    @classmethod
    def vlr(cls, *args):
        done = subprocess.run([os.path.join(BIN_DIR, "vlr"), *args], env=cls.env, capture_output=True, text=True)
        if done.returncode != 0:
            raise AssertionError("vlr %s: %d\n%s" % (" ".join(args), done.returncode, done.stderr))
        return done.stdout

    def send(self, subject, *options):
        """An envelope with one PDF for Bob and Cy; its id."""
        pdf = os.path.join(self.work, "docs", "Lease.pdf")
        with open(pdf, "wb") as out:
            out.write(one_page_pdf("The lease of unit 4"))
        printed = self.vlr("send", "--to", "Bob Baker <bob@example.com>", "--to", "Cy Cole <cy@example.com>",
                           "--subject", subject, "--message", "Hello both,\nplease read & sign.", *options, pdf)
        return printed.split(": ", 1)[1].strip()

    def look(self, name):
        keep = os.environ.get("VLR_KEEP_SCREENSHOTS")
        if keep:
            os.makedirs(keep, exist_ok=True)
            self.browser.save_screenshot(os.path.join(keep, name + ".png"))

    def submit(self, button_id):
        """Presses a form's button and waits for the page the form leads to."""
        self.follow(self.browser.find_element(By.ID, button_id))

    def follow(self, element):
        """Clicks a link or button and waits until the next page has loaded: a new document has
        a new window object, so a mark set on the old one is gone."""
        self.browser.execute_script("window.vlrOldPage = true")
        element.click()

        def next_page_loaded(browser):
            try:
                return browser.execute_script(
                    "return window.vlrOldPage === undefined && document.readyState === 'complete'")
            except WebDriverException:  # asked while the old document was going away
                return False

        WebDriverWait(self.browser, 30).until(next_page_loaded)

    def text(self, element_id):
        return self.browser.find_element(By.ID, element_id).text

    def has(self, element_id):
        try:
            self.browser.find_element(By.ID, element_id)
            return True
        except NoSuchElementException:
            return False

    def outbox_rows(self):
        """The outbox's mails as [sent, to, subject, link] cells."""
        self.browser.get(self.sim.base + "/outbox")
        rows = (row.find_elements(By.TAG_NAME, "td") for row in self.browser.find_elements(By.CSS_SELECTOR, "#outbox tr"))
        return [cells for cells in rows if len(cells) == 4]

    def outbox_recipients(self, subject):
        return " ".join(cells[1].text for cells in self.outbox_rows() if cells[2].text == subject)

    def open_from_outbox(self, subject, who):
        """Follows the outbox's link of the newest mail to `who` about `subject`, as a person would."""
        for cells in self.outbox_rows():
            if who in cells[1].text and cells[2].text == subject:
                self.follow(cells[3].find_element(By.TAG_NAME, "a"))
                return
        self.fail("no mail to %s about %r in the outbox:\n%s" % (who, subject, self.browser.page_source))

    def status(self, envelope):
        return json.loads(self.vlr("status", "--json", envelope))

    def test_a_signer_reads_the_documents_and_signs(self):
        envelope = self.send("Lease for unit 4")
        self.open_from_outbox("Lease for unit 4", "bob@example.com")
        self.look("signing-page")
        self.assertEqual(self.text("subject"), "Lease for unit 4")
        self.assertEqual(self.text("message"), "Hello both,\nplease read & sign.")
        self.assertEqual(self.text("status"), "Delivered")  # opening the page delivers
        documents = self.browser.find_elements(By.CSS_SELECTOR, "#documents a")
        self.assertEqual([d.text for d in documents], ["Lease.pdf"])
        with urllib.request.urlopen(documents[0].get_attribute("href"), timeout=30) as answer:
            self.assertEqual(answer.headers["Content-Type"], "application/pdf")
            self.assertEqual(answer.read(), one_page_pdf("The lease of unit 4"))

        self.submit("sign")
        self.look("signed")
        self.assertEqual(self.text("notice"), "Thank you: you signed.")
        self.assertEqual(self.text("status"), "Completed")
        self.assertFalse(self.has("sign"))  # nothing left to do
        self.assertFalse(self.has("decline"))
        people = {r["email"]: r for r in self.status(envelope)["recipients"]}
        self.assertEqual(people["bob@example.com"]["status"], "Completed")
        self.assertEqual(people["cy@example.com"]["status"], "Sent")

    def test_a_signer_declines_with_a_reason(self):
        envelope = self.send("Lease for unit 5")
        self.open_from_outbox("Lease for unit 5", "cy@example.com")
        # Without a reason the browser keeps the form: nothing is declined.
        self.browser.find_element(By.ID, "decline").click()
        self.assertEqual(self.text("status"), "Delivered")
        self.assertFalse(self.has("notice"))
        self.browser.find_element(By.ID, "reason").send_keys("The rent is wrong.")
        self.submit("decline")
        self.look("declined")
        self.assertEqual(self.text("notice"), "You declined.")
        self.assertEqual(self.text("status"), "Declined")
        self.assertEqual(self.text("envelope-status"), "Declined")

        status = self.status(envelope)
        self.assertEqual(status["status"], "Declined")
        cy = next(r for r in status["recipients"] if r["email"] == "cy@example.com")
        self.assertEqual((cy["status"], cy["decline_reason"]), ("Declined", "The rent is wrong."))
        # The other signer's link now shows the envelope ended.
        self.open_from_outbox("Lease for unit 5", "bob@example.com")
        self.assertEqual(self.text("envelope-status"), "Declined")
        self.assertFalse(self.has("sign"))

    def test_a_later_signer_waits_for_their_turn(self):
        self.send("Lease for unit 6", "--routing-order")
        self.open_from_outbox("Lease for unit 6", "bob@example.com")
        bob = self.browser.current_url
        # Cy's mail goes out only when Bob has signed.
        self.assertNotIn("cy@example.com", self.outbox_recipients("Lease for unit 6"))
        self.browser.get(bob)
        self.submit("sign")
        self.assertIn("cy@example.com", self.outbox_recipients("Lease for unit 6"))
        self.open_from_outbox("Lease for unit 6", "cy@example.com")
        self.look("second-turn")
        self.assertTrue(self.has("sign"))

    def test_the_receipts_link_shows_the_envelope(self):
        envelope = self.send("Lease for unit 7")
        self.browser.get(self.sim.base + "/Member/MemberLogin.aspx?e=" + envelope)
        self.look("member-page")
        self.assertEqual(self.text("envelope-status"), "Sent")
        rows = [r.text for r in self.browser.find_elements(By.CSS_SELECTOR, "table tr")][1:]
        self.assertEqual(len(rows), 2)
        self.assertIn("Bob Baker bob@example.com Signer Sent", rows[0])


if __name__ == "__main__":
    if len(sys.argv) < 2 or not os.path.isdir(sys.argv[1]):
        sys.exit("usage: signing_browsertest.py BIN_DIR [unittest arguments]")
    BIN_DIR = sys.argv.pop(1)
    for needed in ("/usr/bin/chromium", "/usr/bin/chromedriver"):
        if not os.access(needed, os.X_OK):
            sys.exit("%s is missing: scripts/install-deps installs chromium and chromium-driver" % needed)
    unittest.main()
