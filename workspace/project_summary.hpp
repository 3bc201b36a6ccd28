#pragma once

// What the project card shows about a project, read from its pubspec.yaml by a line
// reader that recognises a few keys at the start of trimmed lines. It is not a YAML
// parser, and the places where it reads differently from one are part of its behaviour.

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
};

// The JSON form, with all eight keys always present.
nlohmann::json toJson(const ProjectSummary& summary);

// Applies the line rules to the text of a pubspec.yaml, filling in `summary`.
void readPubspecLines(std::string_view content, ProjectSummary& summary);

// The summary of the folder resolved from `path` as the active project. Never fails: a
// missing or unreadable pubspec.yaml gives only the path, with `hasPubspec` false.
ProjectSummary GetProjectSummary(App& app, std::string_view path);

}  // namespace ketril
