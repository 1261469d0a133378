"""The native benchmark of two builds side by side, run by scripts/bench: bench_core of an older
commit of the core (built from its own tree) and of this one, in alternating runs of one
repetition each, so that the machine's load falls on both alike; each benchmark keeps its
fastest run. Writes a JSON file that report.py turns into the section on the calls the inline
steps removed, with the calls between core functions that each static library still makes
(its R_X86_64_PLT32 relocations against quorvant:: symbols).
"""

import argparse
import json
import re
import subprocess
from pathlib import Path

SCALE = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def one_run(binary, min_time):
    """ns per iteration of every benchmark of binary, one repetition each."""
    result = subprocess.run(
        # The sequences of a million elements make one call per millisecond or more: whatever
        # a call costs is lost in them, and they would take most of the time.
        [binary, "--benchmark_format=json", f"--benchmark_min_time={min_time}",
         "--benchmark_repetitions=1", "--benchmark_filter=-/1000000$"],
        check=True, capture_output=True, text=True)
    data = json.loads(result.stdout)
    return {b["run_name"]: b["real_time"] * SCALE[b["time_unit"]] for b in data["benchmarks"]
            if b.get("run_type", "iteration") == "iteration"}


def internal_calls(library):
    """(caller, callee) of every call that a core function makes to another quorvant:: symbol
    by its name, which a position-independent build under semantic interposition leaves as a
    PLT call rather than inlining."""
    listing = subprocess.run(["objdump", "-dr", "--no-show-raw-insn", "-C", library],
                             check=True, capture_output=True, text=True).stdout
    calls, caller = [], None
    for line in listing.splitlines():
        head = re.match(r"^[0-9a-f]+ <(.*)>:$", line)
        if head:
            caller = head.group(1)
            continue
        reloc = re.search(r"R_X86_64_PLT32\s+(.*quorvant::.*?)(?:[-+]0x[0-9a-f]+)?$", line)
        if reloc and caller:
            calls.append((caller, reloc.group(1)))
    return calls


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--before", required=True, help="bench_core of the older commit")
    parser.add_argument("--after", required=True, help="bench_core of this commit")
    parser.add_argument("--before-lib", required=True)
    parser.add_argument("--after-lib", required=True)
    parser.add_argument("--revision", required=True, help="the older commit, as named")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--min-time", type=float, default=0.05)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    best = {"before": {}, "after": {}}
    binaries = {"before": args.before, "after": args.after}
    for r in range(args.rounds):
        for side in ("before", "after") if r % 2 == 0 else ("after", "before"):
            for name, ns in one_run(binaries[side], args.min_time).items():
                best[side][name] = min(ns, best[side].get(name, float("inf")))
        print(f"compare_native: round {r + 1} of {args.rounds}", flush=True)
    names = [name for name in best["after"] if name in best["before"]]
    result = {
        "revision": args.revision,
        "rounds": args.rounds,
        "min_time": args.min_time,
        "rows": [{"name": n, "before": best["before"][n], "after": best["after"][n]}
                 for n in names],
        "calls": {"before": internal_calls(args.before_lib),
                  "after": internal_calls(args.after_lib)},
    }
    Path(args.out).write_text(json.dumps(result, indent=1))


if __name__ == "__main__":
    main()
