#pragma once

#include <mutex>
#include <utility>

namespace ketril {

// A value that several threads read and replace as a whole. Readers get a copy taken
// under the lock, so they see either the old or the new value, never a mixture.
template <class T>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T value) : m_value(std::move(value)) {}

    [[nodiscard]] T get() const {
        std::lock_guard lock(m_mutex);
        return m_value;
    }

    void set(T value) {
        std::lock_guard lock(m_mutex);
        m_value = std::move(value);
    }

private:
    mutable std::mutex m_mutex;
    T m_value{};
};

}  // namespace ketril
