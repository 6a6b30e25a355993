// The editor's tooltips: the look-and-feel that places and draws them, and
// the tooltip window the editor owns, scaled with the editor, which shows the
// tip of the control the pointer rests on whoever holds the focus.
#include "DesktopTestSupport.h"
#include "PixelProbes.h"

#include "cabpanel/CabButtons.h"
#include "cabpanel/CabView.h"
#include "editor/TramloAudioProcessorEditor.h"
#include "engine/PluginProcessor.h"
#include "uikit/KexLookAndFeel.h"
#include "uikit/Rescale.h"
#include "uikit/UiPalette.h"

#include <gtest/gtest.h>

#include "../unit/MessageLoop.h"

#include <functional>

#include <X11/Xlib.h>

namespace
{
const juce::String randoTip ("Picks two random cabs, then aligns them.");

bool nearText (juce::Colour c) { return pixels::near (c, juce::Colour (UiPalette::text), 12); }

// A small window of another X client in the screen's corner, as a host's own
// window is to a plug-in.
class OtherProgramsWindow
{
public:
    OtherProgramsWindow()
    {
        if (display == nullptr)
            return;
        XSetWindowAttributes attributes {};
        attributes.override_redirect = True;
        window = XCreateWindow (display, DefaultRootWindow (display), 0, 0, 16, 16, 0, CopyFromParent, InputOutput, CopyFromParent,
                                CWOverrideRedirect, &attributes);
        XMapWindow (display, window);
        XSync (display, False);
    }

    ~OtherProgramsWindow()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    OtherProgramsWindow (const OtherProgramsWindow&) = delete;
    OtherProgramsWindow& operator= (const OtherProgramsWindow&) = delete;

    // Takes the X focus, as a click in this window does.
    bool takeFocus() const
    {
        if (display == nullptr)
            return false;
        XSetInputFocus (display, window, RevertToParent, CurrentTime);
        XSync (display, False);
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus (display, &focus, &revert);
        return focus == window;
    }

private:
    ::Display* display = XOpenDisplay (nullptr);
    ::Window window = 0;
};
} // namespace

// Beside the pointer, towards the middle of the editor, and never outside it.
TEST (TooltipLook, TheTipSitsBesideThePointerTowardsTheMiddleAndInsideTheEditor)
{
    KexTooltipLookAndFeel look;
    const juce::Rectangle<int> editor (0, 0, 992, 640);
    const auto first = look.getTooltipBounds (randoTip, { 100, 100 }, editor);
    const int w = first.getWidth(), h = first.getHeight();
    ASSERT_GT (w, 2 * KexTooltipLookAndFeel::paddingX);
    ASSERT_GT (h, 2 * KexTooltipLookAndFeel::paddingY);

    struct Case
    {
        juce::Point<int> pointer;
        juce::Point<int> topLeft;
    };
    for (const auto& c : { Case { { 100, 100 }, { 112, 120 } },                  // upper left: below right
                           Case { { 900, 100 }, { 900 - 12 - w, 120 } },         // upper right: below left
                           Case { { 100, 600 }, { 112, 600 - 10 - h } },         // lower left: above right
                           Case { { 990, 639 }, { 990 - 12 - w, 639 - 10 - h } } })
    {
        const auto bounds = look.getTooltipBounds (randoTip, c.pointer, editor);
        EXPECT_EQ (bounds.getPosition(), c.topLeft) << c.pointer.toString();
        EXPECT_EQ (bounds.getWidth(), w);
        EXPECT_EQ (bounds.getHeight(), h);
    }
    // Near an edge the tip is pushed back inside.
    EXPECT_TRUE (editor.contains (look.getTooltipBounds (randoTip, { 495, 100 }, editor.withWidth (520))));

    // A long text wraps into lines no wider than the limit.
    const juce::String channelTip ("DUAL: left and right through separate cabs. SUM: L+R summed to mono, then a stereo room. "
                                   "MONO: mono in, stereo out.");
    const auto wrapped = look.getTooltipBounds (channelTip, { 100, 100 }, editor);
    EXPECT_LE (wrapped.getWidth(), (int) KexTooltipLookAndFeel::maxTextWidth + 2 * KexTooltipLookAndFeel::paddingX + 1);
    EXPECT_GT (wrapped.getHeight(), 2 * h - 2 * KexTooltipLookAndFeel::paddingY - 2);
}

// The theme's text on the raised fill, with rounded corners left unpainted.
TEST (TooltipLook, DrawsTheThemesTextOnTheRaisedFill)
{
    KexTooltipLookAndFeel look;
    const auto bounds = look.getTooltipBounds (randoTip, { 0, 0 }, { 0, 0, 992, 640 });
    const auto image = pixels::render (bounds.getWidth(), bounds.getHeight(),
                                       [&] (juce::Graphics& g) { look.drawTooltip (g, randoTip, bounds.getWidth(), bounds.getHeight()); });
    EXPECT_EQ (pixels::alphaAt (image, 0, 0), 0);
    EXPECT_EQ (pixels::argbAt (image, 3, bounds.getHeight() / 2), UiPalette::raisedFill);
    EXPECT_EQ (pixels::argbAt (image, bounds.getWidth() / 2, 0), UiPalette::hoverFill);
    EXPECT_GT (pixels::countPixels (image, nearText), 40) << "the text in the theme's text colour";
    int otherColours = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (const auto c = image.getPixelAt (x, y); c.getAlpha() == 255 && c.getRed() > c.getGreen() + 8)
                ++otherColours;
    EXPECT_EQ (otherColours, 0) << "only greys";
}

// The editor owns the tooltip window as its child, in the tooltip look: a tip
// shows at the pointer's place in the design and grows with the editor's
// scale; the window goes with the editor.
TEST (EditorTooltips, TheTipForRandoShowsBelowRightOfThePointerAtTheEditorsScale)
{
    TramloAudioProcessor processor;
    auto owned = std::make_unique<TramloAudioProcessorEditor> (processor);
    auto& main = *owned;
    kexRescale::Editor editor (processor, std::move (owned), "tramlo", juce::Font (18.0f));

    auto& tip = main.getTooltipWindow();
    EXPECT_EQ (tip.getParentComponent(), &main);
    EXPECT_NE (dynamic_cast<KexTooltipLookAndFeel*> (&tip.getLookAndFeel()), nullptr);
    EXPECT_FALSE (tip.isVisible());

    auto& rando = main.getCabView()->getRandoButton();
    EXPECT_EQ (rando.getTooltip(), randoTip);

    for (const int percent : { 100, 200 })
    {
        SCOPED_TRACE (percent);
        const float scale = (float) percent / 100.0f;
        editor.setSize (992 * percent / 100, 640 * percent / 100);
        tip.hideTip();

        const auto pointer = rando.localPointToGlobal (rando.getLocalBounds().getCentre());
        EXPECT_EQ (pointer, (juce::Point<float> (465.0f, 108.0f) * scale).roundToInt());
        tip.displayTip (pointer, rando.getTooltip());
        ASSERT_TRUE (tip.isVisible());

        const auto design = KexTooltipLookAndFeel().getTooltipBounds (randoTip, { 465, 108 }, main.getLocalBounds());
        EXPECT_EQ (tip.getBounds(), design);
        const auto shown = editor.getLocalArea (&tip, tip.getLocalBounds());
        EXPECT_EQ (shown, (design.toFloat() * scale).toNearestInt());
        EXPECT_GT (shown.getX(), pointer.x);
        EXPECT_GT (shown.getY(), pointer.y);

        const auto picture = pixels::snapshot (editor);
        EXPECT_EQ (pixels::argbAt (picture, shown.getX() + (int) (3 * scale), shown.getCentreY()), UiPalette::raisedFill);
        int textPixels = 0;
        for (int y = shown.getY(); y < shown.getBottom(); ++y)
            for (int x = shown.getX(); x < shown.getRight(); ++x)
                textPixels += nearText (picture.getPixelAt (x, y)) ? 1 : 0;
        EXPECT_GT (textPixels, 40 * percent / 100);
    }
    tip.hideTip();
}

// The host holds the keyboard focus (a click in its own window took it), so
// the plug-in's process is not the foreground one. The tooltip window still
// gives the tip of the control the pointer rests on, in the editor or
// elsewhere in its window; none while a mouse button is down, while a modal
// component blocks the editor, or once the pointer has left the control
// without the window hearing of it (a leave the framework ignores while
// another program grabs the pointer).
TEST (EditorTooltips, WithTheFocusElsewhereThePointerRestingOnAControlGivesItsTip)
{
    TRAMLO_REQUIRE_DESKTOP();
    TramloAudioProcessor processor;
    auto owned = std::make_unique<TramloAudioProcessorEditor> (processor);
    auto& main = *owned;
    kexRescale::Editor editor (processor, std::move (owned), "tramlo", juce::Font (18.0f));
    desktop::Window window (editor);
    // Up, with the focus it took and its own focus event handled, before
    // another program takes it.
    ASSERT_TRUE (uitest::settledOnScreen (editor));
    const OtherProgramsWindow host;
    ASSERT_TRUE (host.takeFocus());
    const auto background = [] { return ! juce::Process::isForegroundProcess(); };
    ASSERT_TRUE (testing_support::pumpMessagesUntil (background));

    auto& tip = main.getTooltipWindow();
    auto& rando = main.getCabView()->getRandoButton();
    auto& sizeButton = editor.getSurface().getSizeButton();
    const auto restOn = [&] (juce::Component& c) { window.mouse (c, c.getLocalBounds().getCentre()); };

    struct Case
    {
        const char* what;
        juce::Button& control;
        std::function<void()> arrange, undo;
        juce::String expected;
    };
    juce::Component modal;
    const Case cases[] = {
        { "resting on RANDO", rando, [] {}, [] {}, randoTip },
        { "resting on the size button, outside the editor's own children", sizeButton, [] {}, [] {}, "Interface size" },
        // (As the window's events report a held button; a press inside the
        // editor would take the focus back to it.)
        { "a mouse button down", rando, [] { juce::ModifierKeys::currentModifiers = desktop::leftButton; },
          [] { juce::ModifierKeys::currentModifiers = {}; }, {} },
        { "the pointer gone without a leave", rando,
          [&] { juce::Desktop::setMousePosition (editor.localPointToGlobal (juce::Point<int> (-100, -100))); }, [] {}, {} },
        { "a modal component", rando, [&] { modal.enterModalState (false); }, [&] { modal.exitModalState (0); }, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        restOn (c.control);
        c.arrange();
        EXPECT_EQ (tip.getTipFor (c.control), c.expected);
        c.undo();
        restOn (c.control);
        EXPECT_EQ (tip.getTipFor (c.control), c.control.getTooltip()) << "once the condition has gone";
        EXPECT_TRUE (background());
    }
}
