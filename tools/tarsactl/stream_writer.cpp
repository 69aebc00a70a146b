/*
 * Hands profiles from the streaming thread to one writer thread through a queue bounded in number
 * and in bytes. Put and Offer add items under m_lock, _Run takes them off and writes the files
 * with the lock released, and Finish waits for the queue to run dry before it sets m_ending and
 * joins. One condition variable serves both sides. Start has to succeed first, since it is its
 * thread that empties the queue.
 */
#include "stream_writer.h"

#include <chrono>
#include <cstdio>
#include <system_error>

#include "profile_files.h"

namespace tarsactl {

namespace {

size_t SurfaceBytes(IKoSurface const* surface)
{
    if (surface == nullptr || surface->GetStride() <= 0 || surface->GetHeight() <= 0) {
        return 0;
    }
    return static_cast<size_t>(surface->GetStride()) * static_cast<size_t>(surface->GetHeight());
}

size_t ProfileBytes(Profile const& profile)
{
    return sizeof(Profile) + profile.points.capacity() * sizeof(ProfilePoint) + SurfaceBytes(profile.left) +
           SurfaceBytes(profile.right);
}

}  // namespace

ProfileWriter::ProfileWriter(std::string folder, bool csv) : m_folder(std::move(folder)), m_csv(csv) {}

ProfileWriter::~ProfileWriter()
{
    Finish([] { return true; });
}

bool ProfileWriter::Start(std::string& error)
{
    try {
        m_thread = std::thread([this] { _Run(); });
    } catch (std::system_error const& e) {
        error = std::string("cannot start the writer thread: ") + e.what();
        return false;
    }
    return true;
}

// With 200 MiB queued, a 60 MiB profile is refused (260 is over 256), while an empty queue takes
// one of 300 MiB. The item being written has already left both counts.
bool ProfileWriter::_Room(size_t bytes) const
{
    // One profile always fits, however large, so an empty queue never refuses.
    return m_items.empty() || (m_items.size() < kCapacity && m_bytes + bytes <= kByteBudget);
}

bool ProfileWriter::Offer(std::unique_ptr<Profile> profile, unsigned long long number)
{
    return Put(std::move(profile), number, [] { return true; });
}

bool ProfileWriter::Put(std::unique_ptr<Profile> profile, unsigned long long number,
                        std::function<bool()> const& giveUp)
{
    const size_t bytes = ProfileBytes(*profile);
    std::unique_lock<std::mutex> lock(m_lock);
    // giveUp runs with the lock released, so it may call Queued or Saved, which take the same
    // mutex. A change in its answer wakes nobody, hence the wait of at most 50 ms before it is
    // asked again.
    while (!m_failed && !m_ending && !_Room(bytes)) {
        lock.unlock();
        const bool stop = giveUp();
        lock.lock();
        if (stop) {
            break;
        }
        m_changed.wait_for(lock, std::chrono::milliseconds(50));
    }
    // Tested again because the writer may have made room, or failed, while the lock was released
    // for giveUp.
    if (m_failed || m_ending || !_Room(bytes)) {
        ++m_notSaved;
        return false;
    }
    m_items.push_back(Item{std::move(profile), number, bytes});
    m_bytes += bytes;
    m_changed.notify_all();
    return true;
}

void ProfileWriter::_Run()
{
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_changed.wait(lock, [this] { return !m_items.empty() || m_ending; });
        if (m_items.empty()) {
            return;  // ending, and nothing left
        }
        Item item = std::move(m_items.front());
        m_items.pop_front();
        m_bytes -= item.bytes;
        m_writing = true;
        lock.unlock();
        char stem[64];
        std::snprintf(stem, sizeof(stem), "profile_%06llu", item.number);
        WrittenFiles files;
        std::string error;
        const bool written = WriteProfileFiles(m_folder, stem, *item.profile, m_csv, files, error);
        // Frees the points and images before the lock is taken again, so that Put is not held up
        // by it.
        item.profile.reset();
        lock.lock();
        m_writing = false;
        if (written) {
            ++m_saved;
        } else {
            // The first failure ends the saving: a full disk or a vanished
            // folder fails every file after it too.
            ++m_notSaved;
            m_failed = true;
            m_error = error;
            _DropQueued();
        }
        m_changed.notify_all();
    }
}

void ProfileWriter::_DropQueued()
{
    m_notSaved += m_items.size();
    m_items.clear();
    m_bytes = 0;
}

void ProfileWriter::Finish(std::function<bool()> const& giveUp)
{
    // A second call, such as the destructor's after an explicit Finish, finds the thread already
    // joined and returns.
    if (!m_thread.joinable()) {
        return;
    }
    {
        std::unique_lock<std::mutex> lock(m_lock);
        while (!m_items.empty() || m_writing) {
            lock.unlock();
            const bool stop = giveUp();
            lock.lock();
            if (stop) {
                _DropQueued();  // the profile being written still finishes
                break;
            }
            m_changed.wait_for(lock, std::chrono::milliseconds(50));
        }
        m_ending = true;
        m_changed.notify_all();
    }
    // Joined outside the block above, because _Run needs m_lock to see m_ending and return.
    m_thread.join();
}

unsigned long long ProfileWriter::Saved() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_saved;
}

unsigned long long ProfileWriter::NotSaved() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_notSaved;
}

size_t ProfileWriter::Queued() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_items.size() + (m_writing ? 1 : 0);
}

bool ProfileWriter::Failed(std::string& error) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_failed) {
        error = m_error;
    }
    return m_failed;
}

}  // namespace tarsactl
