// Random (version 4) GUIDs from the kernel's random source.
#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "tarsa/base/utils.h"

namespace {

// Fills all count bytes or returns false. getrandom may deliver fewer bytes than asked, so the
// loop goes on behind those already there; a call interrupted by a signal is repeated, and another
// error leads to the device.
bool ReadKernelRandom(unsigned char* bytes, size_t count)
{
    size_t filled = 0;
    while (filled < count) {
        const ssize_t got = ::getrandom(bytes + filled, count - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        filled += static_cast<size_t>(got);
    }
    if (filled == count) {
        return true;
    }
    // Kernels without getrandom(2): the random device.
    std::FILE* device = std::fopen("/dev/urandom", "rb");
    if (device == nullptr) {
        return false;
    }
    // Reads the full count from the start of the buffer, over whatever a partly successful loop
    // left there.
    const bool read = std::fread(bytes, 1, count, device) == count;
    std::fclose(device);
    return read;
}

void RandomBytes(unsigned char* bytes, size_t count)
{
    if (ReadKernelRandom(bytes, count)) {
        return;
    }
    std::random_device device;  // last resort; also backed by the kernel on Linux
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<unsigned char>(device());
    }
}

}  // namespace

namespace KoStringUtils {

// The text needs room for c_nKoGUIDTextLength characters and the terminator; a null pointer is
// ignored. The format gives 32 upper-case hex digits and 4 hyphens, 36 characters.
void CreateGUID(char* text)
{
    if (text == nullptr) {
        return;
    }
    unsigned char bytes[16];
    RandomBytes(bytes, sizeof(bytes));
    // Only the high bits are replaced, the rest stays random: 0xAB becomes 0x4B here, and 0xFF in
    // byte 8 becomes 0xBF, so the fourth group starts with 8, 9, A or B.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    std::snprintf(text, c_nKoGUIDTextLength + 1,
                  "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0], bytes[1],
                  bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
}

}  // namespace KoStringUtils
