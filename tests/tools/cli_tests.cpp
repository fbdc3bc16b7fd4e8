// The shared command line: both option spellings, --, errors naming the option, help, version.
#include "common/cli.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks how toolcli::commandLine turns words into values, a status and messages. run() sets up a
// small demo tool with one ranged option and a file list, parses the given words and returns the
// values together with what was printed. A status of -1 means that the tool would go on with its
// work, 0 that help or version was printed, and 2 that the words were refused.
struct parsed {
    int status = -1;
    int number = 0;
    std::vector<std::string> files;
    std::string out, err;
};

parsed run(std::vector<std::string> words) {
    parsed p;
    toolcli::commandLine cli("demo", "Does a small thing.");
    cli.app.add_option("--number", p.number, "a number")->check(CLI::Range(1, 10));
    cli.app.add_option("files", p.files, "the files");
    // Parsing expects an argv as main() gets it, with the tool's name first. The insertion can
    // move the strings, so it comes before argv takes pointers into them.
    words.insert(words.begin(), "demo");
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    p.status = cli.parse(static_cast<int>(argv.size()), argv.data());
    p.out = testing::internal::GetCapturedStdout();
    p.err = testing::internal::GetCapturedStderr();
    return p;
}

TEST(CommandLine, SpellingsAndStatus) {
    // number and files are compared only when the status is -1, errorHas only otherwise. In the
    // fourth case -- ends the options, so --number=4 lands in files and number keeps its initial
    // 0.
    struct lineCase {
        std::vector<std::string> words;
        int status, number;
        std::vector<std::string> files;
        const char* errorHas;
    } cases[] = {
        {{"--number", "3", "a"}, -1, 3, {"a"}, ""},
        {{"--number=4", "a", "b"}, -1, 4, {"a", "b"}, ""},
        {{"a", "--number", "5"}, -1, 5, {"a"}, ""},
        {{"--", "--number=4", "-"}, -1, 0, {"--number=4", "-"}, ""},
        {{"--number"}, 2, 0, {}, "--number"},
        {{"--number", "x"}, 2, 0, {}, "--number"},
        {{"--number=11"}, 2, 0, {}, "--number"},
        {{"--colour", "red"}, 2, 0, {}, "--colour"},
    };
    for (const lineCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.words));
        const parsed p = run(c.words);
        EXPECT_EQ(p.status, c.status) << p.err;
        EXPECT_TRUE(p.out.empty());
        if (c.status == -1) {
            EXPECT_EQ(p.number, c.number);
            EXPECT_EQ(p.files, c.files);
            EXPECT_TRUE(p.err.empty());
        } else {
            EXPECT_EQ(p.err.rfind("demo: ", 0), 0u) << p.err;
            EXPECT_NE(p.err.find(c.errorHas), std::string::npos) << p.err;
        }
    }
}

TEST(CommandLine, HelpAndVersionGoToStandardOutput) {
    const parsed help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.err.empty());
    // The usage line first, then what the tool does: the layout man page generators read.
    EXPECT_EQ(help.out.rfind("Usage: demo [OPTIONS] [files...]\n\nDoes a small thing.\n", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--number"), std::string::npos);
    EXPECT_NE(help.out.find("--version"), std::string::npos);

    const parsed version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, toolcli::versionText("demo"));
    EXPECT_EQ(version.out.rfind("demo (zanthopia) ", 0), 0u) << version.out;
    // The version is three numbers.
    const std::string number = version.out.substr(17, version.out.find('\n') - 17);
    // The prefix checked above takes 17 characters (4, a space, 11 with the brackets, a space).
    // The rest up to the newline is the number, and one like 1.2.3 has two dots.
    EXPECT_EQ(std::count(number.begin(), number.end(), '.'), 2) << number;
}

} // namespace
