// The scaling surface: the editor is designed at one size and shown at 75,
// 100, 150 or 200 per cent. The host sees kexRescale::Editor; its Surface owns
// the real editor, scales it by a transform, shows the "Interface size"
// button and its menu, negotiates the window size with the host and keeps the
// chosen step in a per-user settings file. Message thread only.
#pragma once

#include "KexLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kexRescale
{
// What the surface learns from the desktop. The real one asks the framework;
// tests put the surface on a display of their choosing.
class DesktopAccess
{
public:
    virtual ~DesktopAccess() = default;
    virtual bool isShowing (const juce::Component& component) const { return component.isShowing(); }
    // The component or one of its ancestors has a native window.
    virtual bool hasNativeWindow (const juce::Component& component) const { return component.getPeer() != nullptr; }
    // The user area (without task bars) of the display holding this rectangle
    // of logical screen coordinates; nothing when no display is found.
    virtual std::optional<juce::Rectangle<int>> userAreaFor (juce::Rectangle<int> screenArea) const;
    // Brings what userAreaFor answers up to date with the screen (a changed
    // resolution, a monitor unplugged); cheap when nothing changed.
    virtual void refreshDisplays() const;

    static DesktopAccess& system();
};

class Surface : public juce::Component,
                public juce::Timer,
                private juce::ComponentListener
{
public:
    static constexpr std::array<int, 4> sizeSteps { 75, 100, 150, 200 };

    enum class MenuState
    {
        closed = 0,
        opening = 1,
        open = 2,
        closing = 3
    };

    Surface (std::unique_ptr<juce::AudioProcessorEditor> content, const juce::String& productName, juce::Font rowFont,
             std::function<void (int, int)> onSizeRequest);
    ~Surface() override;

    void resized() override;
    void timerCallback() override;

    // The size negotiation.
    void requestPercent (int percent, bool save);
    bool fitsOnScreen (int percent) const;
    int currentHostPercent() const;

    // The size menu.
    void toggleMenu();
    void openMenu();
    void closeMenu();
    void destroyMenu();
    void positionMenu();
    void onRowChosen (int percent);

    // The size settings file ("percent": 75, 100, 150 or 200).
    static juce::PropertiesFile::Options settingsOptions (const juce::String& settingsName);
    static int readStoredPercent (const juce::String& settingsName);
    static void writeStoredPercent (const juce::String& settingsName, int percent);

    juce::AudioProcessorEditor& getContent() const noexcept { return *content; }
    juce::Button& getSizeButton() noexcept { return sizeButton; }
    juce::CallOutBox* getMenuBox() const noexcept { return menuBox.get(); }
    juce::Component* getMenu() const noexcept;
    MenuState getMenuState() const noexcept { return menuState; }
    const juce::String& getSettingsName() const noexcept { return settingsName; }
    int getStoredPercent() const noexcept { return storedPercent; }
    int getCurrentPercent() const noexcept { return currentPercent; }
    int getPendingPercent() const noexcept { return pendingPercent; }
    juce::Rectangle<int> getDesignSize() const noexcept { return { designWidth, designHeight }; }

    // Where the surface looks for showing, native windows and displays; the
    // object must outlive the surface or be replaced before it goes.
    void setDesktopAccess (const DesktopAccess& access) noexcept { desktop = &access; }

    class MenuLook : public juce::LookAndFeel_V4
    {
    public:
        void drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics&, const juce::Path&, juce::Image&) override {}
        int getCallOutBoxBorderSize (const juce::CallOutBox&) override { return 0; }
    };

    class Row : public juce::Button,
                private juce::Timer
    {
    public:
        Row (int percent, bool selected, bool first, bool last, juce::Font font);
        ~Row() override;

        int getPercent() const noexcept { return percent; }
        void setSelected (bool shouldBeSelected);
        bool isSelected() const noexcept { return selected; }
        float getHover() const noexcept { return hover; }

        void mouseEnter (const juce::MouseEvent& event) override;
        void mouseExit (const juce::MouseEvent& event) override;
        void paintButton (juce::Graphics& g, bool, bool) override;
        void timerCallback() override;

    private:
        void fadeHoverTo (float target);

        const int percent;
        bool selected, first, last;
        juce::Font font;
        float hover = 0.0f, hoverFrom = 0.0f, hoverTo = 0.0f;
        juce::uint32 hoverStart = 0;
    };

    class Menu : public juce::Component
    {
    public:
        void paint (juce::Graphics& g) override;
        std::vector<std::unique_ptr<Row>> rows;
    };

    class MenuBox : public juce::CallOutBox
    {
    public:
        MenuBox (Surface& owner, Menu& menu, juce::Rectangle<int> pointAt, juce::Component* parent);
        ~MenuBox() override;
        bool keyPressed (const juce::KeyPress& key) override;
        void inputAttemptWhenModal() override;

    private:
        Surface& owner;
    };

    class ResizeButton : public juce::Button,
                         private juce::Timer
    {
    public:
        ResizeButton();
        ~ResizeButton() override;

        void setMenuShowing (bool showing);
        void updateHighlightTarget();
        float getHighlight() const noexcept { return highlight; }

        void mouseEnter (const juce::MouseEvent& event) override;
        void mouseExit (const juce::MouseEvent& event) override;
        void mouseDown (const juce::MouseEvent& event) override;
        void mouseDrag (const juce::MouseEvent& event) override;
        void mouseUp (const juce::MouseEvent& event) override;
        void paintButton (juce::Graphics& g, bool, bool) override;
        void timerCallback() override;

    private:
        void advanceHighlight();

        juce::Path glyph;
        bool pressed = false;
        bool menuShowing = false;
        float highlight = 0.0f, highlightFrom = 0.0f, highlightTo = 0.0f;
        double highlightStart = 0.0;
    };

private:
    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;
    void startMenuFade (float target);
    void dismissMenuIfClosing();
    bool anotherComponentIsModal() const;
    void refreshDisplaysIfDue();
    juce::Rectangle<int> sizeOf (int percent) const noexcept { return { designWidth * percent / 100, designHeight * percent / 100 }; }

    MenuLook look;
    std::unique_ptr<juce::AudioProcessorEditor> content;
    juce::String settingsName;
    juce::Font rowFont;
    std::function<void (int, int)> onSizeRequest;
    ResizeButton sizeButton;
    std::unique_ptr<Menu> menu;
    std::unique_ptr<MenuBox> menuBox;
    juce::Component::SafePointer<juce::Component> menuBoxRef;
    MenuState menuState = MenuState::closed;
    float fadeFrom = 0.0f, fadeTo = 0.0f;
    double fadeStart = 0.0;
    int storedPercent = 100;
    int currentPercent = 0;
    int pendingPercent = 0;
    int designWidth = 0, designHeight = 0;
    bool pendingSave = false;
    bool confirmSeen = false;
    bool shrunkToFit = false;
    juce::uint32 requestTime = 0;
    // Where the surface was on screen, and when, the last time it refreshed
    // the displays.
    std::optional<juce::Rectangle<int>> displaysCheckedAt;
    juce::uint32 displaysCheckTime = 0;
    const DesktopAccess* desktop = &DesktopAccess::system();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Surface)
};

// What the host sees: a framework editor holding the surface, which holds the
// real editor. The host's parameter queries go to the real editor.
class Editor : public juce::AudioProcessorEditor,
               public juce::Timer
{
public:
    Editor (juce::AudioProcessor& processor, std::unique_ptr<juce::AudioProcessorEditor> content,
            const juce::String& productName, juce::Font font);
    ~Editor() override;

    void resized() override;
    void setControlHighlight (juce::AudioProcessorEditor::ParameterControlHighlightInfo info) override;
    int getControlParameterIndex (juce::Component& component) override;
    bool supportsHostMIDIControllerPresence (bool hostMIDIControllerIsAvailable) override;
    void timerCallback() override;

    Surface& getSurface() noexcept { return *surface; }

private:
    // Fonts without a typeface of their own resolve to the embedded ones while
    // any editor is open; the holder outlives the surface and its content.
    ScopedGlobalLookAndFeel globalLook;
    std::unique_ptr<Surface> surface;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Editor)
};

// Paints a 2 px strip over the shared edge of each pair of buttons that sit
// side by side at the same height, so the pair reads as one joined control.
// The owner fills the pairs and the colour, gives the underlay its full
// bounds, makes it ignore clicks and places it behind the first pair's left
// button.
class JoinedUnderlay : public juce::Component
{
public:
    struct Pair
    {
        juce::Component* left = nullptr;
        juce::Component* right = nullptr;
    };

    void paint (juce::Graphics& g) override;

    std::array<Pair, 3> pairs {};
    std::uint32_t colour = 0;
};
} // namespace kexRescale
