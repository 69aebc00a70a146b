// The C++ layer of the tarsa library: header-only C++17 over the library's
// exported functions and interfaces, in namespace tarsa.
//
//   #include <tarsa/tarsa.hpp>
//
//   for (tarsa::device_record const& r : tarsa::discover()) { ... r.address ... }
//   tarsa::device dev("127.0.0.5");
//   dev.set_exposure_time(800);                     // µs
//   tarsa::profile p = dev.detect();                // one laser profile
//   for (SKoNL3DPosition const& pt : p.points()) { ... pt.x, pt.y, pt.z in mm ... }
//   tarsa::frame_queue q = dev.stream();            // continuous profiles
//   tarsa::profile next = q.wait(std::chrono::seconds(1));
//
// Handles own their library objects (tarsa::ref); errors are tarsa::error
// exceptions, with noexcept status-returning forms on the hot paths. The
// guide is docs/cpp-layer.md.
#pragma once

#include "tarsa/hpp/detectors.hpp"
#include "tarsa/hpp/device.hpp"
#include "tarsa/hpp/discovery.hpp"
#include "tarsa/hpp/error.hpp"
#include "tarsa/hpp/image.hpp"
#include "tarsa/hpp/profile.hpp"
#include "tarsa/hpp/recording.hpp"
#include "tarsa/hpp/ref.hpp"
#include "tarsa/hpp/results.hpp"
#include "tarsa/hpp/scan.hpp"
#include "tarsa/hpp/stream.hpp"
#include "tarsa/hpp/view.hpp"
