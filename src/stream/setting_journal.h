// What a host set on a device since it opened it, as the commands that set
// it: the last successful payload of each command, in the order the
// commands last succeeded. A device that lost its link while streaming
// sends them again (oldest first) before it restarts its stream, so a
// setting that depends on an earlier one (a region after the detect type)
// comes after it again. Thread-safe; every call takes the journal's lock
// alone (a leaf).
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "tarsa/protocol/command.h"

class CKoSettingJournal {
public:
    struct SKoEntry {
        EKoTarsaDeviceCmd eCmd;
        std::vector<unsigned char> Payload;
    };

    // Records a command that succeeded with this payload (length bytes at
    // data; none when data is null), replacing what the command set before.
    void Record(EKoTarsaDeviceCmd cmd, unsigned char const* data, unsigned int length);
    // The entries, oldest first (a copy: the caller sends them unlocked).
    std::vector<SKoEntry> Entries() const;
    // The last payload recorded for the command; false when none was.
    bool Last(EKoTarsaDeviceCmd cmd, std::vector<unsigned char>* payload) const;
    void Clear();
    size_t Size() const;

private:
    mutable std::mutex m_Lock;
    std::vector<SKoEntry> m_Entries;  // a few dozen at most: one per setter command
};
