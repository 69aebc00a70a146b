// Saving the profiles of `tarsactl stream --out` on a thread of its own, so
// that writing files never holds up the stream. Every profile handed to it is
// either saved or counted as not saved: when its queue is full, after a write
// failed, or when the user gives up waiting for the last ones.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "profile.h"

namespace tarsactl {

class ProfileWriter {
public:
    // Bounds of what waits to be written: profiles and their bytes (points
    // and decoded eye images).
    static constexpr size_t kCapacity = 256;
    static constexpr size_t kByteBudget = size_t(256) << 20;

    ProfileWriter(std::string folder, bool csv);
    ProfileWriter(ProfileWriter const&) = delete;
    ProfileWriter& operator=(ProfileWriter const&) = delete;
    ~ProfileWriter();  // Finish, giving up on what is still queued

    // Starts the thread; false when it cannot.
    bool Start(std::string& error);
    // Queues profile number `number` (it becomes profile_NNNNNN.*) without
    // waiting; false (and counted as not saved) when there is no room or
    // writing has failed.
    bool Offer(std::unique_ptr<Profile> profile, unsigned long long number);
    // The same, waiting for room until giveUp() is true.
    bool Put(std::unique_ptr<Profile> profile, unsigned long long number, std::function<bool()> const& giveUp);
    // Writes what is queued (or counts it as not saved once giveUp() is
    // true) and ends the thread.
    void Finish(std::function<bool()> const& giveUp);

    unsigned long long Saved() const;
    unsigned long long NotSaved() const;
    size_t Queued() const;
    // The first write failure (false when none).
    bool Failed(std::string& error) const;

private:
    struct Item {
        std::unique_ptr<Profile> profile;
        unsigned long long number;
        size_t bytes;
    };
    void _Run();
    bool _Room(size_t bytes) const;
    void _DropQueued();

    const std::string m_folder;
    const bool m_csv;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Item> m_items;
    size_t m_bytes = 0;
    bool m_writing = false;  // an item taken off the queue is being written
    bool m_ending = false;
    bool m_failed = false;
    std::string m_error;
    unsigned long long m_saved = 0;
    unsigned long long m_notSaved = 0;
    std::thread m_thread;
};

}  // namespace tarsactl
