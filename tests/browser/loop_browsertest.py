#!/usr/bin/python3
"""The follow-up's whole loop, as people live it: a mail sent from the mailbox with vlr and a
broadcast of two handed to the agent leave their receipts; the signers sign, some on the signing
page in Debian's chromium (headless), some through the simulator's control interface; then
`vlr receipts sync` makes every receipt complete with the service's signed copy attached, and a
second sync asks for statuses only and changes nothing.

    loop_browsertest.py BIN_DIR [unittest arguments]
"""
import json
import os
import subprocess
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request

from selenium.webdriver.common.by import By

import browserkit
from browserkit import one_page_pdf

BIN_DIR = None


class TheLoopCloses(unittest.TestCase):
    def setUp(self):
        self.shop = browserkit.Workshop(BIN_DIR)
        self.vlr = self.shop.vlr
        self.sim = self.shop.sim
        self.pdf = self.shop.path("docs", "Lease.pdf")
        with open(self.pdf, "wb") as out:
            out.write(one_page_pdf("The lease of unit 4"))

    def tearDown(self):
        self.shop.close()

    def control(self, path, form=None):
        data = urllib.parse.urlencode(form).encode() if form is not None else None
        with urllib.request.urlopen(self.sim.base + "/_control/" + path, data=data, timeout=30) as answer:
            return answer.read()

    def links(self, envelope):
        return {l["email"]: l["token"] for l in json.loads(self.control("signing_links?id=" + envelope))["links"]}

    def sign_in_browser(self, token):
        browser = self.shop.browser
        browser.get(self.sim.base + "/sign/" + token)
        browser.find_element(By.ID, "agree").click()
        browserkit.follow(browser, browser.find_element(By.ID, "sign"))
        self.assertEqual(browser.find_element(By.ID, "notice").text, "Thank you: you signed.")

    def shown(self, entry_id):
        fields = {}
        for line in self.vlr("mail", "show", entry_id).splitlines():
            name, _, value = line.partition(": ")
            fields[name] = fields[name] + "|" + value if name in fields else value
        return fields

    def requests_since_reset(self):
        """The operations the simulator received since its last reset, oldest first."""
        operations = []
        for index in range(32):
            try:
                head = self.control("request?index=%d&part=head" % index).decode()
            except urllib.error.HTTPError:
                break
            action = next((line.split(":", 1)[1].strip() for line in head.splitlines()
                           if line.lower().startswith("soapaction:")), "")
            operations.insert(0, action.strip('"').rsplit("/", 1)[-1])
        return operations

    def test_mail_and_broadcast_receipts_are_completed_with_their_signed_copies(self):
        # A mail to Bob and Cy from the mailbox: one envelope, one receipt.
        draft = self.vlr("mail", "new", "--to", "Bob Baker <bob@example.com>", "--to", "Cy Cole <cy@example.com>",
                         "--subject", "Lease for unit 4", "--attach", self.pdf).split()[0]
        sent = dict(line.split(": ", 1) for line in self.vlr("send", "--item", draft).splitlines())
        mail_envelope, mail_receipt = sent["EnvelopeID"], sent["Receipt"]
        # A broadcast of two targets, sent by the agent, its receipts imported.
        cast = self.vlr("mail", "new", "--to", "Tia One <tia@example.com>", "--to", "Ted Two <ted@example.com>",
                        "--subject", "House rules", "--attach", self.pdf).split()[0]
        env = dict(self.shop.env, VLR_UNATTENDED="1")
        done = subprocess.run([os.path.join(BIN_DIR, "vlr"), "send", "--item", cast, "--broadcast", "--yes"],
                              env=env, capture_output=True, text=True, check=True)
        directive = [l for l in done.stdout.splitlines() if l.startswith("Directive: ")][0][11:]
        for _ in range(600):
            if not os.path.exists(directive):
                break
            time.sleep(0.05)
        self.assertFalse(os.path.exists(directive), "the agent did not finish")
        receipts = [mail_receipt] + [l[9:] for l in self.vlr("receipts", "import").splitlines()]
        self.assertEqual(len(receipts), 3)

        # Bob signs in the browser, Cy through the control interface; Tia in the browser, Ted not.
        envelopes = json.loads(self.control("envelopes"))["envelopes"]
        by_subject = {}
        for e in envelopes:
            by_subject.setdefault(e["subject"], []).append(e["envelope_id"])
        mail_links = self.links(mail_envelope)
        self.sign_in_browser(mail_links["bob@example.com"])
        self.control("sign", {"token": mail_links["cy@example.com"]})
        for envelope in by_subject["House rules"]:
            for email, token in self.links(envelope).items():
                self.sign_in_browser(token)

        synced = self.vlr("receipts", "sync")
        self.assertTrue(synced.startswith("Receipts: 3, updated 3, completed 3, declined 0, voided 0, failed 0\n"), synced)
        self.assertEqual(synced.count(": completed, signed copy attached\n"), 3, synced)
        for receipt in receipts:
            task = self.shown(receipt)
            self.assertEqual((task["Complete"], task["PercentComplete"], task["Status"]), ("True", "100", "Complete (2)"))
            self.assertTrue(task["Attestra PDF"])
            copy = self.shop.path("copy.pdf")
            self.vlr("mail", "save-attachment", receipt, "Signed Copy", "-o", copy, "--force")
            with open(copy, "rb") as f:
                self.assertEqual(f.read(), self.control("signed_pdf?id=" + task["Attestra ID"]))

        # Again: statuses only, and nothing changes.
        before = [self.shown(r) for r in receipts]
        self.control("reset", {})
        self.vlr("receipts", "sync")
        self.assertEqual(self.requests_since_reset(), ["Login"] + ["RequestStatus"] * 3)
        self.assertEqual([self.shown(r) for r in receipts], before)


if __name__ == "__main__":
    BIN_DIR = browserkit.main()
    unittest.main()
