#!/usr/bin/python3
"""tools/balance: a sweep on a Dask cluster plays exactly what the local pool plays, bad variants are
refused before anything is played, and the designers' table reads the timelines right.

    tests/tools/balance_test.py --binary build/release/app/roadside

The cluster is a scheduler and two workers (Dask's own command-line programs) on 127.0.0.1, stopped
at the end.
"""
import argparse
import importlib.machinery
import importlib.util
import json
import os
import subprocess
import sys
import tempfile
import time
import unittest
import warnings

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
LAB = os.path.join(ROOT, "tools", "balance")
BINARY = os.path.join(ROOT, "build", "release", "app", "roadside")
MACHINE_FIGURES = ("wall_seconds", "allocations_after_warmup", "allocations_per_frame",
                   "allocations_per_frame_outside_purchases", "allocations_per_purchase_frame_max")

# A few simulated seconds a run: the point is where each run is played, not what it plays.
SMALL_SWEEP = {
    "seeds": 2, "minutes": 0.4, "bots": ["casual", "none"], "step": 5,
    "variants": [
        {"name": "as shipped"},
        {"name": "minivans from level 1", "content": [{"file": "Game/Vehicles.json", "field": "units[3].level", "value": 1}]},
        {"name": "the first world pays double", "remote_config": {"WORLD_FACTOR_1": 2}},
    ],
}


def load_lab():
    loader = importlib.machinery.SourceFileLoader("balance_lab", LAB)
    spec = importlib.util.spec_from_loader("balance_lab", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


def lab(*args):
    return subprocess.run([sys.executable, LAB, "--binary", BINARY, "--quiet", *args], capture_output=True, text=True)


class Cluster:
    """A scheduler and two single-thread workers on 127.0.0.1, in their own processes."""

    def __init__(self, folder):
        self.processes = []
        self.file = os.path.join(folder, "scheduler.json")
        self.log = open(os.path.join(folder, "cluster.log"), "w")
        self.start("dask-scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
                   "--scheduler-file", self.file)
        for name in ("worker-a", "worker-b"):
            self.start("dask-worker", "--scheduler-file", self.file, "--host", "127.0.0.1", "--nthreads", "1",
                       "--no-nanny", "--no-dashboard", "--name", name)

    def start(self, *command):
        self.processes.append(subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=self.log,
                                               stderr=subprocess.STDOUT))

    def address(self):
        """The scheduler's address once both workers have joined it."""
        warnings.simplefilter("ignore", DeprecationWarning)  # the event loop library's, not ours
        from distributed import Client
        deadline = time.monotonic() + 60
        while not os.path.exists(self.file) and time.monotonic() < deadline:
            time.sleep(0.05)
        with open(self.file) as f:
            address = json.load(f)["address"]
        with Client(address, timeout="30s") as client:
            client.wait_for_workers(2, timeout=60)
            workers = sorted(client.scheduler_info()["workers"])
        return address, workers

    def stop(self):
        for process in reversed(self.processes):
            process.terminate()
        for process in self.processes:
            try:
                process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        self.log.close()


def without_machine_figures(report):
    return {k: v for k, v in report.items() if k not in MACHINE_FIGURES}


class BalanceLab(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="roadside-balance-test-")
        self.dir = self.folder.name

    def tearDown(self):
        self.folder.cleanup()

    def write(self, name, value):
        path = os.path.join(self.dir, name)
        with open(path, "w") as f:
            json.dump(value, f)
        return path

    def test_a_cluster_plays_the_sweep_exactly_as_the_local_pool_does(self):
        sweep = self.write("sweep.json", SMALL_SWEEP)
        cluster = Cluster(self.dir)
        try:
            address, workers = cluster.address()
            on_cluster = lab("--sweep", sweep, "--scheduler", address, "--results", os.path.join(self.dir, "cluster.json"),
                             "--out", os.path.join(self.dir, "cluster.png"))
        finally:
            cluster.stop()
        self.assertEqual(on_cluster.returncode, 0, on_cluster.stderr)
        local = lab("--sweep", sweep, "--jobs", "2", "--results", os.path.join(self.dir, "local.json"),
                    "--out", os.path.join(self.dir, "local.png"))
        self.assertEqual(local.returncode, 0, local.stderr)

        with open(os.path.join(self.dir, "cluster.json")) as f:
            remote_runs = json.load(f)
        with open(os.path.join(self.dir, "local.json")) as f:
            local_runs = json.load(f)
        self.assertEqual(len(local_runs), 3 * 2 * 2, "every variant x player type x seed")
        self.assertEqual(len(remote_runs), len(local_runs))
        for remote, here in zip(remote_runs, local_runs):
            what = (here["variant"], here["bot"], here["seed"])
            self.assertEqual((remote["variant"], remote["bot"], remote["seed"]), what)
            self.assertIn(remote["worker"], workers, "played by a worker of the cluster")
            self.assertEqual(here["worker"], "local")
            self.assertEqual(remote["timeline"], here["timeline"], what)
            self.assertEqual(without_machine_figures(remote["report"]), without_machine_figures(here["report"]), what)
            self.assertEqual(here["report"]["bot"], here["bot"])
        # Each variant played its own content and configuration: nobody playing, the same vehicles pay.
        nobody = {r["variant"]: r["report"] for r in local_runs if r["bot"] == "none" and r["seed"] == 1}
        shipped = nobody["as shipped"]
        self.assertEqual(nobody["minivans from level 1"]["vehicle_types_unlocked"], shipped["vehicle_types_unlocked"] + 1)
        self.assertEqual(nobody["the first world pays double"]["coins"], 2 * shipped["coins"])
        for path in ("cluster.png", "local.png", "local.md"):
            self.assertGreater(os.path.getsize(os.path.join(self.dir, path)), 0, path)
        with open(os.path.join(self.dir, "local.md")) as f:
            rows = [line for line in f if line.startswith("| ") and not line.startswith("| variant")]
        self.assertEqual(len(rows), 3 * 2, "a table row per variant and player type")

    def test_a_variant_the_shipped_content_checks_would_refuse_is_refused_before_any_run(self):
        cases = [
            ("a price the content checks refuse",
             {"content": [{"file": "Game/Worlds.json", "field": "units[1].price", "value": -5}]}, '"price" is -5'),
            ("a field the record does not have",
             {"content": [{"file": "Game/Worlds.json", "field": "units[1].prise", "times": 2}]}, "no field 'prise'"),
            ("a world beyond the list",
             {"content": [{"file": "Game/Worlds.json", "field": "units[9].price", "times": 2}]}, "no units[9]"),
            ("a factor for a text", {"content": [{"file": "Game/Worlds.json", "field": "units[1].name", "times": 2}]},
             "units[1].name is 'world_desert', not a number"),
            ("a file outside the content", {"content": [{"file": "../services/remote-config.json",
                                                          "field": "RATING_LEVEL", "value": 1}]}, '"file"'),
            ("a configuration key the server does not serve",
             {"remote_config": {"AD_INTERSTITIAL_INTERVALL": 90}}, "'AD_INTERSTITIAL_INTERVALL' is not a key"),
        ]
        for name, variant, message in cases:
            with self.subTest(name):
                sweep = self.write("bad.json", {"seeds": 1, "minutes": 1, "variants": [{"name": "bad one", **variant}]})
                results = os.path.join(self.dir, "bad-results.json")
                done = lab("--sweep", sweep, "--results", results, "--out", os.path.join(self.dir, "bad.png"))
                self.assertEqual(done.returncode, 1, done.stdout)
                self.assertIn("bad one", done.stderr)
                self.assertIn(message, done.stderr)
                self.assertFalse(os.path.exists(results), "nothing was played")

    def test_the_table_gives_the_median_minute_of_each_world_and_of_nothing_left_to_buy(self):
        module = load_lab()
        header = ("minute,coins,level,experience,world,pumps,advertising,prices,payments,levelups,upgrades,"
                  "booster_offers,videos,seconds,income_per_minute,interstitials,rewarded_watched,rating_prompts,"
                  "booster_activations,purchases,seconds_since_purchase,left_to_buy,played_seconds")

        def timeline(world_at, done_at, income):
            # One row a minute for ten minutes; the second world from `world_at`, the third two minutes
            # later, nothing left to buy from `done_at`; 6 interstitials and 3 videos in all.
            lines = [header]
            for m in range(11):
                world = 0 if m < world_at else 1 if m < world_at + 2 else 2
                left = 0 if done_at is not None and m >= done_at else 10
                lines.append(f"{m},0,{m + 1},0,{world},1,1,1,0,0,0,0,0,{m * 60},{income if m else 0},"
                             f"{min(m, 6)},{min(m, 3)},0,0,{m},0,{left},{m * 60}")
            return "\n".join(lines) + "\n"

        runs = [{"seed": 1, "report": {}, "timeline": timeline(2, 6, 100)},
                {"seed": 2, "report": {}, "timeline": timeline(3, None, 300)},
                {"seed": 3, "report": {}, "timeline": timeline(4, 8, 200)}]
        table = module.summary_table([module.Series("as shipped", "greedy", runs)], False).splitlines()
        self.assertEqual(table[0], "| player | W2 min | W3 min | nothing left min | income/min @10 | income/min @30 | "
                                   "interstitials/h | videos/h | ratings/h | final level |")
        self.assertEqual(table[2], "| greedy | 3.0 | 5.0 | 7.0 (2/3) | 200 | - | 36.0 | 18.0 | 0.0 | 11 |")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default=os.environ.get("ROADSIDE_BINARY", BINARY))
    args, rest = parser.parse_known_args()
    BINARY = os.path.abspath(args.binary)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
