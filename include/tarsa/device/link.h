/// @file
/// Link settings of a network device: IKoTarsaLinkInterface, the time-outs of
/// connecting, of commands and of stopping, and TCP keepalive.
///
/// A network device (KoCreateTarsaDevice) offers this interface next to its
/// device table; reach it with dynamic_cast, as IKoTarsaDataExInterface:
///
///     IKoTarsaLinkInterface* link = dynamic_cast<IKoTarsaLinkInterface*>(device);
///     if (link != nullptr) {
///         link->SetCommandTimeOut(3000);
///     }
///
/// Without any setting every operation returns within a bound: a connect
/// gives up after c_nKoDefaultConnectTimeOutMs, a command that passes the
/// infinite time-out (0xFFFFFFFF, as every operation of the device does)
/// waits at most c_nKoDefaultCommandTimeOutMs of silence, a stop at most
/// c_nKoDefaultStopTimeOutMs, and a dead peer is noticed by TCP keepalive.
/// Waiting without limit is only ever done on request (SetCommandTimeOut
/// with c_nKoLinkInfinite).
#pragma once

#include <cstdint>

#include "tarsa/export.h"

/// The explicit request for no limit, where a setting allows it: the same
/// value as the infinite time-out a command may pass.
static const unsigned int c_nKoLinkInfinite = 0xFFFFFFFFu;

/// The connect time-out of a new device, ms: a device that has not accepted
/// the TCP connection by then is given up with c_nKoConnectTimedOut. A device
/// on the local network accepts in a few milliseconds; a connection that
/// needs a lost first packet sent again (1 s later) still makes it.
static const unsigned int c_nKoDefaultConnectTimeOutMs = 3000;

/// The command time-out of a new device, ms, used for every command that is
/// given the infinite time-out: twice the longest wait any command is given
/// (the reset's 5000 ms; docs/status-codes.md says why). It measures silence:
/// every frame the device sends restarts it.
static const unsigned int c_nKoDefaultCommandTimeOutMs = 10000;

/// The stop time-out of a new device, ms: the most StopDetect,
/// EndGetAutoDetect and StopCapture wait for their command, counted from the
/// call (including the wait for another command in flight).
static const unsigned int c_nKoDefaultStopTimeOutMs = 5000;

/// The largest finite value any time-out setting takes, ms (ten minutes).
static const unsigned int c_nKoMaxLinkTimeOutMs = 600000;

/// TCP keepalive of the device's connection. While nothing arrives for
/// nIdleSeconds the host probes the device every nIntervalSeconds; after
/// nCount unanswered probes (or when data the host sent stays unacknowledged
/// for nIdleSeconds + nIntervalSeconds x nCount) the connection counts as
/// broken: a waiting command ends with c_nKoLinkLost and the notify sink is
/// told (work status 4).
struct SKoTarsaKeepAlive {
    uint32_t bEnabled;          ///< 1: keepalive on; 0: off (the other fields are kept)
    uint32_t nIdleSeconds;      ///< quiet time before the first probe, 1 to 32767 s
    uint32_t nIntervalSeconds;  ///< time between probes, 1 to 32767 s
    uint32_t nCount;            ///< unanswered probes that break the link, 1 to 127
};

/// The keepalive of a new device: on, 5 s idle, probes 1 s apart, 3 of them;
/// a device that vanished is noticed about 8 s after it last sent anything.
static const SKoTarsaKeepAlive c_sKoDefaultKeepAlive = {1, 5, 1, 3};

/// The link settings of one network device. No base: reach it from a device
/// with dynamic_cast. Every operation is safe from any host thread at any
/// time; none sends anything to the device.
///
/// The connect time-out and the keepalive apply to the next connection the
/// device makes (Open, Reconnect, or the reconnect of a command that met a
/// broken link); the command and stop time-outs apply to the next command.
class TARSA_INTERFACE IKoTarsaLinkInterface {
public:
    /// 1: the connect time-out, ms: 1 to c_nKoMaxLinkTimeOutMs, or
    /// c_nKoLinkInfinite for the system's own limit (about two minutes).
    /// Returns 0, or c_nKoInvalidArgument (nothing changed) for 0 or a value
    /// above the largest.
    virtual int SetConnectTimeOut(unsigned int milliseconds) = 0;
    /// 2: the connect time-out, ms (c_nKoDefaultConnectTimeOutMs unless set).
    virtual unsigned int GetConnectTimeOut() = 0;
    /// 3: the time-out used for a command given the infinite time-out
    /// (0xFFFFFFFF), ms: 1 to c_nKoMaxLinkTimeOutMs, or c_nKoLinkInfinite to
    /// wait for such commands without limit. A command given any other
    /// time-out keeps its own. Returns 0, or c_nKoInvalidArgument (nothing
    /// changed) for 0 or a value above the largest.
    ///
    /// Every command's time-out counts from its call: the wait for another
    /// command in flight comes out of it (a command that could not be sent in
    /// time returns c_nKoLinkWaitTimedOut, never sent), and what is left is
    /// the longest silence of the device it waits through (c_nKoTimeOut).
    virtual int SetCommandTimeOut(unsigned int milliseconds) = 0;
    /// 4: the command time-out, ms (c_nKoDefaultCommandTimeOutMs unless set).
    virtual unsigned int GetCommandTimeOut() = 0;
    /// 5: the stop time-out, ms: 1 to c_nKoMaxLinkTimeOutMs (a stop is always
    /// bounded). StopDetect, EndGetAutoDetect and StopCapture return within
    /// it (plus, for EndGetAutoDetect, a data callback call in progress)
    /// whatever the device does: c_nKoTimeOut or c_nKoLinkWaitTimedOut when
    /// the device did not confirm the stop in time. Returns 0, or
    /// c_nKoInvalidArgument (nothing changed).
    virtual int SetStopTimeOut(unsigned int milliseconds) = 0;
    /// 6: the stop time-out, ms (c_nKoDefaultStopTimeOutMs unless set).
    virtual unsigned int GetStopTimeOut() = 0;
    /// 7: the TCP keepalive of the connection (c_sKoDefaultKeepAlive unless
    /// set). Returns 0, or c_nKoInvalidArgument (nothing changed) for a field
    /// out of its range (checked also while bEnabled is 0).
    virtual int SetKeepAlive(SKoTarsaKeepAlive const& keepAlive) = 0;
    /// 8: copies the keepalive setting into keepAlive; returns 0.
    virtual int GetKeepAlive(SKoTarsaKeepAlive& keepAlive) = 0;

protected:
    ~IKoTarsaLinkInterface() = default;
};
