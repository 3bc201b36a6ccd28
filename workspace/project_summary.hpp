#pragma once

// What the project card shows about a project, read from its pubspec.yaml by a line
// reader that recognises a few keys at the start of trimmed lines. It is not a YAML
// parser, and the places where it reads differently from one are part of its behaviour.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/app.hpp"

namespace ketril {

struct ProjectSummary {
    std::string name;
    std::string description;
    std::string version;
    std::string sdk;
    std::int64_t dependencyCount = 0;
    std::int64_t devDependencyCount = 0;
    bool hasPubspec = false;
    std::string path;
    // Why the pubspec.yaml that is there could not be read (it is larger than
    // kMaxPubspecBytes); empty when it was read or is missing.
    std::string summaryError;
};

// A pubspec is a few kilobytes; one past this is a project all the same, whose summary
// is not read, so that opening it never stalls or fills memory.
inline constexpr std::size_t kMaxPubspecBytes = 16u << 20;

// The JSON form, with all eight keys always present, and "summaryError" beside them when
// the summary could not be read.
nlohmann::json toJson(const ProjectSummary& summary);

// Applies the line rules to the text of a pubspec.yaml, filling in `summary`.
void readPubspecLines(std::string_view content, ProjectSummary& summary);

// The summary of the folder resolved from `path` as the active project. Never fails: a
// missing or unreadable pubspec.yaml gives only the path, with `hasPubspec` false; one
// too large to read gives `hasPubspec` true with `summaryError` set, and says why in the
// terminal.
ProjectSummary GetProjectSummary(App& app, std::string_view path);

}  // namespace ketril
