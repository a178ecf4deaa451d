#!/usr/bin/python3
"""A person at the browser the add-in opened on an envelope's editing page: places a signature
tab for the first recipient on the first page of the first document and presses Send, in
Debian's chromium, headless. Writes "sent" (or what went wrong) to DONE_FILE when done.

    person.py URL DONE_FILE
"""
import os
import sys
import tempfile
import traceback

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

import browserkit


def place_and_send(url):
    profile = tempfile.mkdtemp(prefix="vlr-person-")
    browser = browserkit.start_browser(profile)
    try:
        browser.get(url)
        Select(browser.find_element(By.ID, "recipient")).select_by_index(0)
        Select(browser.find_element(By.ID, "document")).select_by_index(0)
        for field, value in (("page", "1"), ("x", "320"), ("y", "700")):
            box = browser.find_element(By.ID, field)
            box.clear()
            box.send_keys(value)
        browserkit.follow(browser, browser.find_element(By.ID, "add"))
        browserkit.follow(browser, browser.find_element(By.ID, "send"))
        return browser.find_element(By.ID, "notice").text
    finally:
        browser.quit()
        import shutil
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    url, done = sys.argv[1], sys.argv[2]
    try:
        notice = place_and_send(url)
        outcome = "sent" if notice == "The envelope was sent." else notice
    except Exception:  # noqa: BLE001 - whatever it was, the test reads it
        outcome = traceback.format_exc()
    with open(done + ".part", "w") as out:
        out.write(outcome)
    os.rename(done + ".part", done)
