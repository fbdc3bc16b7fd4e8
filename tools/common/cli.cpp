#include "common/cli.h"

#include "toolversion.h"

#include <cstdio>
#include <unistd.h>

namespace toolcli {

std::string versionText(const std::string& tool) {
    std::string text = tool + " (zanthopia) " ZT_VERSION "\n";
    if (*ZT_COMMIT) text += "commit " ZT_COMMIT "\n";
    return text;
}

commandLine::commandLine(std::string toolName, const std::string& description)
    : app(description, toolName), tool(std::move(toolName)) {
    app.get_formatter()->column_width(28);
    app.set_version_flag(
        "--version", [this] { return versionText(tool); }, "print the version and exit");
    app.set_help_flag("-h,--help", "print this help and exit");
    app.allow_windows_style_options(false);
    app.positionals_at_end(false);
}

void commandLine::addProgressOption() {
    app.add_flag("--progress", forcedProgress, "progress lines on stderr even when it is not a terminal");
}

int commandLine::parse(int argc, char** argv) {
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
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", tool.c_str(), e.what(),
                     tool.c_str());
        return exitUsage;
    }
    return -1;
}

bool commandLine::progress() const {
    return forcedProgress || isatty(STDERR_FILENO) != 0;
}

int fail(const std::string& tool, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", tool.c_str(), message.c_str());
    return exitUsage;
}

} // namespace toolcli
