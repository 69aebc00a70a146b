// tarsa::simulator over the simulator's own classes: the command service,
// the result stream and the discovery responder, torn down in reverse order.
#include "tarsa/sim/simulator.h"

#include <stdexcept>
#include <utility>

#include "sim/discovery/device_discovery.h"
#include "sim/model/detection_model.h"
#include "sim/model/result_stream.h"
#include "sim/model/shape_detect.h"
#include "sim/sim.h"

namespace tarsa {

// Owns the parts behind the public class. `options` starts as the caller's copy, but its address
// and port are overwritten with the bound ones once the simulator listens. `discovery` stays null
// unless it was asked for, and `stream` is null before construction has reached it and after Stop,
// so both need a null check.
struct simulator::impl {
    simulator_options options;
    tarsasim::Simulator sim;
    std::unique_ptr<tarsasim::ResultStream> stream;  // destroyed before sim
    std::unique_ptr<tarsasim::DiscoveryResponder> discovery;

    // Takes the parts down in the reverse of their start order: discovery first, so no further
    // host is told of a device that is going away, then the stream, which was built on `sim`, and
    // `sim` last. The resets leave null pointers, so a second call skips the first two steps.
    void Stop()
    {
        if (discovery) {
            discovery->Stop();
        }
        discovery.reset();
        stream.reset();
        sim.Stop();
    }
};

namespace {

std::vector<simulator_point> Points(std::vector<tarsasim::ScenePoint> const& scene)
{
    std::vector<simulator_point> points;
    points.reserve(scene.size());
    for (tarsasim::ScenePoint const& p : scene) {
        points.push_back(simulator_point{p.x, p.y, p.z});
    }
    return points;
}

}  // namespace

simulator::simulator() : simulator(simulator_options{}) {}

simulator::simulator(simulator_options const& options) : m_impl(new impl())
{
    // The identity and state are filled in before Start, so the first host to connect already sees
    // the configured device.
    impl& m = *m_impl;
    m.options = options;
    tarsasim::DeviceIdentity identity = m.sim.Identity();
    identity.protocolVersion = options.protocol_version;
    identity.devId = options.device_id;
    identity.width = options.width;
    identity.height = options.height;
    m.sim.SetIdentity(identity);
    const uint32_t box = options.box_in_single_result ? 1 : 0;
    const int32_t width = static_cast<int32_t>(options.width);
    const int32_t height = static_cast<int32_t>(options.height);
    m.sim.UpdateState([box, width, height](tarsasim::DeviceState& state) {
        tarsasim::SetStateWord(state, "detect.single_box", box);
        // Both eyes get a region covering the whole image, since the state's defaults are fixed at
        // 1280 x 1024. Options of 640 x 480 give the words 0, 640, 0, 480.
        state.leftRegion.words = {{0, width, 0, height}};
        state.rightRegion.words = {{0, width, 0, height}};
    });

    std::string error;
    // The port option counts only together with an address; with an empty address Start is not
    // given it.
    const bool started = options.address.empty() ? m.sim.Start(&error)
                                                 : m.sim.Start(options.address, options.port, &error);
    if (!started) {
        throw std::runtime_error("tarsa::simulator: cannot listen: " + error);
    }
    // Keeps what was really bound, so address() and port() answer from this copy, even after
    // stop().
    m.options.address = m.sim.Address();
    m.options.port = m.sim.Port();

    m.stream.reset(new tarsasim::ResultStream(m.sim));
    tarsasim::StreamConfig config;
    config.framesPerSecond = options.frames_per_second;
    config.maxFrames = options.max_frames;
    config.images = options.stream_images;
    config.scene.points = options.points;
    m.stream->Configure(config);

    // `discovery_everywhere` turns discovery on by itself; `discovery` need not be set as well.
    if (options.discovery || options.discovery_everywhere) {
        m.discovery.reset(new tarsasim::DiscoveryResponder());
        if (!tarsasim::StartDiscovery(*m.discovery, m.sim, options.discovery_everywhere, &error)) {
            // The destructor does not run for an object whose constructor throws, so the started
            // parts are stopped here in their proper order.
            m.Stop();
            throw std::runtime_error("tarsa::simulator: discovery: " + error);
        }
    }
}

// Defaulted here rather than in the header because destroying or replacing an impl needs its
// complete type. The methods below check `m_impl` so that a moved-from object can still be called.
simulator::simulator(simulator&& other) noexcept = default;
simulator& simulator::operator=(simulator&& other) noexcept = default;

simulator::~simulator()
{
    stop();
}

void simulator::stop()
{
    if (m_impl) {
        m_impl->Stop();
    }
}

bool simulator::running() const
{
    return m_impl && m_impl->sim.IsRunning();
}

std::string simulator::address() const
{
    return m_impl ? m_impl->options.address : std::string();
}

uint16_t simulator::port() const
{
    return m_impl ? m_impl->options.port : 0;
}

simulator_options const& simulator::options() const
{
    // Static, so that a reference can be returned when there is no impl.
    static const simulator_options none;
    return m_impl ? m_impl->options : none;
}

std::size_t simulator::commands_executed() const
{
    return m_impl ? m_impl->sim.ExchangeCount() : 0;
}

std::size_t simulator::connections() const
{
    return m_impl ? m_impl->sim.ConnectionCount() : 0;
}

// The count lives in the stream, so it falls back to 0 after stop().
uint64_t simulator::results_sent() const
{
    return m_impl && m_impl->stream ? m_impl->stream->ResultsSent() : 0;
}

void simulator::drop_connection()
{
    if (m_impl) {
        m_impl->sim.DropConnection();
    }
}

void simulator::pull_cable(std::chrono::milliseconds duration)
{
    if (m_impl) {
        // Every negative duration is passed on as -1, so -250 ms and -1 ms mean the same; 0 stays
        // 0.
        m_impl->sim.PullCable(duration.count() < 0 ? -1 : static_cast<int>(duration.count()));
    }
}

void simulator::plug_cable()
{
    if (m_impl) {
        m_impl->sim.PlugCable();
    }
}

bool simulator::cable_plugged() const
{
    // Without an impl the cable counts as plugged, unlike running(), which reports false then.
    return !m_impl || m_impl->sim.IsCablePlugged();
}

void simulator::pause_stream(bool paused)
{
    if (m_impl) {
        m_impl->sim.PauseStream(paused);
    }
}

void simulator::set_result_kind(uint32_t detect_type)
{
    if (m_impl) {
        m_impl->sim.UpdateState(
            [detect_type](tarsasim::DeviceState& state) { tarsasim::SetStateWord(state, tarsasim::kShapeDetectTypeKey, detect_type); });
    }
}

// Uses the default scene configuration, as OnSingleDetect does, so `options.points` has no effect
// on this profile. The state is read at the time of the call.
std::vector<simulator_point> simulator::single_profile() const
{
    if (!m_impl) {
        return {};
    }
    const tarsasim::LaserScene scene = tarsasim::MakeScene(m_impl->sim.State());
    return Points(scene.Profile(m_impl->options.box_in_single_result));
}

std::vector<simulator_point> simulator::stream_profile(bool box) const
{
    if (!m_impl) {
        return {};
    }
    // The point setting must match the one given to the stream in the constructor, or the profile
    // would differ from the streamed results.
    tarsasim::SceneConfig config;
    config.points = m_impl->options.points;
    const tarsasim::LaserScene scene = tarsasim::MakeScene(m_impl->sim.State(), config);
    return Points(scene.Profile(box));
}

}  // namespace tarsa
