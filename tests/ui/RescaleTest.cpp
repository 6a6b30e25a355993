/*
 * Tests kexRescale's scaling editor around the Tramlo editor. A Surface keeps the content at its
 * design size and scales it by a transform to one of the steps 75, 100, 150 or 200 percent. It
 * offers a size button with a fading menu and stores the chosen step in a settings file. The
 * fixture answers the surface's desktop questions through FakeDesktop, wraps the editor in a
 * HostWindow that may or may not follow it, drives the surface by calling timerCallback through
 * tick(), and moves time by advancing its clock. A requested step resizes the editor at once, but
 * it is saved only after two consecutive ticks confirm it. Further tests compare the settings
 * writer with the framework's PropertiesFile bytes, check the reader, and check JoinedUnderlay's
 * painting.
 */
#include "editor/TramloAudioProcessorEditor.h"
#include "engine/PluginProcessor.h"
#include "uikit/Rescale.h"
#include "uikit/UiClock.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using kexRescale::Surface;
using MenuState = kexRescale::Surface::MenuState;

namespace
{
// The desktop as the tests want it: shown in a native window on a display
// with this user area. A screen that changed behind the framework's back is
// only seen once the displays are refreshed.
struct FakeDesktop : kexRescale::DesktopAccess
{
    // When showing is false the surface counts as hidden, and fitsOnScreen then accepts any step.
    bool showing = true;
    bool nativeWindow = true;
    // mutable because refreshDisplays, a const override, replaces it. An empty value means no
    // display is known, and every step then fits.
    mutable std::optional<juce::Rectangle<int>> userArea = juce::Rectangle<int> (0, 0, 2560, 1560);
    // A screen change the surface can learn of only through refreshDisplays.
    std::optional<juce::Rectangle<int>> changedScreen;
    // Counts display refreshes, so a test can check when the surface asks for them.
    mutable int refreshes = 0;

    bool isShowing (const juce::Component&) const override { return showing; }
    bool hasNativeWindow (const juce::Component&) const override { return nativeWindow; }
    std::optional<juce::Rectangle<int>> userAreaFor (juce::Rectangle<int>) const override { return userArea; }
    void refreshDisplays() const override
    {
        ++refreshes;
        if (changedScreen.has_value())
            userArea = changedScreen;
    }
};

// The host's window around the plug-in's editor: it takes the size the editor
// asks for (unless told not to), and sizes the editor when it is resized.
struct HostWindow : juce::Component
{
    bool follows = true;

    // Adopts the size the editor asks for, as a following host does.
    void childBoundsChanged (juce::Component* child) override
    {
        if (follows && child != nullptr)
            setSize (child->getWidth(), child->getHeight());
    }

    // Passes the host's size down to its children. With follows set, a resize of the editor comes
    // back to it at the size it already has.
    void resized() override
    {
        if (follows)
            for (auto* child : getChildren())
                child->setBounds (getLocalBounds());
    }
};

juce::File sizeSettingsFile()
{
    // The path is checked in the first test below, and every test removes this file before and
    // after it runs.
    return Surface::settingsOptions ("Rescale-tramlo").getDefaultFile();
}

void storeSetting (const juce::var& value)
{
    // Writes any var, text included, under "percent", so the tests can store values the reader
    // must refuse.
    juce::PropertiesFile settings (Surface::settingsOptions ("Rescale-tramlo"));
    settings.setValue ("percent", value);
    ASSERT_TRUE (settings.saveIfNeeded());
}

juce::String savedSetting()
{
    // Returns "none" when no file exists, "missing" when the file lacks the key, and otherwise the
    // stored text.
    if (! sizeSettingsFile().existsAsFile())
        return "none";
    juce::PropertiesFile settings (Surface::settingsOptions ("Rescale-tramlo"));
    return settings.getValue ("percent", "missing");
}

std::vector<juce::String> rowTexts (const Surface& surface)
{
    std::vector<juce::String> texts;
    // Each child of the menu is a row button, so the row labels come out in menu order. With no
    // menu the list is empty.
    if (auto* menu = surface.getMenu())
        for (auto* row : menu->getChildren())
            texts.push_back (dynamic_cast<juce::Button*> (row)->getButtonText());
    return texts;
}

Surface::Row& row (const Surface& surface, int index)
{
    // Dereferences the menu unchecked, so callers must have opened it first.
    return *dynamic_cast<Surface::Row*> (surface.getMenu()->getChildComponent (index));
}

struct ScalingEditorTest : ::testing::Test
{
    void SetUp() override { sizeSettingsFile().deleteFile(); }

    void TearDown() override
    {
        editor.reset();
        // The editor is destroyed before the file is deleted.
        sizeSettingsFile().deleteFile();
    }

    void open()
    {
        // The wrapper is built for the processor with a new Tramlo editor as its content, and it
        // is sized to the stored step during construction. The desktop access is set afterwards,
        // and the host takes the editor's size before it shows it.
        editor = std::make_unique<kexRescale::Editor> (processor, std::make_unique<TramloAudioProcessorEditor> (processor), "tramlo",
                                                        juce::Font (18.0f));
        surface().setDesktopAccess (desktop);
        host.setSize (editor->getWidth(), editor->getHeight());
        host.addAndMakeVisible (*editor);
    }

    Surface& surface() { return editor->getSurface(); }
    // Each tick is one timer callback, called directly so that a test decides exactly when the
    // surface looks at its sizes and its clock.
    void tick() { surface().timerCallback(); }
    void ticks (int n)
    {
        for (int i = 0; i < n; ++i)
            tick();
    }
    juce::Rectangle<int> editorSize() const { return { editor->getWidth(), editor->getHeight() }; }

    Kestrix::ui::ManualClock clock;
    TramloAudioProcessor processor;
    FakeDesktop desktop;
    HostWindow host;
    std::unique_ptr<kexRescale::Editor> editor;
};
} // namespace

TEST_F (ScalingEditorTest, TheEditorOpensAtTheStoredStep)
{
    // Every case below opens with the content at its 992 x 640 design size. Only the editor's size
    // follows the stored step, for example 150 gives 992 × 1.5 = 1488 by 640 × 1.5 = 960.
    EXPECT_EQ (sizeSettingsFile(), juce::File ("~/Kestrix/Rescale-tramlo.settings"));

    struct Case
    {
        juce::var stored; // void: no file
        int width, height;
    };
    const Case cases[] = {
        { {}, 992, 640 }, { 123, 992, 640 }, { "abc", 992, 640 }, { 100, 992, 640 },
        { 75, 744, 480 }, { 150, 1488, 960 }, { 200, 1984, 1280 }, { "150", 1488, 960 },
        // Only the whole text of a step counts: anything else opens at 100 %.
        { "150abc", 992, 640 }, { "75.9", 992, 640 }, { " 200", 992, 640 }, { "200 ", 992, 640 },
        { "+150", 992, 640 }, { "0150", 992, 640 }, { "1.5e2", 992, 640 }, { "", 992, 640 },
        { "4294967446", 992, 640 }, { "-4294967146", 992, 640 }, { "75.0", 992, 640 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("\"" + c.stored.toString().toStdString() + "\"");
        // All the cases share one fixture, so each case starts by removing the file left by the
        // case before.
        sizeSettingsFile().deleteFile();
        if (! c.stored.isVoid())
            storeSetting (c.stored);

        open();
        EXPECT_EQ (editorSize(), juce::Rectangle<int> (c.width, c.height));
        EXPECT_EQ (surface().getBounds(), editor->getLocalBounds());
        // The content keeps its design bounds at every step, because the scaling lives in its
        // transform.
        EXPECT_EQ (surface().getContent().getBounds(), juce::Rectangle<int> (992, 640));
        editor.reset();
    }
}

TEST_F (ScalingEditorTest, TheDesignIsScaledByATransformAndTheSizeButtonKeepsItsCorner)
{
    storeSetting (150);
    open();
    auto& button = surface().getSizeButton();
    // In design coordinates the button sits 36 px in from the right and 34 px up from the bottom:
    // 992 − 36 = 956 and 640 − 34 = 606.
    EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (956, 606, 28, 28));
    EXPECT_EQ (button.getName(), "Interface size");
    EXPECT_EQ (button.getTooltip(), "Interface size");
    // At 150 % the transform multiplies the same area: 956 × 1.5 = 1434, 606 × 1.5 = 909 and 28 ×
    // 1.5 = 42.
    EXPECT_EQ (editor->getLocalArea (&button, button.getLocalBounds()), juce::Rectangle<int> (1434, 909, 42, 42));
    EXPECT_EQ (editor->getLocalArea (&surface().getContent(), surface().getContent().getLocalBounds()), editor->getLocalBounds());
}

TEST_F (ScalingEditorTest, OnlyAChosenStepConfirmedOnTwoConsecutiveTicksIsSaved)
{
    open();
    EXPECT_EQ (surface().getPendingPercent(), 100);

    // The first request, confirmed: nothing is written.
    tick();
    // A current percent of 0 means the size has not yet been confirmed. The opening request needs
    // its second tick.
    EXPECT_EQ (surface().getCurrentPercent(), 0);
    tick();
    EXPECT_EQ (surface().getCurrentPercent(), 100);
    EXPECT_EQ (surface().getPendingPercent(), 0);
    // The opening request restores what was stored, so confirming it writes nothing.
    EXPECT_EQ (savedSetting(), "none");

    // A chosen step: written only on the second tick that shows it.
    surface().requestPercent (150, true);
    // A request resizes the editor at once. Only the saving waits for the ticks.
    EXPECT_EQ (editorSize(), juce::Rectangle<int> (1488, 960));
    tick();
    EXPECT_EQ (savedSetting(), "none");
    tick();
    EXPECT_EQ (savedSetting(), "150");
    EXPECT_EQ (surface().getStoredPercent(), 150);
    EXPECT_EQ (surface().getCurrentPercent(), 150);

    // A confirmation interrupted by the host starts over.
    surface().requestPercent (75, true);
    tick();
    host.follows = false;
    // The host does not follow here, so the editor's size can be changed behind the pending
    // confirmation, and that tick sees a size that is no step.
    editor->setSize (700, 400);
    tick();
    editor->setSize (744, 480);
    host.setSize (744, 480);
    // Back at the 75 % size, this tick counts as a first sighting again, so the save needs the
    // next one.
    tick();
    EXPECT_EQ (savedSetting(), "150");
    tick();
    EXPECT_EQ (savedSetting(), "75");
}

TEST_F (ScalingEditorTest, AHostDrivenSizeIsFollowedButNotSaved)
{
    storeSetting (100);
    open();
    ticks (2);
    host.setSize (1984, 1280);
    EXPECT_EQ (editorSize(), juce::Rectangle<int> (1984, 1280));
    tick();
    // One tick is enough to take up a step the host drove, but that step is neither stored nor
    // written.
    EXPECT_EQ (surface().getCurrentPercent(), 200);
    EXPECT_EQ (surface().getStoredPercent(), 100);
    EXPECT_EQ (savedSetting(), "100");
}

TEST_F (ScalingEditorTest, TheHostsStepAllowsOnePixelEitherWay)
{
    open();
    host.follows = false;
    struct Case
    {
        int hostWidth, hostHeight, editorWidth, editorHeight, percent;
    };
    // Either host side may differ by one pixel from the step's size: 993 × 641 and 991 × 639 still
    // read as 100. 994 is two pixels off and reads 0. An editor of 993 wide is no step, so it
    // reads 0 even when the host matches it.
    const Case cases[] = {
        { 992, 640, 992, 640, 100 }, { 993, 641, 992, 640, 100 }, { 991, 639, 992, 640, 100 },
        { 994, 640, 992, 640, 0 },   { 992, 638, 992, 640, 0 },   { 993, 640, 993, 640, 0 },
        { 1489, 959, 1488, 960, 150 },
    };
    for (const auto& c : cases)
    {
        host.setSize (c.hostWidth, c.hostHeight);
        editor->setSize (c.editorWidth, c.editorHeight);
        EXPECT_EQ (surface().currentHostPercent(), c.percent) << c.hostWidth << " x " << c.hostHeight;
    }

    // Without a native window, or once the editor has no parent, there is no host step to read.
    desktop.nativeWindow = false;
    host.setSize (992, 640);
    editor->setSize (992, 640);
    EXPECT_EQ (surface().currentHostPercent(), 0);
    desktop.nativeWindow = true;
    editor->getParentComponent()->removeChildComponent (editor.get());
    EXPECT_EQ (surface().currentHostPercent(), 0);
}

TEST_F (ScalingEditorTest, AHostThatIgnoresARequestForOneAndAHalfSecondsGetsTheLastStepBackUnsaved)
{
    open();
    ticks (2);
    host.follows = false;
    surface().requestPercent (200, true);
    EXPECT_EQ (editorSize(), juce::Rectangle<int> (1984, 1280));

    tick();
    // 1499 ms after the request the surface is still waiting. At 1500 ms it gives up, and the
    // editor returns to the last confirmed step.
    clock.advance (1499);
    tick();
    EXPECT_EQ (surface().getPendingPercent(), 200);
    clock.advance (1);
    tick();
    EXPECT_EQ (surface().getPendingPercent(), 0);
    EXPECT_EQ (surface().getCurrentPercent(), 100);
    EXPECT_EQ (editorSize(), juce::Rectangle<int> (992, 640));
    // The returned step is confirmed, but it is not written, because it was not chosen.
    ticks (3);
    EXPECT_EQ (surface().getCurrentPercent(), 100);
    EXPECT_EQ (surface().getStoredPercent(), 100);
    EXPECT_EQ (savedSetting(), "none");
}

TEST_F (ScalingEditorTest, AStepThatStopsFittingIsSteppedDownOnceWithoutSaving)
{
    storeSetting (150);
    open();
    ticks (2);
    ASSERT_EQ (surface().getCurrentPercent(), 150);

    // 150 % needs 1488 × 960, which this display cannot hold, while 100 % at 992 × 640 fits.
    desktop.userArea = juce::Rectangle<int> (0, 0, 1280, 720); // the window moved to a smaller display
    tick();
    EXPECT_EQ (surface().getPendingPercent(), 100);
    EXPECT_EQ (editorSize(), juce::Rectangle<int> (992, 640));
    ticks (2);
    EXPECT_EQ (surface().getCurrentPercent(), 100);
    // The step-down is only shown, so the file keeps the chosen 150.
    EXPECT_EQ (savedSetting(), "150");

    // Nothing fits: requests go to 75.
    desktop.userArea = juce::Rectangle<int> (0, 0, 600, 400);
    surface().requestPercent (200, true);
    // Even 744 × 480 does not fit in 600 × 400, yet 75 is the lowest step, so every request lands
    // there.
    EXPECT_EQ (surface().getPendingPercent(), 75);
    EXPECT_EQ (editorSize(), juce::Rectangle<int> (744, 480));
}

TEST_F (ScalingEditorTest, AScreenThatShrinksUnderTheWindowIsNoticedWithinASecond)
{
    storeSetting (150);
    open();
    ticks (2);
    ASSERT_EQ (surface().getCurrentPercent(), 150);

    // A lower resolution, the window where it was: the framework learns of it
    // only from a refresh of its displays.
    desktop.changedScreen = juce::Rectangle<int> (0, 0, 1280, 720);
    auto waited = 0;
    // Advances time in 200 ms ticks until the surface reacts, with 3000 ms as the limit.
    while (surface().getPendingPercent() == 0 && waited < 3000)
    {
        clock.advance (200);
        waited += 200;
        tick();
    }
    EXPECT_LE (waited, 1000);
    EXPECT_EQ (surface().getPendingPercent(), 100);
    EXPECT_EQ (editorSize(), juce::Rectangle<int> (992, 640));
    ticks (2);
    EXPECT_EQ (surface().getCurrentPercent(), 100);
    EXPECT_EQ (savedSetting(), "150");

    // The displays are not asked on every tick while the window stays put,
    // but on the first tick after it moved.
    clock.advance (1000);
    tick();
    const auto refreshes = desktop.refreshes;
    for (int i = 0; i < 4; ++i)
    {
        clock.advance (200);
        tick();
    }
    EXPECT_EQ (desktop.refreshes, refreshes);
    host.setTopLeftPosition (host.getX() + 300, host.getY() + 100);
    tick();
    EXPECT_EQ (desktop.refreshes, refreshes + 1);
}

TEST_F (ScalingEditorTest, TheMenuListsTheStepsThatFitTheDisplay)
{
    struct Case
    {
        juce::Rectangle<int> userArea;
        std::vector<juce::String> rows;
        bool enabled;
    };
    const Case cases[] = {
        { { 0, 0, 1920, 1040 }, { "75%", "100%", "150%" }, true },
        { { 0, 0, 1920, 1032 }, { "75%", "100%", "150%" }, true }, // exactly the room 150 % needs
        { { 0, 0, 1920, 1031 }, { "75%", "100%" }, true },
        { { 0, 0, 2560, 1400 }, { "75%", "100%", "150%", "200%" }, true },
        { { 0, 0, 600, 400 }, { "75%" }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.userArea.toString().toStdString());
        desktop.userArea = c.userArea;
        open();
        ticks (4); // the opening request, and on the smallest display a step down to 75 %
        ASSERT_EQ (surface().getPendingPercent(), 0);
        surface().openMenu();
        EXPECT_EQ (rowTexts (surface()), c.rows);
        EXPECT_EQ (row (surface(), 0).isEnabled(), c.enabled);
        editor.reset();
    }

    desktop.userArea = juce::Rectangle<int> (0, 0, 1920, 1040);
    open();
    // With 1920 × 1040, 150 fits and 200 does not. A hidden surface, or one with no known display,
    // accepts 200 all the same.
    EXPECT_TRUE (surface().fitsOnScreen (150));
    EXPECT_FALSE (surface().fitsOnScreen (200));
    desktop.showing = false;
    EXPECT_TRUE (surface().fitsOnScreen (200));
    desktop.showing = true;
    desktop.userArea.reset();
    EXPECT_TRUE (surface().fitsOnScreen (200));
}

TEST_F (ScalingEditorTest, ARowClickRequestsItsStepAndTheMenuFadesAway)
{
    desktop.userArea = juce::Rectangle<int> (0, 0, 1920, 1040);
    open();
    ticks (2);

    surface().getSizeButton().onClick(); // the size button
    ASSERT_EQ (surface().getMenuState(), MenuState::opening);
    auto* box = surface().getMenuBox();
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getParentComponent(), &surface().getContent());
    // The box sits inside the content at 4 px left of the button's left edge and 8 px above the
    // design's bottom. Its three rows of 32 px plus 8 px make it 104 tall, ending at 632.
    EXPECT_EQ (box->getBounds(), juce::Rectangle<int> (872, 528, 80, 104));
    // The box is modal while it is open, which also keeps another menu from opening.
    EXPECT_TRUE (juce::ModalComponentManager::getInstance()->isModal (box));
    EXPECT_TRUE (row (surface(), 1).isSelected());
    EXPECT_FALSE (row (surface(), 2).isSelected());
    EXPECT_EQ (box->getAlpha(), 0.0f);

    // The fade takes 250 ms, so 125 ms in, the alpha is near 0.5.
    clock.advance (125);
    tick();
    EXPECT_NEAR (box->getAlpha(), 0.5f, 0.01f);
    clock.advance (125);
    tick();
    EXPECT_EQ (surface().getMenuState(), MenuState::open);
    EXPECT_EQ (box->getAlpha(), 1.0f);

    row (surface(), 2).onClick(); // 150%
    EXPECT_EQ (surface().getMenuState(), MenuState::closing);
    EXPECT_EQ (surface().getPendingPercent(), 150);
    // Choosing a row requests the step at once, while the menu fades out.
    EXPECT_EQ (editorSize(), juce::Rectangle<int> (1488, 960));

    clock.advance (250);
    tick();
    // When the fade ends, the box is destroyed. That same tick is only the first sighting of 150,
    // so the save waits for the next one.
    EXPECT_EQ (surface().getMenuState(), MenuState::closed);
    EXPECT_EQ (surface().getMenuBox(), nullptr);
    EXPECT_EQ (savedSetting(), "none");
    tick();
    EXPECT_EQ (savedSetting(), "150");
}

TEST_F (ScalingEditorTest, EscapeClosesTheMenuWithoutAChange)
{
    open();
    ticks (2);
    surface().openMenu();
    clock.advance (250);
    tick();
    ASSERT_EQ (surface().getMenuState(), MenuState::open);

    // Escape is consumed and starts the fade-out. Other keys are passed on.
    EXPECT_TRUE (surface().getMenuBox()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (surface().getMenuState(), MenuState::closing);
    EXPECT_FALSE (surface().getMenuBox()->keyPressed (juce::KeyPress ('a')));
    row (surface(), 0).onClick(); // a row clicked while the menu fades out does nothing
    EXPECT_EQ (surface().getPendingPercent(), 0);

    // Opening again during the fade-out reuses the same box.
    auto* box = surface().getMenuBox();
    surface().openMenu();
    EXPECT_EQ (surface().getMenuBox(), box);
    EXPECT_EQ (surface().getMenuState(), MenuState::opening);
    // The reopened menu is closed again, so this one fade ends with nothing chosen.
    surface().closeMenu();

    clock.advance (250);
    tick();
    EXPECT_EQ (surface().getMenuState(), MenuState::closed);
    EXPECT_EQ (surface().getPendingPercent(), 0);
    EXPECT_EQ (editorSize(), juce::Rectangle<int> (992, 640));
    EXPECT_EQ (savedSetting(), "none");
}

TEST_F (ScalingEditorTest, TheMenuStaysShutWhileARequestIsPendingOrSomethingElseIsModal)
{
    open();
    surface().openMenu();
    // While the opening request is still unconfirmed, openMenu does nothing.
    EXPECT_EQ (surface().getMenuState(), MenuState::closed); // the opening request is pending
    ticks (2);

    juce::Component dialog;
    // Another component in a modal state keeps the menu shut.
    dialog.enterModalState (false);
    surface().openMenu();
    EXPECT_EQ (surface().getMenuState(), MenuState::closed);
    dialog.exitModalState (0);

    surface().openMenu();
    EXPECT_EQ (surface().getMenuState(), MenuState::opening);

    // The box leaving the modal state (its dismissal) closes an open menu.
    clock.advance (250);
    tick();
    // The box leaving its modal state counts as a dismissal, which the next tick turns into a
    // fade-out.
    surface().getMenuBox()->exitModalState (0);
    tick();
    EXPECT_EQ (surface().getMenuState(), MenuState::closing);

    // A hidden surface drops its menu at once.
    desktop.showing = false;
    // A hidden surface skips the fade and goes straight to closed.
    tick();
    EXPECT_EQ (surface().getMenuState(), MenuState::closed);
}

TEST_F (ScalingEditorTest, AHundredEditorsOpenAndCloseCleanly)
{
    auto tramlo = std::make_unique<TramloAudioProcessor>();
    for (int i = 0; i < 100; ++i)
    {
        // Each editor comes from the processor's own factory, so this also checks that it wraps a
        // Tramlo editor in the scaling editor.
        auto* created = tramlo->createEditorIfNeeded();
        auto* scaling = dynamic_cast<kexRescale::Editor*> (created);
        ASSERT_NE (scaling, nullptr);
        ASSERT_NE (dynamic_cast<TramloAudioProcessorEditor*> (&scaling->getSurface().getContent()), nullptr);
        host.addAndMakeVisible (*scaling);
        scaling->getSurface().setDesktopAccess (desktop);
        scaling->getSurface().timerCallback();
        scaling->getSurface().timerCallback();
        // Even passes open the menu, and every fourth pass closes it again, so editors are deleted
        // with menus opening, closing or absent.
        if (i % 2 == 0)
            scaling->getSurface().openMenu();
        if (i % 4 == 0)
            scaling->getSurface().closeMenu();
        scaling->timerCallback();
        // The processor is told before each delete, and the host must end with no children and no
        // modal component left.
        tramlo->editorBeingDeleted (created);
        delete created;
    }
    EXPECT_EQ (host.getNumChildComponents(), 0);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

namespace
{
// What the framework's properties file writes for these keys and values,
// set in this order on a file that held before.
juce::MemoryBlock propertiesFileBytes (const std::string& before, const std::vector<std::pair<const char*, juce::var>>& values)
{
    // Builds the expected bytes with the framework's PropertiesFile under the same options, so the
    // writer is held to the framework's exact output.
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("expected.settings");
    file.deleteFile();
    if (! before.empty())
        file.replaceWithData (before.data(), before.size());
    {
        juce::PropertiesFile settings (file, Surface::settingsOptions ("Rescale-tramlo"));
        for (const auto& [key, value] : values)
            settings.setValue (key, value);
        settings.saveIfNeeded();
    }
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    file.deleteFile();
    return bytes;
}

juce::MemoryBlock settingsBytes()
{
    juce::MemoryBlock bytes;
    sizeSettingsFile().loadFileAsData (bytes);
    return bytes;
}

void writeSettingsText (const std::string& text)
{
    // Creates the settings folder, which the first test of a run may not have yet.
    ASSERT_TRUE (sizeSettingsFile().getParentDirectory().createDirectory());
    ASSERT_TRUE (sizeSettingsFile().replaceWithData (text.data(), text.size()));
}
} // namespace

TEST (SizeSettingsFile, IsWrittenAsThePropertiesFileWritesIt)
{
    sizeSettingsFile().deleteFile();
    // Starting with no file, the writer must produce exactly the bytes that PropertiesFile would
    // write.
    Surface::writeStoredPercent ("Rescale-tramlo", 150);
    EXPECT_EQ (settingsBytes(), propertiesFileBytes ({}, { { "percent", 150 } }));
    EXPECT_EQ (Surface::readStoredPercent ("Rescale-tramlo"), 150);
    EXPECT_EQ (savedSetting(), "150");

    // Another step replaces it; the same step again writes nothing at all.
    Surface::writeStoredPercent ("Rescale-tramlo", 75);
    EXPECT_EQ (settingsBytes(), propertiesFileBytes ({}, { { "percent", 75 } }));
    const std::string handWritten = "<PROPERTIES><!-- mine --><VALUE name=\"percent\" val=\"200\"/></PROPERTIES>";
    writeSettingsText (handWritten);
    // The step already in the file is 200, so the hand-written text, comment and all, must stay
    // byte for byte.
    Surface::writeStoredPercent ("Rescale-tramlo", 200);
    EXPECT_EQ (settingsBytes(), juce::MemoryBlock (handWritten.data(), handWritten.size()));

    // Keys this surface never reads are kept, in their place, as the
    // framework's properties file keeps them.
    const std::string others = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"a\" val=\"x &amp; &#233;\"/>"
                               "<VALUE name=\"percent\" val=\"100\"/><VALUE name=\"b\" val=\"&lt;&amp;\"/></PROPERTIES>";
    writeSettingsText (others);
    Surface::writeStoredPercent ("Rescale-tramlo", 150);
    // The expected bytes come from PropertiesFile loading the same file and then setting percent,
    // so the order of the other keys and their escapes must match.
    EXPECT_EQ (settingsBytes(), propertiesFileBytes (others, { { "percent", 150 } }));

    // A file the reader refuses is replaced by one holding the step alone.
    writeSettingsText ("<PROPERTIES>&<VALUE name=\"a\" val=\"x\"/></PROPERTIES>");
    Surface::writeStoredPercent ("Rescale-tramlo", 75);
    EXPECT_EQ (settingsBytes(), propertiesFileBytes ({}, { { "percent", 75 } }));
    sizeSettingsFile().deleteFile();
}

TEST (SizeSettingsFile, IsReadByTheProgramsOneReader)
{
    struct Row { const char* what; std::string text; int percent; };
    const std::vector<Row> rows = {
        { "as written", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n  <VALUE name=\"percent\" val=\"150\"/>\n</PROPERTIES>\n", 150 },
        { "byte-order mark", "\xef\xbb\xbf<PROPERTIES><VALUE name=\"percent\" val=\"150\"/></PROPERTIES>", 150 },
        { "names in other letter case, as the framework matches them", "<properties><value name=\"percent\" val=\"200\"/></properties>", 200 },
        { "processing instructions and comments", "<?x?><PROPERTIES><!-- <? --><?y?><VALUE name=\"percent\" val=\"75\"/></PROPERTIES><?z?>", 75 },
        { "other elements are never read", "<PROPERTIES><X><VALUE name=\"percent\" val=\"75\"/></X><VALUE name=\"percent\" val=\"200\"/></PROPERTIES>", 200 },
        { "the last of a repeated key", "<PROPERTIES><VALUE name=\"percent\" val=\"75\"/><VALUE name=\"percent\" val=\"150\"/></PROPERTIES>", 150 },
        { "key names are exact", "<PROPERTIES><VALUE name=\"Percent\" val=\"75\"/></PROPERTIES>", 100 },
        { "a value given as content is no step", "<PROPERTIES><VALUE name=\"percent\" val=\"75\"><x/></VALUE></PROPERTIES>", 100 },
        { "another root", "<SETTINGS><VALUE name=\"percent\" val=\"75\"/></SETTINGS>", 100 },
        { "a broken reference", "<PROPERTIES>&<VALUE name=\"percent\" val=\"75\">&#x;</VALUE></PROPERTIES>", 100 },
        { "a document type", "<!DOCTYPE PROPERTIES [<!ENTITY p \"150\">]><PROPERTIES><VALUE name=\"percent\" val=\"&p;\"/></PROPERTIES>", 100 },
        { "nested deeper than any settings", "<PROPERTIES><VALUE name=\"percent\" val=\"75\"><a><b><c/></b></a></VALUE></PROPERTIES>", 100 },
        { "not XML", "percent=150", 100 },
        { "empty", "", 100 },
    };
    for (const auto& row : rows)
    {
        // Each row overwrites the whole file, and any refused or unmatched file reads as 100.
        writeSettingsText (row.text);
        EXPECT_EQ (Surface::readStoredPercent ("Rescale-tramlo"), row.percent) << row.what;
    }

    // Bare ampersands cost the framework's parser the square of their number;
    // this reader refuses them as it meets the first.
    writeSettingsText ("<PROPERTIES><VALUE name=\"percent\" val=\"150\"/>" + std::string (320000, '&') + "</PROPERTIES>");
    EXPECT_EQ (Surface::readStoredPercent ("Rescale-tramlo"), 100);

    // A file over 1 MiB is not read.
    writeSettingsText ("<PROPERTIES><VALUE name=\"percent\" val=\"150\"/>" + std::string (1024 * 1024, ' ') + "</PROPERTIES>");
    EXPECT_EQ (Surface::readStoredPercent ("Rescale-tramlo"), 100);
    sizeSettingsFile().deleteFile();
}

TEST (JoinedUnderlay, OnlyPairsThatMeetExactlyGetTheStripOnTheirSharedEdge)
{
    juce::Component owner, a, b, c, d, e, f;
    owner.setSize (200, 60);
    // a ends at x = 50, where b starts. c ends at 130, and d starts at 131.
    a.setBounds (10, 10, 40, 20);
    b.setBounds (50, 10, 40, 20);  // meets a
    c.setBounds (100, 10, 30, 20);
    d.setBounds (131, 10, 30, 20); // 1 px gap
    e.setBounds (10, 40, 30, 20);
    // f begins where e ends but sits one pixel lower, so their edges do not match.
    f.setBounds (40, 41, 30, 19);  // lower
    for (auto* child : { &a, &b, &c, &d, &e, &f })
        owner.addAndMakeVisible (child);

    kexRescale::JoinedUnderlay underlay;
    underlay.pairs[0] = { &a, &b };
    underlay.pairs[1] = { &c, &d };
    underlay.pairs[2] = { &e, &f };
    underlay.colour = 0xFF383838;
    underlay.setBounds (owner.getLocalBounds());

    // The image starts fully transparent, so an alpha of 0 means nothing was painted there.
    juce::Image image (juce::Image::ARGB, 200, 60, true);
    {
        juce::Graphics g (image);
        underlay.paint (g);
    }
    // The strip is two pixels wide on the shared edge, at x 49 and 50, and runs over the pair's 20
    // rows, from y 10 to 29.
    EXPECT_EQ (image.getPixelAt (49, 15).getARGB(), 0xFF383838u);
    EXPECT_EQ (image.getPixelAt (50, 29).getARGB(), 0xFF383838u);
    EXPECT_EQ (image.getPixelAt (48, 15).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (51, 15).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (50, 30).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (129, 15).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (130, 15).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (39, 45).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (40, 45).getAlpha(), 0);

    // Once a pair loses its right member, its strip is no longer painted.
    underlay.pairs[0].right = nullptr;
    juce::Image cleared (juce::Image::ARGB, 200, 60, true);
    {
        juce::Graphics g (cleared);
        underlay.paint (g);
    }
    EXPECT_EQ (cleared.getPixelAt (49, 15).getAlpha(), 0);
}

TEST_F (ScalingEditorTest, AWindowShrunkToNothingKeepsTheLastScale)
{
    storeSetting (200);
    open();
    host.setSize (0, 0);
    // At zero size the content keeps the 2.0 transform of the last step, instead of a scale of
    // zero.
    EXPECT_EQ (editorSize(), juce::Rectangle<int> (0, 0));
    EXPECT_EQ (surface().getContent().getTransform(), juce::AffineTransform::scale (2.0f));
    host.setSize (744, 480);
    // 744 / 992 = 0.75, so the scale follows the host again as soon as the size is usable.
    EXPECT_EQ (surface().getContent().getTransform(), juce::AffineTransform::scale (0.75f));
}

TEST_F (ScalingEditorTest, ARealEditorThatChangesItsDesignSizeIsShownAtTheSameStep)
{
    storeSetting (150);
    open();
    ticks (2);
    surface().openMenu();
    ASSERT_NE (surface().getMenuBox(), nullptr);

    // A new design size closes the menu and rescales at the same step: 500 × 1.5 = 750 and 300 ×
    // 1.5 = 450. The button keeps its offsets: 500 − 36 = 464 and 300 − 34 = 266.
    surface().getContent().setSize (500, 300);
    EXPECT_EQ (surface().getDesignSize(), juce::Rectangle<int> (500, 300));
    EXPECT_EQ (surface().getMenuState(), MenuState::closed);
    EXPECT_EQ (editorSize(), juce::Rectangle<int> (750, 450));
    EXPECT_EQ (surface().getSizeButton().getBounds(), juce::Rectangle<int> (464, 266, 28, 28));
    ticks (2);
    EXPECT_EQ (surface().getCurrentPercent(), 150);
    // The step is unchanged, so confirming it leaves the file as it was.
    EXPECT_EQ (savedSetting(), "150");
}

TEST_F (ScalingEditorTest, OnTheDesktopTheSizeButtonTheRowsAndEscapeWorkWithRealInput)
{
    // Only real desktop windows give a peer that can take mouse and key events.
    if (! uitest::desktopWindowsWork())
        GTEST_SKIP() << "needs an X display with a window manager";

    open();
    host.addToDesktop (0);
    host.setVisible (true);
    ticks (2);
    ASSERT_EQ (surface().getCurrentPercent(), 100);
    auto* peer = host.getPeer();
    ASSERT_NE (peer, nullptr);

    // Each event is stamped 20 ms after the one before, and a click is a move, a left-button press
    // and a release at the same point.
    auto time = juce::Time::getMillisecondCounter();
    const auto click = [&] (juce::Point<float> at)
    {
        const auto mouse = juce::MouseInputSource::InputSourceType::mouse;
        peer->handleMouseEvent (mouse, at, {}, 0.0f, 0.0f, time += 20);
        peer->handleMouseEvent (mouse, at, juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, time += 20);
        peer->handleMouseEvent (mouse, at, {}, 0.0f, 0.0f, time += 20);
    };

    click ({ 970.0f, 620.0f }); // the size button at (956, 606, 28, 28)
    ASSERT_EQ (surface().getMenuState(), MenuState::opening);
    // The fixture's display fits all four steps, so four rows of 32 px plus 8 px make the box 136
    // tall.
    ASSERT_EQ (surface().getMenuBox()->getBounds(), juce::Rectangle<int> (872, 496, 80, 136));

    click ({ 912.0f, 580.0f }); // the third row, 150 %
    EXPECT_EQ (surface().getMenuState(), MenuState::closing);
    EXPECT_EQ (surface().getPendingPercent(), 150);
    EXPECT_EQ (editorSize(), juce::Rectangle<int> (1488, 960));
    // The host follows the request at once, so host and editor are both 1488 wide.
    EXPECT_EQ (host.getWidth(), 1488);
    clock.advance (250);
    ticks (2);
    EXPECT_EQ (savedSetting(), "150");
    EXPECT_EQ (surface().getMenuState(), MenuState::closed);

    // At 150 % the button covers 1434 to 1476 by 909 to 951.
    click ({ 1455.0f, 930.0f }); // the size button, now at 150 %
    ASSERT_EQ (surface().getMenuState(), MenuState::opening);
    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_EQ (surface().getMenuState(), MenuState::closing);

    // A click outside closes it too.
    clock.advance (250);
    tick();
    click ({ 1455.0f, 930.0f });
    ASSERT_EQ (surface().getMenuState(), MenuState::opening);
    click ({ 100.0f, 100.0f });
    EXPECT_EQ (surface().getMenuState(), MenuState::closing);
    EXPECT_EQ (surface().getPendingPercent(), 0);
    EXPECT_EQ (savedSetting(), "150");

    // The editor is destroyed before the host leaves the desktop.
    editor.reset();
    host.removeFromDesktop();
}
