// The RELAX NG schemas given to XML editors name exactly the elements and attributes that the
// checker holds as the engine's words, each where the engine reads it.
#include "authoring/story_words.h"
#include "platform/xml/markup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace {

using Pairs = std::set<std::pair<std::string, std::string>>;

// What a schema names: each <element> and <attribute> under the nearest <element> around it,
// references to a <define> followed to the elements it holds.
struct SchemaWords {
    std::set<std::string> elements;
    Pairs attributes;
    Pairs children; // a child "#NAME" is a reference, an owner "#NAME" a definition
};

void walk(CMarkup& schema, const std::string& owner, SchemaWords& words)
{
    while (schema.FindElem()) {
        const std::wstring pattern = schema.ElemName();
        const std::wstring wide = schema.ElemAttrib(L"name");
        const std::string name(wide.begin(), wide.end()); // the schema's names are ASCII
        if (pattern == L"element") {
            words.elements.insert(name);
            words.children.emplace(owner, name);
        } else if (pattern == L"attribute") {
            words.attributes.emplace(owner, name);
            continue;
        } else if (pattern == L"ref") {
            words.children.emplace(owner, "#" + name);
            continue;
        } else if (pattern == L"a:documentation" || pattern == L"value" || pattern == L"data") {
            continue;
        }
        const std::string inner = pattern == L"element" ? name : pattern == L"define" ? "#" + name : owner;
        schema.EnterElem();
        walk(schema, inner, words);
        schema.LeaveElem();
    }
}

SchemaWords read_schema(const std::string& file)
{
    std::ifstream in(std::string(QM_SOURCE_DIR) + "/docs/schema/" + file, std::ios::binary);
    CMarkup schema;
    EXPECT_TRUE(schema.SetDoc(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()))) << file;
    SchemaWords words;
    walk(schema, "", words);
    // Follow references until only element names are left.
    for (bool changed = true; changed;) {
        changed = false;
        for (const auto& [parent, child] : Pairs(words.children)) {
            if (!child.starts_with("#")) {
                continue;
            }
            words.children.erase({parent, child});
            for (const auto& [defined, inner] : Pairs(words.children)) {
                if (defined == child) {
                    words.children.emplace(parent, inner);
                }
            }
            changed = true;
        }
    }
    std::erase_if(words.children, [](const auto& pair) { return pair.first.starts_with("#"); });
    // Above the root: what <grammar> and <start> hold.
    words.children.erase({"", ""});
    return words;
}

struct SchemaCase {
    const char* file;
    authoring::StoryDocument kind;
};

class Schema : public ::testing::TestWithParam<SchemaCase> {};

TEST_P(Schema, NamesWhatTheEngineReadsWhereItReadsIt)
{
    const SchemaWords schema = read_schema(GetParam().file);
    const authoring::Vocabulary engine = authoring::Words(GetParam().kind);
    EXPECT_EQ(schema.elements, engine.elements);
    EXPECT_EQ(schema.attributes, engine.attributes);
    EXPECT_EQ(schema.children, engine.children);
    for (const auto& [owner, attribute] : schema.attributes) {
        EXPECT_FALSE(owner.empty() || owner.starts_with("#")) << attribute << " stands in no element";
    }
}

INSTANTIATE_TEST_SUITE_P(Documents, Schema,
                         ::testing::Values(SchemaCase{"script.rng", authoring::StoryDocument::script},
                                           SchemaCase{"save.rng", authoring::StoryDocument::save}),
                         [](const auto& test) { const std::string file = test.param.file;
                             return file.substr(0, file.find('.')); });

} // namespace
