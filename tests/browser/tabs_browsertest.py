#!/usr/bin/python3
"""The browser road of 'vlr send --position-tabs' in a real browser: vlr creates the envelope and
hands its one-time address to $BROWSER (here a script that notes it); Debian's chromium, headless,
opens that address, a signature tab is placed on the page and Send pressed, as a person would;
then Enter tells vlr, which verifies that the envelope went out and leaves its receipt.

    tabs_browsertest.py BIN_DIR [unittest arguments]
"""
import json
import os
import subprocess
import time
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

import browserkit
from browserkit import one_page_pdf

BIN_DIR = None


class TabsInABrowser(unittest.TestCase):
    def setUp(self):
        self.shop = browserkit.Workshop(BIN_DIR)
        self.addCleanup(self.shop.close)
        self.browser = self.shop.browser
        self.shop.vlr("config", "set", "AskTabs", "0")
        self.opened = self.shop.path("opened.txt")
        script = self.shop.path("browser.sh")
        with open(script, "w") as out:
            out.write("#!/bin/sh\nprintf '%%s\\n' \"$1\" >> '%s'\n" % self.opened)
        os.chmod(script, 0o700)
        self.shop.env["BROWSER"] = script

    def start_send(self):
        """vlr send --position-tabs of a mail with one PDF for Bob; the running process."""
        pdf = self.shop.path("docs", "Lease.pdf")
        with open(pdf, "wb") as out:
            out.write(one_page_pdf("Sign at the foot of the page"))
        mail = self.shop.vlr("mail", "new", "--to", "Bob Baker <bob@example.com>", "--subject", "Lease by hand",
                             "--body", "Please sign.", "--attach", pdf).strip()
        return subprocess.Popen([os.path.join(BIN_DIR, "vlr"), "send", "--position-tabs", "--item", mail],
                                env=self.shop.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)

    def address(self, vlr):
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            if os.path.exists(self.opened):
                with open(self.opened) as f:
                    url = f.readline().strip()
                if url:
                    return url
            if vlr.poll() is not None:
                self.fail("vlr ended before the browser was asked:\n" + vlr.stderr.read())
            time.sleep(0.05)
        self.fail("the browser was never asked to open the envelope")

    def test_a_tab_placed_in_the_browser_and_send_pressed(self):
        vlr = self.start_send()
        url = self.address(vlr)
        self.assertTrue(url.startswith(self.shop.sim.base + "/auth/"), url)

        self.browser.get(url)
        browserkit.look(self.browser, "editing-page")
        self.assertEqual(self.browser.find_element(By.ID, "subject").text, "Lease by hand")
        self.assertEqual(self.browser.find_element(By.ID, "envelope-status").text, "Created")
        Select(self.browser.find_element(By.ID, "recipient")).select_by_visible_text("Bob Baker <bob@example.com>")
        Select(self.browser.find_element(By.ID, "document")).select_by_visible_text("Lease.pdf")
        for field, value in (("page", "1"), ("x", "320"), ("y", "700")):
            box = self.browser.find_element(By.ID, field)
            box.clear()
            box.send_keys(value)
        browserkit.follow(self.browser, self.browser.find_element(By.ID, "add"))
        self.assertEqual(self.browser.find_element(By.ID, "notice").text, "The tab was placed.")
        rows = self.browser.find_elements(By.CSS_SELECTOR, "#tabs tr")
        self.assertEqual(rows[1].text, "Bob Baker Lease.pdf 1 320 700")
        browserkit.follow(self.browser, self.browser.find_element(By.ID, "send"))
        browserkit.look(self.browser, "editing-sent")
        self.assertEqual(self.browser.find_element(By.ID, "notice").text, "The envelope was sent.")
        self.assertFalse(browserkit.has(self.browser, "add"))

        # The address was good for one sign-in only.
        self.browser.get(url)
        self.assertIn("used already", self.browser.find_element(By.ID, "notice").text)

        out, err = vlr.communicate("\n", timeout=120)
        self.assertEqual(vlr.returncode, 0, err)
        printed = dict(line.split(": ", 1) for line in out.splitlines())
        status = json.loads(self.shop.vlr("status", "--json", printed["EnvelopeID"]))
        self.assertEqual(status["status"], "Sent")
        self.assertTrue(printed["Receipt"])
        envelope = json.loads(urllib_get(self.shop.sim.base + "/_control/envelope?id=" + printed["EnvelopeID"]))
        self.assertEqual([(t["type"], t["fields"]["XPosition"], t["fields"]["YPosition"]) for t in envelope["tabs"]],
                         [("SignHere", "320", "700")])


def urllib_get(url):
    import urllib.request
    with urllib.request.urlopen(url, timeout=30) as answer:
        return answer.read().decode()


if __name__ == "__main__":
    BIN_DIR = browserkit.main()
    unittest.main()
