// The boundary of an exported function: an exhausted host (std::bad_alloc,
// or a standard container's length_error) gets the function's failure value,
// never an exception, which a C host cannot catch and which would otherwise
// reach std::terminate.
#pragma once

#include <exception>

template <typename R, typename TFn>
R KoCallNoThrow(R failure, TFn&& fn) noexcept
{
    try {
        return fn();
    } catch (std::exception const&) {
        return failure;
    }
}
