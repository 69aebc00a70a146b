#!/usr/bin/env python3
"""Plots one laser profile of a Tarsa device (height along the line) and its
left eye image with the found pixels into a PNG file, with matplotlib.

    plot_profile.py ADDRESS OUT.png
    plot_profile.py --sim OUT.png       a simulated device in this process

Needs matplotlib (Debian's python3-matplotlib); without it the script says
so and exits with 77 (skipped).
"""

import sys

try:
    import matplotlib

    matplotlib.use("Agg")  # no display needed
    import matplotlib.pyplot as plt
except ImportError:
    print("skipped: matplotlib is not installed (apt-get install python3-matplotlib)")
    sys.exit(77)

import tarsa


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    where, out = sys.argv[1], sys.argv[2]
    sim = tarsa.Simulator(box_in_single_result=True) if where == "--sim" else None
    try:
        with tarsa.Device(sim.address if sim else where) as dev:
            p = dev.detect()
        figure, (line, image) = plt.subplots(2, 1, figsize=(8, 8))
        line.plot(p.points[:, 0], p.points[:, 2], ".", markersize=1)
        line.invert_yaxis()  # nearer (smaller z) is higher
        line.set_xlabel("x (mm)")
        line.set_ylabel("z (mm)")
        line.set_title(f"frame {p.frame_index}: {len(p)} points")
        if p.left_image is not None:
            image.imshow(p.left_image, cmap="gray")
            image.plot(p.pixels[:, 0], p.pixels[:, 1], ",", color="red")
            image.set_title("left eye")
        figure.tight_layout()
        figure.savefig(out, dpi=80)
        print(f"profile of {len(p)} points plotted to {out}")
        return 0
    except tarsa.Error as e:
        print(f"{e.operation} failed: {e.meaning} ({e.name}, {e.code})", file=sys.stderr)
        return 1
    finally:
        if sim:
            sim.stop()


if __name__ == "__main__":
    sys.exit(main())
