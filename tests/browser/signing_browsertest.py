#!/usr/bin/python3
"""The simulator's signing pages in a real browser: Debian's chromium, headless, driven by
selenium through chromedriver. Envelopes are sent with vlr against a simulator on loopback;
a person opens the outbox, follows a signing link, reads, signs or declines with a reason.

    signing_browsertest.py BIN_DIR [unittest arguments]

BIN_DIR holds vlr and attestra-sim. Set VLR_KEEP_SCREENSHOTS=DIR to keep a picture of each page.
"""
import json
import os
import unittest
import urllib.request

from selenium.webdriver.common.by import By

import browserkit
from browserkit import one_page_pdf

BIN_DIR = None


class SigningPagesInABrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.shop = browserkit.Workshop(BIN_DIR)
        cls.browser = cls.shop.browser
        cls.sim = cls.shop.sim
        cls.work = cls.shop.work
        cls.vlr = cls.shop.vlr

    @classmethod
    def tearDownClass(cls):
        cls.shop.close()

    def send(self, subject, *options):
        """An envelope with one PDF for Bob and Cy; its id."""
        pdf = os.path.join(self.work, "docs", "Lease.pdf")
        with open(pdf, "wb") as out:
            out.write(one_page_pdf("The lease of unit 4"))
        printed = self.vlr("send", "--to", "Bob Baker <bob@example.com>", "--to", "Cy Cole <cy@example.com>",
                           "--subject", subject, "--message", "Hello both,\nplease read & sign.", *options, pdf)
        return printed.split(": ", 1)[1].strip()

    def look(self, name):
        browserkit.look(self.browser, name)

    def submit(self, button_id):
        """Presses a form's button and waits for the page the form leads to."""
        self.follow(self.browser.find_element(By.ID, button_id))

    def follow(self, element):
        browserkit.follow(self.browser, element)

    def text(self, element_id):
        return self.browser.find_element(By.ID, element_id).text

    def has(self, element_id):
        return browserkit.has(self.browser, element_id)

    def outbox_rows(self):
        """The outbox's mails as [sent, to, subject, status, link] cells."""
        self.browser.get(self.sim.base + "/outbox")
        rows = (row.find_elements(By.TAG_NAME, "td") for row in self.browser.find_elements(By.CSS_SELECTOR, "#outbox tr"))
        return [cells for cells in rows if len(cells) == 5]

    def outbox_recipients(self, subject):
        return " ".join(cells[1].text for cells in self.outbox_rows() if cells[2].text == subject)

    def open_from_outbox(self, subject, who):
        """Follows the outbox's link of the newest mail to `who` about `subject`, as a person would."""
        for cells in self.outbox_rows():
            if who in cells[1].text and cells[2].text == subject:
                self.follow(cells[4].find_element(By.TAG_NAME, "a"))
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

        # Not signed until the box says the documents were read: the browser keeps the form.
        self.browser.find_element(By.ID, "sign").click()
        self.assertEqual(self.text("status"), "Delivered")
        self.browser.find_element(By.ID, "agree").click()
        self.submit("sign")
        self.look("signed")
        self.assertEqual(self.text("notice"), "Thank you: you signed.")
        self.assertEqual(self.text("status"), "Completed")
        self.assertTrue(self.text("signed-on").startswith("You signed on "), self.text("signed-on"))
        self.assertTrue(self.text("signed-on").endswith(" UTC."), self.text("signed-on"))
        self.assertFalse(self.has("sign"))  # nothing left to do
        self.assertFalse(self.has("decline"))
        people = {r["email"]: r for r in self.status(envelope)["recipients"]}
        self.assertEqual(people["bob@example.com"]["status"], "Completed")
        self.assertEqual(people["cy@example.com"]["status"], "Sent")

    def test_the_pages_fit_a_phone(self):
        """On a 390 px wide window nothing runs off the side: the outbox's table scrolls in its
        box, the signing page wraps; the outbox says each mail's status and when it went, as
        people read them."""
        self.send("Lease for unit 6 with a rather long subject that has to wrap somewhere on a phone")
        self.browser.set_window_size(390, 844)
        try:
            for name, url in (("outbox-phone", "/outbox"), ("signing-page-phone", None)):
                if url:
                    self.browser.get(self.sim.base + url)
                else:
                    self.open_from_outbox("Lease for unit 6 with a rather long subject that has to wrap somewhere "
                                          "on a phone", "bob@example.com")
                    self.browser.set_window_size(390, 844)
                self.look(name)
                overflow = self.browser.execute_script(
                    "return document.documentElement.scrollWidth - document.documentElement.clientWidth")
                self.assertLessEqual(overflow, 0, name)
            self.browser.get(self.sim.base + "/outbox")
            cells = self.outbox_rows()[0]
            self.assertRegex(cells[0].text, r"^\d{1,2} [A-Z][a-z]{2} \d{4}, \d{2}:\d{2} UTC$")
            self.assertIn(cells[3].text, ("sent, not opened yet", "opened, not signed yet"))
        finally:
            self.browser.set_window_size(1000, 800)  # as the browser started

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
        self.browser.find_element(By.ID, "agree").click()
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
    BIN_DIR = browserkit.main()
    unittest.main()
