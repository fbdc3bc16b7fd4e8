// The dialog manager's keyboard on a small dialog of every control kind, driven by synthetic SDL
// key events (needs a display: the test run provides Xvfb).
#include "win/dialog.h"
#include "win/dialogstyle.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// Opens a dialog built from the table below, feeds it key presses and pointer moves, and checks
// the focus, the selection, the commands that reached the dialog procedure and the colours drawn.
// A test hands run() a list of steps; run() installs script::hook as the frame hook and stays in
// DialogBoxParamA until recordingProc, or the hook's frame limit, ends the dialog. Meanwhile the
// hook plays one step per frame and runs the check of the step before. recordingProc appends to
// the global commands, so a test that compares its exact contents has to clear it between checks.
constexpr int testDialogId = 900;
constexpr int notifyingList = 100, quietList = 101, notTabStop = 102, checkBox = 103, field = 104;

// The order of the rows is the order the focus tests walk. OK starts disabled, so the first focus
// falls on Cancel, and "Other" lacks WS_TABSTOP, so Tab passes over it while the arrow keys do
// not. Moving a row or changing one of these styles changes the expected focus in several tests.
const dialogControl controls[] = {
    {controlKind::defPushButton, IDOK, "OK", 150, 100, 40, 14, WS_TABSTOP | WS_DISABLED},
    {controlKind::pushButton, IDCANCEL, "Cancel", 150, 80, 40, 14, WS_TABSTOP},
    {controlKind::staticText, -1, "entries", 7, 2, 60, 9, 0},
    {controlKind::listBox, notifyingList, "", 7, 12, 60, 41,
     LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_TABSTOP},
    {controlKind::listBox, quietList, "", 7, 60, 60, 30, LBS_NOINTEGRALHEIGHT | WS_TABSTOP},
    {controlKind::pushButton, notTabStop, "Other", 150, 60, 40, 14, 0},
    {controlKind::autoCheckBox, checkBox, "Box", 80, 12, 50, 11, WS_TABSTOP},
    {controlKind::edit, field, "", 80, 30, 60, 12, ES_READONLY | WS_TABSTOP},
};
const dialogTemplate testDialog = {testDialogId,
                                   "keys",
                                   "Tahoma",
                                   8,
                                   200,
                                   120,
                                   false,
                                   controls,
                                   static_cast<int>(sizeof controls / sizeof controls[0])};

using command = std::pair<int, int>; // control id, notification
// Filled by recordingProc in order of arrival. It is global because the dialog procedure has no
// pointer to the fixture.
std::vector<command> commands;

// Fills the two lists when the dialog opens, then records every WM_COMMAND before acting on it, so
// the click that closes the dialog is in commands too. The dialog's result is the id of the button
// that closed it, which is how the tests tell OK from Cancel.
INT_PTR recordingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        for (int i = 0; i < 20; ++i) {
            const std::string entry = "entry " + std::to_string(i);
            SendDlgItemMessageA(dialog, notifyingList, LB_ADDSTRING, 0,
                                reinterpret_cast<LPARAM>(entry.c_str()));
        }
        for (const char* entry : {"a", "b", "c"})
            SendDlgItemMessageA(dialog, quietList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
        return FALSE;
    }
    if (message != WM_COMMAND) return FALSE;
    commands.emplace_back(LOWORD(wParam), HIWORD(wParam));
    // This is the one way OK becomes enabled. A test that wants the default button to work must
    // first change the selection in notifyingList; quietList sends no such notification.
    if (LOWORD(wParam) == notifyingList && HIWORD(wParam) == LBN_SELCHANGE)
        EnableWindow(GetDlgItem(dialog, IDOK), TRUE); // as the setup dialog's last list does
    if (HIWORD(wParam) == BN_CLICKED && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL))
        EndDialog(dialog, LOWORD(wParam));
    return TRUE;
}

// Keys to press, then what to check on the next frame, one step per frame.
struct step {
    std::vector<std::pair<int, int>> keys; // keycode, modifiers
    std::function<void(HWND)> check;
};

// Walks through the steps while the dialog runs. next is the index of the step whose keys are
// pressed on the coming frame, so the step waiting to be checked is next - 1. With two steps,
// frame 1 presses step 0, frame 2 checks step 0 and presses step 1, and frame 3 checks step 1 and
// leaves next at 3.
struct script {
    std::vector<step> steps;
    std::size_t next = 0;
    static void hook(HWND dialog, int frame, void* context) {
        auto& self = *static_cast<script*>(context);
        // Without this limit, a script whose keys fail to close the dialog would leave
        // DialogBoxParamA running and hang the test. The result -1 matches neither button.
        if (frame > 200) {
            ADD_FAILURE() << "the dialog did not end";
            EndDialog(dialog, -1);
            return;
        }
        // Frame 0 passes without keys. Once next is past the size, the last check has run, and
        // later frames do nothing but count towards the limit.
        if (frame == 0 || self.next > self.steps.size()) return;
        // The check comes before the new keys, so it sees the state left by its own step's keys
        // alone.
        if (self.next > 0 && self.steps[self.next - 1].check) self.steps[self.next - 1].check(dialog);
        if (self.next < self.steps.size())
            for (auto [key, modifiers] : self.steps[self.next].keys)
                dialogTest::pressKey(dialog, key, modifiers);
        ++self.next;
    }
};

class dialogKeys : public testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (the test run provides Xvfb)";
        registerDialog(testDialog);
        commands.clear();
    }
    // The hook's context points into the fixture, so the hook is removed before the fixture is
    // destroyed.
    void TearDown() override { dialogTest::setFrameHook(nullptr, nullptr); }

    // Can be called several times in one test: it replaces the steps, rewinds next and opens a new
    // dialog, in which OK is disabled again. It does not clear commands.
    INT_PTR run(std::vector<step> steps) {
        s.steps = std::move(steps);
        s.next = 0;
        dialogTest::setFrameHook(script::hook, &s);
        const INT_PTR result =
            DialogBoxParamA(nullptr, MAKEINTRESOURCEA(testDialogId), nullptr, recordingProc, 0);
        // next reaches the size when the last step's keys are pressed, and goes one beyond it when
        // that step's check has run. Keys that close the dialog may leave no further frame, so a
        // check on a closing step could be skipped without failing here; the closing steps in
        // these tests carry none.
        EXPECT_GE(s.next, s.steps.size()) << "every step ran";
        return result;
    }

    static step keys(std::vector<std::pair<int, int>> pressed, std::function<void(HWND)> check = {}) {
        return {std::move(pressed), std::move(check)};
    }
    static std::function<void(HWND)> focusIs(int id) {
        return [id](HWND dialog) { EXPECT_EQ(dialogTest::focusedControl(dialog), id); };
    }
    static LRESULT selection(HWND dialog, int list) {
        return SendDlgItemMessageA(dialog, list, LB_GETCURSEL, 0, 0);
    }

    script s;
};

const std::pair<int, int> tab{SDLK_TAB, 0}, backTab{SDLK_TAB, KMOD_LSHIFT}, space{SDLK_SPACE, 0},
    enter{SDLK_RETURN, 0};

TEST_F(dialogKeys, tabMovesOverTheEnabledTabStopsInTemplateOrder) {
    const INT_PTR result = run({
        keys({}, focusIs(IDCANCEL)), // the default button is disabled
        keys({tab}, focusIs(notifyingList)),
        keys({tab}, focusIs(quietList)),
        keys({tab}, focusIs(checkBox)), // "Other" is no tab stop
        keys({tab}, focusIs(field)),
        keys({tab}, focusIs(IDCANCEL)), // around, past the disabled default button
        keys({backTab}, focusIs(field)),
        keys({backTab, backTab, backTab}, focusIs(notifyingList)),
        keys({{SDLK_DOWN, 0}}, focusIs(notifyingList)), // enables OK
        keys({backTab, backTab}, focusIs(IDOK)),
        keys({{SDLK_ESCAPE, 0}}),
    });
    EXPECT_EQ(result, IDCANCEL);
}

// On buttons and check boxes the arrow keys move the focus through the whole dialog (one group),
// over controls that are no tab stops too; in a list box they move the selection.
TEST_F(dialogKeys, arrowKeysMoveTheFocusThroughTheGroup) {
    const INT_PTR result = run({
        keys({{SDLK_UP, 0}}, focusIs(field)),          // back from Cancel, past the disabled OK
        keys({tab, tab, tab, tab}, focusIs(checkBox)), // Cancel, the two lists, the box
        keys({{SDLK_LEFT, 0}}, focusIs(notTabStop)),   // "Other" is no tab stop, but in the group
        keys({space},
             [](HWND) {
                 EXPECT_EQ(commands, (std::vector<command>{{notTabStop, BN_CLICKED}}));
                 commands.clear();
             }),
        keys({{SDLK_RIGHT, 0}, {SDLK_DOWN, 0}}, focusIs(field)),
        keys({tab, tab, {SDLK_RIGHT, 0}},
             [](HWND dialog) {
                 EXPECT_EQ(dialogTest::focusedControl(dialog), notifyingList) << "a list keeps the focus";
                 EXPECT_EQ(selection(dialog, notifyingList), 0) << "Right selects as Down does";
             }),
        keys({{SDLK_ESCAPE, 0}}),
    });
    EXPECT_EQ(result, IDCANCEL);
}

// Each case presses one key and continues from the selection the case before left. From entry 1,
// Page Down lands on 1 + page, End on 19, and Page Up on 19 - page, so the page size is measured
// on the way down and compared on the way up, not fixed in the test.
TEST_F(dialogKeys, listKeysMoveTheSelectionAndNotifyAsAClickDoes) {
    struct listCase {
        int key;
        int expected; // -2: the page step below the previous selection, -3: above
        bool notifies;
    };
    const listCase cases[] = {
        {SDLK_UP, 0, true},   // nothing selected: the first entry
        {SDLK_UP, 0, false},  // at the top: no change, no notification
        {SDLK_DOWN, 1, true}, //
        {SDLK_PAGEDOWN, -2, true}, {SDLK_END, 19, true}, {SDLK_DOWN, 19, false},
        {SDLK_PAGEUP, -3, true},   {SDLK_HOME, 0, true}, {SDLK_HOME, 0, false},
    };
    std::vector<step> steps{keys({tab}, focusIs(notifyingList))};
    LRESULT previous = LB_ERR;
    int page = 0;
    for (const listCase& c : cases) {
        // c is copied into each check, while previous and page are captured by reference because
        // they carry results from one check to the next. They are locals of this test, which is
        // enough since the checks run inside the run() call below.
        steps.push_back(keys({{c.key, 0}}, [&, c](HWND dialog) {
            SCOPED_TRACE(SDL_GetKeyName(c.key));
            const LRESULT now = selection(dialog, notifyingList);
            if (c.expected == -2) {
                page = static_cast<int>(now - previous);
                EXPECT_GT(page, 1) << "a page is more than one entry";
                EXPECT_LT(page, 10) << "and less than the list shows";
            } else if (c.expected == -3) {
                EXPECT_EQ(now, previous - page) << "the same step up as down";
            } else {
                EXPECT_EQ(now, c.expected);
            }
            const std::vector<command> notified{{notifyingList, LBN_SELCHANGE}};
            EXPECT_EQ(commands, c.notifies ? notified : std::vector<command>());
            commands.clear();
            previous = now;
        }));
    }
    // A list box without LBS_NOTIFY moves its selection silently.
    steps.push_back(keys({tab, {SDLK_DOWN, 0}, {SDLK_DOWN, 0}}, [](HWND dialog) {
        EXPECT_EQ(selection(dialog, quietList), 1);
        EXPECT_TRUE(commands.empty());
    }));
    steps.push_back(keys({{SDLK_ESCAPE, 0}}));
    run(std::move(steps));
}

// Each case is a single step whose keys all go in on one frame and end by closing the dialog. In
// the list case the first Enter finds OK disabled and leaves no command; Down selects an entry,
// which enables OK, and the second Enter, with the focus on quietList, presses it.
TEST_F(dialogKeys, spaceAndEnterPressWhatTheyShould) {
    struct pressCase {
        const char* name;
        std::vector<std::pair<int, int>> keys;
        INT_PTR result;
        std::vector<command> commands;
    };
    const pressCase cases[] = {
        {"Space on a fresh dialog presses the focused button", {space}, IDCANCEL, {{IDCANCEL, BN_CLICKED}}},
        {"Enter on a fresh dialog presses the focused button", {enter}, IDCANCEL, {{IDCANCEL, BN_CLICKED}}},
        {"Space on a fresh dialog presses the focused button", {space}, IDCANCEL, {{IDCANCEL, BN_CLICKED}}},
        {"Enter on a list presses the default button once it is enabled",
         {tab, enter, {SDLK_DOWN, 0}, tab, enter},
         IDOK,
         {{notifyingList, LBN_SELCHANGE}, {IDOK, BN_CLICKED}}},
        {"Space on a list box does nothing",
         {tab, space, {SDLK_ESCAPE, 0}},
         IDCANCEL,
         {{IDCANCEL, BN_CLICKED}}},
    };
    for (const pressCase& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp empties commands once per test, but this test opens a dialog for every case.
        commands.clear();
        EXPECT_EQ(run({keys(c.keys)}), c.result);
        EXPECT_EQ(commands, c.commands);
    }
}

TEST_F(dialogKeys, spaceTogglesTheFocusedCheckBox) {
    run({
        keys({tab, tab, tab}, focusIs(checkBox)),
        keys({space},
             [](HWND dialog) {
                 EXPECT_EQ(SendDlgItemMessageA(dialog, checkBox, BM_GETCHECK, 0, 0),
                           static_cast<LRESULT>(BST_CHECKED));
                 EXPECT_EQ(commands, (std::vector<command>{{checkBox, BN_CLICKED}}));
             }),
        keys({space},
             [](HWND dialog) {
                 EXPECT_EQ(SendDlgItemMessageA(dialog, checkBox, BM_GETCHECK, 0, 0),
                           static_cast<LRESULT>(BST_UNCHECKED));
             }),
        keys({enter},
             [](HWND dialog) {
                 EXPECT_EQ(dialogTest::focusedControl(dialog), checkBox);
                 // The two commands are the two Space presses, since commands is not cleared in
                 // between; a third would mean Enter had toggled the box.
                 EXPECT_EQ(commands.size(), 2u) << "OK is disabled: Enter does nothing";
             }),
        keys({{SDLK_ESCAPE, 0}}),
    });
}

// The colours drawn in a band of the last frame: the most frequent one (the background) and the
// one farthest from it (the text's core).
struct bandColours {
    dialogColour background{}, text{};
};

// Counts the colours of the band in one pass and looks for the one farthest from the winner in a
// second. The band includes x0 and y0 but not x1 and y1. It must hold at least one pixel and lie
// inside the frame, as neither is checked. When there is no frame, the failure is recorded and
// both colours come back black.
bandColours coloursIn(HWND dialog, int x0, int y0, int x1, int y1) {
    std::vector<unsigned char> rgba;
    int w = 0, h = 0;
    bandColours found;
    if (!dialogTest::lastFrame(dialog, rgba, w, h)) {
        ADD_FAILURE() << "no frame";
        return found;
    }
    std::map<int, int> counts;
    auto at = [&](int x, int y) {
        const unsigned char* p = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
        return dialogColour{p[0], p[1], p[2]};
    };
    // Packs a colour into one integer to serve as map key: white becomes 0xFFFFFF. The shifts and
    // casts below take it apart again.
    auto key = [](dialogColour c) { return c.r << 16 | c.g << 8 | c.b; };
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            ++counts[key(at(x, y))];
    const int background = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                               return a.second < b.second;
                           })->first;
    found.background = {static_cast<unsigned char>(background >> 16),
                        static_cast<unsigned char>(background >> 8), static_cast<unsigned char>(background)};
    // Starting below zero makes the first pixel count even at distance 0, so a band of a single
    // colour gives that colour as text as well as background. The distance is the sum of the
    // channel differences: black on white is 765.
    int farthest = -1;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const dialogColour c = at(x, y);
            const int d = std::abs(c.r - found.background.r) + std::abs(c.g - found.background.g) +
                          std::abs(c.b - found.background.b);
            if (d > farthest) {
                farthest = d;
                found.text = c;
            }
        }
    return found;
}

bool sameColour(dialogColour a, dialogColour b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

// The selected entry under the pointer keeps the selection's colours (white on dark blue), and the
// entry under the pointer that is not selected stays white: the highlight is the selection's.
TEST_F(dialogKeys, theHighlightIsTheSelectionWhereverThePointerIs) {
    int list[4] = {};
    bandColours selectedHovered, plainHovered;
    const int entry = 13; // pixels per entry at least; the bands below stay inside the first two
    // Eight pixel rows starting 3 below the list's top for row 0. The last 20 pixels of the width
    // are left out, as the list has a vertical scroll bar.
    auto band = [&](HWND dialog, int row) {
        const int top = list[1] + 3 + row * entry;
        return coloursIn(dialog, list[0] + 4, top, list[0] + list[2] - 20, top + 8);
    };
    // The hook runs a check before the dialog has dealt with what that check does, so a pointer
    // move is followed by a step with nothing in it, and the colours are read one step later.
    // Removing the empty steps could read a frame drawn before the move.
    run({
        keys({tab, {SDLK_DOWN, 0}},
             [&](HWND dialog) {
                 ASSERT_TRUE(dialogTest::controlRect(dialog, notifyingList, list));
                 dialogTest::movePointer(dialog, list[0] + 10, list[1] + 6); // on the selected first entry
             }),
        keys({}, {}),
        keys({}, [&](HWND dialog) { selectedHovered = band(dialog, 0); }),
        keys({},
             [&](HWND dialog) { dialogTest::movePointer(dialog, list[0] + 10, list[1] + 4 + 2 * entry); }),
        keys({}, {}),
        keys({},
             [&](HWND dialog) {
                 // The pointer is 30 pixels below the list's top, and this band covers 29 up to
                 // 39, so it surrounds the pointer and stays clear of the selected entry at the
                 // top.
                 plainHovered = coloursIn(dialog, list[0] + 4, list[1] + 3 + 2 * entry,
                                          list[0] + list[2] - 20, list[1] + 3 + 3 * entry - 3);
             }),
        keys({{SDLK_ESCAPE, 0}}),
    });
    EXPECT_TRUE(sameColour(selectedHovered.background, dialogColours::selection))
        << int(selectedHovered.background.r) << "," << int(selectedHovered.background.g) << ","
        << int(selectedHovered.background.b);
    EXPECT_GE(selectedHovered.text.r, 200) << "white text";
    EXPECT_TRUE(sameColour(plainHovered.background, dialogColours::field))
        << int(plainHovered.background.r) << "," << int(plainHovered.background.g) << ","
        << int(plainHovered.background.b);
    EXPECT_LE(plainHovered.text.r, 60) << "black text";
}

} // namespace
