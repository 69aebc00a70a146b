#!/usr/bin/env python3
"""The layer map holds in the build: each subsystem of src/ reaches the headers
of the subsystems below it and no other.

For each subsystem with sources, the compile command of one of its own files
(compile_commands.json, so the flags the build really uses) preprocesses
  - every header of the subsystem itself: each must be found with all it
    includes (a header reaching above its layer fails here even when no
    source includes it yet),
  - one header of every other folder of src/: found if and only if the map
    lets the subsystem see that folder,
  - a header through the project root ("src/...", "sim/..."): never found.
The simulator (a source of sim/ with its own flags) finds its own headers and
none of src/: it stays an independent check of the library.

  check_layers.py BUILD_DIR SOURCE_DIR
"""
import concurrent.futures
import json
import os
import shlex
import subprocess
import sys
import tempfile


def read_map(build_dir):
    sees = {}
    with open(os.path.join(build_dir, "include-views", "layers.txt")) as f:
        for line in f:
            name, _, below = line.partition(":")
            sees[name.strip()] = below.split()
    return sees


def base_command(entries, folder):
    """The flags of one of the folder's own sources, without its source,
    object and dependency-file arguments."""
    folder = folder.rstrip(os.sep) + os.sep
    for entry in entries:
        if entry["file"].startswith(folder):
            args = shlex.split(entry["command"])
            kept, skip = [], False
            for a in args:
                if skip:
                    skip = False
                    continue
                if a in ("-o", "-c", "-MT", "-MF", "-MQ"):
                    skip = True
                    continue
                if a in ("-MD", "-MMD"):
                    continue
                kept.append(a)
            return entry["directory"], kept
    return None, None


def headers_of(src_dir, folder):
    path = os.path.join(src_dir, folder)
    found = []
    for root, _, files in os.walk(path):
        for f in files:
            if f.endswith(".h"):
                found.append(os.path.relpath(os.path.join(root, f), src_dir))
    return sorted(found)


def main():
    build_dir, source_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    src_dir = os.path.join(source_dir, "src")
    sees = read_map(build_dir)
    with open(os.path.join(build_dir, "compile_commands.json")) as f:
        entries = json.load(f)
    folders = sorted(d for d in os.listdir(src_dir) if os.path.isdir(os.path.join(src_dir, d)))
    unknown = [d for d in folders if d not in sees and d != "base"]
    if unknown:
        print("folders of src/ that are no row of the layer map: " + " ".join(unknown))
        return 1

    probes = []  # (subsystem, header, expect found, directory, command)
    for name in sorted(sees):
        directory, command = base_command(entries, os.path.join(src_dir, name))
        if command is None:
            continue  # no sources yet, nothing is compiled with its view
        for header in headers_of(src_dir, name):
            probes.append((name, header, True, directory, command))
        for other in folders:
            if other == name:
                continue
            hs = headers_of(src_dir, other)
            if hs:
                probes.append((name, hs[0], other in sees[name], directory, command))
        for through_root in ("src/" + headers_of(src_dir, name)[0], "sim/sim.h"):
            probes.append((name, through_root, False, directory, command))
    directory, command = base_command(entries, os.path.join(source_dir, "sim"))
    if command is None:
        print("no compile command of the simulator's sources")
        return 1
    probes.append(("the simulator", "sim/sim.h", True, directory, command))
    for other in folders:
        hs = headers_of(src_dir, other)
        if hs:
            probes.append(("the simulator", hs[0], False, directory, command))

    with tempfile.TemporaryDirectory() as tmp:
        def run(i_probe):
            i, (name, header, expect, directory, command) = i_probe
            probe = os.path.join(tmp, "probe%d.cpp" % i)
            with open(probe, "w") as f:
                f.write('#include "%s"\n' % header)
            r = subprocess.run(command + ["-E", probe, "-o", os.devnull], cwd=directory,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            found = r.returncode == 0
            if found == expect:
                return None
            if expect:
                lines = r.stderr.strip().splitlines() or ["(no message)"]
                why = next((l for l in lines if "error" in l), lines[0])
                return "%s cannot include its %s: %s" % (name, header, why)
            return "%s can include %s, which the layer map does not let it see" % (name, header)

        with concurrent.futures.ThreadPoolExecutor(max_workers=min(6, os.cpu_count() or 2)) as pool:
            failures = [m for m in pool.map(run, enumerate(probes)) if m]
    for m in failures:
        print(m)
    print("%d probes, %d wrong" % (len(probes), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
