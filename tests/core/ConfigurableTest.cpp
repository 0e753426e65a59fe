/*
 * Exercises two paths with four small kinds defined here: writing a tree of Configurable objects
 * as text, and finding objects by id in a Registry. Writing visits children before their parent
 * and is steered by a set of ids handed along by reference. Lookup leads from an id, or a list's
 * id with an index, to a shared pointer of the wanted kind, or to an error whose whole text is
 * compared. Tests that need a registry fill their own through its public maps. The namer behind
 * the error texts is shared by all registries, so the test that installs it also removes it.
 */
#include "core/Configurable.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

using test_support::error_of;

namespace {

// A configurable that refers to other configurables and describes itself by one parameter.
class Node : public Configurable {
public:
    explicit Node(const std::string &id) : Configurable(id) {}

    std::string class_name() const override { return "Node"; }
    // Weight goes in first, yet a written node shows child before weight: entries come out sorted
    // by name, and those that share a name keep their order of insertion. The order of the
    // children therefore survives writing.
    Parameters parameters() const override {
        Parameters result;
        result.insert_name_value("weight", weight);
        for (const auto &child : children)
            result.insert_name_value("child", child->object_id());
        return result;
    }
    // A missing weight becomes 0, while a child id that is unknown or belongs to another kind
    // throws, with the children found before it already added. Children are appended to those
    // present, so this expects a node that has none yet.
    void configure(const Parameters &parameters, const Registry &registry) override {
        weight = parameters.value<int>("weight", 0);
        for (const std::string &id : parameters.values("child"))
            children.push_back(registry.get<Node>(id));
    }
    // Each child gets the same ids_written, so an object reached along two paths is written on the
    // first one only. A fresh set for each child would repeat it.
    void write_child_configurations(std::ostream &os,
                                    std::set<std::string> &ids_written) const override {
        for (const auto &child : children)
            child->write_configuration(os, ids_written);
    }

    int weight = 0;
    std::vector<std::shared_ptr<Node>> children;
};

// Unrelated to Node and Item, and without parameters or children: it serves as the object of the
// wrong kind in lookups and as the plainest object to write.
class Other : public Configurable {
public:
    explicit Other(const std::string &id) : Configurable(id) {}
    std::string class_name() const override { return "Other"; }
    Parameters parameters() const override { return Parameters(); }
    void configure(const Parameters &, const Registry &) override {}
};

// Item names ItemList as its ElementList, and ItemList::list_element needs the complete Item to
// make one, so one of the two has to be declared ahead.
class ItemList;

// A kind whose objects are also named by their index in an ItemList.
class Item : public Configurable {
public:
    using ElementList = ItemList;
    Item(const std::string &id, int value) : Configurable(id), value(value) {}
    std::string class_name() const override { return "Item"; }
    Parameters parameters() const override { return Parameters(); }
    void configure(const Parameters &, const Registry &) override {}
    int value;
};

class ItemList : public Configurable {
public:
    ItemList(const std::string &id, std::vector<int> values)
        : Configurable(id), values(std::move(values)) {}
    std::string class_name() const override { return "ItemList"; }
    Parameters parameters() const override { return Parameters(); }
    void configure(const Parameters &, const Registry &) override {}
    // Makes a new Item at each call and keeps no hold on it, so two calls with the same index give
    // two objects. The id is taken as the caller passes it and is not compared with the index.
    std::shared_ptr<Configurable> list_element(size_t index,
                                               const std::string &element_id) const override {
        // Null stands for "no such element". With three values, index 3 ends here and the registry
        // reports "list[3]" as not found.
        if (index >= values.size())
            return nullptr;
        return std::make_shared<Item>(element_id, values[index]);
    }
    std::vector<int> values;
};

TEST(ConfigurableTest, WriteConfigurationWritesChildrenFirstAndEachObjectOnce) {
    auto leaf = std::make_shared<Node>("leaf");
    leaf->weight = 1;
    auto left = std::make_shared<Node>("left");
    left->children = {leaf};
    auto root = std::make_shared<Node>("root");
    root->weight = 3;
    root->children = {left, leaf}; // leaf is reached twice

    std::ostringstream os;
    std::set<std::string> ids_written;
    root->write_configuration(os, ids_written);
    // Root asks left first and left asks leaf, so leaf is complete before left, and left before
    // root. When root then comes to leaf itself, its id is already in the set and nothing is
    // added.
    EXPECT_EQ(os.str(), "Node leaf\n"
                        "    weight = 1\n"
                        "\n"
                        "Node left\n"
                        "    child = leaf\n"
                        "    weight = 0\n"
                        "\n"
                        "Node root\n"
                        "    child = left\n"
                        "    child = leaf\n"
                        "    weight = 3\n"
                        "\n");
    EXPECT_EQ(ids_written, (std::set<std::string>{"leaf", "left", "root"}));

    // The set still holds all three ids, so neither the root nor the leaf asked for directly
    // writes a thing. Writing the same objects to another stream takes an empty set.
    std::ostringstream again;
    root->write_configuration(again, ids_written);
    leaf->write_configuration(again, ids_written);
    EXPECT_EQ(again.str(), "");
}

TEST(ConfigurableTest, ObjectWithoutChildrenOrParameters) {
    Other other("o");
    std::ostringstream os;
    std::set<std::string> ids_written;
    // Other does not override this method, so the call shows the inherited behaviour: no text, and
    // no id recorded, not even its own.
    other.write_child_configurations(os, ids_written);
    EXPECT_EQ(os.str(), "");
    EXPECT_TRUE(ids_written.empty());

    // The heading and the closing blank line are written even with no parameters between them.
    other.write_configuration(os, ids_written);
    EXPECT_EQ(os.str(), "Other o\n\n");
}

TEST(ConfigurableTest, RegistryLookup) {
    Configurable::Registry registry;
    auto node = std::make_shared<Node>("node");
    registry.registry["node"] = node;
    registry.registry["other"] = std::make_shared<Other>("other");

    // Shared pointers compare by address, so this asks for the very object registered, not an
    // equal one.
    EXPECT_EQ(registry.get<Node>("node"), node);
    EXPECT_EQ(registry.get<Configurable>("other")->object_id(), "other");

    EXPECT_EQ(error_of([&] { registry.get<Node>("missing"); }),
              "[Configurable::Registry] Object id \"missing\" requested, but not found in "
              "registry.");
    EXPECT_EQ(error_of([&] { registry.get<Node>("other"); }),
              "[Configurable::Registry] Unable to convert object other: it is a Other, but another kind "
              "is needed here.");

    // With std::nothrow, a missing id and an object of another kind both give null. A caller that
    // must tell them apart needs the throwing form.
    EXPECT_EQ(registry.get<Node>("node", std::nothrow), node);
    EXPECT_EQ(registry.get<Node>("missing", std::nothrow), nullptr);
    EXPECT_EQ(registry.get<Node>("other", std::nothrow), nullptr);
}

TEST(ConfigurableTest, WrongKindMessageNamesTheKeywordsOfTheInstalledNamer) {
    Configurable::Registry registry;
    registry.registry["other"] = std::make_shared<Other>("other");
    // The namer is asked which keywords pass the kind's test, here with one object per keyword.
    Configurable::Registry::set_kind_names(
        [](const std::function<bool(const Configurable &)> &is_kind) {
            // For Configurable both objects pass, which gives "Node" and then " or Other". If
            // Other alone passes, the text is "Other" without the joining word, and if neither
            // does, it stays empty.
            std::string names;
            if (is_kind(Node("n")))
                names += "Node";
            if (is_kind(Other("o")))
                names += names.empty() ? "Other" : " or Other";
            return names;
        });
    EXPECT_EQ(error_of([&] { registry.get<Node>("other"); }),
              "[Configurable::Registry] Unable to convert object other: it is a Other, but a Node "
              "object is needed here.");
    // An Item gets the short text that names no kind. The namer makes no difference here: the list
    // test below expects the same text for the plain id "other" with none installed.
    EXPECT_EQ(error_of([&] { registry.get<Item>("other"); }),
              "[Configurable::Registry] Unable to convert object other");
    EXPECT_EQ(Configurable::Registry::wrong_kind_message<Configurable>("x", Other("x")),
              "[Configurable::Registry] Unable to convert object x: it is a Other, but a Node or "
              "Other object is needed here.");
    // Neither Node nor Other is an ItemList, so the namer returns an empty text and the message
    // falls back to "another kind".
    EXPECT_EQ(Configurable::Registry::wrong_kind_message<ItemList>("x", Other("x")),
              "[Configurable::Registry] Unable to convert object x: it is a Other, but another "
              "kind is needed here.");
    // The namer would outlive this test and change the messages that other tests in the same
    // process expect. The checks above are EXPECT, which carry on after a failure, so this line is
    // still reached.
    Configurable::Registry::set_kind_names(nullptr);
    EXPECT_EQ(error_of([&] { registry.get<Node>("other"); }),
              "[Configurable::Registry] Unable to convert object other: it is a Other, but another "
              "kind is needed here.");
}

TEST(ConfigurableTest, RegistryResolvesElementsOfListsForKindsThatNameOne) {
    Configurable::Registry registry;
    // Element 1 is 20 in the list but 99 as the object registered under "list[1]", so the value
    // read back tells which of the two was found.
    registry.registry["list"] = std::make_shared<ItemList>("list", std::vector<int>{10, 20, 30});
    registry.registry["list[1]"] = std::make_shared<Item>("list[1]", 99);
    registry.registry["other"] = std::make_shared<Other>("other");
    registry.reference_depths["list"] = 3;

    const std::shared_ptr<Item> third = registry.get<Item>("list[2]");
    ASSERT_TRUE(third);
    EXPECT_EQ(third->object_id(), "list[2]");
    EXPECT_EQ(third->value, 30);
    // The index is read as a decimal number, so leading zeros change nothing.
    EXPECT_EQ(registry.get<Item>("list[002]")->value, 30);
    EXPECT_EQ(registry.registry.count("list[2]"), 0u);   // resolved, not registered
    EXPECT_EQ(registry.get<Item>("list[1]")->value, 99); // a registered id wins
    // The list is an object the element refers through: its depth counts.
    EXPECT_EQ(registry.deepest_lookup, 3u);

    // Ids that give no Item, each with its full message. The index 18446744073709551616 is 2 to
    // the power 64: wrapped into 64 bits it would become 0 and wrongly find the value 10. For
    // "missing[0]" the message names the list, not the element, because the list is what could not
    // be found.
    const struct {
        const char *id;
        std::string message;
    } refusals[] = {
        {"list[3]", Configurable::Registry::not_found_message("list[3]")},
        {"list[18446744073709551616]",
         Configurable::Registry::not_found_message("list[18446744073709551616]")},
        {"list[-1]", Configurable::Registry::not_found_message("list[-1]")},
        {"list[ 1]", Configurable::Registry::not_found_message("list[ 1]")},
        {"list[1x]", Configurable::Registry::not_found_message("list[1x]")},
        {"list[]", Configurable::Registry::not_found_message("list[]")},
        {"list]", Configurable::Registry::not_found_message("list]")},
        {"list[0", Configurable::Registry::not_found_message("list[0")},
        {"missing[0]", Configurable::Registry::not_found_message("missing")},
        {"other[0]", "[Configurable::Registry] Unable to convert object other: it is a Other, "
                     "but another kind is needed here."},
        {"other", "[Configurable::Registry] Unable to convert object other"},
    };
    for (const auto &refusal : refusals) {
        EXPECT_EQ(error_of([&] { registry.get<Item>(refusal.id); }), refusal.message) << refusal.id;
        // The same ids give null here, so a malformed index does not throw either when
        // std::nothrow is passed.
        EXPECT_FALSE(registry.get<Item>(refusal.id, std::nothrow)) << refusal.id;
    }
    EXPECT_EQ(registry.get<Item>("list[0]", std::nothrow)->value, 10);

    // Kinds that name no list take the whole id as the id of a registered object.
    EXPECT_EQ(error_of([&] { registry.get<Node>("list[0]"); }),
              Configurable::Registry::not_found_message("list[0]"));
    // Objects that are no list hold no elements.
    EXPECT_EQ(Other("o").list_element(0, "o[0]"), nullptr);
}

TEST(ConfigurableTest, ConfigureResolvesReferencesThroughTheRegistry) {
    Configurable::Registry registry;
    registry.registry["a"] = std::make_shared<Node>("a");
    registry.registry["b"] = std::make_shared<Node>("b");

    Parameters parameters;
    parameters.parse("child = b");
    parameters.parse("child = a");
    Node node("n");
    node.configure(parameters, registry);
    // Stops the test on a wrong count, since the next lines index the vector. The order b, a is
    // that of the lines parsed, not of the alphabet.
    ASSERT_EQ(node.children.size(), 2u);
    EXPECT_EQ(node.children[0]->object_id(), "b");
    EXPECT_EQ(node.children[1]->object_id(), "a");

    Parameters bad;
    bad.parse("child = a b"); // one id made of both words
    Node other("m");
    // Both a and b are registered, so splitting the value at the blank would succeed; the error
    // shows that it stays one id.
    EXPECT_EQ(error_of([&] { other.configure(bad, registry); }),
              "[Configurable::Registry] Object id \"a b\" requested, but not found in "
              "registry.");
}

} // namespace
