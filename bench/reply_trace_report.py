#!/usr/bin/env python3
# The figures of bench/reply-trace from the stops it recorded. bench/reply_trace.py
# (under gdb) calls report(); run by hand it reports a saved run again:
#   bench/reply_trace_report.py <tree>/build/trace/reply-trace-stops.json [-v]
#
# Three readings of the same stops. The stops are put back into calls (a call
# is one activation of a function: its stack depth and its caller's pc).
# - every stop: the file of each stop as gdb's `step` met it, so a call of a
#   one-line helper in another file counts as a change there and back;
# - one-file helpers folded: a call that returns before the end and whose
#   stops, with all it calls, lie in one file counts as a step of its caller
#   (a byte conversion, a model-table lookup, a constructor in a header);
# - helper files folded: a helper file is one that the reply only enters to
#   compute something and come back: every call into it returns before the
#   end and reaches, beyond its own file, only helper files (found by
#   repeating the test until nothing changes: value routines, tables, the
#   trace, the trace's PIN masks). A call that returns and reaches, beyond
#   its own file, only helper files counts as a step of its caller. What is
#   left are the files a reader follows the reply through: a call that goes
#   on into another file of the reply's steps is never folded.
import json
import sys


def figures(seq):
    """(files, changes of file, returns to a file already left) of a sequence of visits."""
    changes = len(seq) - 1
    returns = sum(1 for i in range(1, len(seq)) if seq[i] in seq[:i])
    return len(set(seq)), changes, returns


def visits(paths):
    """Consecutive equal files merged."""
    out = []
    for p in paths:
        if not out or out[-1] != p:
            out.append(p)
    return out


class Call:
    def __init__(self, parent, depth, key, path):
        self.parent = parent
        self.depth = depth
        self.key = key
        self.path = path
        self.stops = []  # indices into the run's stops
        self.children = []

    def files(self):
        out = {self.path} if self.stops else set()
        for c in self.children:
            out |= c.files()
        return out

    def last(self):
        return max([self.stops[-1] if self.stops else -1] + [c.last() for c in self.children])


def calls_of(stops):
    """The calls the stops belong to, as a tree under a root that stands for
    the frames below the first stop; returns (root, call of each stop)."""
    root = Call(None, -1, None, None)
    stack = [root]
    owner = []
    for i, stop in enumerate(stops):
        path, _name, _line, depth, caller_pc = stop[:5]
        key = (depth, caller_pc)
        while len(stack) > 1 and (stack[-1].depth > depth or (stack[-1].depth == depth and stack[-1].key != key)):
            stack.pop()
        top = stack[-1]
        if top is not root and top.key == key:
            call = top
        else:
            call = Call(top, depth, key, path)
            top.children.append(call)
            stack.append(call)
        call.stops.append(i)
        owner.append(call)
    return root, owner


def folded_paths(stops, helper_files):
    """The file of each stop, a stop of a folded call counted in its caller's
    file; with helper_files, the helper files found, else one-file helpers
    only. Returns (paths, helper files)."""
    root, owner = calls_of(stops)
    end = len(stops) - 1
    calls = []

    def collect(call):
        for c in call.children:
            c.reach = c.files()
            c.returns = c.last() < end
            calls.append(c)
            collect(c)

    collect(root)
    helpers = set()

    def foldable(c):
        if c.parent is root or not c.returns:
            return False
        return c.reach - {c.path} <= helpers if helper_files else c.reach == {c.path}

    if helper_files:
        files = {c.path for c in calls}
        while True:
            found = {f for f in files
                     if all(foldable(c) for c in calls if c.path == f and c.parent.path != f)}
            if found == helpers:
                break
            helpers = found
    effective = {}

    def walk(call, caller_path):
        here = caller_path if foldable(call) else call.path
        effective[id(call)] = here
        for c in call.children:
            walk(c, here)

    for c in root.children:
        walk(c, None)
    return [effective[id(owner[i])] for i in range(len(stops))], helpers


def report(run, verbose=False):
    stops = run["stops"]
    print("=== reply trace ===")
    print("tree: %s (%s)" % (run["tree"], run["commit"]))
    print("traced folders: %s; %d product functions with a catching breakpoint; %d stops" %
          (" ".join(run["dirs"]), run["catchers"], len(stops)))
    if not run["ended"]:
        print("NOT REACHED: OnUserEvent of the data module (stopped after %d stops)" % len(stops))
    seq = visits(s[0] for s in stops)
    files, changes, returns = figures(seq)
    print("every stop: %d files, %d changes of file, %d returns to a file already left" % (files, changes, returns))
    print("sequence: " + " -> ".join(seq))
    for label, helper_files in (("one-file helpers folded", False), ("helper files folded", True)):
        paths, helpers = folded_paths(stops, helper_files)
        folded = visits(paths)
        f2, c2, r2 = figures(folded)
        print("%s: %d files, %d changes of file, %d returns to a file already left" % (label, f2, c2, r2))
        if helper_files:
            print("helper files: " + " ".join(sorted(helpers)))
        print("  sequence: " + " -> ".join(folded))
    print("visits, helper files folded (file: function on entering it):")
    n = 0
    for i, path in enumerate(paths):
        if i == 0 or paths[i - 1] != path:
            n += 1
            mark = " (return)" if path in folded[:n - 1] else ""
            print("  %2d %s: %s%s" % (n, path, stops[i][1], mark))
    if verbose:
        for (path, name, line, depth, _pc), eff in zip(stops, paths):
            print("    %s:%d %s [depth %d]%s" % (path, line, name, depth, "" if eff == path else " in " + eff))


if __name__ == "__main__":
    with open(sys.argv[1]) as f:
        report(json.load(f), "-v" in sys.argv[2:])
