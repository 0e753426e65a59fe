/*
 * Pins down how Parameters takes text in, hands it out as typed values and writes it back. Entries
 * hold text, put there by parsing a line or inserting a value under a name; the type is chosen at
 * the read, which is where numbers are checked and refused. Reads also leave a trace, the set of
 * accessed names, even on a const object. Each test builds its own Parameters, so the tests share
 * no state and may run in any order.
 */
#include "core/Parameters.hpp"
#include "support/TestSupport.hpp"

#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One line and the single entry it should leave. With inserted false the line leaves none, and
// name and value are not looked at.
struct ParseCase {
    std::string line;
    bool inserted;
    std::string name;
    std::string value;
};

TEST(ParametersTest, ParseLine) {
    // The first "=" splits name from value, so "text = a=b" keeps "a=b". A comment is cut only
    // from a value, at its first "#": without a "=" the whole of "name # note" is the name, and
    // its value is "1". Blanks are trimmed at both ends but kept inside. A line without a name,
    // such as "= 5", is dropped with no error.
    const std::vector<ParseCase> cases = {
        {"write_vi", true, "write_vi", "1"},
        {"  write_vi \t", true, "write_vi", "1"},
        {"seed = 42 # fixed", true, "seed", "42"},
        {"text = a=b", true, "text", "a=b"},
        {"name # note", true, "name # note", "1"},
        {"name =", true, "name", ""},
        {"name = # only a comment", true, "name", ""},
        {"  path =  a b  c  ", true, "path", "a b  c"},
        {"x=1#2#3", true, "x", "1"},
        {"= 5", false, "", ""},
        {"   ", false, "", ""},
        {"", false, "", ""},
    };
    for (const ParseCase &c : cases) {
        Parameters parameters;
        parameters.parse(c.line);
        SCOPED_TRACE("line: '" + c.line + "'");
        if (!c.inserted) {
            EXPECT_TRUE(parameters.empty());
            continue;
        }
        // Must stop the test on failure: begin() of an empty set of parameters may not be
        // dereferenced below.
        ASSERT_EQ(parameters.size(), 1u);
        EXPECT_EQ(parameters.begin()->first, c.name);
        EXPECT_EQ(parameters.begin()->second, c.value);
        EXPECT_TRUE(parameters.accessed_names().empty()); // parsing reads nothing
    }
}

TEST(ParametersTest, RepeatedNamesKeepInsertionOrder) {
    Parameters parameters;
    parameters.parse("reporter = a");
    parameters.parse("alpha = 0");
    parameters.parse("reporter = b");
    parameters.parse("reporter = c");

    EXPECT_EQ(parameters.count("reporter"), 3u);
    // A single read of a repeated name gives the first entry, and values() gives all of them.
    EXPECT_EQ(parameters.value<std::string>("reporter"), "a");
    EXPECT_EQ(parameters.values("reporter"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(parameters.values("missing").empty());

    std::ostringstream os;
    os << parameters;
    // Names are sorted, so alpha moves ahead of the reporter inserted before it, while the three
    // reporters stay in the order a, b, c.
    EXPECT_EQ(os.str(), "    alpha = 0\n"
                        "    reporter = a\n"
                        "    reporter = b\n"
                        "    reporter = c\n");
}

// Inserts the text directly instead of parsing a line, because parsing would trim blanks. Cases
// such as " 7" and " as is " depend on the text arriving untouched.
template <typename T> T read_as(const std::string &text) {
    Parameters parameters;
    parameters.insert_name_value("n", text);
    return parameters.value<T>("n");
}

TEST(ParametersTest, NumberConversions) {
    EXPECT_EQ(read_as<unsigned int>("1e3"), 1000u);
    EXPECT_EQ(read_as<int>("-3.0"), -3);
    EXPECT_EQ(read_as<unsigned int>("4294967295"), 4294967295u);
    // Written as a difference because 2147483648 does not fit an int; this way the expected value
    // is itself an int.
    EXPECT_EQ(read_as<int>("-2147483648"), -2147483647 - 1);
    EXPECT_EQ(read_as<uint64_t>("1e15"), 1000000000000000ull);
    EXPECT_DOUBLE_EQ(read_as<double>("2.5"), 2.5);
    EXPECT_DOUBLE_EQ(read_as<double>("-1e-3"), -0.001);
    EXPECT_FALSE(read_as<bool>("0"));
    // As a bool, a number is true when it is not zero. It is not cut to a whole number first,
    // which would turn 0.5 into false.
    EXPECT_TRUE(read_as<bool>("0.5"));
    EXPECT_TRUE(read_as<bool>("1"));
    EXPECT_EQ(read_as<std::string>(" as is "), " as is ");
}

// A count written with a fraction was once read as the whole number below it without a word:
// population_size = 100.5 made 100 organisms.
TEST(ParametersTest, FractionsAreRefusedWhereAWholeNumberIsNeeded) {
    for (const std::string text : {"3.9", "-3.9", "-0.5", "100.5", "1e-3", "4294967294.5"}) {
        SCOPED_TRACE(text);
        // For an unsigned read, -3.9 is reported as out of range, but -0.5 as not whole: dropping
        // its fraction would leave 0, which is in range. 4294967294.5 lies below the largest
        // value, so only its fraction is at fault.
        EXPECT_EQ(test_support::error_of([&] { read_as<unsigned int>(text); }),
                  text[0] == '-' && text != "-0.5"
                      ? "[Parameters::value()] Value out of range for n: " + text
                      : "[Parameters::value()] Not a whole number for n: " + text);
        // A signed type has room for -3.9 too, so all six texts fail for their fraction alone.
        EXPECT_EQ(test_support::error_of([&] { read_as<int64_t>(text); }),
                  "[Parameters::value()] Not a whole number for n: " + text);
    }
    Parameters parameters;
    parameters.parse("counts = 1 2.5 3");
    // The message quotes the one element at fault, not the whole list, and carries the prefix of
    // the single read.
    EXPECT_EQ(test_support::error_of([&] { parameters.value_vector<uint64_t>("counts"); }),
              "[Parameters::value()] Not a whole number for counts: 2.5");
}

// The whole text must be a number: trailing letters, a second word, a hexadecimal prefix or a
// leading blank refuse it. Words such as "true" are refused even for a bool, which is written as a
// number.
TEST(ParametersTest, MalformedNumbersAreRefused) {
    for (const std::string text : {"true", "yes", "", "1 2", "12abc", "0x10", " 7"}) {
        SCOPED_TRACE("text: '" + text + "'");
        EXPECT_THROW(read_as<double>(text), std::runtime_error);
        EXPECT_THROW(read_as<bool>(text), std::runtime_error);
        // This message puts the text in quotes, so that an empty text or a leading blank can be
        // seen.
        EXPECT_EQ(test_support::error_of([&] { read_as<unsigned int>(text); }),
                  "[Parameters::value()] Invalid number for n: \"" + text + "\"");
    }
}

TEST(ParametersTest, NumbersOutsideTheTypeAreRefusedWithNameAndText) {
    struct Case {
        std::string text;
        std::string type;
    };
    // The limits are missed by one where possible: 4294967296 is 2 to the power 32, one more than
    // a 32-bit unsigned holds. The texts "inf" and "nan" count as numbers, so they are reported as
    // out of range and not as invalid.
    const std::vector<Case> cases = {
        {"-5", "unsigned"},    {"4294967296", "unsigned"}, {"inf", "unsigned"},
        {"nan", "unsigned"},   {"-1", "uint64"},           {"1e20", "uint64"},
        {"2147483648", "int"}, {"-2147483649", "int"},     {"nan", "int"},
        {"-inf", "int"},       {"inf", "uint64"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type + " " + c.text);
        Parameters parameters;
        parameters.insert_name_value("population_size", c.text);
        try {
            if (c.type == "unsigned")
                parameters.value<unsigned int>("population_size");
            else if (c.type == "uint64")
                parameters.value<uint64_t>("population_size");
            else
                parameters.value<int>("population_size");
            // Reached only when the read returned a value. It records the failure and lets the
            // loop go on to the next case.
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error &e) {
            EXPECT_EQ(std::string(e.what()),
                      "[Parameters::value()] Value out of range for population_size: " + c.text);
        }
    }
    // The same check applies to a value read with a default.
    Parameters parameters;
    // A default stands in for a missing name only. Here the name is present, so -1 is refused and
    // 3 is not used.
    parameters.insert_name_value("count", "-1");
    EXPECT_THROW(parameters.value<unsigned int>("count", 3u), std::runtime_error);
}

TEST(ParametersTest, MissingNames) {
    Parameters parameters;
    try {
        parameters.value<int>("population_size");
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "[Parameters::value()] Required parameter not found: "
                               "population_size");
    }
    try {
        parameters.value_vector<double>("lengths");
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "[Parameters::value_vector()] Required parameter not found: "
                               "lengths");
    }
    // With a default, a missing name is no error, and the default comes back unchanged for single
    // values and lists alike.
    EXPECT_EQ(parameters.value<int>("a", 7), 7);
    EXPECT_EQ(parameters.value("b", "text"), "text");
    EXPECT_EQ(parameters.value_vector<double>("c", {1.5}), std::vector<double>{1.5});
    EXPECT_TRUE(parameters.empty()); // reading never inserts
}

TEST(ParametersTest, EveryReadRecordsTheName) {
    Parameters parameters;
    parameters.parse("present = 1");
    parameters.parse("unread = 1");
    parameters.parse("vector = 1 2");
    // The reads go through a const reference to show that names are recorded without write access
    // to the parameters.
    const Parameters &read_only = parameters;
    read_only.value<int>("present");
    read_only.value<int>("with_default", 0);
    read_only.values("listed");
    read_only.value_vector<double>("vector", {});
    // The name is recorded although the read throws, so "required" belongs to the expected set.
    EXPECT_THROW(read_only.value<int>("required"), std::runtime_error);
    // List reads record a name only when it is present.
    read_only.value_vector<double>("absent_list", {1});
    EXPECT_THROW(read_only.value_vector<double>("required_list"), std::runtime_error);

    // "listed" is in the set although no such entry exists: values() records an absent name,
    // unlike value_vector(). "unread" is left out because parsing a line does not count as reading
    // it.
    EXPECT_EQ(parameters.accessed_names(),
              (std::set<std::string>{"listed", "present", "required", "vector", "with_default"}));

    // A copy takes over the recorded names together with the entries, here three of them.
    const Parameters copy = parameters;
    EXPECT_EQ(copy.accessed_names(), parameters.accessed_names());
    EXPECT_EQ(copy.size(), 3u);
}

TEST(ParametersTest, ValueVector) {
    Parameters parameters;
    parameters.parse("x = 1 2");
    parameters.parse("x = 3");
    parameters.parse("y = 1 x 2");
    parameters.parse("ids = a  b\tc");
    parameters.parse("ids = d");
    // Entries of the same name are joined in order, so "1 2" and "3" read as one list of three.
    EXPECT_EQ(parameters.value_vector<double>("x"), (std::vector<double>{1, 2, 3}));
    // Reading numbers ends at the word x, so the list holds the 1 before it and not the 2 after
    // it.
    EXPECT_EQ(parameters.value_vector<double>("y"), std::vector<double>{1});
    // Words are split at runs of blanks and tabs, so the double blank after a makes no empty
    // element.
    EXPECT_EQ(parameters.value_vector<std::string>("ids"),
              (std::vector<std::string>{"a", "b", "c", "d"}));

    // Counts in a list are refused below 0 as single values are, never wrapped.
    parameters.parse("counts = 3 -1");
    EXPECT_EQ(parameters.value_vector<uint64_t>("x"), (std::vector<uint64_t>{1, 2, 3}));
    EXPECT_EQ(test_support::error_of([&] { parameters.value_vector<uint64_t>("counts"); }),
              "[Parameters::value()] Value out of range for counts: -1");
}

TEST(ParametersTest, InsertWritesTextForms) {
    Parameters parameters;
    parameters.insert_name_value("d", 0.1);
    parameters.insert_name_value("b", true);
    parameters.insert_name_value("f", false);
    parameters.insert_name_value("u", 4294967295u);
    parameters.insert_name_value("i", -12);
    parameters.insert_name_value("s", std::string("a b"));
    // A character pointer converts to bool more readily than to std::string, so this guards
    // against "chars" being stored as "1".
    parameters.insert_name_value("c", "chars");
    parameters.insert_name_value_vector("v", std::vector<double>{1, 2});
    // Elements of a list are written with six significant digits and a blank after each, the last
    // included. One third becomes 0.333333 and does not read back as the same double, unlike a
    // double inserted on its own.
    parameters.insert_name_value_vector("w", std::vector<double>{0.1, 1.0 / 3});
    // An empty list still makes an entry, with an empty text, and counts towards the size checked
    // below.
    parameters.insert_name_value_vector("e", std::vector<int>{});

    const std::map<std::string, std::string> expected = {
        {"d", "0.1"},
        {"b", "1"},
        {"f", "0"},
        {"u", "4294967295"},
        {"i", "-12"},
        {"s", "a b"},
        {"c", "chars"},
        {"v", "1 2 "},
        {"w", "0.1 0.333333 "},
        {"e", ""},
    };
    ASSERT_EQ(parameters.size(), expected.size());
    for (const auto &entry : expected)
        EXPECT_EQ(parameters.value<std::string>(entry.first), entry.second) << entry.first;

    EXPECT_EQ(parameters.value<double>("d"), 0.1);
    EXPECT_TRUE(parameters.value<bool>("b"));
}

// A double is written in the shortest text that reads back as the same double, so that an echo
// holds 0.95, not 0.94999999999999996, and still repeats its run.
TEST(ParametersTest, DoublesAreWrittenInTheShortestTextThatReadsBack) {
    // The digits vary with the need: one third takes 16 and 0.1 + 0.2 takes 17. The exponent form
    // is used where it is shorter, so 1e8 becomes "1e+08" while 123456789 stays plain.
    const struct {
        double value;
        const char *text;
    } cases[] = {
        {0.95, "0.95"},
        {2e-06, "2e-06"},
        {1e8, "1e+08"},
        {123456789, "123456789"},
        {-0.5, "-0.5"},
        {1.0 / 3, "0.3333333333333333"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e23, "1e+23"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        Parameters parameters;
        parameters.insert_name_value("x", c.value);
        EXPECT_EQ(parameters.value<std::string>("x"), c.text);
        // Compares exactly on purpose: EXPECT_DOUBLE_EQ accepts neighbouring doubles and would
        // pass a text that is one digit short.
        EXPECT_EQ(parameters.value<double>("x"), c.value);
    }
}

} // namespace
