// The bridge dispatcher on raw page messages, with a catalogue of a few cheap operations
// in place of the real one. Every reply must be well-formed JSON carrying the call's id,
// and each message with a usable id gets exactly one reply; any other message gets none.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "bridge/bridge.hpp"
#include "tests/fuzz/fuzz_support.hpp"

namespace {

ketril::Catalogue cheapCatalogue() {
    using ketril::Arguments;
    using ketril::Reply;
    ketril::Catalogue catalogue;
    catalogue.add({"Nothing", 0, ketril::noResult([](ketril::App&, const Arguments&) {})});
    catalogue.add({"Echo", 2, [](ketril::App&, const Arguments& args) -> ketril::Result<Reply> {
                       return Reply{nlohmann::json(args)};
                   }});
    catalogue.add({"Refuse", 1, [](ketril::App&, const Arguments& args) -> ketril::Result<Reply> {
                       return ketril::fail("refused: " + args[0]);
                   }});
    catalogue.add({"Throw", 1, [](ketril::App&, const Arguments& args) -> ketril::Result<Reply> {
                       throw std::runtime_error(args[0]);
                   }});
    return catalogue;
}

// The id the dispatcher must answer, read the way the page's message is read.
std::optional<nlohmann::json> usableId(std::string_view message) {
    nlohmann::json call = nlohmann::json::parse(message, nullptr, false);
    if (call.is_discarded() || !call.is_object()) return std::nullopt;
    auto id = call.find("id");
    if (id == call.end() || !(id->is_number() || id->is_string())) return std::nullopt;
    return *id;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ketril::App app;
    static const ketril::Catalogue catalogue = cheapCatalogue();
    std::string_view message(reinterpret_cast<const char*>(data), size);

    ketril::OutboundQueue queue;
    {
        ketril::Dispatcher dispatcher(app, catalogue, queue);
        dispatcher.receive(message);
    }  // the dispatcher's tasks have all run once it is gone

    std::string drained = queue.drain(std::size_t{1} << 30);
    std::optional<nlohmann::json> id = usableId(message);
    if (!id) {
        KETRIL_FUZZ_CHECK(drained.empty(), "a reply to a message without a usable id: " + drained);
        return 0;
    }
    nlohmann::json replies = nlohmann::json::parse(drained, nullptr, false);
    KETRIL_FUZZ_CHECK(replies.is_array() && replies.size() == 1, "not exactly one reply: " + drained);
    const nlohmann::json& reply = replies[0];
    KETRIL_FUZZ_CHECK(reply.is_object() && reply.value("k", "") == "r", "not a reply: " + drained);
    KETRIL_FUZZ_CHECK(reply.contains("id") && reply["id"] == *id, "the reply's id differs from the call's: " + drained);
    KETRIL_FUZZ_CHECK(reply.contains("ok") && reply["ok"].is_boolean(), "a reply without its outcome: " + drained);
    if (!reply["ok"].get<bool>())
        KETRIL_FUZZ_CHECK(reply.contains("err") && reply["err"].is_string(), "a rejection without its message: " + drained);
    return 0;
}
