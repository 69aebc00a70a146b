// The common helpers of the object model.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "tarsa/unknown.h"

int _kosprintf(char* buffer, unsigned int capacity, char const* format, ...)
{
    if (buffer == nullptr || capacity == 0 || format == nullptr) {
        return 0;
    }
    va_list args;
    va_start(args, format);
    const int result = std::vsnprintf(buffer, capacity, format, args);
    va_end(args);
    return result;
}

void _kostrcpy(char* destination, unsigned int size, char const* source)
{
    if (destination == nullptr || source == nullptr || size == 0) {
        return;
    }
    std::strncpy(destination, source, size);
}

void KoSleep(unsigned int milliseconds)
{
    // The product is taken in 32 bits, as the device tools always did.
    const unsigned int microseconds = milliseconds * 1000u;
    ::usleep(microseconds);
}
