# gdb script of bench/reply-trace: follows one Zarn200 poll reply that carries
# an event from the serial port's receive of its last byte to the data
# module's OnUserEvent, stepping through the product's own code, and prints
# the source files passed.
#
# Run by bench/reply-trace (read it for the settings); by hand:
#   REPLY_TRACE_ROOT=<tree> gdb -q -batch -x bench/reply_trace.py --args \
#     <tree>/build/trace/tests/dme_comm/dme_comm_tests \
#     --gtest_filter=DmeEvents.EventsOfEveryPortAreStoredWithTheirCardAndDoor
#
# Which frames count: functions whose code lies in the product's folders
# (REPLY_TRACE_DIRS, default comm, workstation, platform, autodetect). Library
# code (everything under /usr) and the test code (tests/: the virtual-time
# platform, the simulators) are stepped over and not recorded. A plain gdb
# `skip` of library code would also step over the product code the library
# calls back (a std::function runs the port's and the data module's handlers),
# so every product function gets a breakpoint while the trace runs: stepping
# over library code stops again where it calls back into the product.
import json
import os
import re
import subprocess
import sys

import gdb

sys.dont_write_bytecode = True  # no __pycache__ in the tree
# The report module lies beside this script (bench/reply-trace says where).
sys.path.insert(0, os.environ.get("REPLY_TRACE_BENCH") or
                os.path.join(os.path.realpath(os.environ.get("REPLY_TRACE_ROOT", os.getcwd())), "bench"))
import reply_trace_report  # noqa: E402

ROOT = os.path.realpath(os.environ.get("REPLY_TRACE_ROOT", os.getcwd()))
# Relative source names in the debug information are relative to the build
# folder (ccache with a base folder writes them so; its objects may come from
# another checkout's build, so the recorded compile folder is not trusted).
BUILD = os.path.realpath(os.environ.get("REPLY_TRACE_BUILD", os.path.join(ROOT, "build", "trace")))
DIRS = tuple(d.strip("/") + "/" for d in os.environ.get("REPLY_TRACE_DIRS", "comm workstation platform autodetect").split())
MAX_STOPS = int(os.environ.get("REPLY_TRACE_MAX_STOPS", "200000"))
VERBOSE = os.environ.get("REPLY_TRACE_VERBOSE", "") not in ("", "0")
# The end of the trace: a function of this name in the data module.
END_NAME = re.compile(r"(^|::)OnUserEvent$")
END_DIR = "workstation/"

_rel_cache = {}


def rel(symtab):
    """The symtab's path relative to ROOT, or None when it lies outside."""
    if symtab is None:
        return None
    key = symtab.filename
    if key not in _rel_cache:
        full = os.path.normpath(os.path.join(BUILD, key))
        _rel_cache[key] = os.path.relpath(full, ROOT) if full.startswith(ROOT + "/") else None
    return _rel_cache[key]


def traced(path):
    return path is not None and path.startswith(DIRS)


def frame_file(frame):
    return rel(frame.find_sal().symtab)


def depth(frame):
    n = 0
    while frame is not None:
        n += 1
        frame = frame.older()
    return n


def receive_line():
    """The line in TSerial::ComRxChar that runs once the reply is complete."""
    with open(os.path.join(ROOT, "comm", "Serial.cpp")) as f:
        lines = f.read().split("\n")
    start = next(i for i, l in enumerate(lines) if re.search(r"\bTSerial::ComRxChar\(", l))
    check = next(i for i in range(start, len(lines)) if "ReplyComplete(" in lines[i])
    return check + 2  # the first line inside the if (1-based)


def string_bytes(value):
    """The bytes of a std::string gdb.Value (libstdc++ layout)."""
    n = int(value["_M_string_length"])
    p = value["_M_dataplus"]["_M_p"]
    return bytes(gdb.selected_inferior().read_memory(p, n)) if n else b""


class ArmOnStoredEvent(gdb.Breakpoint):
    """The simulated device answers a poll while it holds an event: the next
    complete Zarn200 poll reply on the line carries it."""

    def __init__(self, receive):
        super().__init__("zsim::DeviceStore::Poll", internal=True)
        self.receive = receive

    def stop(self):
        events = gdb.parse_and_eval("this->events_")["_M_impl"]
        if events["_M_start"]["_M_cur"] != events["_M_finish"]["_M_cur"]:
            self.receive.enabled = True
        return False


class ReplyReceived(gdb.Breakpoint):
    def __init__(self, spec):
        super().__init__(spec, internal=True)
        self.enabled = False

    def stop(self):
        data = string_bytes(gdb.parse_and_eval("this->RXBuff"))
        # start byte, address, command byte 0xFA (the poll)
        return len(data) > 3 and data[0] == 0xCB and data[2] == 0xFA


def product_function_addresses(binary):
    """Entry addresses of every function whose code lies in a traced folder."""
    out = subprocess.run(["nm", "--defined-only", binary], capture_output=True, text=True, check=True).stdout
    syms = []
    main_addr = None
    for line in out.splitlines():
        parts = line.split(None, 2)
        if len(parts) != 3 or parts[1] not in "tTwW":
            continue
        addr = int(parts[0], 16)
        if parts[2] == "main":
            main_addr = addr
        if addr:
            syms.append(addr)
    base = int(gdb.parse_and_eval("(long)&main")) - main_addr
    found = set()
    for addr in set(syms):
        sal = gdb.find_pc_line(addr + base)
        if traced(rel(sal.symtab)):
            found.add(addr + base)
    return sorted(found)


def main():
    gdb.execute("set pagination off")
    gdb.execute("set confirm off")
    gdb.execute("set print thread-events off")
    # Library and test code is stepped over (the breakpoints below catch the
    # product code it calls).
    for n in range(1, 12):
        stars = "/".join(["*"] * n)
        gdb.execute("skip -gfi /usr/" + stars, to_string=True)
        gdb.execute("skip -gfi tests/" + stars, to_string=True)
    receive = ReplyReceived("comm/Serial.cpp:%d" % receive_line())
    arm = ArmOnStoredEvent(receive)
    log = os.environ.get("REPLY_TRACE_LOG", "/dev/null")
    gdb.execute("run > %s 2>&1" % log, to_string=not VERBOSE)
    try:
        frame = gdb.selected_frame()
    except gdb.error:
        print("reply-trace: the program ended before a poll reply with an event was received", file=sys.stderr)
        gdb.execute("quit 1")
    if frame_file(frame) != "comm/Serial.cpp":
        print("reply-trace: stopped elsewhere: %s" % frame, file=sys.stderr)
        gdb.execute("quit 1")
    arm.enabled = False
    receive.enabled = False
    binary = gdb.selected_inferior().progspace.filename
    addresses = product_function_addresses(binary)
    catchers = [gdb.Breakpoint("*0x%x" % a, internal=True) for a in addresses]

    # (file, function, line, stack depth, caller's pc) per stop in a traced
    # frame; depth and caller's pc tell one call of a function from the next.
    stops = []
    ended = False
    for _ in range(MAX_STOPS):
        frame = gdb.selected_frame()
        path = frame_file(frame)
        if traced(path):
            name = frame.name() or "?"
            older = frame.older()
            stops.append((path, name, frame.find_sal().line, depth(frame), older.pc() if older else 0))
            if path.startswith(END_DIR) and END_NAME.search(name):
                ended = True
                break
            gdb.execute("step", to_string=True)
        else:
            # Returned into library or test code, or stopped in it: run on to
            # its caller (a product function it calls stops at its breakpoint).
            gdb.execute("finish", to_string=True)
    for b in catchers:
        b.delete()
    commit = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"], capture_output=True,
                            text=True).stdout.strip()
    run = {"tree": ROOT, "commit": commit or "?", "dirs": list(DIRS), "catchers": len(addresses),
           "ended": ended, "stops": stops}
    with open(os.path.join(BUILD, "reply-trace-stops.json"), "w") as f:
        json.dump(run, f)
    reply_trace_report.report(run, VERBOSE)
    gdb.execute("kill")
    gdb.execute("quit %d" % (0 if ended else 1))



main()
