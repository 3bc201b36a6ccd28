/*
 * Rewrites a glob so each ASCII letter becomes a bracket class of both its cases: 'V' becomes
 * '[vV]'. Other bytes pass through unchanged.
 */
#include "platform/file_pattern.hpp"

namespace ketril::platform {

std::string caseInsensitiveGlob(std::string_view pattern) {
    std::string out;
    // A letter grows to four bytes, the most any input byte can need.
    out.reserve(pattern.size() * 4);
    for (char c : pattern) {
        bool lower = c >= 'a' && c <= 'z';
        bool upper = c >= 'A' && c <= 'Z';
        if (!lower && !upper) {
            out.push_back(c);
            continue;
        }
        out.push_back('[');
        out.push_back(lower ? c : static_cast<char>(c - 'A' + 'a'));
        out.push_back(lower ? static_cast<char>(c - 'a' + 'A') : c);
        out.push_back(']');
    }
    return out;
}

}  // namespace ketril::platform
