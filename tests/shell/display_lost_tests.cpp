// Losing the display under a running program: a private X server is started, the program runs on
// it until its window is up, then the server is killed. The program must print the failure in its
// own format (file, line, message), not Xlib's one-liner, and exit with 1.
#include "xserver/xserver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Last: Xlib defines macros (None, Bool) that would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;

// Runs argv in a child with stdout and stderr into `output` (when given) and DISPLAY set.
pid_t spawn(const std::vector<std::string>& argv, const std::string& display, const std::string& output) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    prctl(PR_SET_PDEATHSIG, SIGKILL); // a test that dies leaves no server or program behind
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const int out = open(output.empty() ? "/dev/null" : output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(out, 2);
    for (int fd = 3; fd < 256; ++fd)
        close(fd);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

// Whether the window shows anything yet: the program has drawn (and so runs its loop) once some
// pixel is not black.
bool drawn(Display* x, Window window, const XWindowAttributes& attributes) {
    XImage* image = XGetImage(x, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) return false;
    bool any = false;
    for (int y = 0; y < attributes.height && !any; y += 7)
        for (int x0 = 0; x0 < attributes.width && !any; x0 += 7)
            any = XGetPixel(image, x0, y) != 0;
    XDestroyImage(image);
    return any;
}

// The process that made the window, as the window says (_NET_WM_PID); 0 when it does not say.
pid_t ownerOf(Display* x, Window window) {
    const Atom property = XInternAtom(x, "_NET_WM_PID", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char* data = nullptr;
    pid_t owner = 0;
    if (XGetWindowProperty(x, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &items, &left,
                           &data) == Success &&
        data && items == 1 && format == 32)
        owner = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return owner;
}

enum class windowWait { shown, programEnded, timedOut };

// Waits until the program's top-level window of that name is mapped and drawn on the server, or
// the program ends first; our own connection is closed again before the server goes away.
windowWait waitForWindow(const std::string& display, const char* name, pid_t program,
                         std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    Display* x = nullptr;
    while (!(x = XOpenDisplay(display.c_str())) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(50ms); // a server under load may take a moment to accept
    if (!x) return windowWait::timedOut;
    // A window may go away between listing and asking its name (the program's short-lived probe
    // windows): Xlib's default handler would end this test for it.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    windowWait result = windowWait::timedOut;
    while (result == windowWait::timedOut && std::chrono::steady_clock::now() < end) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) {
            for (unsigned i = 0; i < count && result == windowWait::timedOut; ++i) {
                char* title = nullptr;
                XWindowAttributes attributes;
                if (XFetchName(x, children[i], &title) && title) {
                    if (std::strcmp(title, name) == 0 && ownerOf(x, children[i]) == program &&
                        XGetWindowAttributes(x, children[i], &attributes) &&
                        attributes.map_state == IsViewable && drawn(x, children[i], attributes))
                        result = windowWait::shown;
                    XFree(title);
                }
            }
            if (children) XFree(children);
        }
        if (result == windowWait::timedOut && waitpid(program, nullptr, WNOHANG) == program)
            result = windowWait::programEnded;
        if (result == windowWait::timedOut) std::this_thread::sleep_for(50ms);
    }
    XCloseDisplay(x);
    return result;
}

// The exit status, or -1 when the program is still running after the limit (it is killed then).
int waitForExit(pid_t pid, std::chrono::seconds limit) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        std::this_thread::sleep_for(50ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(lostDisplay, isReportedInTheProgramsFormatAndEndsWithOne) {
    if (!haveXvfb()) GTEST_SKIP() << "needs Xvfb";
    struct programCase {
        const char* name;
        const char* binary;
        const char* window;
        std::vector<std::string> expected; // lines of the report
    };
    const programCase cases[] = {
        {"the show, in its setup dialog",
         SHOW_BINARY,
         "VOK D3D9 Setupx",
         {"delete []your->hardware;", "File: displaylost.cpp", "Message: lost the display :"}},
        {"the GL demo, drawing", GLDEMO_BINARY, "VOKD3D", {"displaylost.cpp, line ", ": lost the display :"}},
    };
    for (const programCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string output = std::string("display_lost_") + std::to_string(&c - cases) + ".txt";
        // A program that ends before its window shows (it could not start on a loaded machine) is
        // not what this test is about: it gets two more starts, each on a server of its own.
        windowWait wait = windowWait::programEnded;
        pid_t program = -1;
        privateXServer server;
        for (int start = 0; start < 3 && wait == windowWait::programEnded; ++start) {
            ASSERT_TRUE(server.start("800x600x24"));
            program = spawn({c.binary}, server.display(), output);
            wait = waitForWindow(server.display(), c.window, program, 120s);
            if (wait == windowWait::programEnded)
                std::printf("%s ended before its window showed, started again: %s\n", c.binary,
                            fileText(output).c_str());
        }
        ASSERT_EQ(wait, windowWait::shown) << server.display() << ": " << fileText(output);
        std::this_thread::sleep_for(300ms); // into its event loop
        server.stop();
        const int status = waitForExit(program, 60s);
        const std::string report = fileText(output);
        EXPECT_EQ(status, 1) << report;
        for (const std::string& line : c.expected)
            EXPECT_NE(report.find(line), std::string::npos) << report;
        EXPECT_EQ(report.find("X connection to"), std::string::npos) << "Xlib's own message: " << report;
        EXPECT_EQ(report.find("XIO:"), std::string::npos) << report;
    }
}

} // namespace
