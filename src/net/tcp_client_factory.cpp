/*
 * Builds client factories as callables that own their base and wrap, so they can run again for
 * each reconnect, and funnels creation through KoMakeTCPClient's checks.
 */
#include "net/tcp_client_factory.h"

#include <utility>

KoTCPClientFactory KoPlainTCPClientFactory()
{
    return [](IKoRandomMemBlockPool* pool, IKoTCPClient** client) { return KoCreateTCPClient(pool, client); };
}

KoTCPClientFactory KoWrapTCPClientFactory(KoTCPClientFactory base, KoTCPClientWrap wrap)
{
    return [base = std::move(base), wrap = std::move(wrap)](IKoRandomMemBlockPool* pool, IKoTCPClient** client) {
        if (client == nullptr) {
            return false;
        }
        *client = nullptr;
        IKoTCPClient* inner = nullptr;
        if (!KoMakeTCPClient(base, pool, &inner)) {
            return false;
        }
        if (!wrap) {
            *client = inner;
            return true;
        }
        IKoTCPClient* wrapped = nullptr;
        const bool made = wrap(inner, &wrapped) && wrapped != nullptr;
        // Dropped whether or not wrap succeeded: a wrapper that kept inner added its own
        // reference, so the count goes from 2 to 1.
        KoSafeRelease(&inner);
        if (!made) {
            KoSafeRelease(&wrapped);
            return false;
        }
        *client = wrapped;
        return true;
    };
}

bool KoMakeTCPClient(KoTCPClientFactory const& factory, IKoRandomMemBlockPool* pool, IKoTCPClient** client)
{
    if (client == nullptr) {
        return false;
    }
    *client = nullptr;
    const bool made = factory ? factory(pool, client) : KoCreateTCPClient(pool, client);
    // Success needs both true and a client; one left behind by a factory that returned false is
    // released here.
    if (!made || *client == nullptr) {
        KoSafeRelease(client);
        return false;
    }
    return true;
}
