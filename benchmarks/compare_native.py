"""The native benchmark of two builds side by side, run by scripts/bench: bench_core of an older
commit of the core (built from its own tree) and of this one, each benchmark run by the two
programs in turn, one repetition at a time, so that the machine's load falls on both alike; each
benchmark keeps its fastest run. Writes a JSON file that report.py turns into the section on the calls the inline
steps removed, with the calls between core functions that each static library still makes
(its R_X86_64_PLT32 relocations against quorvant:: symbols).
"""

import argparse
import json
import re
import subprocess
from pathlib import Path

SCALE = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
# The scalar functions and the sequences of 10 elements: a call costs a nanosecond or two, which
# is lost in the longer sequences, and many short runs beat a few long ones on a loaded machine.
FILTER = "-/(1000|1000000)$"


def one_run(binary, name, min_time):
    """ns per iteration of the benchmark name of binary, one repetition."""
    result = subprocess.run(
        [
            binary,
            "--benchmark_format=json",
            f"--benchmark_min_time={min_time}",
            "--benchmark_repetitions=1",
            f"--benchmark_filter=^{re.escape(name)}$",
        ],
        check=True,
        capture_output=True,
        text=True,
    )
    (b,) = [
        b
        for b in json.loads(result.stdout)["benchmarks"]
        if b.get("run_type", "iteration") == "iteration"
    ]
    return b["real_time"] * SCALE[b["time_unit"]]


def internal_calls(library):
    """(caller, callee) of every call that a core function makes to another quorvant:: symbol
    by its name, which a position-independent build under semantic interposition leaves as a
    PLT call rather than inlining."""
    listing = subprocess.run(
        ["objdump", "-dr", "--no-show-raw-insn", "-C", library],
        check=True,
        capture_output=True,
        text=True,
    ).stdout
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


def bodies(library):
    """The instructions of every quorvant:: function of library, with addresses and offsets
    taken out, so that two builds can be compared function by function."""
    listing = subprocess.run(
        ["objdump", "-d", "--no-show-raw-insn", "-C", library],
        check=True,
        capture_output=True,
        text=True,
    ).stdout
    found, current = {}, None
    for line in listing.splitlines():
        head = re.match(r"^[0-9a-f]+ <(quorvant::\w+::\w+)\(.*>:$", line)
        if head or re.match(r"^[0-9a-f]+ <", line):
            current = head.group(1) if head else None
            if current:
                found[current] = []
            continue
        if current and re.match(r"^\s+[0-9a-f]+:\s", line):
            instruction = line.split(":", 1)[1].strip()
            instruction = re.sub(r"\b[0-9a-f]+ <[^>]*>", "<target>", instruction)
            found[current].append(re.sub(r"0x[0-9a-f]+\(%rip\)", "(%rip)", instruction))
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--before", required=True, help="bench_core of the older commit")
    parser.add_argument("--after", required=True, help="bench_core of this commit")
    parser.add_argument("--before-lib", required=True)
    parser.add_argument("--after-lib", required=True)
    parser.add_argument("--revision", required=True, help="the older commit, as named")
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--min-time", type=float, default=0.02)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    # One benchmark at a time, the two programs in turn: each pair of runs is a fraction of a
    # second apart, so that the machine's load, which changes over minutes here, falls on both.
    names = subprocess.run(
        [args.after, "--benchmark_list_tests", f"--benchmark_filter={FILTER}"],
        check=True,
        capture_output=True,
        text=True,
    ).stdout.split()
    best = {"before": {}, "after": {}}
    binaries = {"before": args.before, "after": args.after}
    for name in names:
        for r in range(args.rounds):
            for side in ("before", "after") if r % 2 == 0 else ("after", "before"):
                ns = one_run(binaries[side], name, args.min_time)
                best[side][name] = min(ns, best[side].get(name, float("inf")))
    print(f"compare_native: {len(names)} benchmarks, {args.rounds} rounds each", flush=True)
    result = {
        "revision": args.revision,
        "rounds": args.rounds,
        "min_time": args.min_time,
        "rows": [
            {"name": n, "before": best["before"][n], "after": best["after"][n]} for n in names
        ],
        "calls": {
            "before": internal_calls(args.before_lib),
            "after": internal_calls(args.after_lib),
        },
    }
    before, after = bodies(args.before_lib), bodies(args.after_lib)
    result["same_code"] = sorted(
        name.replace("quorvant::", "").replace("::", "/")
        for name in after
        if before.get(name) == after[name]
    )
    Path(args.out).write_text(json.dumps(result, indent=1))


if __name__ == "__main__":
    main()
