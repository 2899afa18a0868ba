// Toasts: one at a time, up for their seconds of real time (a paused game
// does not hold one up), cut to one short line, drawn at the bottom of the
// picture above every canvas.
#include <gtest/gtest.h>

#include "platform/core/Engine.h"
#include "platform/core/Time.h"
#include "platform/media/Display.h"
#include "platform/media/Media.h"
#include "platform/media/Toast.h"
#include "platform/media/UIModule.h"

using namespace cv;

namespace {

class ToastTest : public ::testing::Test {
protected:
    // Each test gets its own engine, while the Toasts calls are static. The exact counts of
    // Shown() below hold only if the record starts out empty in each test.
    void SetUp() override { InstallMedia(engine, {}); }
    // Rebuilds the draw list first, so a toast shown or cancelled a moment ago counts without
    // running a frame. The result points into that list: ask again after each change.
    const UIDrawItem* DrawnText(const std::string& text) {
        engine.GetModule<UIModule>()->Rebuild();
        for (const UIDrawItem& it : engine.GetModule<UIModule>()->drawList())
            if (it.kind == UIDrawItem::Kind::Text && it.text == text) return &it;
        return nullptr;
    }
    Engine engine;
};

TEST_F(ToastTest, UpForItsSecondsOfRealTimeEvenWhilePaused) {
    Toasts::Show("Hello", 2);
    engine.clock.timeScale = 0;
    engine.RunFrames(60, 1.0f / 60);  // one second
    ASSERT_NE(Toasts::Current(), nullptr);
    EXPECT_EQ(Toasts::Opacity(), 1.0f);
    // 114 frames make 1.9 seconds, inside the fade. The 7 after them make 121 frames, about 2.02
    // seconds, just past the two asked for.
    engine.RunFrames(54, 1.0f / 60);
    EXPECT_GT(Toasts::Opacity(), 0.0f);
    EXPECT_LT(Toasts::Opacity(), 1.0f) << "fading out";
    engine.RunFrames(7, 1.0f / 60);
    EXPECT_EQ(Toasts::Current(), nullptr);
    EXPECT_EQ(Toasts::Shown().size(), 1u);
}

TEST_F(ToastTest, ANewToastTakesThePlaceOfTheOneShowingAndCancelEndsIt) {
    // No frame runs in this test, so neither toast can end by its time, only by being replaced or
    // cancelled.
    Toasts::Show("first", 5);
    Toasts::Show("second", 5);
    ASSERT_NE(Toasts::Current(), nullptr);
    EXPECT_EQ(Toasts::Current()->text, "second");
    Toasts::Cancel();
    EXPECT_EQ(Toasts::Current(), nullptr);
    Toasts::Cancel();  // nothing showing: nothing happens
    ASSERT_EQ(Toasts::Shown().size(), 2u);
    EXPECT_TRUE(Toasts::Shown()[0].cancelled);
    for (int i = 0; i < 100; ++i) Toasts::Show("again", 1);
    EXPECT_EQ(Toasts::Shown().size(), Toasts::kKept) << "the record keeps the latest only";
}

TEST_F(ToastTest, TextsBecomeOneShortLineAndSecondsStayInRange) {
    // Newline, tab and escape byte each turn into one space; the printable rest of the escape
    // sequence stays as text.
    Toasts::Show("two\nlines\tand\x1b[31m", 1);
    EXPECT_EQ(Toasts::Current()->text, "two lines and [31m");
    // 196 + 3 * 2 = 202 bytes go in. The ellipsis takes three, so 199 come out; one byte more
    // would be the first half of a two-byte letter.
    Toasts::Show(std::string(196, 'b') + "\xC3\xA9\xC3\xA9\xC3\xA9", 1);
    const std::string& cut = Toasts::Current()->text;
    EXPECT_LE(cut.size(), Toasts::kMaxTextBytes);
    EXPECT_EQ(cut.substr(cut.size() - 3), "\xE2\x80\xA6") << "ends in an ellipsis";
    EXPECT_EQ(cut.substr(0, cut.size() - 3), std::string(196, 'b')) << "no half character left behind";
    struct Case {
        double asked, kept;
    };
    // Not-a-number compares false with both limits, so clamping alone would let it through; it
    // gets the default instead.
    for (Case c : {Case{0, Toasts::kMinSeconds}, Case{-4, Toasts::kMinSeconds}, Case{3, 3}, Case{1e9, Toasts::kMaxSeconds},
                   Case{std::nan(""), Toasts::kDefaultSeconds}}) {
        Toasts::Show("x", c.asked);
        EXPECT_EQ(Toasts::Current()->seconds, c.kept) << c.asked;
    }
}

TEST_F(ToastTest, DrawnInTheBottomPartOfThePictureInsideItsBand) {
    EXPECT_EQ(DrawnText("Saved to the garage"), nullptr);
    Toasts::Show("Saved to the garage", 3);
    const UIDrawItem* text = DrawnText("Saved to the garage");
    ASSERT_NE(text, nullptr);
    EXPECT_LT(text->rect.max.y, Display::height() * 0.25f) << "origin at the bottom left";
    EXPECT_GT(text->rect.min.y, 0);
    EXPECT_NEAR(text->rect.center().x, Display::width() / 2.0f, 1);
    EXPECT_GT(text->rect.min.x, 0);
    EXPECT_LT(text->rect.max.x, Display::width());
    // 190 bytes stay under the cut, so the text can still be found by its exact wording.
    Toasts::Show(std::string(190, 'w'), 3);  // as wide as the screen allows
    text = DrawnText(std::string(190, 'w'));
    ASSERT_NE(text, nullptr);
    EXPECT_GE(text->rect.min.x, 0);
    EXPECT_LE(text->rect.max.x, Display::width());
    Toasts::Cancel();
    EXPECT_EQ(DrawnText(std::string(190, 'w')), nullptr);
}

}  // namespace
