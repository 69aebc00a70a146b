// A TCP proxy between the host and the simulated device that can damage the
// device's frames on their way: it listens on its own loopback address (port
// 6677, as a device), forwards what the host sends unchanged, cuts what the
// device sends into frames ("cmds", 32-bit payload length at offset 16,
// "cmde") and lets the test rewrite each one before it is passed on.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

class CCorruptingProxy {
public:
    // Called for every frame the device sends (numbered from 0); it may
    // change the bytes.
    using Damage = std::function<void(uint64_t number, std::vector<uint8_t>& frame)>;

    CCorruptingProxy() = default;
    CCorruptingProxy(CCorruptingProxy const&) = delete;
    CCorruptingProxy& operator=(CCorruptingProxy const&) = delete;
    ~CCorruptingProxy() { Stop(); }

    // Listens on a free random 127.x.y.z:6677 for one host connection, which
    // it joins to the device at upstream:6677.
    bool Start(std::string const& upstream, Damage damage)
    {
        m_upstream = upstream;
        m_damage = std::move(damage);
        std::random_device seed;
        std::mt19937 random(seed());
        for (int attempt = 0; attempt < 50 && m_listener.load() < 0; ++attempt) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(6677);
            const std::string ip = "127." + std::to_string(1 + random() % 250) + "." +
                                   std::to_string(random() % 250) + "." + std::to_string(2 + random() % 250);
            inet_pton(AF_INET, ip.c_str(), &address.sin_addr);
            if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                listen(fd, 1) == 0) {
                m_listener = fd;
                m_address = ip;
            } else if (fd >= 0) {
                close(fd);
            }
        }
        if (m_listener.load() < 0) {
            return false;
        }
        m_accepter = std::thread([this] { _Accept(); });
        return true;
    }

    void Stop()
    {
        m_stopping.store(true);
        for (std::atomic<int>* fd : {&m_listener, &m_host, &m_device}) {
            if (fd->load() >= 0) {
                shutdown(fd->load(), SHUT_RDWR);
            }
        }
        // The accepter first: it is the one that starts the other two.
        for (std::thread* t : {&m_accepter, &m_up, &m_down}) {
            if (t->joinable()) {
                t->join();
            }
        }
        for (std::atomic<int>* fd : {&m_listener, &m_host, &m_device}) {
            const int old = fd->exchange(-1);
            if (old >= 0) {
                close(old);
            }
        }
    }

    std::string Address() const { return m_address; }
    // Sizes of the frames the damage function changed.
    std::vector<size_t> Damaged() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_damaged;
    }

private:
    static bool SendAll(int fd, uint8_t const* data, size_t size)
    {
        while (size > 0) {
            const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
            if (sent <= 0) {
                return false;
            }
            data += sent;
            size -= static_cast<size_t>(sent);
        }
        return true;
    }

    void _Accept()
    {
        const int host = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (host < 0 || m_stopping.load()) {
            if (host >= 0) {
                close(host);
            }
            return;
        }
        const int device = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(6677);
        inet_pton(AF_INET, m_upstream.c_str(), &address.sin_addr);
        if (device < 0 || connect(device, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            close(host);
            if (device >= 0) {
                close(device);
            }
            return;
        }
        m_host.store(host);
        m_device.store(device);
        if (m_stopping.load()) {  // Stop ran meanwhile and saw no sockets
            shutdown(host, SHUT_RDWR);
            shutdown(device, SHUT_RDWR);
        }
        m_up = std::thread([this] { _Forward(); });
        m_down = std::thread([this] { _Frames(); });
    }

    // Host to device: as it comes.
    void _Forward()
    {
        uint8_t buffer[65536];
        for (;;) {
            const ssize_t got = recv(m_host, buffer, sizeof(buffer), 0);
            if (got <= 0 || !SendAll(m_device, buffer, static_cast<size_t>(got))) {
                shutdown(m_device, SHUT_WR);
                return;
            }
        }
    }

    // Device to host: frame by frame, each through the damage function.
    void _Frames()
    {
        std::vector<uint8_t> pending;
        uint8_t buffer[65536];
        uint64_t number = 0;
        for (;;) {
            const ssize_t got = recv(m_device, buffer, sizeof(buffer), 0);
            if (got <= 0) {
                shutdown(m_host, SHUT_WR);
                return;
            }
            pending.insert(pending.end(), buffer, buffer + got);
            while (pending.size() >= 20) {
                uint32_t length = 0;
                std::memcpy(&length, pending.data() + 16, 4);
                const size_t total = static_cast<size_t>(length) + 24;
                if (pending.size() < total) {
                    break;
                }
                std::vector<uint8_t> frame(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(total));
                pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(total));
                const std::vector<uint8_t> before = frame;
                m_damage(number++, frame);
                if (frame != before) {
                    std::lock_guard<std::mutex> lock(m_lock);
                    m_damaged.push_back(frame.size());
                }
                if (!SendAll(m_host, frame.data(), frame.size())) {
                    return;
                }
            }
        }
    }

    std::string m_upstream;
    std::string m_address;
    Damage m_damage;
    std::atomic<int> m_listener{-1};
    std::atomic<int> m_host{-1};
    std::atomic<int> m_device{-1};
    std::atomic<bool> m_stopping{false};
    std::thread m_accepter;
    std::thread m_up;
    std::thread m_down;
    mutable std::mutex m_lock;
    std::vector<size_t> m_damaged;
};
