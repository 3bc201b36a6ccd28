#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/outbound_queue.hpp"
#include "app/window_context.hpp"

namespace ketril {

// The dialogs a window can show; the desktop host provides them, tests script them.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual std::string chooseFolder(const std::string& title) = 0;
    virtual std::string chooseFile(const std::string& title, const std::vector<FileFilter>& filters) = 0;
};

// The window context handed to the start-up hook: events go into the outbound queue as
// serialised items, dialogs go to the host.
class BridgeContext final : public WindowContext {
public:
    BridgeContext(OutboundQueue& queue, Dialogs& dialogs) : m_queue(queue), m_dialogs(dialogs) {}

    void emitEvent(std::string_view name, const nlohmann::json& data) override;
    std::string chooseFolder(const std::string& title) override { return m_dialogs.chooseFolder(title); }
    std::string chooseFile(const std::string& title, const std::vector<FileFilter>& filters) override {
        return m_dialogs.chooseFile(title, filters);
    }

private:
    OutboundQueue& m_queue;
    Dialogs& m_dialogs;
};

// The queue item for one event: {"k":"e","n":name,"d":[...]}.
std::string serializeEvent(std::string_view name, const nlohmann::json& data);

}  // namespace ketril
