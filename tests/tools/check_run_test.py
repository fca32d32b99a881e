#!/usr/bin/env python3
"""tools/check-run against its fixtures: every folder under check_run/ is a run made to break the
rule it is named after, and no other; check_run/clean/ is a run that keeps every promise."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools", "check-run")
FIXTURES = os.path.join(HERE, "check_run")
FILES = [("device.jsonl", "--device-log"), ("services.jsonl", "--services-log"), ("report.json", "--report"),
         ("trace.txt", "--strace"), ("previous-device.jsonl", "--previous-device-log")]


def check(folder, *extra):
    args = [sys.executable, CHECKER]
    for name, flag in FILES:
        path = os.path.join(FIXTURES, folder, name)
        if os.path.exists(path):
            args += [flag, path]
    done = subprocess.run(args + list(extra), capture_output=True, text=True)
    return done.returncode, done.stdout, done.stderr


def broken_rules(output):
    return {line.split(" ", 1)[0] for line in output.splitlines() if line and not line.startswith("allowed: ")}


class CheckRunFixtures(unittest.TestCase):
    def test_a_clean_run_keeps_every_promise(self):
        code, out, err = check("clean")
        self.assertEqual((code, out), (0, ""), err)

    def test_each_fixture_breaks_its_rule_and_no_other(self):
        for folder in sorted(os.listdir(FIXTURES)):
            if folder == "clean":
                continue
            with self.subTest(rule=folder):
                code, out, err = check(folder)
                self.assertEqual(code, 1, out + err)
                self.assertEqual(broken_rules(out), {folder}, out)
                first = out.splitlines()[0].split(" ")
                self.assertTrue(first[1] == "-" or float(first[1]) >= 0, "the simulated second follows the rule")

    def test_every_rule_has_a_fixture_that_breaks_it(self):
        listed = subprocess.run([sys.executable, CHECKER, "--list"], capture_output=True, text=True).stdout
        rules = {line.split("\t")[0] for line in listed.splitlines()}
        self.assertEqual(rules, set(os.listdir(FIXTURES)) - {"clean"})

    def test_an_allowed_break_is_named_and_does_not_fail_the_run(self):
        code, out, _ = check("consent.analytics", "--allow", "consent.analytics:vehicle_refueled")
        self.assertEqual(code, 0, out)
        self.assertTrue(out.startswith("allowed: consent.analytics "), out)
        code, out, _ = check("consent.analytics", "--allow", "consent.analytics:setUserProperty")
        self.assertEqual(code, 1, "an allowance names the break it lets through")

    def test_the_huawei_plugin_is_held_to_the_mediation_networks_rules(self):
        plugin, receiver = "com.tarvolo.plugins.huawei.ads.HuaweiAds", "HuaweiAdsService"

        def call(time, method, *args):
            return {"time": time, "kind": "call", "class": plugin, "method": method, "args": list(args)}

        def message(time, method, argument=""):
            return {"time": time, "kind": "message", "object": receiver, "method": method, "argument": argument}

        cases = {
            # A video opened over an interstitial that is still on screen.
            "adverts.overlap": [call(1, "showInterstitial"), message(1, "OnInterstitialOpened"),
                                message(2, "OnRewardedOpened"), message(6, "OnInterstitialClosed")],
            # The first failed load is retried at once, not 3 s later.
            "requests.mediation-retry": [call(1, "loadRewarded", "v"), message(2, "OnRewardedFailedToLoad", "3"),
                                         call(5, "loadRewarded", "v"), message(6, "OnRewardedLoaded")],
            # A video that closed without having been shown.
            "adverts.rewarded-ends-once": [message(3, "OnRewardedClosed")],
        }
        for rule, entries in cases.items():
            with self.subTest(rule=rule), tempfile.TemporaryDirectory() as folder:
                log = os.path.join(folder, "device.jsonl")
                with open(log, "w", encoding="utf-8") as f:
                    f.writelines(json.dumps(e) + "\n" for e in entries)
                done = subprocess.run([sys.executable, CHECKER, "--device-log", log], capture_output=True, text=True)
                self.assertEqual(broken_rules(done.stdout), {rule}, done.stdout + done.stderr)
                self.assertIn("HuaweiAds", done.stdout, "a break shows the plugin's own line")


if __name__ == "__main__":
    unittest.main()
