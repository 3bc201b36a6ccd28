#include "app/app.hpp"

#include "shell/command_shell.hpp"

namespace ketril {

void App::startup(std::shared_ptr<WindowContext> ctx) {
    setCtx(std::move(ctx));
    initTerminal(*this);
}

}  // namespace ketril
