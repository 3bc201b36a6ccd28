#pragma once

#include <expected>
#include <string>
#include <utility>

namespace ketril {

// What kind of failure an error is, for callers that act on it (a cancelled dialog ends an
// operation quietly, a busy file gets its own message). The message is what people read.
enum class ErrorKind {
    Failed,       // any other failure
    Cancelled,    // the user cancelled (a dialog closed without an answer)
    Busy,         // someone else holds the resource; trying later may work
    NotFound,     // the thing asked for does not exist
    Refused,      // not allowed, or refused on purpose (an unsafe name, a wrong type)
    InputOutput,  // reading or writing failed
    TooLarge,     // the thing is bigger than the caller allowed
};

// A failure travels as a value. Its message is the exact text that reaches the page
// when a bridge call is rejected, so it is never decorated on the way up.
struct Error {
    std::string message;
    ErrorKind kind = ErrorKind::Failed;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message, ErrorKind kind = ErrorKind::Failed) {
    return std::unexpected<Error>(Error{std::move(message), kind});
}

inline std::unexpected<Error> cancelled() {
    return fail(std::string(), ErrorKind::Cancelled);
}

}  // namespace ketril
