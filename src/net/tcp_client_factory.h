// Where a command transfer gets its TCP client from.
//
// A transfer asks its factory for a fresh, unconnected client at creation and
// at every reconnect; it never names CKoTCPClient itself. Recording, health
// counters and link recovery install a factory that wraps the plain client in
// a CKoTCPClientDecorator (net/tcp_client_decorator.h) and so see every frame
// sent and received, without reaching into the device.
//
// Installing one on a device: CKoTarsaDevice::SetTCPClientFactory. Stacking
// two wrappers: KoWrapTCPClientFactory(device->GetTCPClientFactory(), wrap).
#pragma once

#include <functional>

#include "tarsa/base/mem_block.h"
#include "tarsa/net/tcp_client.h"

// Makes one unconnected client taking its frame blocks from pool. On success
// *client holds one reference for the caller; on failure it is left null and
// the factory returns false. Called on the thread that opens or reconnects
// (a host thread), never on a receive thread; it may be called again for each
// reconnect, so it must not hand out the same client twice.
using KoTCPClientFactory = std::function<bool(IKoRandomMemBlockPool* pool, IKoTCPClient** client)>;

// Wraps a made client: gives one reference to the wrapper in *wrapped and
// returns true, or returns false. A wrapper that keeps inner adds its own
// reference (CKoTCPClientDecorator::_Init does); the caller's stays the caller's.
using KoTCPClientWrap = std::function<bool(IKoTCPClient* inner, IKoTCPClient** wrapped)>;

// The factory used when none is installed: the plain client (KoCreateTCPClient).
KoTCPClientFactory KoPlainTCPClientFactory();

// A factory that asks base (the plain client when base is empty) and passes
// what it made through wrap.
KoTCPClientFactory KoWrapTCPClientFactory(KoTCPClientFactory base, KoTCPClientWrap wrap);

// Runs factory (the plain client when it is empty); true with a non-null
// *client, false with *client null.
bool KoMakeTCPClient(KoTCPClientFactory const& factory, IKoRandomMemBlockPool* pool, IKoTCPClient** client);
