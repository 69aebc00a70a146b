#!/usr/bin/env python3
"""Streams laser profiles from a Tarsa device into a .npy file.

    stream_to_npy.py ADDRESS OUT.npy [--count N]
    stream_to_npy.py --sim OUT.npy [--count N]     a simulated device in this process

The file holds one (N, P, 3) float64 array: N profiles of P points (x, y, z
in mm). Exits 0 when N profiles arrived without a frame missing.
"""

import argparse
import sys

import numpy as np

import tarsa


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--sim", action="store_true", help="stream from a simulated device in this process")
    parser.add_argument("where", nargs="+", metavar="[ADDRESS] OUT", help="the device's address, then the .npy file")
    parser.add_argument("--count", type=int, default=200, help="profiles to take (default 200)")
    args = parser.parse_args()
    if len(args.where) != (1 if args.sim else 2):
        parser.error("give ADDRESS OUT.npy, or --sim OUT.npy")
    args.out = args.where[-1]

    sim = tarsa.Simulator(frames_per_second=1000) if args.sim else None
    address = sim.address if sim else args.where[0]
    try:
        with tarsa.Device(address) as dev:
            profiles = []
            indices = []
            with dev.stream(count=args.count, timeout=2.0, capacity=1024) as stream:
                for p in stream:
                    # The views die with the profile's last reference: keep a copy.
                    profiles.append(np.array(p.points))
                    indices.append(p.frame_index)
        cloud = np.stack(profiles)
        np.save(args.out, cloud)
        missed = int(np.sum(np.diff(indices) - 1)) if len(indices) > 1 else 0
        print(f"{cloud.shape[0]} profiles of {cloud.shape[1]} points written to {args.out}; {missed} frames missed")
        return 0 if missed == 0 and cloud.shape[0] == args.count else 1
    except tarsa.Error as e:
        print(f"{e.operation} failed: {e.meaning} ({e.name}, {e.code})", file=sys.stderr)
        return 1
    finally:
        if sim:
            sim.stop()


if __name__ == "__main__":
    sys.exit(main())
