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
    Parameters parameters() const override {
        Parameters result;
        result.insert_name_value("weight", weight);
        for (const auto &child : children)
            result.insert_name_value("child", child->object_id());
        return result;
    }
    void configure(const Parameters &parameters, const Registry &registry) override {
        weight = parameters.value<int>("weight", 0);
        for (const std::string &id : parameters.values("child"))
            children.push_back(registry.get<Node>(id));
    }
    void write_child_configurations(std::ostream &os,
                                    std::set<std::string> &ids_written) const override {
        for (const auto &child : children)
            child->write_configuration(os, ids_written);
    }

    int weight = 0;
    std::vector<std::shared_ptr<Node>> children;
};

class Other : public Configurable {
public:
    explicit Other(const std::string &id) : Configurable(id) {}
    std::string class_name() const override { return "Other"; }
    Parameters parameters() const override { return Parameters(); }
    void configure(const Parameters &, const Registry &) override {}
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

    std::ostringstream again;
    root->write_configuration(again, ids_written);
    leaf->write_configuration(again, ids_written);
    EXPECT_EQ(again.str(), "");
}

TEST(ConfigurableTest, ObjectWithoutChildrenOrParameters) {
    Other other("o");
    std::ostringstream os;
    std::set<std::string> ids_written;
    other.write_child_configurations(os, ids_written);
    EXPECT_EQ(os.str(), "");
    EXPECT_TRUE(ids_written.empty());

    other.write_configuration(os, ids_written);
    EXPECT_EQ(os.str(), "Other o\n\n");
}

TEST(ConfigurableTest, RegistryLookup) {
    Configurable::Registry registry;
    auto node = std::make_shared<Node>("node");
    registry.registry["node"] = node;
    registry.registry["other"] = std::make_shared<Other>("other");

    EXPECT_EQ(registry.get<Node>("node"), node);
    EXPECT_EQ(registry.get<Configurable>("other")->object_id(), "other");

    EXPECT_EQ(error_of([&] { registry.get<Node>("missing"); }),
              "[Configurable::Registry] Object id \"missing\" requested, but not found in "
              "registry.");
    EXPECT_EQ(error_of([&] { registry.get<Node>("other"); }),
              "[Configurable::Registry] Unable to convert object other: it is a Other, but another kind "
              "is needed here.");

    EXPECT_EQ(registry.get<Node>("node", std::nothrow), node);
    EXPECT_EQ(registry.get<Node>("missing", std::nothrow), nullptr);
    EXPECT_EQ(registry.get<Node>("other", std::nothrow), nullptr);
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
    ASSERT_EQ(node.children.size(), 2u);
    EXPECT_EQ(node.children[0]->object_id(), "b");
    EXPECT_EQ(node.children[1]->object_id(), "a");

    Parameters bad;
    bad.parse("child = a b"); // one id made of both words
    Node other("m");
    EXPECT_EQ(error_of([&] { other.configure(bad, registry); }),
              "[Configurable::Registry] Object id \"a b\" requested, but not found in "
              "registry.");
}

} // namespace
