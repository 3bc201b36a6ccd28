/*
 * Implements the Content-Length framing. frameMessage writes a header and a body. MessageReader
 * keeps unread bytes in m_buffer and alternates between two steps: finding a header block, which
 * readHeader parses into m_bodyLength before setting m_inBody, and cutting off that many body
 * bytes. Any error is stored in m_error, which then stops feed and finish for good.
 */
#include "base/message_framing.hpp"

#include <charconv>

namespace ketril {

namespace {

constexpr std::string_view kHeaderEnd = "\r\n\r\n";

// ASCII case-insensitive compare; lower must already be lowercase, so "Content-Length" matches
// "content-length".
bool sameLetters(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

// For body "{}" this gives "Content-Length: 2\r\n\r\n{}"; the length counts bytes.
std::string frameMessage(std::string_view body) {
    std::string message = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    message.append(body);
    return message;
}

bool MessageReader::readHeader(std::size_t end) {
    // end is where the empty line starts, so the block omits the CR LF of its last line, which is
    // why a line without CR LF takes the rest of the block.
    std::string_view block(m_buffer.data(), end);
    bool found = false;
    std::size_t length = 0;
    while (!block.empty()) {
        std::size_t lineEnd = block.find("\r\n");
        std::string_view line = block.substr(0, lineEnd);
        block.remove_prefix(lineEnd == std::string_view::npos ? block.size() : lineEnd + 2);
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            m_error = "the peer sent a header line without a colon";
            return false;
        }
        // Other headers (Content-Type) are allowed and carry nothing the reader needs.
        if (!sameLetters(trimBlanks(line.substr(0, colon)), "content-length")) continue;
        std::string_view value = trimBlanks(line.substr(colon + 1));
        // Parsed into size_t, so a sign, any other character or an overflow fails. If several
        // Content-Length lines appear, the last one's value is kept.
        auto [rest, problem] = std::from_chars(value.data(), value.data() + value.size(), length);
        if (value.empty() || problem != std::errc() || rest != value.data() + value.size()) {
            m_error = "the peer sent a Content-Length that is not a number: \"" + std::string(value.substr(0, 40)) + "\"";
            return false;
        }
        found = true;
    }
    if (!found) {
        m_error = "the peer sent a message without a Content-Length header";
        return false;
    }
    if (length > kLargestBody) {
        m_error = "the peer announced a message of " + std::to_string(length) + " bytes, more than the " +
                  std::to_string(kLargestBody >> 20) + " MiB that are read";
        return false;
    }
    m_bodyLength = length;
    m_inBody = true;
    // Drops the header and the empty line, so m_buffer starts with the body.
    m_buffer.erase(0, end + kHeaderEnd.size());
    return true;
}

std::vector<std::string> MessageReader::feed(std::string_view bytes) {
    std::vector<std::string> bodies;
    if (!m_error.empty()) return bodies;
    m_buffer.append(bytes);
    for (;;) {
        if (!m_inBody) {
            std::size_t end = m_buffer.find(kHeaderEnd);
            if (end == std::string::npos) {
                // No header end yet: wait for more bytes unless more than kLongestHeader are
                // already buffered.
                if (m_buffer.size() > kLongestHeader)
                    m_error = "the peer sent " + std::to_string(m_buffer.size()) + " bytes without ending a header block";
                break;
            }
            if (end > kLongestHeader) {
                m_error = "the peer sent a header block of " + std::to_string(end) + " bytes";
                break;
            }
            if (!readHeader(end)) break;
        }
        if (m_buffer.size() < m_bodyLength) break;
        // A body of exactly the buffer's size moves the buffer instead of copying, and a zero
        // length yields an empty body at once.
        if (m_buffer.size() == m_bodyLength) {
            bodies.push_back(std::move(m_buffer));
            m_buffer.clear();
        } else {
            bodies.emplace_back(m_buffer, 0, m_bodyLength);
            m_buffer.erase(0, m_bodyLength);
        }
        m_inBody = false;
    }
    // A broken stream keeps no buffered bytes.
    if (!m_error.empty()) m_buffer.clear();
    return bodies;
}

bool MessageReader::finish() {
    if (!m_error.empty()) return false;
    if (m_inBody || !m_buffer.empty()) {
        m_error = m_inBody ? "the peer ended in the middle of a message (" + std::to_string(m_buffer.size()) + " of " +
                                 std::to_string(m_bodyLength) + " bytes)"
                           : "the peer ended in the middle of a header block";
        m_buffer.clear();
        return false;
    }
    return true;
}

}  // namespace ketril
