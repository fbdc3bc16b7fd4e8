#include "win/dialoglayout.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>

namespace {

bool hasBoxedText(const dialogControl& c) {
    return c.text && (c.kind == controlKind::staticText || c.kind == controlKind::pushButton ||
                      c.kind == controlKind::defPushButton || c.kind == controlKind::autoCheckBox);
}

// Static texts break between words when their box has room for a second line, as SS_LEFT does.
bool multiLine(const dialogControl& c, const ImFont& font, dialogUnits units) {
    return c.kind == controlKind::staticText && c.cy * units.y >= 2 * font.FontSize;
}

textFit fitOf(const dialogControl& c, const ImFont& font, dialogUnits units) {
    textFit fit{&c, c.cx * units.x, c.cy * units.y, 0, 0};
    const float wrap = multiLine(c, font, units) ? fit.boxWidth : 0.0f;
    const ImVec2 size = font.CalcTextSizeA(font.FontSize, FLT_MAX, wrap, c.text);
    fit.textWidth = size.x;
    fit.textHeight = size.y;
    // The space the dialog's style (applied before any measuring) puts around a button caption,
    // and around and beside a check box's square.
    const ImGuiStyle& style = ImGui::GetStyle();
    if (c.kind == controlKind::pushButton || c.kind == controlKind::defPushButton)
        fit.textWidth += 2 * style.FramePadding.x;
    if (c.kind == controlKind::autoCheckBox)
        fit.textWidth += font.FontSize + 2 * style.FramePadding.y + style.ItemInnerSpacing.x;
    return fit;
}

bool fits(const textFit& fit) {
    return fit.textWidth <= fit.boxWidth && fit.textHeight <= fit.boxHeight;
}

} // namespace

dialogUnits dialogUnitsFor(const dialogTemplate& resource, const ImFont& font) {
    const float average =
        font.CalcTextSizeA(font.FontSize, FLT_MAX, 0, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")
            .x /
        52.0f;
    dialogUnits units{average / 4.0f, font.FontSize / 8.0f};
    for (int i = 0; i < resource.controlCount; ++i) {
        const dialogControl& c = resource.controls[i];
        if (!hasBoxedText(c) || c.cx <= 0) continue;
        if (!multiLine(c, font, units)) {
            units.x = std::max(units.x, (fitOf(c, font, units).textWidth + 1) / c.cx); // a pixel to spare
            continue;
        }
        // Wider boxes break into fewer lines: widen in small steps until the lines fit the height.
        for (int step = 0; step < 400 && !fits(fitOf(c, font, units)); ++step)
            units.x *= 1.005f;
    }
    return units;
}

std::vector<textFit> textFits(const dialogTemplate& resource, const ImFont& font, dialogUnits units) {
    std::vector<textFit> all;
    for (int i = 0; i < resource.controlCount; ++i)
        if (hasBoxedText(resource.controls[i])) all.push_back(fitOf(resource.controls[i], font, units));
    return all;
}
