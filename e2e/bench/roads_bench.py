#!/usr/bin/env python3
"""Wall time of each road and of the whole roads suite (ctest label e2e:
the staged install, then every road), over a few runs; prints the median
and the spread of each.

    e2e/bench/roads_bench.py BUILD_DIR [RUNS]

The build must be built (the e2e_roads target and what it depends on)."""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time


def main():
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    suite = []
    roads = {}
    with tempfile.TemporaryDirectory() as scratch:
        for run in range(runs):
            # A folder: each test binary run writes a report file of its own.
            reports = os.path.join(scratch, "run%d" % run) + "/"
            env = dict(os.environ, GTEST_OUTPUT="json:" + reports)
            started = time.monotonic()
            done = subprocess.run(["ctest", "--test-dir", build, "-L", "e2e", "--output-on-failure"], env=env,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            suite.append(time.monotonic() - started)
            if done.returncode != 0:
                sys.stdout.write(done.stdout)
                sys.exit("roads_bench: run %d failed" % (run + 1))
            for report in sorted(os.listdir(reports)):
                with open(os.path.join(reports, report)) as f:
                    for group in json.load(f)["testsuites"]:
                        for test in group["testsuite"]:
                            if test.get("result") == "SKIPPED" or test.get("status") != "RUN":
                                continue
                            name = "%s.%s" % (group["name"], test["name"])
                            roads.setdefault(name, []).append(float(test["time"].rstrip("s")))

    def line(name, values):
        print("%-80s median %6.2f s   min %6.2f   max %6.2f" % (name, statistics.median(values), min(values),
                                                                 max(values)))

    print("%d runs of %s" % (runs, build))
    for name in sorted(roads):
        line(name, roads[name])
    line("the whole suite (ctest -L e2e, staging included)", suite)


if __name__ == "__main__":
    main()
