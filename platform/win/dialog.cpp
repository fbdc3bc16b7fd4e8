// The modal dialog manager on SDL2 + OpenGL 3.3 + Dear ImGui.
#include "win/dialog.h"

#include "embedded/dejavuSansCondensed.h"

#include "png/pngfile.h"
#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <epoxy/gl.h>
#include <imgui.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <strings.h>

namespace {

std::map<int, const dialogTemplate*>& resources() {
    static std::map<int, const dialogTemplate*> table;
    return table;
}

struct dialogSession;

struct controlState {
    dialogSession* owner;
    const dialogControl* definition;
    std::string text;
    std::vector<std::string> items; // list boxes
    int selected = -1;              // list boxes
    bool enabled = true;
    bool checked = false; // check boxes
};

struct pendingMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

struct dialogSession {
    const dialogTemplate* resource = nullptr;
    std::vector<std::unique_ptr<controlState>> controls;
    std::deque<pendingMessage> pending;
    bool ended = false;
    INT_PTR result = 0;
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    ImGuiContext* imgui = nullptr;
    float unitX = 1.5f, unitY = 1.625f; // pixels per dialog unit
    int frame = 0;
    std::vector<unsigned char> lastFrame; // RGBA, top row first
    int width = 0, height = 0;

    controlState* control(int id) {
        for (auto& c : controls)
            if (c->definition->id == id && id != -1) return c.get();
        return nullptr;
    }
};

// Handles given out: dialogs and their controls. Anything else is not ours.
std::map<HWND, dialogSession*> liveDialogs;
std::map<HWND, controlState*> liveControls;

dialogSession* sessionOf(HWND dialog) {
    auto found = liveDialogs.find(dialog);
    return found == liveDialogs.end() ? nullptr : found->second;
}

controlState* controlOf(HWND dialog, int id) {
    dialogSession* session = sessionOf(dialog);
    return session ? session->control(id) : nullptr;
}

HWND handleOf(dialogSession* session) {
    return reinterpret_cast<HWND>(session);
}

dialogTest::frameHook testHook = nullptr;
void* testHookContext = nullptr;

// Windows-style list ordering for sorted list boxes: case-insensitive text order.
bool sortsBefore(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

// A classic light dialog look: grey face, white fields, thin dark borders, square corners.
void applyClassicStyle() {
    ImGuiStyle& style = ImGui::GetStyle();
    ImGui::StyleColorsLight(&style);
    style.WindowRounding = 0;
    style.FrameRounding = 0;
    style.ScrollbarRounding = 0;
    style.GrabRounding = 0;
    style.FrameBorderSize = 1;
    style.WindowBorderSize = 0;
    style.WindowPadding = ImVec2(0, 0);
    style.FramePadding = ImVec2(3, 2);
    style.ItemSpacing = ImVec2(0, 0);
    style.ScrollbarSize = 14;
    ImVec4* colours = style.Colors;
    colours[ImGuiCol_WindowBg] = ImVec4(0.941f, 0.941f, 0.941f, 1);
    colours[ImGuiCol_Text] = ImVec4(0, 0, 0, 1);
    colours[ImGuiCol_TextDisabled] = ImVec4(0.43f, 0.43f, 0.43f, 1);
    colours[ImGuiCol_FrameBg] = ImVec4(1, 1, 1, 1);
    colours[ImGuiCol_FrameBgHovered] = ImVec4(1, 1, 1, 1);
    colours[ImGuiCol_FrameBgActive] = ImVec4(1, 1, 1, 1);
    colours[ImGuiCol_Border] = ImVec4(0.48f, 0.48f, 0.48f, 1);
    colours[ImGuiCol_Button] = ImVec4(0.882f, 0.882f, 0.882f, 1);
    colours[ImGuiCol_ButtonHovered] = ImVec4(0.898f, 0.945f, 0.984f, 1);
    colours[ImGuiCol_ButtonActive] = ImVec4(0.8f, 0.894f, 0.969f, 1);
    colours[ImGuiCol_Header] = ImVec4(0.0f, 0.47f, 0.843f, 1);
    colours[ImGuiCol_HeaderHovered] = ImVec4(0.8f, 0.91f, 1.0f, 1);
    colours[ImGuiCol_HeaderActive] = ImVec4(0.0f, 0.47f, 0.843f, 1);
    colours[ImGuiCol_CheckMark] = ImVec4(0, 0, 0, 1);
}

void drawIcon(ImDrawList* draw, ImVec2 at, int icon) {
    const float size = 32;
    const ImVec2 centre(at.x + size / 2, at.y + size / 2);
    if (icon == IDI_HAND) {
        draw->AddCircleFilled(centre, size / 2 - 1, IM_COL32(200, 30, 30, 255), 32);
        const float d = size / 5;
        draw->AddLine(ImVec2(centre.x - d, centre.y - d), ImVec2(centre.x + d, centre.y + d), IM_COL32_WHITE,
                      3.5f);
        draw->AddLine(ImVec2(centre.x + d, centre.y - d), ImVec2(centre.x - d, centre.y + d), IM_COL32_WHITE,
                      3.5f);
    } else {
        const ImVec2 top(centre.x, at.y + 2), left(at.x + 1, at.y + size - 3),
            right(at.x + size - 1, at.y + size - 3);
        draw->AddTriangleFilled(top, right, left, IM_COL32(250, 200, 20, 255));
        draw->AddTriangle(top, right, left, IM_COL32(120, 90, 0, 255), 1.0f);
        draw->AddLine(ImVec2(centre.x, at.y + 11), ImVec2(centre.x, at.y + 22), IM_COL32_BLACK, 3.0f);
        draw->AddCircleFilled(ImVec2(centre.x, at.y + 25.5f), 1.8f, IM_COL32_BLACK);
    }
}

void post(dialogSession& session, UINT message, WPARAM wParam, LPARAM lParam = 0) {
    session.pending.push_back({message, wParam, lParam});
}

void postCommand(dialogSession& session, int id, WORD notification) {
    post(session, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), notification));
}

// One frame of the dialog's controls; interactions become pending messages.
void drawControls(dialogSession& session) {
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("##dialog", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    for (auto& owned : session.controls) {
        controlState& c = *owned;
        const dialogControl& d = *c.definition;
        const ImVec2 at(d.x * session.unitX, d.y * session.unitY);
        const ImVec2 size(d.cx * session.unitX, d.cy * session.unitY);
        ImGui::PushID(&c);
        ImGui::SetCursorPos(at);
        if (!c.enabled) ImGui::BeginDisabled();
        switch (d.kind) {
        case controlKind::defPushButton:
        case controlKind::pushButton: {
            if (d.kind == controlKind::defPushButton)
                ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0.0f, 0.47f, 0.843f, 1));
            if (ImGui::Button(c.text.c_str(), size)) postCommand(session, d.id, BN_CLICKED);
            if (d.kind == controlKind::defPushButton) ImGui::PopStyleColor();
            break;
        }
        case controlKind::staticText: {
            ImGui::PushClipRect(
                ImGui::GetCursorScreenPos(),
                ImVec2(ImGui::GetCursorScreenPos().x + size.x, ImGui::GetCursorScreenPos().y + size.y), true);
            ImGui::PushTextWrapPos(at.x + size.x);
            ImGui::TextUnformatted(c.text.c_str());
            ImGui::PopTextWrapPos();
            ImGui::PopClipRect();
            break;
        }
        case controlKind::edit: {
            // Read-only fields show the text; the buffer is a copy so ImGui never writes ours.
            std::vector<char> buffer(c.text.begin(), c.text.end());
            buffer.push_back('\0');
            const ImGuiInputTextFlags flags = (d.style & ES_READONLY) ? ImGuiInputTextFlags_ReadOnly : 0;
            if (d.cy > 14) {
                ImGui::InputTextMultiline("##edit", buffer.data(), buffer.size(), size, flags);
            } else {
                ImGui::SetNextItemWidth(size.x);
                ImGui::InputText("##edit", buffer.data(), buffer.size(), flags);
            }
            if (!(d.style & ES_READONLY)) c.text = buffer.data();
            break;
        }
        case controlKind::listBox: {
            if (ImGui::BeginListBox("##list", size)) {
                for (int i = 0; i < static_cast<int>(c.items.size()); ++i) {
                    ImGui::PushID(i);
                    const bool isSelected = i == c.selected;
                    if (isSelected) ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
                    if (ImGui::Selectable(c.items[i].c_str(), isSelected) && i != c.selected) {
                        c.selected = i;
                        if (d.style & LBS_NOTIFY) postCommand(session, d.id, LBN_SELCHANGE);
                    }
                    if (isSelected) ImGui::PopStyleColor();
                    ImGui::PopID();
                }
                ImGui::EndListBox();
            }
            break;
        }
        case controlKind::icon:
            drawIcon(ImGui::GetWindowDrawList(), ImGui::GetCursorScreenPos(),
                     static_cast<int>(reinterpret_cast<std::uintptr_t>(d.text)));
            break;
        case controlKind::autoCheckBox: {
            bool value = c.checked;
            if (ImGui::Checkbox(c.text.c_str(), &value)) {
                c.checked = value;
                postCommand(session, d.id, BN_CLICKED);
            }
            break;
        }
        }
        if (!c.enabled) ImGui::EndDisabled();
        ImGui::PopID();
    }
    ImGui::End();
}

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
        liveDialogs.erase(handleOf(&session));
        for (auto& c : session.controls)
            liveControls.erase(reinterpret_cast<HWND>(c.get()));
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
        if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return failWith(ENXIO);
        // Without X11 or Wayland SDL falls back to its off-screen driver: a dialog there would wait
        // for input nobody can give. That is no display, unless the driver was asked for by name.
        const char* driver = SDL_GetCurrentVideoDriver();
        if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
            !std::getenv("SDL_VIDEODRIVER"))
            return failWith(ENXIO);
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
        applyClassicStyle();
        // Measuring needs a frame-less font lookup: use the atlas font directly.
        ImGui::GetIO().FontDefault = io.Fonts->Fonts[0];
        const ImFont* font = io.Fonts->Fonts[0];
        const float average = font->CalcTextSizeA(font->FontSize, 1e9f, 0,
                                                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")
                                  .x /
                              52.0f;
        session.unitX = average / 4.0f;
        session.unitY = font->FontSize / 8.0f;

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

// SDL events of this dialog's window become ImGui input or dialog-manager messages.
void pumpEvents(dialogSession& session) {
    const Uint32 windowId = SDL_GetWindowID(session.window);
    SDL_Event event;
    bool any = false;
    while (SDL_PollEvent(&event)) {
        any = true;
        if (event.type == SDL_QUIT) {
            post(session, WM_CLOSE, 0);
            continue;
        }
        const bool ours =
            (event.type == SDL_WINDOWEVENT && event.window.windowID == windowId) ||
            ((event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) && event.key.windowID == windowId) ||
            ((event.type == SDL_MOUSEMOTION) && event.motion.windowID == windowId) ||
            ((event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP) &&
             event.button.windowID == windowId) ||
            (event.type == SDL_MOUSEWHEEL && event.wheel.windowID == windowId) ||
            (event.type == SDL_TEXTINPUT && event.text.windowID == windowId);
        if (!ours) continue; // other windows (the hidden show window) wait
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) {
            post(session, WM_CLOSE, 0);
            continue;
        }
        if (event.type == SDL_KEYDOWN && event.key.repeat == 0) {
            if (event.key.keysym.sym == SDLK_ESCAPE) {
                postCommand(session, IDCANCEL, BN_CLICKED);
                continue;
            }
            if (event.key.keysym.sym == SDLK_RETURN || event.key.keysym.sym == SDLK_KP_ENTER) {
                // Enter presses the default button, when it is enabled.
                for (auto& c : session.controls)
                    if (c->definition->kind == controlKind::defPushButton && c->enabled)
                        postCommand(session, c->definition->id, BN_CLICKED);
                continue;
            }
        }
        ImGui_ImplSDL2_ProcessEvent(&event);
    }
    if (!any) SDL_WaitEventTimeout(nullptr, 15); // idle without spinning
}

INT_PTR dispatch(dialogSession& session, DLGPROC procedure, const pendingMessage& m) {
    const INT_PTR handled = procedure(handleOf(&session), m.message, m.wParam, m.lParam);
    // The dialog manager's defaults for a procedure that does not handle the message.
    if (!handled && m.message == WM_CLOSE && !session.ended)
        return procedure(handleOf(&session), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    return handled;
}

} // namespace

void registerDialog(const dialogTemplate& resource) {
    resources()[resource.id] = &resource;
}

INT_PTR DialogBoxParamA(HINSTANCE, const char* resource, HWND, DLGPROC procedure, LPARAM parameter) {
    const int id = static_cast<int>(reinterpret_cast<std::uintptr_t>(resource));
    const auto found = resources().find(id);
    if (found == resources().end() || !procedure) {
        SetLastError(ENOENT);
        return 0;
    }
    dialogSession session;
    session.resource = found->second;
    for (int i = 0; i < session.resource->controlCount; ++i) {
        const dialogControl& d = session.resource->controls[i];
        auto c = std::make_unique<controlState>();
        c->owner = &session;
        c->definition = &d;
        if (d.kind != controlKind::icon && d.text) c->text = d.text;
        c->enabled = !(d.style & WS_DISABLED);
        session.controls.push_back(std::move(c));
    }
    dialogWindow window(session);
    liveDialogs[handleOf(&session)] = &session;
    for (auto& c : session.controls)
        liveControls[reinterpret_cast<HWND>(c.get())] = c.get();
    if (!window.open()) return 0;

    // The procedure may throw from here on; the window object cleans up as the exception leaves.
    procedure(handleOf(&session), WM_INITDIALOG, 0, parameter);
    while (!session.ended) {
        pumpEvents(session);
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
        glClearColor(0.941f, 0.941f, 0.941f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        if (testHook) captureFrame(session); // screenshots are taken from test hooks only
        SDL_GL_SwapWindow(session.window);
        ++session.frame;
        // Messages from this frame's input go to the procedure now, outside SDL and ImGui.
        while (!session.pending.empty() && !session.ended) {
            const pendingMessage m = session.pending.front();
            session.pending.pop_front();
            dispatch(session, procedure, m);
        }
    }
    return session.result;
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
    dialogSession* session = sessionOf(dialog);
    if (!session) return FALSE;
    session->ended = true;
    session->result = result;
    return TRUE;
}

BOOL SetDlgItemTextA(HWND dialog, int id, const char* text) {
    controlState* c = controlOf(dialog, id);
    if (!c) return FALSE;
    c->text = text ? text : "";
    return TRUE;
}

UINT GetDlgItemTextA(HWND dialog, int id, char* text, int capacity) {
    controlState* c = controlOf(dialog, id);
    if (!c || !text || capacity <= 0) return 0;
    const std::size_t length = std::min<std::size_t>(c->text.size(), static_cast<std::size_t>(capacity - 1));
    std::memcpy(text, c->text.data(), length);
    text[length] = '\0';
    return static_cast<UINT>(length);
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    controlState* c = controlOf(dialog, id);
    if (!c) return 0;
    const bool isList = c->definition->kind == controlKind::listBox;
    switch (message) {
    case LB_ADDSTRING: {
        if (!isList) return LB_ERR;
        std::string entry = lParam ? reinterpret_cast<const char*>(lParam) : "";
        auto at = c->items.end();
        if (c->definition->style & LBS_SORT)
            at = std::upper_bound(c->items.begin(), c->items.end(), entry, sortsBefore);
        const LRESULT index = at - c->items.begin();
        c->items.insert(at, std::move(entry));
        if (c->selected >= index) ++c->selected;
        return index;
    }
    case LB_RESETCONTENT:
        c->items.clear();
        c->selected = -1;
        return 0;
    case LB_SETCURSEL:
        if (!isList) return LB_ERR;
        if (static_cast<std::size_t>(wParam) >= c->items.size()) {
            c->selected = -1;
            return LB_ERR;
        }
        c->selected = static_cast<int>(wParam);
        return c->selected;
    case LB_GETCURSEL:
        return isList && c->selected >= 0 ? c->selected : LB_ERR;
    case LB_GETTEXT: {
        if (!isList || wParam >= c->items.size() || !lParam) return LB_ERR;
        const std::string& entry = c->items[wParam];
        std::memcpy(reinterpret_cast<char*>(lParam), entry.c_str(), entry.size() + 1);
        return static_cast<LRESULT>(entry.size());
    }
    case LB_GETTEXTLEN:
        return isList && wParam < c->items.size() ? static_cast<LRESULT>(c->items[wParam].size()) : LB_ERR;
    case LB_GETCOUNT:
        return isList ? static_cast<LRESULT>(c->items.size()) : LB_ERR;
    case BM_GETCHECK:
        return c->checked ? BST_CHECKED : BST_UNCHECKED;
    case BM_SETCHECK:
        c->checked = wParam == BST_CHECKED;
        return 0;
    default:
        return 0;
    }
}

HWND GetDlgItem(HWND dialog, int id) {
    return reinterpret_cast<HWND>(controlOf(dialog, id));
}

BOOL EnableWindow(HWND control, BOOL enable) {
    auto found = liveControls.find(control);
    if (found == liveControls.end()) return FALSE;
    const BOOL wasDisabled = !found->second->enabled;
    found->second->enabled = enable != FALSE;
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND control) {
    auto found = liveControls.find(control);
    return found != liveControls.end() && found->second->enabled;
}

BOOL UpdateWindow(HWND window) {
    // Every frame is drawn whole; nothing is waiting to be painted.
    return sessionOf(window) || liveControls.count(window) ? TRUE : FALSE;
}

namespace dialogTest {
void setFrameHook(frameHook hook, void* context) {
    testHook = hook;
    testHookContext = context;
}

void click(HWND dialog, int id) {
    dialogSession* session = sessionOf(dialog);
    controlState* c = controlOf(dialog, id);
    if (!session || !c || !c->enabled) return; // a disabled control takes no clicks
    if (c->definition->kind == controlKind::autoCheckBox) c->checked = !c->checked;
    postCommand(*session, id, BN_CLICKED);
}

void select(HWND dialog, int id, int index) {
    dialogSession* session = sessionOf(dialog);
    controlState* c = controlOf(dialog, id);
    if (!session || !c || index < 0 || index >= static_cast<int>(c->items.size())) return;
    c->selected = index;
    if (c->definition->style & LBS_NOTIFY) postCommand(*session, id, LBN_SELCHANGE);
}

void pressKey(HWND dialog, int sdlKeycode) {
    dialogSession* session = sessionOf(dialog);
    if (!session) return;
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.windowID = SDL_GetWindowID(session->window);
    event.key.keysym.sym = sdlKeycode;
    event.key.keysym.scancode = SDL_GetScancodeFromKey(sdlKeycode);
    event.key.state = SDL_PRESSED;
    SDL_PushEvent(&event);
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

std::vector<std::string> listItems(HWND dialog, int id) {
    controlState* c = controlOf(dialog, id);
    return c ? c->items : std::vector<std::string>{};
}

std::string windowTitle(HWND dialog) {
    dialogSession* session = sessionOf(dialog);
    return session && session->window ? SDL_GetWindowTitle(session->window) : "";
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
