#pragma once

#include <string>
#include <string_view>

#include "app/app.hpp"

namespace ketril {

// The project name made from the text the user typed: every space becomes an
// underscore, then the whole text is lower-cased. Nothing else is changed.
std::string projectNameFrom(std::string_view name);

// Asks for a parent folder on a task of its own and has the shell generate the project
// there; returns at once. When `flutter create` has succeeded (exit status 0) the new
// folder becomes the current project: the working folder, followed on disk, and
// announced to the page as "project_opened" [folder]. Otherwise a "[SYSTEM] " line says
// why and the project open before stays.
void CreateProject(App& app, std::string_view name);

}  // namespace ketril
