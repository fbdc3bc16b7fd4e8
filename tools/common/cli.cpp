#include "common/cli.h"

#include "common/standardoutput.h"
#include "zt_version.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace toolcli {

std::string versionText(const std::string& tool) {
    std::string text = tool + " (zanthopia) " ZT_VERSION "\n";
    if (*ZT_COMMIT)
        text += *ZT_COMMIT_DATE ? "commit " ZT_COMMIT " of " ZT_COMMIT_DATE "\n" : "commit " ZT_COMMIT "\n";
    return text;
}

namespace {
constexpr std::size_t helpWidth = 100;   // columns of the help text
constexpr std::size_t optionColumn = 30; // two spaces at least after the longest option name

// The text broken into lines of at most `width` characters at spaces (a longer word stands alone).
std::string wrapped(const std::string& text, std::size_t width) {
    std::string out, line, word;
    auto flushWord = [&] {
        if (word.empty()) return;
        // The 1 is the joining space: at width 10, a line of 6 characters still takes a word of 3
        // (6 + 1 + 3 = 10) but not one of 4. An empty line is not flushed, so an overlong word
        // gets a line of its own.
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        word.clear();
    };
    for (char c : text) {
        if (c == ' ') {
            flushWord();
        } else if (c == '\n') {
            flushWord();
            out += line + "\n";
            line.clear();
        } else {
            word += c;
        }
    }
    flushWord();
    return out + line;
}

// Help that starts with the "Usage:" line, then says what the tool does, then lists the
// arguments and options (the layout man page generators read).
class usageFirst : public CLI::Formatter {
  public:
    std::string words; // what follows the name on the "Usage:" line; empty: as CLI11 writes it

    std::string make_usage(const CLI::App* app, std::string name) const override {
        if (words.empty()) return CLI::Formatter::make_usage(app, name);
        return "Usage: " + name + " " + words + "\n";
    }
    std::string make_option_desc(const CLI::Option* option) const override {
        // The descriptions start at optionColumn, which leaves them 100 - 30 = 70 columns.
        return wrapped(CLI::Formatter::make_option_desc(option), helpWidth - optionColumn);
    }
    std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override {
        std::string help = make_usage(app, name) + "\n" + wrapped(app->get_description(), helpWidth) + "\n";
        help += make_positionals(app);
        help += make_groups(app, mode);
        const std::string footer = app->get_footer();
        if (!footer.empty()) help += "\n" + wrapped(footer, helpWidth) + "\n";
        return help;
    }
};
} // namespace

commandLine::commandLine(std::string toolName, const std::string& description)
    : app(description, toolName), tool(std::move(toolName)) {
    auto format = std::make_shared<usageFirst>();
    usageFormat = format.get();
    app.formatter(format);
    app.get_formatter()->column_width(optionColumn);
    app.set_version_flag(
        "--version", [this] { return versionText(tool); }, "print the version and exit");
    app.set_help_flag("-h,--help", "print this help and exit");
    app.allow_windows_style_options(false);
    app.positionals_at_end(false);
    app.allow_extras(true); // reported by parse in the tools' own words
    checkStandardOutputAtExit(tool);
}

void commandLine::usage(const std::string& words) {
    // The cast holds because the constructor stores nothing but a usageFirst here.
    static_cast<usageFirst*>(usageFormat)->words = words;
}

void commandLine::addProgressOption() {
    app.add_flag("--progress", forcedProgress, "progress lines on stderr even when it is not a terminal");
}

int commandLine::parse(int argc, char** argv) {
    // As GNU tools do, a repeated single-value option takes the last value.
    for (CLI::Option* option : app.get_options())
        if (option->nonpositional() && option->get_items_expected_max() == 1)
            option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return exitSuccess;
    } catch (const CLI::CallForAllHelp&) {
        std::fputs(app.help("", CLI::AppFormatMode::All).c_str(), stdout);
        return exitSuccess;
    } catch (const CLI::CallForVersion&) {
        std::fputs(versionText(tool).c_str(), stdout);
        return exitSuccess;
    } catch (const CLI::ParseError& e) {
        // An unknown option is the first thing to tell, even when an argument is missing too.
        for (const std::string& word : app.remaining())
            if (word.size() > 1 && word[0] == '-' && word != "--") {
                std::fprintf(stderr, "%s: unknown option %s\nTry '%s --help' for more information.\n",
                             tool.c_str(), word.c_str(), tool.c_str());
                return exitUsage;
            }
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", tool.c_str(), e.what(),
                     tool.c_str());
        return exitUsage;
    }
    std::vector<std::string> rest = app.remaining();
    std::erase(rest, std::string("--"));
    if (!rest.empty()) {
        const std::string& word = rest.front();
        const bool option = word.size() > 1 && word[0] == '-';
        std::fprintf(stderr, "%s: %s %s\nTry '%s --help' for more information.\n", tool.c_str(),
                     option ? "unknown option" : "too many arguments:", word.c_str(), tool.c_str());
        return exitUsage;
    }
    return -1;
}

bool commandLine::progress() const {
    return forcedProgress || isatty(STDERR_FILENO) != 0;
}

namespace {
bool side(const std::string& text, int lo, int hi, int& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    // strtoll stops at the first character that is not part of the number, so in 800x600x2 the
    // second side "600x2" leaves end at the x and is refused. value stays untouched on failure.
    if (errno != 0 || *end != '\0' || parsed < lo || parsed > hi) return false;
    value = static_cast<int>(parsed);
    return true;
}
} // namespace

bool parseSize(const std::string& text, int lo, int hi, int& width, int& height) {
    const std::size_t x = text.find('x');
    int w = 0, h = 0;
    if (x == std::string::npos || !side(text.substr(0, x), lo, hi, w) || !side(text.substr(x + 1), lo, hi, h))
        return false;
    width = w;
    height = h;
    return true;
}

bool isDecimal(const std::string& text) {
    std::size_t at = text[0] == '-' || text[0] == '+' ? 1 : 0;
    bool digits = false, point = false;
    for (; at < text.size(); ++at) {
        if (text[at] >= '0' && text[at] <= '9')
            digits = true;
        else if (text[at] == '.' && !point)
            point = true;
        else
            return false;
    }
    return digits;
}

CLI::Validator wholeNumber(long long lo, long long hi) {
    return CLI::Validator(
        [lo, hi](std::string& text) -> std::string {
            if (text.empty() || !isDecimal(text) || text.find('.') != std::string::npos)
                return "not a whole number: " + text;
            errno = 0;
            const long long value = std::strtoll(text.c_str(), nullptr, 10);
            if (errno != 0 || value < lo || value > hi)
                return "not a number from " + std::to_string(lo) + " to " + std::to_string(hi) + ": " + text;
            return "";
        },
        "");
}

int fail(const std::string& tool, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", tool.c_str(), message.c_str());
    return exitUsage;
}

} // namespace toolcli
