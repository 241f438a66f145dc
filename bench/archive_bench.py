#!/usr/bin/env python3
"""kestrel-cli archive search, export and delete on a 240-entry archive,
as whole processes beside references that do the same work: search beside
`grep -c -i` over the exported text; export beside a synced copy of the
mailbox (`dd conv=fsync`) and beside the same copy written as a new file
whose directory is synced too (archive_reference copy: what an export of a
new file must do); `archive delete 1` beside a synced copy of the mailbox
renamed over it and the directory synced (archive_reference replace). The
mailbox is put back before each delete and its reference (untimed, synced).
Runs are interleaved; the medians and their ratios are printed. --before
names another kestrel-cli (an older build) timed in the same runs.

  bench/archive_bench.py [--cli build/release/tools/cli/kestrel-cli]
                         [--nwemu build/release/tools/nwemu/nwemu]
                         [--reference build/release/bench/archive_reference]
                         [--before OLD-KESTREL-CLI] [--runs 41] [--dir DIR]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ENTRIES = 240
LINES = 400  # body lines of each message
BATCH = 80   # messages waiting per reading pass (at most 100 slots)


def run(args, env=None, stdout=subprocess.DEVNULL, check=True):
    return subprocess.run(args, env=env, stdout=stdout, stderr=subprocess.PIPE, check=check)


def timed(args, env, output):
    # Output to a file, not /dev/null: GNU grep stops at the first match
    # when its output is /dev/null, and then counts nothing.
    with open(output, "w") as out:
        start = time.perf_counter()
        subprocess.run(args, env=env, stdout=out, stderr=subprocess.DEVNULL, check=True)
        return time.perf_counter() - start


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(here)
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", default=os.path.join(root, "build/release/tools/cli/kestrel-cli"))
    parser.add_argument("--nwemu", default=os.path.join(root, "build/release/tools/nwemu/nwemu"))
    parser.add_argument("--reference", default=os.path.join(root, "build/release/bench/archive_reference"))
    parser.add_argument("--before", default=None, help="an older kestrel-cli, timed in the same runs")
    parser.add_argument("--runs", type=int, default=41)
    parser.add_argument("--dir", default=None, help="where the server goes (default: a temporary directory)")
    parser.add_argument("--keep", action="store_true", help="keep the server for a profiler; print where it is")
    a = parser.parse_args()

    with tempfile.TemporaryDirectory(dir=a.dir) as scratch:
        tmp = tempfile.mkdtemp(dir=a.dir) if a.keep else scratch
        server = os.path.join(tmp, "HQ")
        run([a.nwemu, "server", "create", server, "--name", "HQ"])
        run([a.nwemu, "user", "add", server, "alice"])
        run([a.nwemu, "user", "add", server, "bob"])
        env_alice = dict(os.environ, NW_WORKSTATION=os.path.join(tmp, "wsa"))
        env_bob = dict(os.environ, NW_WORKSTATION=os.path.join(tmp, "wsb"))
        run([a.nwemu, "login", server, "alice"], env=env_alice)
        run([a.nwemu, "login", server, "bob"], env=env_bob)
        body = os.path.join(tmp, "body.txt")
        with open(body, "w") as f:
            for i in range(LINES):
                f.write("Line %d of the quarterly figures, with nothing much to find in it\n" % i)
        for first in range(0, ENTRIES, BATCH):
            for n in range(first, min(ENTRIES, first + BATCH)):
                run([a.cli, "send", "--to", "BOB", "--comment", "Report %d" % n, "--body-file", body], env=env_alice)
            run([a.cli, "read", "--keep"], env=env_bob)
        listed = run([a.cli, "archive", "list"], env=env_bob, stdout=subprocess.PIPE).stdout
        assert listed.count(b"\n") == ENTRIES, listed[-200:]

        exported = os.path.join(tmp, "export.mbox")
        copied = os.path.join(tmp, "copy.box")
        text = os.path.join(tmp, "archive.mbox")
        run([a.cli, "archive", "export", "--mbox", text], env=env_bob)
        mail_dir = run([a.nwemu, "list", server], stdout=subprocess.PIPE).stdout.decode()
        bob_id = next(line.split()[0] for line in mail_dir.splitlines() if "BOB" in line.split()).lstrip("0")
        box = os.path.join(server, "SYS", "MAIL", bob_id, bob_id + ".BOX")
        assert os.path.exists(box), box

        needle = "Report 239"  # one entry; the whole text is read either way
        saved = os.path.join(tmp, "saved.box")
        shutil.copyfile(box, saved)
        replaced = os.path.join(tmp, "replaced.box")
        clis = {"": a.cli}
        if a.before:
            clis[" (before)"] = a.before
        cases = {}
        for tag, cli in clis.items():
            cases["search" + tag] = [cli, "archive", "search", needle]
            cases["export" + tag] = [cli, "archive", "export", "--mbox", exported]
            cases["delete 1" + tag] = [cli, "archive", "delete", "1"]
        cases["grep -c -i"] = ["grep", "-c", "-i", needle, text]
        cases["dd conv=fsync"] = ["dd", "if=" + box, "of=" + copied, "bs=1M", "conv=fsync", "status=none"]
        cases["copy + dir sync"] = [a.reference, "copy", box, copied]
        cases["replace"] = [a.reference, "replace", replaced]
        times = {name: [] for name in cases}
        names = list(cases)
        for run_number in range(a.runs):
            # Each run starts one case further on, so that no case always
            # follows the same one (a sync leaves the disk busy for a while).
            shift = run_number % len(names)
            for name in names[shift:] + names[:shift]:
                args = cases[name]
                for left in (exported, copied):  # each run writes a new file
                    if os.path.exists(left):
                        os.unlink(left)
                if name.startswith("delete") or name == "replace":
                    shutil.copyfile(saved, box if name != "replace" else replaced)
                    os.sync()
                times[name].append(timed(args, env_bob, os.path.join(tmp, "output.txt")))
                if name.startswith("delete"):  # the others see all 240 entries
                    shutil.copyfile(saved, box)
                    os.sync()
        median = {name: statistics.median(t) for name, t in times.items()}
        for name in cases:
            print("%-20s median %7.2f ms" % (name, median[name] * 1000))
        print("mailbox %d bytes, export %d bytes" % (os.path.getsize(box), os.path.getsize(text)))
        for tag in clis:
            print("search%s / grep -c -i:       %.2fx (target <= 1.5x)" % (tag, median["search" + tag] / median["grep -c -i"]))
            print("export%s / dd conv=fsync:    %.2fx (target <= 1.2x)" % (tag, median["export" + tag] / median["dd conv=fsync"]))
            print("export%s / copy + dir sync:  %.2fx" % (tag, median["export" + tag] / median["copy + dir sync"]))
            print("delete 1%s / replace:        %.2fx (target <= 1.2x)" % (tag, median["delete 1" + tag] / median["replace"]))
        if a.keep:
            print("kept: NW_WORKSTATION=%s, server %s" % (env_bob["NW_WORKSTATION"], server))


if __name__ == "__main__":
    sys.exit(main())
