/*
 * Checks how configuration text becomes configured objects, and how these become a SimulatorConfig
 * that is ready to run, with its output directory, echo and seed. Each file-based test writes
 * small files into a temporary working directory and passes them to read_configuration() for the
 * parsing alone, or to build() for the whole start-up. Both helpers turn exceptions and console
 * output into plain strings, so the tests can compare complete messages. The tests depend on
 * process-wide state: the working directory, the standard streams, the random engine and the seed
 * file. An output directory that exists is refused, so a test that builds twice into the same one
 * removes it in between.
 */
#include "app/SimulationBuilder_Generic.hpp"

#include "demography/PopulationConfigGeneratorImplementation.hpp"
#include "genome/Locus.hpp"
#include "mutation/MutationGeneratorImplementation.hpp"
#include "mutation/VariantIndicator_Mutable.hpp"
#include "random/Random.hpp"
#include "support/TestSupport.hpp"
#include "traits/QuantitativeTraitImplementation.hpp"

#include <boost/random/mersenne_twister.hpp>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::StreamCapture;
using test_support::TemporaryDirectory;

namespace {

// Errors that arise while one block is made into an object carry this prefix and end with the
// block as context. Errors about the layout of the files, such as a missing blank line, an include
// cycle or a block after the SimulatorConfig, come without it.
const std::string wrapped = "[SimulationBuilder] Error: exception thrown:\n    ";
const std::string not_found_later =
    "[Configurable::Registry] Object id \"later\" requested, but not found in registry.";

// The outcome of one reading, whether it succeeded or not. After an error the list of objects is
// empty, as it is assigned when the reading returns.
struct ReadResult {
    ConfigurablePtrs objects;
    std::string out;   ///< standard output
    std::string err;   ///< standard error
    std::string error; ///< message of the error thrown, empty without one
};

// Reads a file without building a simulation from it. The captures stand outside the try block, so
// that what was printed before an exception can still be compared afterwards.
ReadResult read_configuration(const std::string &filename) {
    ReadResult result;
    StreamCapture out(std::cout);
    StreamCapture err(std::cerr);
    try {
        result.objects = instantiate_and_configure_objects(filename);
    } catch (const std::exception &e) {
        result.error = e.what();
    }
    result.out = out.text();
    result.err = err.text();
    return result;
}

// The ids in the order of the list, which lets a test compare the order of declaration in one
// step.
std::vector<std::string> ids(const ConfigurablePtrs &objects) {
    std::vector<std::string> result;
    for (const auto &object : objects)
        result.push_back(object->object_id());
    return result;
}

// Both at() and the cast to a reference throw on a mismatch, so a wrong index or a wrong kind of
// object fails the test and is not read as a Locus.
const Locus &locus(const ConfigurablePtrs &objects, size_t index) {
    return dynamic_cast<const Locus &>(*objects.at(index));
}

// GoogleTest makes a new fixture object for each test, so no test sees the files of another, and
// relative names in the configurations lead into the test's own directory.
class SimulationBuilderTest : public ::testing::Test {
protected:
    TemporaryDirectory directory; // also the working directory
};

TEST_F(SimulationBuilderTest, Grammar) {
    // One input for the rules of the format: Windows and Unix line ends mixed, comments outside
    // and inside a block, tabs as indentation, "=" with and without blanks, a separating line made
    // of blanks and a tab, words after the id, and a bare "#include", which names no file and
    // passes as a comment. Blocks a and b must still come out as separate objects, and the
    // comments inside a must not end it.
    directory.write("config.txt", "# a comment\r\n"
                                  "   # an indented comment\r\n"
                                  "\r\n"
                                  "Locus a   further words\r\n"
                                  "    chromosome = 2\r\n"
                                  "    # a comment inside the block\r\n"
                                  "\t  # an indented one\r\n"
                                  "    position = 5 # trailing note\r\n"
                                  " \t \r\n"
                                  "Locus b\n"
                                  "\tposition=7\n"
                                  "#include\n"
                                  "\n"
                                  "\n"
                                  "Locus c\n"
                                  "    position = 3"); // the file ends inside the block
    const ReadResult result = read_configuration("config.txt");
    // The objects are indexed below, so a failed reading has to end the test here.
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(result.out, "[SimulationBuilder] Parsing configuration file config.txt\n");
    EXPECT_EQ(result.err, "");
    ASSERT_EQ(ids(result.objects), (std::vector<std::string>{"a", "b", "c"}));
    // The file counts chromosomes from 1 and the member from 0: "chromosome = 2" gives index 1.
    EXPECT_EQ(locus(result.objects, 0).chromosome_pair_index, 1u);
    // The note after the value is not part of it: "5 # trailing note" reads as 5, with nothing on
    // standard error.
    EXPECT_EQ(locus(result.objects, 0).position, 5u);
    EXPECT_EQ(locus(result.objects, 1).position, 7u);
    EXPECT_EQ(locus(result.objects, 2).position, 3u);
}

TEST_F(SimulationBuilderTest, EmptyFileGivesNoObjects) {
    // Reading alone does not ask for a SimulatorConfig; that an empty configuration is an error is
    // decided by the builder, as SimulatorConfigMustBeTheLastObject shows.
    directory.write("empty.txt", "\n# nothing here\n\n");
    const ReadResult result = read_configuration("empty.txt");
    EXPECT_EQ(result.error, "");
    EXPECT_TRUE(result.objects.empty());
}

// A misspelt parameter must end the reading, since the object would otherwise run with its default
// unnoticed. The expected texts also show when a suggestion is made: "positon" is near enough to
// position, "colour" is near nothing that Locus reads.
TEST_F(SimulationBuilderTest, ParametersThatNothingReadsEndTheReading) {
    struct Case {
        std::string text;
        std::string error;
    };
    const std::string at_line_1 = "context (line 1 of file config.txt):\n";
    const std::vector<Case> cases = {
        {"Locus a\n    position = 5\n    colour = red\n",
         wrapped +
             "[SimulationBuilder] Locus reads no parameter colour (line 3 of file "
             "config.txt).\n" +
             at_line_1 + "Locus a\n    position = 5\n    colour = red\n\n"},
        {"Locus a\n    positon = 5\n",
         wrapped +
             "[SimulationBuilder] Locus reads no parameter positon (line 2 of file "
             "config.txt) (did you mean position?).\n" +
             at_line_1 + "Locus a\n    positon = 5\n\n"},
        // Every such line at once, in the order written.
        {"Locus a\n    zz = 1\n    position = 5\n    colour = red\n",
         wrapped +
             "[SimulationBuilder] Locus reads no parameter zz (line 2 of file config.txt).\n"
             "    Locus reads no parameter colour (line 4 of file config.txt).\n" +
             at_line_1 + "Locus a\n    zz = 1\n    position = 5\n    colour = red\n\n"},
        {"Locus a\n    position 5\n",
         wrapped +
             "[SimulationBuilder] The line \"position 5\" (line 2 of file config.txt) has no "
             "\"=\": did you mean `position = 5`?\n" +
             at_line_1 + "Locus a\n    position 5\n\n"},
        // A header written directly below a block is said to be one.
        {"Locus a\n    position = 5\nLocus b\n    chromosome = 1\n",
         "[SimulationBuilder] The line \"Locus b\" (line 3 of file config.txt) starts a new block, "
         "but no blank line ends the block Locus a (line 1 of file config.txt) above it: add an "
         "empty line before it."},
        // Also a header that needs no id.
        {"Locus a\n    position = 5\nSimulatorConfig\n    population_config_generator = p\n",
         "[SimulationBuilder] The line \"SimulatorConfig\" (line 3 of file config.txt) starts a "
         "new "
         "block, but no blank line ends the block Locus a (line 1 of file config.txt) above it: "
         "add an empty line before it."},
        {"Mystery later\n    x = 1\n",
         wrapped +
             "[SimulationBuilder] Unknown keyword Mystery; varsk --list-keywords lists every "
             "keyword.\n" +
             at_line_1 + "Mystery later\n    x = 1\n\n"},
        {"locus a\n", wrapped +
                          "[SimulationBuilder] Unknown keyword locus (did you mean Locus?); varsk "
                          "--list-keywords lists every keyword.\n" +
                          at_line_1 + "locus a\n\n"},
    };
    for (const Case &c : cases) {
        // Names the configuration in a failure, as the cases share one loop and one file name.
        SCOPED_TRACE(c.text);
        directory.write("config.txt", c.text);
        const ReadResult result = read_configuration("config.txt");
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.err, "");
    }
}

// A runaway keyword costs no search for the closest one, and the message shows its start only.
TEST_F(SimulationBuilderTest, AnOverlongKeywordIsShownShortened) {
    // 4 shifted by 20 bits is 4194304 bytes, the number that the shortened message must give after
    // the first 200 letters.
    const std::string keyword(std::size_t(4) << 20, 'K');
    directory.write("config.txt", keyword + " id\n");
    const ReadResult result = read_configuration("config.txt");
    EXPECT_EQ(result.error.rfind(wrapped + "[SimulationBuilder] Unknown keyword " +
                                     keyword.substr(0, 200) + "... (4194304 bytes);",
                                 0),
              0u);
    // The comparison above covers just the beginning. This bound also covers what follows it, so
    // the context cannot repeat the four megabytes of the header either.
    EXPECT_LT(result.error.size(), 1000u);
}

TEST_F(SimulationBuilderTest, AReferenceToALaterBlockSaysWhereThatBlockIs) {
    directory.write("config.txt", "SimulatorConfig\n"
                                  "    population_config_generator = pcg\n"
                                  "\n"
                                  "PopulationConfigGenerator_ConstantSize pcg\n");
    EXPECT_EQ(read_configuration("config.txt").error,
              wrapped +
                  "[Configurable::Registry] Object id \"pcg\" requested, but not found in "
                  "registry. Named in this block by parameter population_config_generator (line "
                  "2 of file config.txt). It is declared later, at line 4 of file config.txt: an "
                  "object must be declared above the blocks that refer to it, so move its block "
                  "above this one.\n"
                  "context (line 1 of file config.txt):\nSimulatorConfig\n"
                  "    population_config_generator = pcg\n\n");
    directory.write("config.txt", "PopulationConfigGenerator_ConstantSize pcgen\n"
                                  "    population_size = 1\n\n"
                                  "SimulatorConfig\n    population_config_generator = pcg\n");
    EXPECT_EQ(read_configuration("config.txt").error,
              wrapped + "[Configurable::Registry] Object id \"pcg\" requested, but not found in "
                        "registry. (did you mean pcgen?) Named in this block by parameter "
                        "population_config_generator (line 5 of file config.txt). No block above "
                        "this one declares it, nor any later block of file config.txt.\n"
                        "context (line 4 of file config.txt):\nSimulatorConfig\n"
                        "    population_config_generator = pcg\n\n");
}

// Collects errors from different stages of making one object: its id, its references, its values.
// Whatever the stage, the message must have the same frame, with the place of the block and its
// text unchanged.
TEST_F(SimulationBuilderTest, BlockErrorsAreWrappedWithTheBlockAsWritten) {
    struct Case {
        std::string text;
        std::string error;
    };
    const std::string generator = "PopulationConfigGenerator_ConstantSize pcg\n"
                                  "    population_size = 10\n\n";
    // Ids are shared by all kinds of objects here: a LocusList cannot reuse the id of a Locus. The
    // second SimulatorConfig is refused although its id differs, because the limit is one for each
    // configuration. For an object of the wrong kind, the message lists each parameter of the
    // block that names the id, with its line, since the conversion itself knows just the id.
    const std::vector<Case> cases = {
        {"Locus\n    position = 1\n",
         wrapped + "[SimulationBuilder] No id given for object Locus\n"
                   "context (line 1 of file config.txt):\nLocus\n    position = 1\n\n"},
        {"Locus x\n\nLocusList x\n",
         wrapped + "[SimulationBuilder] Duplicate id: x (declared first at line 1 of file "
                   "config.txt)\ncontext (line 3 of file config.txt):\nLocusList x\n\n"},
        {generator + "SimulatorConfig a\n    population_config_generator = pcg\n\n"
                     "SimulatorConfig b\n    population_config_generator = pcg\n",
         wrapped + "[SimulationBuilder] A second SimulatorConfig: the first is at line 4 of file "
                   "config.txt, and a configuration has one.\n"
                   "context (line 7 of file config.txt):\n"
                   "SimulatorConfig b\n    population_config_generator = pcg\n\n"},
        {"SimulatorConfig\n    seed = 1\n",
         wrapped + "[Parameters::value()] Required parameter not found: "
                   "population_config_generator\ncontext (line 1 of file config.txt):\n"
                   "SimulatorConfig\n    seed = 1\n\n"},
        // As written: the indentation and order of the lines, and the comments.
        {"Locus a\n  # where\n\tposition   = -3\n  chromosome = 1\n",
         wrapped + "[Parameters::value()] Value out of range for position: -3 (line 3 of file "
                   "config.txt)\ncontext (line 1 of file config.txt):\n"
                   "Locus a\n  # where\n\tposition   = -3\n  chromosome = 1\n\n"},
        {"Locus a\n    position = 2.5\n",
         wrapped + "[Parameters::value()] Not a whole number for position: 2.5 (line 2 of file "
                   "config.txt)\ncontext (line 1 of file config.txt):\n"
                   "Locus a\n    position = 2.5\n\n"},
        {generator + "SimulatorConfig\n    population_config_generator = pcg\n"
                     "    reporter = pcg\n",
         wrapped + "[Configurable::Registry] Unable to convert object pcg: it is a "
                   "PopulationConfigGenerator_ConstantSize, but a Reporter_* object is needed "
                   "here. Named in this block by parameters population_config_generator (line 5 "
                   "of file config.txt), reporter (line 6 of file config.txt).\n"
                   "context (line 4 of file config.txt):\n"
                   "SimulatorConfig\n    population_config_generator = pcg\n"
                   "    reporter = pcg\n\n"},
        // Loci are resolved apart from other kinds; their refusal is completed here.
        {"LocusList L\n    chromosome:position = 1 5\n\nReporter_AlleleFrequencies r\n"
         "    locus = L\n",
         wrapped + "[Configurable::Registry] Unable to convert object L: it is a LocusList, but "
                   "a Locus is needed here. Named in this block by parameter locus (line 5 of "
                   "file config.txt).\ncontext (line 4 of file config.txt):\n"
                   "Reporter_AlleleFrequencies r\n    locus = L\n\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        directory.write("config.txt", c.text);
        // The whole message is compared, so a change to its wording, its line numbers or its
        // context has to be made here as well.
        EXPECT_EQ(read_configuration("config.txt").error, c.error);
    }
}

TEST_F(SimulationBuilderTest, ABlockAfterTheSimulatorConfigIsRefusedWhereItIs) {
    directory.write("config.txt", "PopulationConfigGenerator_ConstantSize pcg\n"
                                  "    population_size = 1\n\n"
                                  "SimulatorConfig\n    population_config_generator = pcg\n\n"
                                  "# a comment is no block\n\n"
                                  "Locus late\n");
    EXPECT_EQ(read_configuration("config.txt").error,
              "[SimulationBuilder] The block \"Locus late\" (line 9 of file config.txt) follows "
              "the SimulatorConfig (line 4 of file config.txt), which must be the last block: move "
              "it above the SimulatorConfig.");
}

TEST_F(SimulationBuilderTest, ReferencesPointBackwards) {
    // The list comes before the locus it names. An object is made as soon as its block is
    // complete, so at that moment the id is not registered yet.
    directory.write("config.txt", "LocusList list\n"
                                  "    loci = a\n"
                                  "\n"
                                  "Locus a\n");
    EXPECT_NE(read_configuration("config.txt").error, "");

    // The same two blocks in the other order are accepted.
    directory.write("config.txt", "Locus a\n"
                                  "    position = 4\n"
                                  "\n"
                                  "LocusList list\n"
                                  "    loci = a\n");
    const ReadResult result = read_configuration("config.txt");
    ASSERT_EQ(result.error, "");
    // The objects keep the order of the file, so the list is at index 1, after the locus it refers
    // to.
    const auto &list = dynamic_cast<const LocusList &>(*result.objects.at(1));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].position, 4u);
}

TEST_F(SimulationBuilderTest, IncludeLines) {
    // Include names are relative to the working directory, not to the including file.
    directory.write("main.txt", "Locus first\n"
                                "\n"
                                "#include sub/part.txt these words are ignored\n"
                                "Locus last\n"
                                "    position = 9\n");
    directory.write("sub/part.txt", "Locus middle\n\n\t#include  leaf file.txt \n");
    directory.write("leaf file.txt", "Locus leaf\n");
    const ReadResult result = read_configuration("main.txt");
    ASSERT_EQ(result.error, "");
    // Objects take the place of the line that includes them, and nested files are read to their
    // end first: middle and leaf come from the included files and stand before last.
    EXPECT_EQ(ids(result.objects), (std::vector<std::string>{"first", "middle", "leaf", "last"}));
    EXPECT_EQ(locus(result.objects, 3).position, 9u);
    // Each file is announced when it is opened, so the order of these lines is the order of the
    // nesting.
    EXPECT_EQ(result.out, "[SimulationBuilder] Parsing configuration file main.txt\n"
                          "[SimulationBuilder] Parsing configuration file sub/part.txt\n"
                          "[SimulationBuilder] Parsing configuration file leaf file.txt\n");
    EXPECT_EQ(result.err, "");
}

// Inside a block, the lines of the included file are lines of the block; blank lines there do
// not end it, and further includes nest.
TEST_F(SimulationBuilderTest, AnIncludeInsideABlockAddsItsLinesToTheBlock) {
    // The include line is indented and stands inside the block of a, so "chromosome = 2" in
    // where.txt is a parameter although it starts in the first column, where a header would start
    // otherwise. The position comes from a file one level deeper. The block ends at the blank line
    // of config.txt itself, before Locus b.
    directory.write("config.txt", "Locus a\n"
                                  "    #include where.txt\n"
                                  "\n"
                                  "Locus b\n"
                                  "    position = 3\n");
    directory.write("where.txt", "# the site\n\nchromosome = 2\n#include position.txt\n");
    directory.write("position.txt", "    position = 7\n");
    ReadResult result = read_configuration("config.txt");
    ASSERT_EQ(result.error, "");
    ASSERT_EQ(ids(result.objects), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(locus(result.objects, 0).chromosome_pair_index, 1u);
    EXPECT_EQ(locus(result.objects, 0).position, 7u);

    // Its lines are named by their own file; a missing one by the line that includes it.
    directory.write("position.txt", "    positon = 7\n");
    result = read_configuration("config.txt");
    // Just the start is compared, as the context that follows is not the point here. The line
    // number must be that of position.txt, two files below the block's own header.
    EXPECT_EQ(result.error.rfind(wrapped + "[SimulationBuilder] Locus reads no parameter positon "
                                           "(line 1 of file position.txt) (did you mean "
                                           "position?).\n",
                                 0),
              0u)
        << result.error;
    directory.write("where.txt", "#include absent.txt\n");
    result = read_configuration("config.txt");
    // The missing file is reported from where.txt, the file that holds the include line, and not
    // from config.txt, where the block starts. No block is at fault, so there is no wrapper.
    EXPECT_EQ(result.error.rfind("[SimulationBuilder] Unable to open file absent.txt, included at "
                                 "line 1 of file where.txt: No such file or directory",
                                 0),
              0u)
        << result.error;
}

TEST_F(SimulationBuilderTest, IncludedFilesShareTheRegistry) {
    // Both files declare x. Had each file a registry of its own, both would be accepted; instead
    // the second is refused, with the place of the first in a.txt and the context from b.txt.
    directory.write("main.txt", "#include a.txt\n#include b.txt\n");
    directory.write("a.txt", "Locus x\n");
    directory.write("b.txt", "Locus x\n");
    EXPECT_EQ(read_configuration("main.txt").error,
              wrapped + "[SimulationBuilder] Duplicate id: x (declared first at line 1 of file "
                        "a.txt)\ncontext (line 1 of file b.txt):\nLocus x\n\n");

    // The same file included twice in a row is no cycle.
    directory.write("twice.txt", "#include notes.txt\n#include notes.txt\nLocus y\n");
    directory.write("notes.txt", "# only comments\n");
    const ReadResult result = read_configuration("twice.txt");
    // A file counts as part of a cycle while it is still being read, not because it was read
    // before: notes.txt is finished when it is included for the second time.
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(ids(result.objects), std::vector<std::string>{"y"});
}

TEST_F(SimulationBuilderTest, IncludeCyclesAreRefused) {
    // The shortest cycle, a file that includes itself. Without the refusal the reading would not
    // end.
    directory.write("self.txt", "Locus a\n\n#include self.txt\n");
    EXPECT_EQ(read_configuration("self.txt").error,
              "[SimulationBuilder] Include cycle: self.txt, included at line 3 of file self.txt");

    directory.write("a.txt", "#include b.txt\n");
    // Names a.txt by a different path. A comparison of the names as written would miss the cycle,
    // as "sub/../a.txt" and "a.txt" differ as text.
    directory.write("b.txt", "#include sub/../a.txt\n");
    // Makes the directory sub exist, which the path "sub/../a.txt" needs in order to lead to a
    // file.
    directory.write("sub/keep", "");
    EXPECT_EQ(read_configuration("a.txt").error,
              "[SimulationBuilder] Include cycle: sub/../a.txt, included at line 1 of file b.txt");
}

TEST_F(SimulationBuilderTest, FilesThatCannotBeOpened) {
    // For the file given first, the reason is the system's own text and no including line is
    // named.
    EXPECT_EQ(read_configuration("absent.txt").error,
              "[SimulationBuilder] Unable to open file absent.txt: No such file or directory");
    fs::create_directory("a_directory");
    // On Linux a directory can be opened for reading and fails later, which would look like an
    // empty file. It therefore gets a message of its own.
    EXPECT_EQ(read_configuration("a_directory").error,
              "[SimulationBuilder] Unable to open file a_directory: it is a directory");

    // An include names the including file and line, and where relative names are looked for.
    directory.write("main.txt", "Locus a\n\n#include absent.txt\n");
    const ReadResult result = read_configuration("main.txt");
    // The hint about the working directory belongs to included files with a relative name; the
    // file given first, above, is reported without it.
    EXPECT_EQ(result.error, "[SimulationBuilder] Unable to open file absent.txt, included at line "
                            "3 of file main.txt: No such file or directory (an included file is "
                            "looked for in the working directory " +
                                fs::current_path().string() + ", not beside the including file)");
}

TEST_F(SimulationBuilderTest, ContextShowsTheBlockAsWritten) {
    // Filled by hand, with no file behind it, to test the text alone. The first of the lines is
    // the header, and the place is that of the header.
    ConfigurationBlock block;
    block.place = {"f.txt", 3};
    block.lines = {"Locus x", "    b = 2", "  # note", "  a = 1"};
    // The lines keep their indentation, their order and their comments, and each gets one line
    // end. The empty line seen after the context in the messages above is not added here.
    EXPECT_EQ(context(block), "context (line 3 of file f.txt):\nLocus x\n    b = 2\n  # note\n"
                              "  a = 1\n");
}

// ---- start-up ----

const std::string generator_block = "PopulationConfigGenerator_ConstantSize pcg\n"
                                    "    population_size = 4\n"
                                    "    generation_count = 2\n"
                                    "\n";

// The outcome of one start-up. After an error the config is null, so a test has to check the error
// before it looks into the config.
struct BuildResult {
    SimulatorConfigPtr config;
    std::string out;
    std::string err;
    std::string error;
};

// Runs the whole start-up: reading, defaults, overrides, seeding, output directory and echo. A
// successful call leaves files in the working directory and the random engine seeded, which later
// checks in the same test rely on.
BuildResult build(const std::string &filename, const Parameters &command_line = Parameters()) {
    BuildResult result;
    StreamCapture out(std::cout);
    StreamCapture err(std::cerr);
    try {
        // The constructor stands inside the try block too, as it throws by itself when the file
        // name is empty.
        SimulationBuilder_Generic builder(filename, command_line);
        result.config = builder.create_simulator_config();
    } catch (const std::exception &e) {
        result.error = e.what();
    }
    result.out = out.text();
    result.err = err.text();
    return result;
}

// Uses the same parser as the parameter lines of a block. A word without "=" is accepted: a bare
// "seed" reads as the value 1, which one of the seed cases below relies on.
Parameters command_line(const std::vector<std::string> &arguments) {
    Parameters parameters;
    for (const std::string &argument : arguments)
        parameters.parse(argument);
    return parameters;
}

TEST_F(SimulationBuilderTest, BuilderNeedsAFileName) {
    try {
        // The error must come from the constructor, before any file is looked for; if it returns,
        // the next line records a failure.
        SimulationBuilder_Generic builder("", Parameters());
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "[SimulationBuilder] No config filename specified.");
    }
}

TEST_F(SimulationBuilderTest, SimulatorConfigMustBeTheLastObject) {
    const std::string simconfig = "SimulatorConfig\n"
                                  "    output_directory = out\n"
                                  "    population_config_generator = pcg\n"
                                  "\n";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "[SimulationBuilder] SimulatorConfig not specified."},
        {generator_block + simconfig + "Locus a\n",
         "[SimulationBuilder] The block \"Locus a\" (line 9 of file config.txt) follows the "
         "SimulatorConfig (line 5 of file config.txt), which must be the last block: move it "
         "above the SimulatorConfig."},
    };
    for (const auto &[text, error] : cases) {
        directory.write("config.txt", text);
        const BuildResult result = build("config.txt");
        EXPECT_EQ(result.error, error);
        // The first line is printed before the reading starts, so it appears in failed start-ups
        // as well.
        EXPECT_EQ(result.out.rfind("[SimulationBuilder] Initializing.\n", 0), 0u);
        // The directory is made after the configuration was accepted, so a refused one leaves
        // nothing behind.
        EXPECT_FALSE(fs::exists("out"));
    }
}

// These errors are found after all the blocks were read, when the configuration as a whole is
// checked. The check has to come before the first write, or a corrected second try would be
// refused because of the directory that the first one left.
TEST_F(SimulationBuilderTest, ValidationErrorsLeaveNoOutputDirectory) {
    struct Case {
        std::string simconfig_lines;
        std::string error;
    };
    // Declares the generator that the last case names three times. References are counted and not
    // distinct objects, so r1 three times is too many, although two entries are allowed.
    const std::string rpg = "RecombinationPositionGenerator_Trivial r1\n\n";
    const std::vector<Case> cases = {
        {"", "[SimulationBuilder] No output directory specified.\n"},
        {"output_directory = existing_dir",
         "[SimulationBuilder] Output directory exists: existing_dir"},
        {"output_directory = existing_file",
         "[SimulationBuilder] Output directory exists: existing_file"},
        {"output_directory = dangling_link",
         "[SimulationBuilder] Output directory exists: dangling_link"},
        {"output_directory = out\n"
         "    recombination_position_generator = r1\n"
         "    recombination_position_generator = r1\n"
         "    recombination_position_generator = r1",
         "[SimulationBuilder] Too many recombination position generators specified."},
    };
    fs::create_directory("existing_dir");
    directory.write("existing_file", "x");
    // A link whose target does not exist. A check that follows links, as std::filesystem::exists()
    // does, would call the name free; the expected error shows that the link itself counts.
    fs::create_symlink("nowhere", "dangling_link");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.simconfig_lines);
        // The line that precedes the inserted text ends with the indentation of its first line, so
        // a case writes indentation from its second line on. The empty case leaves a line of
        // blanks, which simply ends the block.
        directory.write("config.txt", generator_block + rpg +
                                          "SimulatorConfig\n"
                                          "    population_config_generator = pcg\n    " +
                                          c.simconfig_lines + "\n");
        EXPECT_EQ(build("config.txt").error, c.error);
        EXPECT_FALSE(fs::exists("out"));
        // The directory that was there before must not receive an echo either.
        EXPECT_FALSE(fs::exists("existing_dir/varsk.simconfig.txt"));
    }
}

// Follows one configuration through the start-up: the command line replaces two values, defaults
// fill what was not given, and the echo shows the values in force.
TEST_F(SimulationBuilderTest, DefaultsOverridesAndEcho) {
    directory.write("config.txt", generator_block + "SimulatorConfig\n"
                                                    "    output_directory = configured\n"
                                                    "    seed = 5\n"
                                                    "    write_vi = 1\n"
                                                    "    population_config_generator = pcg\n");
    const BuildResult result =
        build("config.txt", command_line({"output_directory=nested/other", "seed=7", "ignored"}));
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(result.err, "");
    const SimulatorConfig &config = *result.config;
    EXPECT_EQ(config.output_directory, "nested/other");
    EXPECT_EQ(config.seed, 7u);
    EXPECT_FALSE(config.seed_not_given);
    // No recombination generator is configured, yet the list has two entries, both filled with the
    // same default object. The comparison below is one of pointers, so it proves that the object
    // is shared and not copied.
    ASSERT_EQ(config.recombination_position_generators.size(), 2u);
    EXPECT_EQ(config.recombination_position_generators[0]->object_id(), "rpg_trivial");
    EXPECT_EQ(config.recombination_position_generators[0],
              config.recombination_position_generators[1]);
    EXPECT_EQ(config.variant_indicator->object_id(), "vi_trivial");
    EXPECT_FALSE(fs::exists("configured"));
    EXPECT_TRUE(fs::is_directory("nested/other"));

    // The generator block is the generator's own description of itself.
    std::ostringstream generator_echo;
    generator_echo << "PopulationConfigGenerator_ConstantSize pcg\n"
                   << config.population_config_generator->parameters() << "\n";
    // The echo has the overridden directory and seed, not those of the file, and it also states
    // write_popconfig, which the file left out. The default objects rpg_trivial and vi_trivial are
    // not in it, since no block declares them.
    EXPECT_EQ(read_file("nested/other/varsk.simconfig.txt"),
              generator_echo.str() + "SimulatorConfig\n"
                                     "    output_directory = nested/other\n"
                                     "    population_config_generator = pcg\n"
                                     "    seed = 7\n"
                                     "    write_popconfig = 0\n"
                                     "    write_vi = 1\n"
                                     "\n");
    // Written because of "write_vi = 1". The indicator gets a file of its own and stays out of the
    // echo.
    EXPECT_EQ(read_file("nested/other/varsk.vi.txt"), "VariantIndicator_Trivial vi_trivial\n\n");
}

// The first unit draw after seeding an engine of its own with s.
double first_draw_after_seed(uint32_t s) {
    boost::random::mt19937 engine(s);
    return engine() / 4294967296.0;
}

// A configuration that is complete except for the seed. Extra lines go at the end of the
// SimulatorConfig block and must bring their own indentation and line end.
std::string simconfig_without_seed(const std::string &extra_lines = "") {
    return generator_block +
           "SimulatorConfig\n"
           "    output_directory = out\n"
           "    population_config_generator = pcg\n" +
           extra_lines;
}

// The sources in order of rank: the command line, then the configuration, then varsk.seed, then
// the clock. Each case but the last one, below the loop, has a seed file, so the clock must not be
// used in any of them, not even when the file holds no usable number.
TEST_F(SimulationBuilderTest, SeedComesFromConfigurationCommandLineSeedFileOrClock) {
    struct Case {
        std::string config_lines;         ///< added to the SimulatorConfig block
        std::vector<std::string> command; ///< command-line parameters
        const char *seed_file;            ///< content of varsk.seed, or none
        uint32_t seed;                    ///< seed expected
    };
    // A seed has 32 bits without sign, so 4000000000 is accepted although it exceeds the signed
    // range. 4294967296 is one too large and -1 must not wrap around; both give 0, like an empty
    // file or text. The first three cases put 99 in the file to show that a given seed wins over
    // it, even a given 0.
    const std::vector<Case> cases = {
        {"    seed = 11\n", {}, "99\n", 11},
        {"    seed = 0\n", {}, "99\n", 0}, // a given 0 is a seed like any other
        {"    seed = 11\n", {"seed=12"}, "99\n", 12},
        {"", {"seed"}, "99\n", 1},
        {"", {}, "  \n 4000000000\n", 4000000000u},
        {"", {}, "", 0},
        {"", {}, "not a number", 0},
        {"", {}, "-1\n", 0}, // not 4294967295
        {"", {}, "4294967296\n", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.config_lines + (c.command.empty() ? "" : c.command[0]));
        // The case before left this directory behind, and an existing one would be refused.
        fs::remove_all("out");
        directory.write("varsk.seed", c.seed_file);
        directory.write("config.txt", simconfig_without_seed(c.config_lines));
        const BuildResult result = build("config.txt", command_line(c.command));
        ASSERT_EQ(result.error, "");
        EXPECT_EQ(result.config->seed, c.seed);
        EXPECT_EQ(result.out.find("system time"), std::string::npos);
        // Exact equality is intended. It shows that the engine was seeded with this value and also
        // that the start-up took no draw from it afterwards, since one draw would shift the
        // sequence.
        EXPECT_EQ(Random::uniform_01(), first_draw_after_seed(c.seed));
        // The echo must hold the seed that was used, wherever it came from, or the run could not
        // be repeated from it.
        EXPECT_NE(read_file("out/varsk.simconfig.txt")
                      .find("    seed = " + std::to_string(c.seed) + "\n"),
                  std::string::npos);
    }

    fs::remove_all("out");
    // With neither a seed nor a seed file, the clock is the last source left.
    fs::remove("varsk.seed");
    directory.write("config.txt", simconfig_without_seed());
    // The start-up reads the clock somewhere between this call and the one after it, so its seed
    // must lie within the two. The conversion to 32 bits is made on both sides of the comparison.
    const uint32_t before = static_cast<uint32_t>(std::time(nullptr));
    const BuildResult result = build("config.txt");
    const uint32_t after = static_cast<uint32_t>(std::time(nullptr));
    ASSERT_EQ(result.error, "");
    EXPECT_NE(result.out.find("[Simulator] No seed specified and no seed file found: generating "
                              "seed from system time.\n"),
              std::string::npos);
    EXPECT_GE(result.config->seed, before);
    EXPECT_LE(result.config->seed, after);
    // A seed taken from the clock is also the one the engine starts from and the one stored in the
    // config.
    EXPECT_EQ(Random::uniform_01(), first_draw_after_seed(result.config->seed));
}

TEST_F(SimulationBuilderTest, BadCommandLineSeed) {
    directory.write("config.txt", simconfig_without_seed());
    // A faulty seed on the command line is an error, whereas one in the seed file counts as 0.
    // Text that is no number and a number out of range are told apart by their messages, and
    // neither leaves an output directory.
    EXPECT_EQ(build("config.txt", command_line({"seed=abc"})).error,
              "[SimulationBuilder] Invalid seed on the command line: abc");
    EXPECT_EQ(build("config.txt", command_line({"seed=-2"})).error,
              "[Parameters::value()] Value out of range for seed: -2");
    EXPECT_FALSE(fs::exists("out"));
}

TEST_F(SimulationBuilderTest, NewSeedReplacesTheSeedFile) {
    // Longer than the new number, so writing over its beginning would leave a tail that shows in
    // the comparison below.
    directory.write("varsk.seed", "an old, longer content that must not survive\n");
    directory.write("config.txt", simconfig_without_seed("    seed = 3\n"));
    // Kept in a variable and not run through build(), because write_new_seed() is called on the
    // same builder later.
    SimulationBuilder_Generic builder("config.txt", Parameters());
    {
        StreamCapture out(std::cout);
        builder.create_simulator_config();
    }
    // The next seed is uniform_integer(0, 2147483647) of the run's next draw.
    const uint32_t expected = static_cast<uint32_t>(first_draw_after_seed(3) * 2147483648.0);
    builder.write_new_seed();
    EXPECT_EQ(read_file("varsk.seed"), std::to_string(expected) + "\n");
    // The temporary file must be gone once the new seed is in place.
    EXPECT_FALSE(fs::exists("varsk.seed.tmp"));

    // The next run without a seed starts from the file.
    fs::remove_all("out");
    // The same configuration without its seed line, so that the seed file is the source that
    // counts.
    directory.write("config.txt", simconfig_without_seed());
    const BuildResult result = build("config.txt");
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(result.config->seed, expected);
}

TEST_F(SimulationBuilderTest, UnwritableSeedFileIsAWarning) {
    fs::create_directory("varsk.seed"); // cannot be replaced by a file
    // No config.txt exists in this test. The constructor does not open the file, so a builder can
    // be made just to write the seed.
    SimulationBuilder_Generic builder("config.txt", Parameters());
    StreamCapture err(std::cerr);
    builder.write_new_seed();
    // The failure is reported on standard error and does not throw, so a run that has finished is
    // not turned into a failed one by its seed file.
    EXPECT_EQ(err.text(), "[SimulationBuilder] Warning: unable to write varsk.seed\n");
    EXPECT_TRUE(fs::is_directory("varsk.seed"));
    EXPECT_FALSE(fs::exists("varsk.seed.tmp"));
}

// Runs a configuration, then runs its echo, and requires the second echo to equal the first byte
// for byte. This fails if the echo leaves out a parameter, writes one that is not read, or puts an
// object below a block that refers to it.
TEST_F(SimulationBuilderTest, EchoReadsBackAsTheSameConfiguration) {
    // Holds values that are easily lost in writing: 0.30000000000000004 needs 17 significant
    // digits to be read back as the same number, and 2e3 is a whole number written with an
    // exponent. The trajectories are objects that the island generator refers to by id, so they
    // must be echoed above it.
    directory.write("config.txt", "Trajectory_Constant size\n"
                                  "    value = 20\n"
                                  "\n"
                                  "Trajectory_Linear rate\n"
                                  "    slope = 0.1\n"
                                  "    intercept = 0.30000000000000004\n"
                                  "\n"
                                  "Locus unreferenced\n"
                                  "\n"
                                  "PopulationConfigGenerator_Island pcg\n"
                                  "    generation_count = 3\n"
                                  "    population_count = 2\n"
                                  "    chromosome_pair_count = 2\n"
                                  "    chromosome_lengths = 100 2e3\n"
                                  "    population_size = size\n"
                                  "    migration_rate_default = rate\n"
                                  "\n"
                                  "RecombinationPositionGenerator_Trivial r1\n"
                                  "\n"
                                  "SimulatorConfig\n"
                                  "    output_directory = out\n"
                                  "    seed = 17\n"
                                  "    write_popconfig = 1\n"
                                  "    population_config_generator = pcg\n"
                                  "    recombination_position_generator = r1\n");
    fs::create_directory("first");
    fs::create_directory("second");
    // The configuration names its output directory as "out", which is relative. The change of
    // directory makes it first/out here and second/out for the second run, so the two do not
    // collide and the echoed value can stay the same.
    fs::current_path("first");
    const BuildResult first = build("../config.txt");
    ASSERT_EQ(first.error, "");
    EXPECT_EQ(first.err, "");
    // Read back from elsewhere, so that the same relative output directory is new there.
    fs::current_path("../second");
    const BuildResult second = build("../first/out/varsk.simconfig.txt");
    ASSERT_EQ(second.error, "");
    EXPECT_EQ(second.err, ""); // every echoed parameter is read again
    // Back to the directory of the fixture, from which the paths below start.
    fs::current_path("..");
    const std::string echo = read_file("first/out/varsk.simconfig.txt");
    EXPECT_NE(echo.find("Trajectory_Linear rate\n"), std::string::npos);
    // Declared objects that nothing refers to are echoed too, in their place.
    EXPECT_LT(echo.find("Trajectory_Linear rate\n"), echo.find("Locus unreferenced\n"));
    // Together with the line before, this fixes the order of three blocks: the order of
    // declaration in the file, whether or not something refers to them.
    EXPECT_LT(echo.find("Locus unreferenced\n"), echo.find("PopulationConfigGenerator_Island pcg"));
    // Equal files mean that another round would change nothing more.
    EXPECT_EQ(read_file("second/out/varsk.simconfig.txt"), echo);
}

// With a mutation generator, new variants appear during the run, and the start-up puts a
// VariantIndicator_Mutable around the configured indicator. The test checks the wrapper, its place
// among the reporters, and that the echo does not mention it.
TEST_F(SimulationBuilderTest, MutationGeneratorWrapsTheVariantIndicator) {
    const std::string reporter = "Reporter_AlleleFrequencies frequencies\n"
                                 "    locus = site\n"
                                 "\n";
    directory.write("config.txt", "Locus site\n"
                                  "    position = 10\n"
                                  "\n" +
                                      generator_block + reporter +
                                      "MutationGenerator_SingleLocus mutation\n"
                                      "    locus = site\n"
                                      "    mu = 0.01\n"
                                      "\n"
                                      "SimulatorConfig\n"
                                      "    output_directory = out\n"
                                      "    seed = 1\n"
                                      "    population_config_generator = pcg\n"
                                      "    mutation_generator = mutation\n"
                                      "    reporter = frequencies\n");
    const BuildResult result = build("config.txt");
    ASSERT_EQ(result.error, "");
    const SimulatorConfig &config = *result.config;
    // One reporter is configured; the second entry is the wrapper, added behind it. It has two
    // roles as one object: the pointers in variant_indicator and in reporters[1] must be equal, or
    // the indicator in use would not be the one that is called as a reporter.
    ASSERT_EQ(config.reporters.size(), 2u);
    EXPECT_EQ(config.reporters[0]->object_id(), "frequencies");
    auto wrapper = std::dynamic_pointer_cast<VariantIndicator_Mutable>(config.variant_indicator);
    // The cast gives null if the indicator is of another kind, and the pointer is used below.
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->object_id(), "variant_indicator_mutable_wrapper");
    EXPECT_EQ(std::dynamic_pointer_cast<VariantIndicator_Mutable>(config.reporters[1]), wrapper);
    EXPECT_EQ(wrapper->wrapped()->object_id(), "vi_trivial");
    // New mutations need ids that no founder has. Each organism takes two ids, so 4 organisms take
    // 8 and the first free one is 8.
    EXPECT_EQ(wrapper->unused_id_start(), 8u); // founders of 4 organisms use ids 0 to 7

    // The echo shows the configuration before wrapping.
    const std::string echo = read_file("out/varsk.simconfig.txt");
    // Three searches, as either the class name or the id of the wrapper would be wrong in the
    // echo, and the wrapped default was not declared in the file either.
    EXPECT_EQ(echo.find("Mutable"), std::string::npos);
    EXPECT_EQ(echo.find("mutable_wrapper"), std::string::npos);
    EXPECT_EQ(echo.find("vi_trivial"), std::string::npos);
    EXPECT_NE(echo.find("    mutation_generator = mutation\n"), std::string::npos);

    // Without a mutation generator nothing is wrapped.
    fs::remove_all("out");
    directory.write("config.txt", generator_block + "SimulatorConfig\n"
                                                    "    output_directory = out\n"
                                                    "    seed = 1\n"
                                                    "    population_config_generator = pcg\n");
    const BuildResult plain = build("config.txt");
    ASSERT_EQ(plain.error, "");
    // Without mutations the default indicator stays as it is, and no reporter is added on its
    // behalf.
    EXPECT_TRUE(plain.config->reporters.empty());
    EXPECT_EQ(plain.config->variant_indicator->object_id(), "vi_trivial");
}

// Counts the times it is asked for generation 0.
class CountingConstantSize : public PopulationConfigGenerator_ConstantSize {
public:
    using PopulationConfigGenerator_ConstantSize::PopulationConfigGenerator_ConstantSize;
    // Forwards to the base class, so the populations are the real ones and the count is the sole
    // difference.
    std::vector<Population::Config>
    population_configs(uint64_t generation,
                       const PopulationDataPtrs &population_datas) const override {
        if (generation == 0)
            ++founder_calls;
        return PopulationConfigGenerator_ConstantSize::population_configs(generation,
                                                                          population_datas);
    }
    // Mutable because population_configs() is const and still has to count.
    mutable int founder_calls = 0;
};

// Builds the configuration by hand, without files, and checks the summary that objects receive at
// start-up: first from an almost empty configuration, then from a filled one.
TEST(StartupContextTest, TellsObjectsWhatTheConfigurationHolds) {
    SimulatorConfig config;
    config.output_directory = "out";
    // A configuration without a generator must be accepted here; the missing parts are then empty
    // or false.
    const StartupContext bare = startup_context(config);
    EXPECT_EQ(bare.output_directory, "out");
    EXPECT_FALSE(bare.population_config_generator);
    EXPECT_FALSE(bare.mutates);
    EXPECT_TRUE(bare.quantitative_trait_ids.empty());

    auto generator = std::make_shared<CountingConstantSize>("pcg");
    Parameters parameters;
    for (const char *line : {"population_size = 10", "population_count = 2", "generation_count = 5",
                             "chromosome_pair_count = 2", "chromosome_lengths = 100 200"})
        parameters.parse(line);
    // An empty registry is enough, as none of these parameters refers to another object.
    generator->configure(parameters, Configurable::Registry());
    config.population_config_generator = generator;
    // Left without a configure() call. That a generator is present is enough to make the context
    // say that the run mutates.
    config.mutation_generator = std::make_shared<MutationGenerator_SingleLocus>("mutation");
    // Not in alphabetical order, so that the comparison below shows that the ids keep the order of
    // the configuration.
    config.quantitative_traits = {std::make_shared<QuantitativeTrait_Alternator>("b"),
                                  std::make_shared<QuantitativeTrait_Alternator>("a")};

    const StartupContext context = startup_context(config);
    ASSERT_TRUE(context.population_config_generator);
    // A reference into the context, which therefore has to live as long as demography is used.
    const StartupContext::Demography &demography = *context.population_config_generator;
    // The counting class does not replace the class name, so the name of its base is the one
    // reported.
    EXPECT_EQ(demography.class_name, "PopulationConfigGenerator_ConstantSize");
    EXPECT_EQ(demography.id, "pcg");
    EXPECT_EQ(demography.generation_count, 5u);
    EXPECT_EQ(demography.population_count, 2u);
    EXPECT_EQ(demography.chromosome_pair_count, 2u);
    EXPECT_EQ(demography.chromosome_lengths, (std::vector<uint32_t>{100, 200}));
    EXPECT_TRUE(context.mutates);
    EXPECT_EQ(context.quantitative_trait_ids, (std::vector<std::string>{"b", "a"}));

    // Generation 0 is asked of the generator by each object that reads it, when it reads it.
    EXPECT_EQ(generator->founder_calls, 0);
    // Two rounds show that the answer is not stored: each call of founder_populations() leads to
    // exactly one call of the generator.
    for (int call = 1; call <= 2; ++call) {
        const std::vector<StartupContext::FounderPopulation> founders =
            demography.founder_populations();
        EXPECT_EQ(generator->founder_calls, call);
        ASSERT_EQ(founders.size(), 2u);
        EXPECT_EQ(founders[0].population_size, 10u);
        EXPECT_EQ(founders[0].id_offset, 0u);
        EXPECT_EQ(founders[1].population_size, 10u);
        // Each organism takes two ids, so the 10 organisms of the first population use 0 to 19 and
        // the second population starts at 20.
        EXPECT_EQ(founders[1].id_offset, 20u);
    }
}

TEST_F(SimulationBuilderTest, ObjectsDeclaredAfterTheExperimentSeeItsTraits) {
    // The sex trait "_male" exists from the experiment's initialize on: a VCF reporter may
    // tabulate it when it is declared after the experiment, not before.
    const std::string trait = "Locus q\n    position = 100\n\n"
                              "QuantitativeTrait_IndependentLoci qt\n    qtl = q 0 1 2\n\n";
    // The experiment adds traits of its own when it is initialized, and "_male" is one of them.
    // The blocks are kept in separate strings so that the same text can be put together in two
    // orders.
    const std::string experiment =
        "PopulationConfigGenerator_TolvekExperiment experiment\n"
        "    population_size_founders = 10\n    population_size_neutral = 10\n"
        "    population_size_replicate = 10\n    generation_count_neutral = 1\n"
        "    generation_count_selected = 1\n    quantitative_trait = qt\n"
        "    proportion_selected = 0.5\n\n";
    const std::string vcf = "Reporter_VCF vcf\n    locus = q\n    phenotypes = _male\n\n";
    const std::string simconfig = "SimulatorConfig\n    output_directory = out\n    seed = 1\n"
                                  "    population_config_generator = experiment\n"
                                  "    quantitative_trait = qt\n    reporter = vcf\n";

    // The reporter stands below the experiment, so the trait exists by the time the reporter is
    // initialized.
    directory.write("config.txt", trait + experiment + vcf + simconfig);
    const BuildResult after = build("config.txt");
    ASSERT_EQ(after.error, "");
    // The configuration names one trait, qt; the other 17 were added during the start-up.
    EXPECT_EQ(after.config->quantitative_traits.size(), 18u);
    EXPECT_EQ(after.config->quantitative_traits[1]->object_id(), "_male");
    // The echo leaves the internal traits out, but not the user's reference to one of them.
    const std::string echo = read_file("out/varsk.simconfig.txt");
    // The user's own line has to stay, or the echo would describe another run. A line that lists
    // "_male" as a trait must not appear, since no block declares it and the echo could not be
    // read back.
    EXPECT_NE(echo.find("\n    phenotypes = _male"), std::string::npos) << echo;
    EXPECT_EQ(echo.find("quantitative_trait = _male"), std::string::npos) << echo;

    fs::remove_all("out");
    // The same blocks with the reporter above the experiment. The text parses without error, so
    // the refusal comes later, from the initialization; it names the block and its line at the end
    // and has no parsing context.
    directory.write("config.txt", trait + vcf + experiment + simconfig);
    EXPECT_EQ(build("config.txt").error,
              "[Reporter_VCF] Trait \"_male\" in \"phenotypes\" is not computed in this run: add "
              "\"quantitative_trait = _male\" to the SimulatorConfig\n"
              "    (in the block Reporter_VCF vcf at line 7 of file config.txt)");
}

} // namespace
