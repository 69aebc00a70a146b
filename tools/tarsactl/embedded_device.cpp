/*
 * Runs a simulated device inside the process and manages its lifetime. Start configures the
 * simulator, starts its command service and then adds the parts that work on it: the result
 * stream, an optional replay and optional discovery. Stop takes these down first and the simulator
 * last. The other methods ask or steer the simulator and its streams, and give a neutral answer or
 * do nothing when there is none.
 */
#include "embedded_device.h"

#include "sim/discovery/device_discovery.h"
#include "sim/model/detection_model.h"
#include "sim/model/shape_detect.h"

namespace tarsactl {

EmbeddedDevice::~EmbeddedDevice()
{
    Stop();
}

bool EmbeddedDevice::Start(EmbeddedOptions const& options, std::string& error)
{
    // Lets Start be called on a running device: the old one is taken down first.
    Stop();
    m_sim.reset(new tarsasim::Simulator());
    // The identity is read, changed and written back, so fields without an option keep the
    // simulator's values.
    tarsasim::DeviceIdentity identity = m_sim->Identity();
    identity.protocolVersion = options.protocolVersion;
    identity.propertyWord = options.propertyWord;
    identity.devId = options.deviceId;
    identity.width = options.width;
    identity.height = options.height;
    identity.fixedDistance = options.fixedDistance;
    m_sim->SetIdentity(identity);
    if (!options.replay.empty()) {
        // The recorded device's identity, Q matrix and regions replace the options'.
        m_replay.reset(new ReplayStream());
        if (m_replay->Open(options.replay, error) != 0) {
            error = options.replay + ": " + error;
            m_replay.reset();
            m_sim.reset();
            return false;
        }
        m_replay->ApplyIdentity(*m_sim);
    }
    const uint32_t box = options.boxInSingleResult ? 1 : 0;
    const uint32_t status = options.systemStatus;
    const uint32_t kind = options.resultKind;
    m_sim->UpdateState([box, status, kind](tarsasim::DeviceState& state) {
        tarsasim::SetStateWord(state, "detect.single_box", box);
        state.systemStatus = status;
        // 0xFFFFFFFF leaves the detect type as the state already has it.
        if (kind != 0xFFFFFFFFu) {
            tarsasim::SetStateWord(state, tarsasim::kShapeDetectTypeKey, kind);
        }
    });
    if (options.busyCommands > 0) {
        tarsasim::CommandScript script;
        // With busyCommands at 3, the script holds -10014 three times. It is set before the
        // service starts, so it is in place for the very first command.
        script.statuses.assign(options.busyCommands, -10014);
        script.times = options.busyCommands;
        m_sim->SetDefaultScript(script);
    }
    // options.port is used only together with an ip; without one, neither is passed on.
    const bool started = options.ip.empty() ? m_sim->Start(&error)
                                            : m_sim->Start(options.ip, static_cast<uint16_t>(options.port), &error);
    if (!started) {
        m_sim.reset();
        return false;
    }
    m_stream.reset(new tarsasim::ResultStream(*m_sim));
    if (m_replay) {
        m_replay->Attach(*m_sim, options.replayLoop);
    }
    tarsasim::StreamConfig config;
    config.framesPerSecond = options.framesPerSecond;
    config.images = options.images;
    m_stream->Configure(config);
    if (options.discovery != DiscoveryMode::kOff) {
        m_discovery.reset(new tarsasim::DiscoveryResponder());
        if (!tarsasim::StartDiscovery(*m_discovery, *m_sim, options.discovery == DiscoveryMode::kWildcard, &error)) {
            error = "discovery: " + error;
            // The simulator and the stream are already running at this point, so a full Stop is
            // needed.
            Stop();
            return false;
        }
    }
    return true;
}

void EmbeddedDevice::Stop()
{
    // Null pointers are skipped throughout, so Stop may be called twice or before any Start.
    if (m_discovery) {
        m_discovery->Stop();
    }
    m_discovery.reset();
    m_replay.reset();
    m_stream.reset();
    if (m_sim) {
        m_sim->Stop();
    }
    m_sim.reset();
}

std::string EmbeddedDevice::Address() const
{
    return m_sim ? m_sim->Address() : std::string();
}

size_t EmbeddedDevice::CommandsExecuted() const
{
    return m_sim ? m_sim->ExchangeCount() : 0;
}

size_t EmbeddedDevice::Connections() const
{
    return m_sim ? m_sim->ConnectionCount() : 0;
}

unsigned long long EmbeddedDevice::ResultsSent() const
{
    // The result stream exists during a replay too, so the replay has to be asked first.
    if (m_replay) {
        return m_replay->FramesSent();
    }
    return m_stream ? m_stream->ResultsSent() : 0;
}

void EmbeddedDevice::PullCable(int milliseconds)
{
    if (m_sim) {
        m_sim->PullCable(milliseconds);
    }
}

bool EmbeddedDevice::IsCablePlugged() const
{
    // Without a simulator the cable counts as plugged in.
    return !m_sim || m_sim->IsCablePlugged();
}

void EmbeddedDevice::PauseStream(bool paused)
{
    if (m_sim) {
        m_sim->PauseStream(paused);
    }
}

bool EmbeddedDevice::IsStreamPaused() const
{
    return m_sim && m_sim->IsStreamPaused();
}

}  // namespace tarsactl
