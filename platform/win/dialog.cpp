// The modal dialog manager on SDL2 + OpenGL 3.3 + Dear ImGui.
#include "win/dialog.h"

#include "win/dialoglayout.h"
#include "win/dialogsession.h"
#include "win/dialogstyle.h"
#include "win/window.h"

#include "embedded/dejavuSansCondensed.h"
#include "png/pngfile.h"

#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <epoxy/gl.h>
#include <imgui.h>

#include <cerrno>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Every running dialog of this build is a desktop one.
dialogSession* sessionOf(HWND dialog) {
    return static_cast<dialogSession*>(dialogOf(dialog));
}

dialogTest::frameHook testHook = nullptr;
void* testHookContext = nullptr;

void captureFrame(dialogSession& session) {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(session.window, &w, &h);
    std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    session.lastFrame.resize(pixels.size());
    const std::size_t row = static_cast<std::size_t>(w) * 4;
    for (int y = 0; y < h; ++y) // GL rows are bottom first
        std::memcpy(&session.lastFrame[y * row], &pixels[(h - 1 - y) * row], row);
    session.width = w;
    session.height = h;
}

// Everything a running dialog owns, released in reverse order however the dialog ends.
class dialogWindow {
  public:
    explicit dialogWindow(dialogSession& session) : session(session) {}
    ~dialogWindow() {
        // A device created from the dialog procedure has made its own context current: shut
        // ImGui's GL objects down in ours, then give the caller's context back.
        SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
        SDL_GLContext previousContext = SDL_GL_GetCurrentContext();
        if (session.context) SDL_GL_MakeCurrent(session.window, session.context);
        if (session.imgui) {
            ImGui::SetCurrentContext(session.imgui);
            if (rendererReady) ImGui_ImplOpenGL3_Shutdown();
            if (platformReady) ImGui_ImplSDL2_Shutdown();
            ImGui::DestroyContext(session.imgui);
        }
        if (session.context) SDL_GL_DeleteContext(session.context);
        if (session.window) SDL_DestroyWindow(session.window);
        if (previousContext && previousContext != session.context)
            SDL_GL_MakeCurrent(previousWindow, previousContext);
        // SDL video stays up for the rest of the process: the show window follows the dialog, and
        // unloading the GL driver at every dialog would only make it load again.
    }

    // False (last error set) when there is no display or no OpenGL 3.3.
    bool open() {
        if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            win::reportNoDisplay(false);
            return failWith(ENXIO);
        }
        // Without X11 or Wayland SDL falls back to its off-screen driver: a dialog there would wait
        // for input nobody can give. That is no display, unless the driver was asked for by name.
        const char* driver = SDL_GetCurrentVideoDriver();
        if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
            !std::getenv("SDL_VIDEODRIVER")) {
            win::reportNoDisplay(false);
            return failWith(ENXIO);
        }
        win::watchDisplayConnection();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);

        session.imgui = ImGui::CreateContext();
        ImGui::SetCurrentContext(session.imgui);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        ImFontConfig config;
        config.FontDataOwnedByAtlas = false; // the font lives in the executable
        const float pixels = session.resource->points * 96.0f / 72.0f;
        io.Fonts->AddFontFromMemoryTTF(const_cast<unsigned char*>(dejavuSansCondensed),
                                       static_cast<int>(dejavuSansCondensed_size), pixels, &config);
        io.Fonts->Build();
        applyDialogStyle();
        // Measuring needs a frame-less font lookup: use the atlas font directly.
        ImGui::GetIO().FontDefault = io.Fonts->Fonts[0];
        const ImFont* font = io.Fonts->Fonts[0];
        const dialogUnits units = dialogUnitsFor(*session.resource, *font);
        session.font = font;
        session.unitX = units.x;
        session.unitY = units.y;
        session.lineHeight = font->FontSize;

        const int w = static_cast<int>(session.resource->cx * session.unitX + 0.5f);
        const int h = static_cast<int>(session.resource->cy * session.unitY + 0.5f);
        Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN;
        if (session.resource->toolWindow) flags |= SDL_WINDOW_UTILITY;
        session.window = SDL_CreateWindow(session.resource->caption, SDL_WINDOWPOS_CENTERED,
                                          SDL_WINDOWPOS_CENTERED, w, h, flags);
        if (!session.window) return failWith(ENXIO);
        session.context = SDL_GL_CreateContext(session.window);
        if (!session.context) return failWith(ENOTSUP);
        SDL_GL_MakeCurrent(session.window, session.context);
        SDL_GL_SetSwapInterval(1);
        platformReady = ImGui_ImplSDL2_InitForOpenGL(session.window, session.context);
        rendererReady = platformReady && ImGui_ImplOpenGL3_Init("#version 330 core");
        if (!rendererReady) return failWith(ENOTSUP);
        return true;
    }

  private:
    bool failWith(int code) {
        SetLastError(static_cast<DWORD>(code));
        return false;
    }

    dialogSession& session;
    bool platformReady = false;
    bool rendererReady = false;
};

// Frames drawn after any input or message, so that ImGui settles (press, release, hover) before
// the dialog waits again; and how long an idle dialog sleeps between two looks at its queue.
constexpr int framesAfterInput = 3;
constexpr int idleWaitMilliseconds = 1000;

// Whether the event is for this dialog's window.
bool ours(const SDL_Event& event, Uint32 windowId) {
    switch (event.type) {
    case SDL_WINDOWEVENT:
        return event.window.windowID == windowId;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        return event.key.windowID == windowId;
    case SDL_MOUSEMOTION:
        return event.motion.windowID == windowId;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        return event.button.windowID == windowId;
    case SDL_MOUSEWHEEL:
        return event.wheel.windowID == windowId;
    case SDL_TEXTINPUT:
        return event.text.windowID == windowId;
    default:
        return false;
    }
}

// One SDL event becomes dialog-manager messages or ImGui input. Returns whether it was for this
// dialog (and so may change what it shows).
bool takeEvent(dialogSession& session, const SDL_Event& event) {
    if (event.type == SDL_QUIT) {
        post(session, WM_CLOSE, 0);
        return true;
    }
    if (!ours(event, SDL_GetWindowID(session.window))) return false; // other windows (the hidden show window)
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) {
        post(session, WM_CLOSE, 0);
        return true;
    }
    if (event.type == SDL_KEYDOWN) {
        const SDL_Keycode key = event.key.keysym.sym;
        const bool once =
            key == SDLK_RETURN || key == SDLK_KP_ENTER || key == SDLK_ESCAPE || key == SDLK_SPACE;
        if (event.key.repeat && once) return true; // a held Enter presses once
        if (handleDialogKey(session, key, event.key.keysym.mod)) return true;
    }
    ImGui::SetCurrentContext(session.imgui); // the procedure may have run another dialog since
    ImGui_ImplSDL2_ProcessEvent(&event);
    return true;
}

// Pending messages go to the procedure, outside SDL and ImGui, in the order they were made.
void dispatchPending(dialogSession& session, DLGPROC procedure) {
    while (!session.pending.empty() && !session.ended) {
        const pendingMessage m = session.pending.front();
        session.pending.pop_front();
        session.framesToDraw = framesAfterInput; // the procedure may change what the dialog shows
        dispatch(session, procedure, m);
    }
}

// Takes SDL's events, each one handled to its end (its messages dispatched) before the next, as a
// keystroke on Windows is. When nothing is left to draw the dialog waits for an event instead of
// drawing: an idle dialog costs no processor time.
void pumpEvents(dialogSession& session, DLGPROC procedure) {
    SDL_Event event;
    const bool idle = session.framesToDraw <= 0 && !testHook; // tests script the dialog frame by frame
    int have = idle ? SDL_WaitEventTimeout(&event, idleWaitMilliseconds) : SDL_PollEvent(&event);
    while (have && !session.ended) {
        if (takeEvent(session, event)) session.framesToDraw = framesAfterInput;
        dispatchPending(session, procedure);
        if (session.ended) break;
        have = SDL_PollEvent(&event);
    }
}

void drawFrame(dialogSession& session) {
    SDL_GL_MakeCurrent(session.window, session.context); // the procedure may have made another current
    ImGui::SetCurrentContext(session.imgui);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    if (testHook) testHook(handleOf(&session), session.frame, testHookContext);
    drawControls(session);
    ImGui::Render();
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(session.window, &w, &h);
    glViewport(0, 0, w, h);
    const dialogColour face = dialogColours::face;
    glClearColor(face.r / 255.0f, face.g / 255.0f, face.b / 255.0f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (testHook) captureFrame(session); // screenshots are taken from test hooks only
    SDL_GL_SwapWindow(session.window);
    ++session.frame;
    if (session.framesToDraw > 0) --session.framesToDraw;
}

} // namespace

INT_PTR DialogBoxParamA(HINSTANCE, const char* resource, HWND, DLGPROC procedure, LPARAM parameter) {
    dialogSession session;
    if (!prepareDialog(session, resource, procedure)) return 0;
    dialogWindow window(session);
    const runningDialog running(session); // known by its handle while it runs, until before the window goes
    if (!window.open()) return 0;

    // The procedure may throw from here on; the window object cleans up as the exception leaves.
    procedure(handleOf(&session), WM_INITDIALOG, 0, parameter);
    focusFirstTabStop(session); // after WM_INITDIALOG, which may have disabled controls
    dispatchPending(session, procedure);
    while (!session.ended) {
        pumpEvents(session, procedure);
        if (session.ended) break;
        if (session.framesToDraw > 0 || testHook) drawFrame(session);
        dispatchPending(session, procedure); // what the mouse did in this frame
    }
    return session.result;
}

BOOL UpdateWindow(HWND window) {
    // Every frame is drawn whole; nothing is waiting to be painted.
    return dialogOf(window) || controlOfHandle(window) ? TRUE : FALSE;
}

namespace dialogTest {
void setFrameHook(frameHook hook, void* context) {
    testHook = hook;
    testHookContext = context;
}

void pressKey(HWND dialog, int sdlKeycode, int sdlModifiers) {
    dialogSession* session = sessionOf(dialog);
    if (!session) return;
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.windowID = SDL_GetWindowID(session->window);
    event.key.keysym.sym = sdlKeycode;
    event.key.keysym.scancode = SDL_GetScancodeFromKey(sdlKeycode);
    event.key.keysym.mod = static_cast<Uint16>(sdlModifiers);
    event.key.state = SDL_PRESSED;
    SDL_PushEvent(&event);
}

void movePointer(HWND dialog, int x, int y) {
    dialogSession* session = sessionOf(dialog);
    if (!session) return;
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = SDL_GetWindowID(session->window);
    event.motion.x = x;
    event.motion.y = y;
    SDL_PushEvent(&event);
}

int focusedControl(HWND dialog) {
    dialogSession* session = sessionOf(dialog);
    const controlState* c = session ? session->focused() : nullptr;
    return c ? c->definition->id : 0;
}

void closeWindow(HWND dialog) {
    dialogSession* session = sessionOf(dialog);
    if (!session) return;
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = SDL_GetWindowID(session->window);
    event.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&event);
}

bool controlRect(HWND dialog, int id, int rect[4]) {
    dialogSession* session = sessionOf(dialog);
    controlState* c = controlOf(dialog, id);
    if (!session || !c) return false;
    const dialogControl& d = *c->definition;
    rect[0] = static_cast<int>(d.x * session->unitX);
    rect[1] = static_cast<int>(d.y * session->unitY);
    rect[2] = static_cast<int>(d.cx * session->unitX);
    rect[3] = static_cast<int>(d.cy * session->unitY);
    return true;
}

std::vector<textExtent> textExtents(HWND dialog) {
    dialogSession* session = sessionOf(dialog);
    std::vector<textExtent> all;
    if (!session || !session->font) return all;
    const ImFont& font = *session->font;
    for (const textFit& fit : textFits(*session->resource, font, {session->unitX, session->unitY}))
        all.push_back(
            {fit.control->id, fit.control->text, fit.boxWidth, fit.boxHeight, fit.textWidth, fit.textHeight});
    // List entries, with room for the frame's padding and a scroll bar.
    const float room = 2 * ImGui::GetStyle().FramePadding.x + ImGui::GetStyle().ScrollbarSize;
    for (auto& c : session->controls) {
        if (c->definition->kind != controlKind::listBox) continue;
        for (const std::string& entry : c->items) {
            const ImVec2 size = font.CalcTextSizeA(font.FontSize, FLT_MAX, 0, entry.c_str());
            all.push_back({c->definition->id, entry, c->definition->cx * session->unitX - room,
                           session->lineHeight, size.x, size.y});
        }
    }
    return all;
}

std::string windowTitle(HWND dialog) {
    dialogSession* session = sessionOf(dialog);
    return session && session->window ? SDL_GetWindowTitle(session->window) : "";
}

bool lastFrame(HWND dialog, std::vector<unsigned char>& rgba, int& width, int& height) {
    dialogSession* session = sessionOf(dialog);
    if (!session || session->lastFrame.empty()) return false;
    rgba = session->lastFrame;
    width = session->width;
    height = session->height;
    return true;
}

bool saveScreenshot(HWND dialog, const char* path) {
    dialogSession* session = sessionOf(dialog);
    if (!session || session->lastFrame.empty()) return false;
    const pngfile::picture picture{session->width, session->height, pngfile::layout::rgba,
                                   session->lastFrame.data(), 0};
    std::string error;
    return pngfile::writeFile(path, picture, error);
}
} // namespace dialogTest
