#pragma once

#include <atomic>

namespace CorvaneZAV
{
    // A plain value that may be read and written from different threads at
    // the same time: every access is a relaxed atomic load or store, so a
    // reader sees either the old or the new value of each field, never a torn
    // one, and the access costs what a plain access costs on this platform.
    //
    // It converts to and from T implicitly, so code keeps the plain field
    // syntax (s.hiAtten = 0.5; double x = s.hiAtten;). Copying loads the
    // source and stores into the destination, which lets whole settings
    // records be copied while another thread writes them.
    template <typename T>
    class Relaxed
    {
    public:
        static_assert (std::atomic<T>::is_always_lock_free,
                       "settings fields must be lock-free atomics");

        constexpr Relaxed() noexcept : value (T()) {}
        constexpr Relaxed (T initial) noexcept : value (initial) {}

        Relaxed (const Relaxed& other) noexcept : value (other.load()) {}

        Relaxed& operator= (const Relaxed& other) noexcept
        {
            store (other.load());
            return *this;
        }

        Relaxed& operator= (T newValue) noexcept
        {
            store (newValue);
            return *this;
        }

        operator T() const noexcept { return load(); }

        T load() const noexcept { return value.load (std::memory_order_relaxed); }
        void store (T newValue) noexcept { value.store (newValue, std::memory_order_relaxed); }

    private:
        std::atomic<T> value;
    };
}
