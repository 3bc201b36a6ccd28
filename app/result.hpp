#pragma once

#include <expected>
#include <string>
#include <utility>

namespace ketril {

// A failure travels as a value. Its message is the exact text that reaches the page
// when a bridge call is rejected, so it is never decorated on the way up.
struct Error {
    std::string message;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected<Error>(Error{std::move(message)});
}

}  // namespace ketril
