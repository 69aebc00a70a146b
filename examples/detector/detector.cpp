// Runs the line detection of a Tarsa device through a detector and prints
// the lines it found, in 3D and in the left image.
//
//   tarsa_detector ADDRESS [MIN MAX]   a device at that address; the detection range in mm
//   tarsa_detector --sim [MIN MAX]     a simulated device started in this process
//
// Exits 0 when the device found at least one line.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "tarsa/sim/simulator.h"
#include "tarsa/tarsa.hpp"

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s ADDRESS|--sim [MIN MAX]\n", argv[0]);
        return 2;
    }
    const int minimum = argc > 3 ? std::atoi(argv[2]) : 200;
    const int maximum = argc > 3 ? std::atoi(argv[3]) : 400;
    try {
        std::unique_ptr<tarsa::simulator> sim;
        std::string address = argv[1];
        if (address == "--sim") {
            sim.reset(new tarsa::simulator());
            // A device answers with the algorithm its detector chose; the
            // simulated one is told.
            sim->set_result_kind(c_nKoDetectTypeLine);
            address = sim->address();
        }
        tarsa::device dev(address);
        dev.set_detect_type(c_nKoDetectTypeLine);
        tarsa::line_detector lines = dev.make_detector<tarsa::line_detector>();
        lines.set_distance(minimum, maximum);
        std::printf("line detection between %d and %d mm on %s\n", minimum, maximum, address.c_str());

        const tarsa::line_result found = dev.detect_result().as<tarsa::line_result>();
        const auto shapes = found.shapes();
        const auto pixels = found.shape_pixels();
        for (std::size_t i = 0; i < shapes.size(); ++i) {
            SKoNL3DLineResult const& l = shapes[i];
            std::printf("line %zu: (%.1f, %.1f, %.1f) - (%.1f, %.1f, %.1f) mm, length %.1f", i, l.Point[0].x,
                        l.Point[0].y, l.Point[0].z, l.Point[1].x, l.Point[1].y, l.Point[1].z, l.SideValue);
            if (i < pixels.size()) {
                std::printf(", left image (%d, %d) - (%d, %d)", pixels[i].LeftPoint[0].x, pixels[i].LeftPoint[0].y,
                            pixels[i].LeftPoint[1].x, pixels[i].LeftPoint[1].y);
            }
            std::printf("\n");
        }
        return shapes.empty() ? 1 : 0;
    } catch (tarsa::error const& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    } catch (std::exception const& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
