#!/usr/bin/env python3
"""Profiles/s through tarsa's Python stream against the C++ layer, same run.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_stream.py [--count N] [--rounds R]

Both sides stream 2048-point profiles from one in-process simulated device
sending as fast as the link takes them, one side after the other, one pair
of rounds (C++ then Python, back to back) per round for R rounds. The
figures are medians of the rounds: each side's profiles/s and the pairs'
ratios (the two rounds of a pair meet about the same load; on a loaded
machine the best round of each side, kept before, flipped the ratio from 0.6
to 1.3 from one run to the next). The Python side iterates dev.stream() and
touches p.points (builds the (N, 3) view and reads one value); the C++ side
(tarsa._tarsa._stream_cpp) waits on the C++ layer's frame queue and reads
the same value. Goal: Python at least 0.8 of C++.

Both clocks cover the taking of `count` profiles and end before the stream
is stopped: Python takes them with itertools.islice and stops afterwards, as
the C++ side does (with dev.stream(count=...) the stream stops itself inside
the loop, at the step after the last profile). A stop drops every profile
still queued, in queued mode hundreds to over a thousand as the device keeps
sending, and costs about the same in both layers, so it is timed apart (the
`stop` lines, medians of the rounds; no ratio).

Two figures each:
  live    profiles taken as they arrive: the whole path, bound by the slower
          of the simulated device and the consumer;
  queued  profiles taken from a queue that already holds them (the timing
          starts once `count` have arrived): the consumer's own cost
          (waiting, decoding, the Python objects and views).
"""

import argparse
import itertools
import statistics
import time

import numpy  # noqa: F401  (the first .points would otherwise import it inside a round's clock)

import tarsa
from tarsa import _tarsa


def python_round(address, count, queued):
    with tarsa.Device(address) as dev:
        touched = 0.0
        stream = dev.stream(timeout=2.0, capacity=max(4096, count))
        if queued:
            limit = time.monotonic() + 30
            while stream.stats["received"] < count and time.monotonic() < limit:
                time.sleep(0.005)
        start = time.perf_counter()
        for p in itertools.islice(stream, count):
            touched += p.points[0, 2]
        taken = time.perf_counter()
        stream.stop()
        stopped = time.perf_counter()
    return taken - start, touched, stopped - taken


def measure(sim, count, rounds, queued):
    """Medians of the rounds: C++ and Python profiles/s, their pairs' ratio, and both stops."""
    cpp, py, ratios, stops_cpp, stops_py = [], [], [], [], []
    for _ in range(rounds):
        seconds, _sum, stop_seconds = _tarsa._stream_cpp(sim.address, count, capacity=max(4096, count),
                                                        queued=queued)
        cpp.append(count / seconds)
        stops_cpp.append(stop_seconds)
        seconds, _sum, stop_seconds = python_round(sim.address, count, queued)
        py.append(count / seconds)
        stops_py.append(stop_seconds)
        ratios.append(py[-1] / cpp[-1])
    return tuple(statistics.median(v) for v in (cpp, py, ratios, stops_cpp, stops_py))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--count", type=int, default=3000, help="profiles per round (default 3000)")
    parser.add_argument("--queued-count", type=int, default=1000, help="profiles per queued round (default 1000)")
    parser.add_argument("--rounds", type=int, default=7, help="pairs of rounds (default 7)")
    args = parser.parse_args()

    with tarsa.Simulator(frames_per_second=0, points=2048) as sim:
        live = measure(sim, args.count, args.rounds, False)
        queued = measure(sim, args.queued_count, args.rounds, True)
    print("points per profile           2048")
    for name, (cpp, py, ratio, stop_cpp, stop_py) in (("live", live), ("queued", queued)):
        print(f"{name:7s} C++ layer           {cpp:10.0f} profiles/s")
        print(f"{name:7s} Python dev.stream() {py:10.0f} profiles/s  (.points touched)")
        print(f"{name:7s} ratio               {ratio:10.2f}  (median of the pairs; goal >= 0.80)")
        print(f"{name:7s} stop, median        {stop_cpp * 1e3:10.1f} ms C++, {stop_py * 1e3:.1f} ms Python")


if __name__ == "__main__":
    main()
