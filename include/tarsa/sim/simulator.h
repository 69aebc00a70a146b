// tarsa::simulator: the project's simulated Tarsa device, run inside the
// host's own process (library tarsa_sim, CMake target tarsa::sim).
//
// A user's test starts one on a loopback address and talks to it with the
// library exactly as to a device: the command service on ADDRESS:6677,
// single and continuous laser profiles of a synthetic scene (a plane at
// 600 mm with a 100 mm box passing under the line), eye images and,
// optionally, answers to discovery requests on UDP port 6679.
//
//   tarsa::simulator sim;                        // a free 127.x.y.z
//   tarsa::device dev(sim.address());            // <tarsa/tarsa.hpp>
//   tarsa::profile p = dev.detect();
//
// Several simulators may run at once, each on its own address. All
// operations are thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tarsa/export.h"

/// Marks the classes exported by libtarsa_sim.
#define TARSA_SIM_API TARSA_VISIBLE

namespace tarsa {

/// How a tarsa::simulator plays its device.
struct simulator_options {
    /// Dotted IPv4 address to listen on; empty picks a free loopback address
    /// 127.x.y.z (never 127.0.0.1).
    std::string address;
    /// TCP port of the command service.
    uint16_t port = 6677;
    /// Answers discovery requests sent to the device's own address (a search
    /// of that address, or of a card whose address it is).
    bool discovery = true;
    /// Answers discovery on every address, broadcasts included, as a device
    /// does. Only for private network namespaces: other processes' searches
    /// on loopback see it too.
    bool discovery_everywhere = false;
    /// Protocol version the device reports.
    uint32_t protocol_version = 3;
    /// Device identifier (the DevID version text).
    std::string device_id = "TSIM-000001";
    /// Image width and height in pixels.
    uint32_t width = 1280;
/// Image height in pixels.
    uint32_t height = 1024;
    /// Continuous results a second; 0 sends them as fast as the link takes them.
    double frames_per_second = 100.0;
    /// Results per start of continuous detection; 0: until stopped.
    uint64_t max_frames = 0;
    /// JPEG eye images in every continuous result (single results always carry them).
    bool stream_images = false;
    /// Points of each continuous profile.
    uint32_t points = 2048;
    /// Single detections see the box on the plane (otherwise the bare plane).
    bool box_in_single_result = false;
};

/// A 3D point of the simulator's scene, in mm in the device's coordinates.
struct simulator_point {
/// x in mm.
    double x;
/// y in mm.
    double y;
/// z (depth) in mm.
    double z;
};

/// A simulated Tarsa device running in this process. Move-only; the device
/// stops when the object is destroyed.
class TARSA_SIM_API simulator {
public:
    /// Starts a device with default options. Throws std::runtime_error when
    /// it cannot listen.
    simulator();
    /// Starts a device as the options say. Throws std::runtime_error when it
    /// cannot listen (address in use, not local) or discovery cannot start.
    explicit simulator(simulator_options const& options);
    /// Moves the running device; the source is left stopped.
    simulator(simulator&& other) noexcept;
    /// Stops the device held, then takes `other`'s.
    simulator& operator=(simulator&& other) noexcept;
    /// One owner: no copies.
    simulator(simulator const&) = delete;
    simulator& operator=(simulator const&) = delete;
    /// Stops the device (see stop()).
    ~simulator();

    /// Closes the host's connection and the listening sockets and joins the
    /// device's threads. Idempotent.
    void stop();
    /// Whether the device is running (started and not stopped).
    bool running() const;

    /// The address the device listens on (dotted IPv4).
    std::string address() const;
    /// The TCP port of its command service.
    uint16_t port() const;
    /// The options it was started with (address filled in).
    simulator_options const& options() const;

    /// Commands executed since the start.
    std::size_t commands_executed() const;
    /// Connections accepted since the start.
    std::size_t connections() const;
    /// Continuous results sent since the start.
    uint64_t results_sent() const;
    /// Closes the current host connection from the device side (a pulled
    /// cable); the device keeps listening.
    void drop_connection();
    /// Pulls the cable for `duration`: the host's connection is closed and
    /// connections are refused until it has passed, then accepted again on
    /// the same address. A negative duration pulls it until plug_cable(). A
    /// pull during a pull replaces its end. Returns once the link is down.
    void pull_cable(std::chrono::milliseconds duration);
    /// Ends a pull now; returns once the device accepts connections again.
    void plug_cable();
    /// Whether the cable is plugged (no pull in progress).
    bool cable_plugged() const;
    /// A silent device: while paused no result is sent, the link stays up
    /// and commands are answered. The stream's clock runs on, so the frames
    /// not sent show as a gap in the frame indices once it resumes.
    void pause_stream(bool paused);

    /// The kind of result a single detection answers with, as a detect type
    /// code (tarsa/results/detect_type.h): the laser profile for the laser
    /// types (the default), the simulated shape, produce or 3D object answers
    /// for theirs. A device answers with the algorithm its detector commands
    /// chose; the simulator is told instead.
    void set_result_kind(uint32_t detect_type);

    /// The points a single detection reports (the plane, or the plane with
    /// the box when box_in_single_result), in order, in mm. What a host's
    /// laser profile decodes to.
    std::vector<simulator_point> single_profile() const;
    /// The points of a continuous profile with or without the box.
    std::vector<simulator_point> stream_profile(bool box) const;

private:
    struct impl;
    std::unique_ptr<impl> m_impl;
};

}  // namespace tarsa
