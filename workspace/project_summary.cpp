#include "workspace/project_summary.hpp"

#include "app/terminal_events.hpp"
#include "base/utf8.hpp"
#include "platform/file_system.hpp"
#include "platform/paths.hpp"

namespace ketril {

namespace {

enum class Section { none, environment, dependencies, devDependencies };

// The value after a key: white space removed at both ends, then every quote character,
// single or double, in any mix, at both ends. What lies inside stays, comments included.
std::string valueAfter(std::string_view trimmed, std::string_view key) {
    std::string_view value = trimUnicodeSpace(trimmed.substr(key.size()));
    auto isQuote = [](char c) { return c == '"' || c == '\''; };
    while (!value.empty() && isQuote(value.front())) value.remove_prefix(1);
    while (!value.empty() && isQuote(value.back())) value.remove_suffix(1);
    return std::string(value);
}

}  // namespace

nlohmann::json toJson(const ProjectSummary& summary) {
    nlohmann::json json = {
        {"name", summary.name},
        {"description", summary.description},
        {"version", summary.version},
        {"sdk", summary.sdk},
        {"dependencyCount", summary.dependencyCount},
        {"devDependencyCount", summary.devDependencyCount},
        {"hasPubspec", summary.hasPubspec},
        {"path", summary.path},
    };
    if (!summary.summaryError.empty()) json["summaryError"] = summary.summaryError;
    return json;
}

void readPubspecLines(std::string_view content, ProjectSummary& summary) {
    Section section = Section::none;
    size_t at = 0;
    while (at <= content.size()) {
        size_t end = content.find('\n', at);
        if (end == std::string_view::npos) end = content.size();
        std::string_view line = content.substr(at, end - at);
        at = end + 1;

        std::string_view trimmed = trimUnicodeSpace(line);
        // Every test compares the exact, case-sensitive start (or end) of the trimmed line.
        if (trimmed.empty() || trimmed.starts_with("#")) continue;
        if (trimmed.starts_with("name:")) {
            summary.name = valueAfter(trimmed, "name:");
            section = Section::none;
        } else if (trimmed.starts_with("description:")) {
            summary.description = valueAfter(trimmed, "description:");
            section = Section::none;
        } else if (trimmed.starts_with("version:")) {
            summary.version = valueAfter(trimmed, "version:");
            section = Section::none;
        } else if (trimmed.starts_with("environment:")) {
            section = Section::environment;
        } else if (trimmed.starts_with("dependencies:")) {
            section = Section::dependencies;
        } else if (trimmed.starts_with("dev_dependencies:")) {
            section = Section::devDependencies;
        } else if (!line.starts_with(' ') && trimmed.ends_with(':')) {
            // Only a space counts as indentation here: a tab-indented key ends the section.
            section = Section::none;
        } else if (section == Section::environment) {
            if (trimmed.starts_with("sdk:")) summary.sdk = valueAfter(trimmed, "sdk:");
        } else if (section == Section::dependencies || section == Section::devDependencies) {
            // Nested lines with a colon count too; only the SDK entries are passed over.
            if (trimmed.find(':') != std::string_view::npos && !trimmed.starts_with("sdk:") &&
                !trimmed.starts_with("flutter:")) {
                ++(section == Section::dependencies ? summary.dependencyCount : summary.devDependencyCount);
            }
        }
        if (end == content.size()) break;
    }
}

ProjectSummary GetProjectSummary(App& app, std::string_view path) {
    ProjectSummary summary;
    summary.path = activeProjectPath(app, path);
    if (summary.path.empty()) return summary;
    auto content = platform::readWholeFile(platform::joinPath(summary.path, "pubspec.yaml"), kMaxPubspecBytes);
    if (!content && content.error().kind == ErrorKind::TooLarge) {
        // The file is there: this is a project, only its summary is not read.
        summary.hasPubspec = true;
        summary.summaryError = "pubspec.yaml is larger than " + std::to_string(kMaxPubspecBytes >> 20) +
                               " MiB; its summary was not read";
        emitTerminalLine(app.ctx(), "[SYSTEM] The project card shows no details: " + summary.summaryError + ".");
        return summary;
    }
    if (!content) return summary;
    summary.hasPubspec = true;
    readPubspecLines(*content, summary);
    return summary;
}

}  // namespace ketril
