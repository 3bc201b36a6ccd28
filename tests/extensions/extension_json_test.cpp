/*
 * Tests decodeExtension and encodeExtension against JSON text held in the tests themselves. The
 * reading tests decode a document and check either the fields of the returned record or the
 * wording of its error. The table tests loop over cases and stream the input text with every
 * check, so a failure names its case. The writing test compares encoded text with a fixed expected
 * string, then decodes that text again so both directions are checked against each other.
 */
#include <gtest/gtest.h>

#include "extensions/extension.hpp"
#include "platform/host_system.hpp"

namespace ketril {
namespace {

// Smallest document that decodes: an id, a name and one command. The refusal table builds its
// prefix, suffix and doubled-document cases from it.
const char* kValid = R"({"id":"x","name":"X","commands":[{"id":"c","command":"echo"}]})";

TEST(ExtensionReading, DecodesEveryFieldOfAStoredFile) {
    // Every field of the record and of the first command is set to a value other than its default,
    // so a field that is never read shows up as a mismatch. The second command gives only an id.
    auto extension = decodeExtension(R"({
      "id": "acme.tools", "name": "Acme", "description": "d", "author": "a", "version": "2",
      "builtIn": true,
      "commands": [
        {"id": "one", "title": "One", "command": "echo 1", "icon": "fa-star",
         "requiresProject": true, "unsupported": true, "note": "n"},
        {"id": "two"}
      ]
    })");
    // gtest evaluates the streamed message only when the assertion fails, so error() is reached
    // only after a failed decode.
    ASSERT_TRUE(extension) << extension.error().message;
    EXPECT_EQ(extension->ID, "acme.tools");
    EXPECT_EQ(extension->Name, "Acme");
    EXPECT_EQ(extension->Description, "d");
    EXPECT_EQ(extension->Author, "a");
    EXPECT_EQ(extension->Version, "2");
    EXPECT_TRUE(extension->BuiltIn);  // read as written; the catalogue and install clear it
    ASSERT_EQ(extension->Commands.size(), 2u);
    const ExtensionCommand& one = extension->Commands[0];
    EXPECT_EQ(one.ID, "one");
    EXPECT_EQ(one.Title, "One");
    EXPECT_EQ(one.Command, "echo 1");
    EXPECT_EQ(one.Icon, "fa-star");
    EXPECT_TRUE(one.RequiresProject);
    EXPECT_TRUE(one.Unsupported);
    EXPECT_EQ(one.Note, "n");
    EXPECT_EQ(extension->Commands[1].ID, "two");
    // The second command has no requiresProject key, so false here is the default, not a value
    // read from the document.
    EXPECT_FALSE(extension->Commands[1].RequiresProject);
}

// One accepted document and what it must decode to. A null firstCommandId skips the command check,
// which the null-document case needs because it has no command to index.
struct Accepted {
    const char* text;
    const char* id;
    const char* name;
    size_t commandCount;
    const char* firstCommandId;
};

TEST(ExtensionReading, MatchesKeysExactlyOrIgnoringCaseAndSkipsTheRest) {
    const Accepted cases[] = {
        {R"({"ID":"x","Name":"X","COMMANDS":[{"Id":"c"}]})", "x", "X", 1, "c"},
        // Every key naming a field is applied in document order, so the last one wins.
        {R"({"id":"a","ID":"b","name":"X","commands":[{}]})", "b", "X", 1, ""},
        {R"({"ID":"b","id":"a","name":"X","commands":[{}]})", "a", "X", 1, ""},
        // Unknown keys are skipped whatever they hold, however deep.
        {R"({"id":"x","extra":{"a":[1,{"b":null}]},"name":"X","commands":[{"id":"c","more":[[]]}],"tail":7})", "x", "X",
         1, "c"},
        // Null leaves a field as it was; a null command is a command with empty fields.
        {R"({"id":"x","id":null,"name":"X","commands":[null,{"id":"c"}],"builtIn":null})", "x", "X", 2, ""},
        // A second list replaces the first.
        {R"({"id":"x","name":"X","commands":[{"id":"a"},{"id":"b"}],"commands":[{"id":"c"}]})", "x", "X", 1, "c"},
        // Bytes that are not UTF-8 are read as U+FFFD.
        {"{\"id\":\"x\xff\",\"name\":\"X\",\"commands\":[{\"id\":\"c\"}]}", "x\xEF\xBF\xBD", "X", 1, "c"},
        // White space after the object is allowed.
        {"{\"id\":\"x\",\"name\":\"X\",\"commands\":[{\"id\":\"c\"}]} \r\n\t", "x", "X", 1, "c"},
        // A document that is null decodes to an empty record.
        {"null", "", "", 0, nullptr},
    };
    for (const auto& accepted : cases) {
        auto extension = decodeExtension(accepted.text);
        ASSERT_TRUE(extension) << accepted.text << ": " << extension.error().message;
        EXPECT_EQ(extension->ID, accepted.id) << accepted.text;
        EXPECT_EQ(extension->Name, accepted.name) << accepted.text;
        // ASSERT rather than EXPECT, so Commands[0] is never indexed when the count is wrong,
        // including when it is zero.
        ASSERT_EQ(extension->Commands.size(), accepted.commandCount) << accepted.text;
        if (accepted.firstCommandId) {
            EXPECT_EQ(extension->Commands[0].ID, accepted.firstCommandId) << accepted.text;
        }
    }
}

TEST(ExtensionReading, MatchesKeysByTheUnicodeCaseRules) {
    // Skipped rather than failed, because the outcome depends on the host's case tables and not on
    // decodeExtension.
    if (platform::runsUnderWine()) GTEST_SKIP() << "Wine's case tables do not fold the long s into \"s\"";
    // The long s is a variant of "s".
    auto extension = decodeExtension(R"({"id":"x","name":"X","commandſ":[{"id":"c"}]})");
    ASSERT_TRUE(extension) << extension.error().message;
    ASSERT_EQ(extension->Commands.size(), 1u);
    // Finding the command shows that the key spelled with the long s was taken as "commands".
    EXPECT_EQ(extension->Commands[0].ID, "c");
}

TEST(ExtensionReading, RefusesWrongTypesAndAnythingButOneStrictObject) {
    // Each pair holds an input and a fragment of the expected message. Only the presence of the
    // fragment is checked, so the full message may carry more detail, such as a position.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"id":7,"name":"X","commands":[{"id":"c"}]})", R"("id" must be text, not a number)"},
        {R"({"id":"x","name":"X","commands":{}})", R"("commands" must be an array, not an object)"},
        {R"({"id":"x","name":"X","commands":[{"id":"c","requiresProject":"true"}]})",
         R"("commands[].requiresProject" must be true or false, not text)"},
        {R"({"id":"x","name":"X","builtIn":1,"commands":[{"id":"c"}]})", R"("builtIn" must be true or false)"},
        {R"({"id":"x","name":"X","commands":["c"]})", R"(each element of "commands" must be an object, not text)"},
        {R"({"id":"x","name":"X","commands":[["c"]]})", R"(each element of "commands" must be an object, not an array)"},
        {R"({"id":"x","name":["X"],"commands":[{"id":"c"}]})", R"("name" must be text, not an array)"},
        {R"([{"id":"x"}])", "the document must be an object, not an array"},
        {R"("x")", "the document must be an object, not text"},
        {std::string("\xEF\xBB\xBF") + kValid, "byte-order mark"},
        {R"({"id":"x","name":"X","commands":[{"id":"c"},]})", "syntax error"},
        {R"({"id":"x","name":"X","commands":[{"id":"c"}],})", "syntax error"},
        {std::string(kValid) + kValid, "expected end of input"},
        {std::string(kValid) + "x", "syntax error"},
        {std::string("// note\n") + kValid, "syntax error"},
        {"", "syntax error"},
        {R"({"id":"x","name":"X","commands":[{"id":"c"}])", "syntax error"},
    };
    for (const auto& [text, message] : cases) {
        auto extension = decodeExtension(text);
        ASSERT_FALSE(extension) << text;
        EXPECT_NE(extension.error().message.find(message), std::string::npos) << text << " gave " << extension.error().message;
        // No message may contain the raw "[json.exception" text, so parser errors must be reworded
        // before they reach the caller.
        EXPECT_EQ(extension.error().message.find("[json.exception"), std::string::npos) << extension.error().message;
    }
}

TEST(ExtensionReading, SkipsDeeplyNestedUnknownValuesWithoutRecursion) {
    // Two hundred thousand opening brackets followed by as many closing ones form one valid,
    // deeply nested value under an unknown key. Decoding must get past it and still read the id
    // that follows.
    std::string deep = std::string(200000, '[') + std::string(200000, ']');
    auto extension = decodeExtension(R"({"junk":)" + deep + R"(,"id":"x","name":"X","commands":[{"id":"c"}]})");
    ASSERT_TRUE(extension) << extension.error().message;
    EXPECT_EQ(extension->ID, "x");
}

TEST(ExtensionWriting, WritesEveryKeyInFieldOrderWithTwoSpaceIndentation) {
    // Built by position in field order: id, name, description, author, version and builtIn, then
    // each command's id, title, command, icon, requiresProject, unsupported and note. This matches
    // the key order in the expected text.
    Extension extension{"vsix.p.n", "<Tag> & \"Q\"", "line\nbreak\ttab\x01 \xE2\x80\xA8\xE2\x80\xA9", "p", "1.0", false,
                        {{"p.run", "Run", "", "fa-code", false, true, "bad \xff byte \\ é"},
                         {"x", "", "a", "", true, false, ""}}};
    const std::string expected = "{\n"
                                 "  \"id\": \"vsix.p.n\",\n"
                                 "  \"name\": \"\\u003cTag\\u003e \\u0026 \\\"Q\\\"\",\n"
                                 "  \"description\": \"line\\nbreak\\ttab\\u0001 \\u2028\\u2029\",\n"
                                 "  \"author\": \"p\",\n"
                                 "  \"version\": \"1.0\",\n"
                                 "  \"builtIn\": false,\n"
                                 "  \"commands\": [\n"
                                 "    {\n"
                                 "      \"id\": \"p.run\",\n"
                                 "      \"title\": \"Run\",\n"
                                 "      \"command\": \"\",\n"
                                 "      \"icon\": \"fa-code\",\n"
                                 "      \"requiresProject\": false,\n"
                                 "      \"unsupported\": true,\n"
                                 "      \"note\": \"bad \xEF\xBF\xBD byte \\\\ é\"\n"
                                 "    },\n"
                                 "    {\n"
                                 "      \"id\": \"x\",\n"
                                 "      \"title\": \"\",\n"
                                 "      \"command\": \"a\",\n"
                                 "      \"icon\": \"\",\n"
                                 "      \"requiresProject\": true,\n"
                                 "      \"unsupported\": false,\n"
                                 "      \"note\": \"\"\n"
                                 "    }\n"
                                 "  ]\n"
                                 "}";
    std::string written = encodeExtension(extension);
    EXPECT_EQ(written, expected);

    // What is written reads back as the same record (the bad byte as U+FFFD).
    auto back = decodeExtension(written);
    ASSERT_TRUE(back) << back.error().message;
    // Equality with the record's own strings shows that every escape in the written name and
    // description decodes back to the original bytes.
    EXPECT_EQ(back->Name, extension.Name);
    EXPECT_EQ(back->Description, extension.Description);
    // The note cannot round-trip exactly, because the invalid byte was already replaced when it
    // was written, so it is compared with the replaced text.
    EXPECT_EQ(back->Commands[0].Note, "bad \xEF\xBF\xBD byte \\ é");
    EXPECT_TRUE(back->Commands[1].RequiresProject);
}

}  // namespace
}  // namespace ketril
