// tarsa::array_view<T>: a zero-copy view of an array that belongs to a result
// object, keeping that object alive.
#pragma once

#include <cstddef>
#include <stdexcept>

#include "tarsa/hpp/ref.hpp"

namespace tarsa {

/// A contiguous run of `size()` elements owned by a library result object.
/// The view holds one reference on the owner, so the elements stay valid as
/// long as the view (or a copy of it) lives, even after the device that
/// delivered them is closed or destroyed. Nothing is copied; copying the view
/// adds a reference to the owner.
template <typename T>
class array_view {
public:
    /// The element type.
    using value_type = T;
    /// Iterators are plain pointers.
    using const_iterator = T const*;

    /// An empty view.
    array_view() noexcept = default;
    /// A view of [data, data + size) kept valid by `owner`.
    array_view(T const* data, std::size_t size, ref<IKoUnknown> owner) noexcept
        : m_data(size > 0 ? data : nullptr), m_size(data != nullptr ? size : 0), m_owner(std::move(owner))
    {
    }

    /// The first element (null when empty).
    T const* data() const noexcept { return m_data; }
    /// The number of elements.
    std::size_t size() const noexcept { return m_size; }
    /// Whether there are no elements.
    bool empty() const noexcept { return m_size == 0; }
    /// The first element, for range-for.
    T const* begin() const noexcept { return m_data; }
    /// One past the last element.
    T const* end() const noexcept { return m_data + m_size; }
    /// Element i, unchecked.
    T const& operator[](std::size_t i) const noexcept { return m_data[i]; }
    /// Element i; throws std::out_of_range past the end.
    T const& at(std::size_t i) const
    {
        if (i >= m_size) {
            throw std::out_of_range("tarsa::array_view::at");
        }
        return m_data[i];
    }
    /// The object whose memory this is (borrowed).
    IKoUnknown* owner() const noexcept { return m_owner.get(); }

private:
    T const* m_data = nullptr;
    std::size_t m_size = 0;
    ref<IKoUnknown> m_owner;
};

/// A view of `count` elements a library accessor returned, kept valid by the
/// object `owner` (a reference is added). A negative count or a null array
/// gives an empty view.
template <typename T, typename TOwner>
array_view<T> make_view(T const* data, int count, TOwner* owner) noexcept
{
    return array_view<T>(data, count > 0 ? static_cast<std::size_t>(count) : 0,
                         ref<IKoUnknown>::share(static_cast<IKoUnknown*>(owner)));
}

}  // namespace tarsa
