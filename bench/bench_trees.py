"""Building and running the benchmark binaries of two trees, for bench/compare-bench and bench/compare-instructions;
the load and tree lines also for bench/compare-fuzz."""
import json
import os
import subprocess
import sys

DEFAULT_FILTER = "^BM_(PortPollExchange|Zarn200EventCardRead733|Zarn200EventRelayOutput|Zarn200EventAnalog)$"
LIMIT = 5.0
ENV = dict(os.environ, QT_QPA_PLATFORM="offscreen")


def load():
    """The machine's load, as uptime prints it."""
    return subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip()


def build(tree, jobs):
    """The tree's benchmark binary, built as scripts/bench does (Release, <tree>/build/bench)."""
    out = os.path.join(tree, "build", "bench")
    subprocess.run(["cmake", "-S", tree, "-B", out, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release"], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", out, "-j", str(jobs), "--target", "veltrana_bench"], check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(out, "bench", "veltrana_bench")


def build_all(trees, jobs):
    return {k: build(v, jobs) for k, v in trees.items()}


def trees_of(args):
    return {"before": os.path.realpath(args.before), "after": os.path.realpath(args.after)}


def results(binary, text):
    """The runs (no aggregates) of the benchmark's JSON output; stops the script at a run with an error."""
    runs = []
    for b in json.loads(text)["benchmarks"]:
        if b.get("run_type") == "aggregate":
            continue
        if b.get("error_occurred"):
            sys.exit("%s: %s: %s" % (binary, b["name"], b.get("error_message")))
        runs.append(b)
    return runs


def print_trees(trees):
    for k, v in trees.items():
        commit = subprocess.run(["git", "-C", v, "rev-parse", "--short", "HEAD"], capture_output=True,
                                text=True).stdout.strip()
        print("%s: %s (%s)" % (k, v, commit))


def difference(before, after):
    """The difference in % and the mark of a rise above the limit."""
    diff = (after - before) / before * 100.0
    return diff, ("  over the %g %% limit" % LIMIT if diff > LIMIT else "")


def pairs(before, after):
    """(name, before, after) of each benchmark both trees have, by name; prints the ones only one tree has."""
    for name in sorted(set(before) | set(after)):
        b, a = before.get(name), after.get(name)
        if not b or not a:
            print("%-34s only in %s" % (name, "after" if a else "before"))
            continue
        yield name, b, a
