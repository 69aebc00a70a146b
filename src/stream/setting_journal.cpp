#include "stream/setting_journal.h"

#include <algorithm>

void CKoSettingJournal::Record(EKoTarsaDeviceCmd cmd, unsigned char const* data, unsigned int length)
{
    SKoEntry entry{cmd, {}};
    if (data != nullptr && length > 0) {
        entry.Payload.assign(data, data + length);
    }
    std::lock_guard<std::mutex> guard(m_Lock);
    auto same = std::find_if(m_Entries.begin(), m_Entries.end(), [cmd](SKoEntry const& e) { return e.eCmd == cmd; });
    if (same != m_Entries.end()) {
        m_Entries.erase(same);
    }
    m_Entries.push_back(std::move(entry));
}

std::vector<CKoSettingJournal::SKoEntry> CKoSettingJournal::Entries() const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Entries;
}

bool CKoSettingJournal::Last(EKoTarsaDeviceCmd cmd, std::vector<unsigned char>* payload) const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    for (SKoEntry const& e : m_Entries) {
        if (e.eCmd == cmd) {
            if (payload != nullptr) {
                *payload = e.Payload;
            }
            return true;
        }
    }
    return false;
}

void CKoSettingJournal::Clear()
{
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Entries.clear();
}

size_t CKoSettingJournal::Size() const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Entries.size();
}
