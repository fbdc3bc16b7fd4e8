// Legibility of the dialogs: every text colour against the background it is drawn on, in every
// state of the controls, reaches the WCAG contrast for body text.
#include "win/dialogstyle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// WCAG 2 relative luminance of an sRGB colour, and the contrast ratio of two colours.
double luminance(dialogColour c) {
    auto linear = [](unsigned char v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

double contrast(dialogColour a, dialogColour b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(dialogStyle, theContrastMeasureMatchesKnownPairs) {
    struct known {
        dialogColour a, b;
        double ratio;
    };
    const known cases[] = {
        {{0, 0, 0}, {255, 255, 255}, 21.0},
        {{255, 255, 255}, {255, 255, 255}, 1.0},
        {{255, 255, 255}, {204, 232, 255}, 1.27}, // white on the pale blue of a hovered entry
        {{118, 118, 118}, {255, 255, 255}, 4.54}, // the lightest grey that passes on white
    };
    for (const known& k : cases)
        EXPECT_NEAR(contrast(k.a, k.b), k.ratio, 0.01);
}

TEST(dialogStyle, everyTextPairReachesFourAndAHalfToOne) {
    ASSERT_GT(dialogTextPairCount, 0);
    for (int i = 0; i < dialogTextPairCount; ++i) {
        const dialogTextPair& pair = dialogTextPairs[i];
        EXPECT_GE(contrast(pair.text, pair.background), 4.5) << pair.where;
    }
}

} // namespace
