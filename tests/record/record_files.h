// Recordings written for the tests: a head like a simulated device's, frames
// of known bytes, and helpers to cut and damage the file.
#pragma once

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "record/recording_head.h"
#include "record/recording_writer.h"
#include "tests/support/sim_device_info.h"

namespace tarsa_test {

// Fills the head with values that differ from field to field, so a reader that mixes up two fields
// or loses one is noticed. The tests compare against a second call of this function, or against
// its numbers written out, so a change here must be carried over to them.
inline SKoRecordingHeadInfo TestHead()
{
    SKoRecordingHeadInfo head;
    head.Head.DeviceInfo = SimDeviceInfo("127.1.2.3");
    head.Head.nLibraryVersion[1] = 1;
    for (int i = 0; i < 16; ++i) {
        // Each element is its index halved, so QMatrix[15] is 7.5, the number the round trip test
        // expects.
        head.Head.QMatrix[i] = i * 0.5;
    }
    head.Head.LeftROI = SKoNLROIRect{10, 600, 20, 400};
    head.Head.RightROI = SKoNLROIRect{30, 600, 40, 400};
    head.Head.nDetectType = 2;
    const uint32_t expose[2] = {1, 1500};
    head.SetWords(c_nKoSettingExpose, expose, 2);
    return head;
}

// Frame i: `length` bytes, compressible (a slow ramp) or not (random).
inline std::vector<uint8_t> TestFrame(uint32_t i, size_t length, bool compressible)
{
    std::vector<uint8_t> f(length);
    std::mt19937 rng(i);
    for (size_t k = 0; k < length; ++k) {
        // The ramp holds each value for 64 bytes and starts at the frame number: frame 2 begins
        // with 64 bytes of 2, then 64 of 3. Neighbouring frames therefore differ from their first
        // byte on. The random kind is seeded with the frame number, so it is the same in every
        // run.
        f[k] = compressible ? static_cast<uint8_t>((k / 64 + i) & 0xFF) : static_cast<uint8_t>(rng());
    }
    return f;
}

class TempFile {
public:
    explicit TempFile(std::string const& tag)
    {
        char name[] = "/tmp/tarsa-rec-XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) {
            close(fd);
        }
        // The unique part comes from mkstemp, which fills in the X's in place; the tag only makes
        // the name readable.
        m_Path = std::string(name) + "-" + tag + ".tsr";
        std::rename(name, m_Path.c_str());
    }
    ~TempFile() { std::remove(m_Path.c_str()); }
    char const* c_str() const { return m_Path.c_str(); }
    std::string const& path() const { return m_Path; }

    std::vector<uint8_t> Bytes() const
    {
        std::ifstream in(m_Path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void Write(std::vector<uint8_t> const& bytes) const
    {
        // Truncating matters when the new content is shorter than the old: no tail of the earlier
        // file may stay behind.
        std::ofstream out(m_Path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

private:
    std::string m_Path;
};

}  // namespace tarsa_test
