#pragma once

// A long-lived service of a feature (the language servers, later the debug adapters)
// that App owns without knowing the feature: App tells it when the project changes and
// stops it before App itself goes, so that no process or thread outlives the program.

#include <string>

namespace ketril {

class AppService {
public:
    virtual ~AppService() = default;

    // The folder the features work in (the project, else the working folder) is now
    // `root`. Called on the thread that changed it; must not wait long.
    virtual void projectChanged(const std::string& root) = 0;

    // Ends the service's processes and joins its threads. Called once, before App goes.
    virtual void stop() = 0;
};

}  // namespace ketril
