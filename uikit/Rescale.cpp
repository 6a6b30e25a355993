/*
 * Scales a plugin editor's content to one of a fixed set of percentage steps, remembers the chosen
 * step in a per-product settings file, and offers the steps in a fading pop-up menu opened from a
 * corner button. Editor owns a Surface and resizes itself whenever the surface asks.
 * Surface::requestPercent picks a step that fits the screen, marks it pending and asks for that
 * size. The timer then waits for the host window to match and commits the step, saving it if
 * asked, or gives up after a timeout. The same timer runs faster during menu fades and drives the
 * closed, opening, open and closing menu states.
 */
#include "Rescale.h"

#include "DisplayRefresh.h"
#include "EmbeddedDialogs.h"
#include "UiClock.h"
#include "UiPalette.h"

#include "content/XmlReader.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace kexRescale
{
namespace
{
using Kestrix::ui::Clock;

// Slow timer period while nothing animates; fadeTickMs is the faster period used only while the
// menu fades, about sixty ticks a second.
constexpr int tickMs = 200;
constexpr int fadeTickMs = 16;
constexpr double menuFadeMs = 250.0;
constexpr double highlightFadeMs = 250.0;
constexpr juce::uint32 hoverFadeMs = 250;
// How long a pending size request may go unmatched by the host window before it is dropped.
constexpr juce::uint32 confirmTimeoutMs = 1500;
constexpr juce::uint32 displaysCheckMs = 1000;
constexpr int menuWidth = 80;
constexpr int rowHeight = 32;
const char* const percentKey = "percent";

// Only values listed in sizeSteps count as steps; requestPercent turns anything else into 100.
bool isSizeStep (int percent)
{
    return std::find (Surface::sizeSteps.begin(), Surface::sizeSteps.end(), percent) != Surface::sizeSteps.end();
}

// The size settings file is in the framework's properties-file format: a
// PROPERTIES root and one VALUE per key, with the key in name and the value
// in val (or, for a value that is itself XML, as the element's content; this
// surface never writes one). It is read by the program's one XML reader and
// written by the framework's writer as its properties file writes it.
constexpr const char* propertiesTag = "PROPERTIES";
constexpr const char* valueTag = "VALUE";
// A larger settings file is treated as empty rather than parsed.
constexpr std::size_t maxSettingsFileBytes = 1024 * 1024;

// Tells the XML reader what to keep: the root, VALUE elements directly under it, and any element
// inside a VALUE. For example, in a PROPERTIES root holding a VALUE and an OTHER element, OTHER is
// left out, and an element nested inside a VALUE's child is left out too.
class SettingsRules final : public XmlReader::DocumentRules
{
public:
    enum Kind : int
    {
        root,
        value,
        content  // an element inside a VALUE: the value is given as content
    };

    void startDocument() override {}

    int elementKind (int parentKind, std::string_view name) override
    {
        switch (parentKind)
        {
            case XmlReader::noParent: return root;
            case root: return XmlReader::nameIs (name, valueTag) ? value : XmlReader::leaveOut;
            case value: return content;
            default: return XmlReader::leaveOut;
        }
    }

    // Only the name and val attributes of a VALUE element are read; attributes elsewhere are not.
    bool readsAttribute (int kind, std::string_view name) const override
    {
        return kind == value && (name == "name" || name == "val");
    }

    // Text is read only inside VALUE elements, where a value may be given as content.
    XmlReader::Text textIn (int kind) const override
    {
        return kind == value ? XmlReader::Text::read : XmlReader::Text::ignored;
    }
};

// The keys in the file's order; a value given as content is no plain value
// (nothing). A repeated key takes the last value at the first key's place.
// Each key's place is found in a map ordered by comparison, so a file of
// many keys costs no more than its size, whatever the keys hash to.
struct StoredSettings
{
    // Pairs of key and value in first-seen order; nullopt marks a value that was given as content
    // rather than in val.
    std::vector<std::pair<juce::String, std::optional<juce::String>>> entries;
    // Maps each key to its index in entries, so lookups and repeats never scan the vector.
    std::map<juce::String, std::size_t> places;
};

// emplace inserts only if the key is new, recording the index the entry is about to take. For keys
// a, b, a the entries end up as a (with the second a's value) then b.
void setSetting (StoredSettings& settings, const juce::String& key, std::optional<juce::String> value)
{
    const auto [place, added] = settings.places.emplace (key, settings.entries.size());
    if (added)
        settings.entries.emplace_back (key, std::move (value));
    else
        settings.entries[place->second].second = std::move (value);
}

// Any failure (cannot open, too large, not parseable, wrong root) yields empty settings, so
// callers fall back to defaults.
StoredSettings readSettings (const juce::File& file)
{
    StoredSettings settings;
    juce::FileInputStream in (file);
    juce::MemoryBlock bytes;
    // Asks for one byte more than the limit, so a file over the limit is detected without reading
    // all of it.
    if (! in.openedOk() || in.readIntoMemoryBlock (bytes, (ssize_t) maxSettingsFileBytes + 1) > maxSettingsFileBytes)
        return settings;

    SettingsRules rules;
    const auto xml = XmlReader::read (static_cast<const char*> (bytes.getData()), bytes.getSize(), rules);
    if (xml == nullptr || ! XmlReader::nameIs (xml->getTagName(), propertiesTag))
        return settings;

    for (const auto* entry : xml->getChildIterator())
    {
        // Entries without a name are skipped.
        const auto key = entry->getStringAttribute ("name");
        if (key.isNotEmpty())
            setSetting (settings, key,
                        entry->getNumChildElements() > 0 ? std::nullopt
                                                         : std::optional<juce::String> (entry->getStringAttribute ("val")));
    }
    return settings;
}

// A missing key reads as an empty string, while a key whose value was content reads as nullopt,
// which compares unequal to any text.
std::optional<juce::String> settingOf (const StoredSettings& settings, const juce::String& key)
{
    if (const auto place = settings.places.find (key); place != settings.places.end())
        return settings.entries[place->second].second;
    return juce::String();
}

// Writes the plain values as the framework's properties file writes them.
void writeSettings (const juce::File& file, const StoredSettings& settings)
{
    // Writes nothing for a default file, a path that is a directory, or a parent folder that
    // cannot be created.
    if (file == juce::File() || file.isDirectory() || ! file.getParentDirectory().createDirectory())
        return;

    juce::XmlElement document (propertiesTag);
    for (const auto& [key, value] : settings.entries)
    {
        // Values that were given as content are dropped, so rewriting the file loses them.
        if (! value.has_value())
            continue;
        auto* entry = document.createNewChildElement (valueTag);
        entry->setAttribute ("name", key);
        entry->setAttribute ("val", *value);
    }
    // The write result is not checked; a failed write leaves the stored percent unchanged for the
    // next read.
    document.writeTo (file, {});
}
} // namespace

//==============================================================================
std::optional<juce::Rectangle<int>> DesktopAccess::userAreaFor (juce::Rectangle<int> screenArea) const
{
    // The display containing the given rectangle, or nothing when none contains it; fitsOnScreen
    // then assumes the size fits.
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (screenArea))
        return display->userArea;
    return std::nullopt;
}

void DesktopAccess::refreshDisplays() const
{
    Kestrix::ui::refreshDisplaysIfChanged();
}

// One shared instance used for real desktop access.
DesktopAccess& DesktopAccess::system()
{
    static DesktopAccess access;
    return access;
}

//==============================================================================
juce::PropertiesFile::Options Surface::settingsOptions (const juce::String& name)
{
    // These options match what a framework PropertiesFile would use, so getDefaultFile names the
    // same file that a PropertiesFile of this name would read and write.
    juce::PropertiesFile::Options options;
    options.applicationName = name;
    options.filenameSuffix = "settings";
    options.folderName = "Kestrix";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

// For example, the stored text "150" returns 150 if 150 is a step, while "150abc", " 150" or a
// value given as content all fall through to 100.
int Surface::readStoredPercent (const juce::String& name)
{
    // The whole text must be one of the steps as this surface writes them: a
    // lenient number parse would take "150abc" for 150 and let an overflowing
    // number wrap onto a step.
    const auto text = settingOf (readSettings (settingsOptions (name).getDefaultFile()), percentKey);
    for (const auto step : sizeSteps)
        if (text == juce::String (step))
            return step;
    // Default when the file, key or text is missing or not a step.
    return 100;
}

void Surface::writeStoredPercent (const juce::String& name, int percent)
{
    // As a properties file sets a value: the file is written only when the
    // stored text changes, and keeps its other keys.
    const auto file = settingsOptions (name).getDefaultFile();
    auto settings = readSettings (file);
    const juce::String text (percent);
    // Skips the read-modify-write when the stored text already matches, so repeated commits of the
    // same step touch no file.
    if (settingOf (settings, percentKey) == text)
        return;
    setSetting (settings, percentKey, text);
    writeSettings (file, settings);
}

//==============================================================================
Surface::Surface (std::unique_ptr<juce::AudioProcessorEditor> ownedContent, const juce::String& productName,
                  juce::Font font, std::function<void (int, int)> sizeRequest)
    : content (std::move (ownedContent)),
      settingsName ("Rescale-" + productName),
      rowFont (font),
      onSizeRequest (std::move (sizeRequest))
{
    // The design size is the content's size at construction; later content resizes update it
    // through the component listener registered below.
    jassert (content != nullptr);
    addAndMakeVisible (*content);
    content->setTopLeftPosition (0, 0);
    designWidth = content->getWidth();
    designHeight = content->getHeight();
    content->addComponentListener (this);

    sizeButton.setWantsKeyboardFocus (false);
    sizeButton.onClick = [this] { toggleMenu(); };
    addAndMakeVisible (sizeButton);

    // Read once here; Editor then requests this percent without saving it.
    storedPercent = readStoredPercent (settingsName);
    startTimer (tickMs);
}

Surface::~Surface()
{
    // Stops the timer before tearing down the menu so no tick runs against a half-destroyed menu.
    stopTimer();
    destroyMenu();
    content->removeComponentListener (this);
}

juce::Component* Surface::getMenu() const noexcept
{
    return menu.get();
}

void Surface::resized()
{
    // Without a design size there is nothing to scale against.
    if (designWidth <= 0 || designHeight <= 0)
        return;

    // Uses the smaller of the two ratios so the whole design stays visible. For example, a design
    // of 800x500 in a 1200x800 surface gives min(1.6, 1.5) = 1.5.
    const auto scale = std::min ((float) getHeight() / (float) designHeight, (float) getWidth() / (float) designWidth);
    // An empty surface (a host that shrinks the window to nothing) would give
    // a transform without an inverse, and every coordinate through it would
    // be lost: keep the last scale until the window has a size again.
    if (scale <= 0.0f)
        return;
    // Through the editor's own scale, so the framework's record of the
    // editor's transform agrees with the one it has.
    content->juce::AudioProcessorEditor::setScaleFactor (scale);
    // The button keeps its bounds in design units and gets the same scale as a transform, so it
    // stays at the bottom-right corner of the scaled content at any size.
    sizeButton.setTransform (juce::AffineTransform::scale (scale));
    sizeButton.setBounds (designWidth - 36, designHeight - 34, 28, 28);
}

// Listens to two components: the menu box, which the call-out box may move on its own and which is
// put back at its target, and the content, whose resizing changes the design size.
void Surface::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    if (menuBox != nullptr && &component == menuBox.get())
    {
        positionMenu();
        return;
    }

    if (&component != content.get() || ! wasResized)
        return;
    // Only a change to the design size goes further.
    if (content->getWidth() == designWidth && content->getHeight() == designHeight)
        return;

    designWidth = content->getWidth();
    designHeight = content->getHeight();
    destroyMenu();
    startTimer (tickMs);
    // Picks the step to reapply at the new design size: the pending one first, then the current
    // one, then the stored one. The save flag of a pending request carries over.
    const auto percent = pendingPercent != 0 ? pendingPercent : (currentPercent != 0 ? currentPercent : storedPercent);
    requestPercent (percent, pendingSave);
    resized();
}

//==============================================================================
bool Surface::fitsOnScreen (int percent) const
{
    // When the surface cannot measure itself on a real screen, every size counts as fitting.
    if (! desktop->isShowing (*this) || ! desktop->hasNativeWindow (*this))
        return true;

    const auto screenBounds = getScreenBounds();
    if (screenBounds.isEmpty())
        return true;

    const auto userArea = desktop->userAreaFor (screenBounds);
    if (! userArea.has_value())
        return true;

    // k converts local units to screen pixels, so desktop scaling is taken into account. Example
    // with k = 1 and a design of 800x500 on a 1920x1080 user area: roomX = 1888*100 = 188800 ≥
    // 200*800 and roomY = 1008*100 = 100800 ≥ 200*500, so 200% fits.
    const auto k = getWidth() < 1 ? 1.0 : (double) screenBounds.getWidth() / (double) getWidth();
    const auto roomX = (double) std::max (userArea->getWidth() - 32, 0) * 100.0;
    const auto roomY = (double) std::max (userArea->getHeight() - 72, 0) * 100.0;
    return roomX >= (double) percent * designWidth * k && roomY >= (double) percent * designHeight * k;
}

// Returns the step the host window currently shows, or 0. A step matches only when the host
// window's area, measured in editor coordinates, is within one unit of the step's size and the
// editor itself is exactly that size.
int Surface::currentHostPercent() const
{
    auto* editor = getParentComponent();
    if (editor == nullptr)
        return 0;
    auto* hostWindow = editor->getParentComponent();
    if (hostWindow == nullptr || ! desktop->hasNativeWindow (*editor))
        return 0;

    const auto hostArea = editor->getLocalArea (hostWindow, hostWindow->getLocalBounds());
    for (const auto step : sizeSteps)
    {
        const auto size = sizeOf (step);
        if (std::abs (size.getWidth() - hostArea.getWidth()) <= 1 && std::abs (size.getHeight() - hostArea.getHeight()) <= 1
            && editor->getWidth() == size.getWidth() && editor->getHeight() == size.getHeight())
            return step;
    }
    return 0;
}

void Surface::requestPercent (int percent, bool save)
{
    // Anything that is not a listed step is treated as 100.
    if (! isSizeStep (percent))
        percent = 100;

    // Walks the steps from last to first and takes the first one that is not above the request and
    // fits on screen; if none qualifies, it falls back to 75.
    auto target = 75;
    for (auto it = sizeSteps.rbegin(); it != sizeSteps.rend(); ++it)
    {
        if (*it <= percent && fitsOnScreen (*it))
        {
            target = *it;
            break;
        }
    }

    // Records the request for timerCallback to confirm. Clearing confirmSeen restarts the two-tick
    // check, and requestTime starts the timeout.
    pendingPercent = target;
    pendingSave = save;
    confirmSeen = false;
    requestTime = Clock::millisecondCounter();

    if (onSizeRequest)
    {
        const auto size = sizeOf (target);
        onSizeRequest (size.getWidth(), size.getHeight());
    }
}

// On each tick, the callback first looks after the menu (dropping it if hidden, advancing a fade,
// closing it if it lost modal state). Then it checks a pending request against the host size and,
// last, steps the size down if the current size no longer fits.
void Surface::timerCallback()
{
    // A menu left open while the surface is hidden is destroyed outright rather than faded out.
    if (menuBox != nullptr && ! desktop->isShowing (*this))
    {
        destroyMenu();
        startTimer (tickMs);
    }

    if (menuBox != nullptr && (menuState == MenuState::opening || menuState == MenuState::closing))
    {
        // Linear fade over menuFadeMs. For example, from alpha 0.4 towards 0, a tick 125 ms in
        // gives t = 0.5 and alpha 0.2.
        const auto t = std::clamp ((Clock::nowMs() - fadeStart) / menuFadeMs, 0.0, 1.0);
        menuBox->setAlpha (fadeFrom + (fadeTo - fadeFrom) * (float) t);
        if (t >= 1.0)
        {
            if (menuState == MenuState::closing)
                destroyMenu();
            else
                menuState = MenuState::open;
            // When a fade finishes, the timer drops back to the slow period.
            startTimer (tickMs);
        }
    }

    // An open menu that is no longer modal, for example because its modal state ended elsewhere,
    // is faded out.
    if (menuState == MenuState::open && menuBox != nullptr
        && ! juce::ModalComponentManager::getInstance()->isModal (menuBox.get()))
        closeMenu();

    if (! desktop->isShowing (*this) || ! desktop->hasNativeWindow (*this))
        return;

    refreshDisplaysIfDue();
    const auto hostPercent = currentHostPercent();
    if (pendingPercent != 0)
    {
        // The host must show the pending size on two ticks in a row before it is committed; the
        // first matching tick only sets confirmSeen.
        if (hostPercent == pendingPercent)
        {
            if (! confirmSeen)
            {
                confirmSeen = true;
                return;
            }
            // Commits the step as both current and stored, and writes it to the file only for
            // requests that asked to save, such as a menu choice.
            currentPercent = storedPercent = hostPercent;
            pendingPercent = 0;
            confirmSeen = false;
            if (pendingSave)
                writeStoredPercent (settingsName, hostPercent);
            pendingSave = false;
        }
        else
        {
            confirmSeen = false;
            // A mismatch keeps waiting until confirmTimeoutMs has passed since the request. After
            // that the request is dropped and the size is asked for again at the step the host
            // shows, or else at the last current step.
            if (Clock::millisecondCounter() - requestTime < confirmTimeoutMs)
                return;
            pendingPercent = 0;
            pendingSave = false;
            if (hostPercent != 0)
                currentPercent = hostPercent;
            if (currentPercent != 0 && onSizeRequest)
            {
                const auto size = sizeOf (currentPercent);
                onSizeRequest (size.getWidth(), size.getHeight());
            }
        }
    }
    else if (hostPercent != 0)
    {
        currentPercent = hostPercent;
    }

    // If the current size stops fitting, for example after a move to a smaller monitor, it steps
    // down once without saving. shrunkToFit stops the same request from repeating every tick until
    // a size fits again.
    if (currentPercent > 75 && ! shrunkToFit && ! fitsOnScreen (currentPercent))
    {
        shrunkToFit = true;
        closeMenu();
        requestPercent (currentPercent, false);
        return;
    }
    if (currentPercent != 0 && fitsOnScreen (currentPercent))
        shrunkToFit = false;
}

// The framework may not notice by itself that the screen changed under the
// window, and the step-down when the size stops fitting relies on what it
// knows: check once the window has moved (a window manager moves windows off
// a vanished monitor) and otherwise about once a second.
void Surface::refreshDisplaysIfDue()
{
    const auto screenBounds = getScreenBounds();
    const auto now = Clock::millisecondCounter();
    if (displaysCheckedAt == screenBounds && now - displaysCheckTime < displaysCheckMs)
        return;
    displaysCheckedAt = screenBounds;
    displaysCheckTime = now;
    desktop->refreshDisplays();
}

//==============================================================================
bool Surface::anotherComponentIsModal() const
{
    // Any modal component other than this surface's own menu, or an embedded dialog showing over
    // the content, counts as blocking.
    auto& modal = *juce::ModalComponentManager::getInstance();
    for (int i = 0; i < modal.getNumModalComponents(); ++i)
        if (auto* c = modal.getModalComponent (i); c != nullptr && c != menuBox.get())
            return true;
    return Kestrix::ui::showsEmbeddedDialog (content.get());
}

void Surface::toggleMenu()
{
    if (menuState == MenuState::opening || menuState == MenuState::open)
        closeMenu();
    else
        openMenu();
}

void Surface::openMenu()
{
    // The menu does not open while a resize is still pending or while something else is modal.
    if (pendingPercent != 0 || anotherComponentIsModal()
        || menuState == MenuState::opening || menuState == MenuState::open)
        return;

    // Offers only the steps that fit; if none fit, 75 is offered alone.
    std::vector<int> steps;
    for (const auto step : sizeSteps)
        if (fitsOnScreen (step))
            steps.push_back (step);
    if (steps.empty())
        steps.push_back (75);

    // Reuses the existing box when its rows carry the same labels in the same order. Otherwise it
    // rebuilds, since row heights and rounded ends depend on the list.
    const auto sameRows = [&]
    {
        if (menu == nullptr || menu->rows.size() != steps.size())
            return false;
        for (size_t i = 0; i < steps.size(); ++i)
            if (menu->rows[i]->getButtonText() != juce::String (steps[i]) + "%")
                return false;
        return true;
    };

    if (menuBox == nullptr || ! sameRows())
    {
        destroyMenu();
        menu = std::make_unique<Menu>();
        menu->setSize (menuWidth, rowHeight * (int) steps.size() + 8);
        for (size_t i = 0; i < steps.size(); ++i)
        {
            const auto step = steps[i];
            // The first and last flags decide which row ends get rounded corners when hovered.
            auto row = std::make_unique<Row> (step, step == currentPercent, i == 0, i + 1 == steps.size(), rowFont);
            row->setEnabled (fitsOnScreen (step));
            row->setBounds (0, 4 + rowHeight * (int) i, menuWidth, rowHeight);
            // The click handler holds a SafePointer, so a click arriving after the surface is gone
            // does nothing.
            row->onClick = [weak = juce::Component::SafePointer<Surface> (this), step]
            {
                if (weak != nullptr)
                    weak->onRowChosen (step);
            };
            menu->addAndMakeVisible (*row);
            menu->rows.push_back (std::move (row));
        }

        menuBox = std::make_unique<MenuBox> (*this, *menu, sizeButton.getBounds(), content.get());
        menuBoxRef = menuBox.get();
        menuBox->addComponentListener (this);
        positionMenu();
        // New boxes start invisible and fade in through startMenuFade below.
        menuBox->setAlpha (0.0f);
    }

    // A reused menu still needs its selection and enabled states refreshed, since the current step
    // or the screen may have changed.
    for (auto& row : menu->rows)
    {
        row->setSelected (row->getPercent() == currentPercent);
        row->setEnabled (fitsOnScreen (row->getPercent()));
    }

    menuBox->setInterceptsMouseClicks (true, true);
    menuBox->setVisible (true);
    if (! juce::ModalComponentManager::getInstance()->isModal (menuBox.get()))
        menuBox->enterModalState (menuBox->isShowing(), nullptr, false); // focus only exists on screen

    menuState = MenuState::opening;
    sizeButton.setMenuShowing (true);
    startMenuFade (1.0f);
}

void Surface::positionMenu()
{
    if (menuBox == nullptr)
        return;
    // Places the menu just left of the size button and 8 units above the bottom of the design
    // area.
    const juce::Rectangle<int> target (sizeButton.getX() - 84, designHeight - menuBox->getHeight() - 8, menuWidth, menuBox->getHeight());
    if (menuBox->getBounds() != target)
        menuBox->setBounds (target);
}

void Surface::startMenuFade (float target)
{
    // Starts from the box's present alpha, so reversing a fade midway does not jump.
    fadeFrom = menuBox != nullptr ? menuBox->getAlpha() : 0.0f;
    fadeTo = target;
    fadeStart = Clock::nowMs();
    startTimer (fadeTickMs);
}

void Surface::closeMenu()
{
    if (menuBox == nullptr || (menuState != MenuState::opening && menuState != MenuState::open))
        return;

    menuState = MenuState::closing;
    // Clicks pass through the box while it fades out.
    menuBox->setInterceptsMouseClicks (false, false);
    sizeButton.setMenuShowing (false);
    startMenuFade (0.0f);
    // The modal state ends later on the message thread, and only if the menu is still closing by
    // then. A reopen in between keeps the box modal.
    juce::MessageManager::callAsync ([weak = juce::Component::SafePointer<Surface> (this)]
    {
        if (weak != nullptr)
            weak->dismissMenuIfClosing();
    });
}

void Surface::dismissMenuIfClosing()
{
    if (menuState == MenuState::closing && menuBox != nullptr)
        menuBox->exitModalState (0);
}

// Unhooks the listener and look before the box is deleted, so no callback reaches the surface
// during teardown.
void Surface::destroyMenu()
{
    if (menuBox != nullptr)
    {
        menuBox->removeComponentListener (this);
        menuBox->setLookAndFeel (nullptr);
        menuBox->exitModalState (0);
        menuBox->setVisible (false);
    }
    menuBoxRef = nullptr;
    menuBox.reset();
    menu.reset();
    menuState = MenuState::closed;
    sizeButton.setMenuShowing (false);
}

// Clicks that arrive while the menu is already closing are ignored. A chosen step is requested
// with saving on, after checking that the surface still exists and the step still fits.
void Surface::onRowChosen (int percent)
{
    if (menuState != MenuState::opening && menuState != MenuState::open)
        return;

    juce::Component::SafePointer<Surface> weak (this);
    closeMenu();
    if (weak != nullptr && fitsOnScreen (percent))
        requestPercent (percent, true);
}

//==============================================================================
Surface::MenuBox::MenuBox (Surface& surface, Menu& menu, juce::Rectangle<int> pointAt, juce::Component* parent)
    : juce::CallOutBox (menu, pointAt, parent),
      owner (surface)
{
    // The menu's own look has no border and no arrow: size the box for it.
    setLookAndFeel (&owner.look);
    // The menu has no arrow, so the box is sized to the menu alone.
    setArrowSize (0.0f);
    if (parent != nullptr)
        updatePosition (pointAt, parent->getLocalBounds());
}

Surface::MenuBox::~MenuBox()
{
    setLookAndFeel (nullptr);
}

// Escape closes the menu and consumes the key; other keys pass on.
bool Surface::MenuBox::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        owner.closeMenu();
        return true;
    }
    return false;
}

// A click outside the modal menu closes it.
void Surface::MenuBox::inputAttemptWhenModal()
{
    owner.closeMenu();
}

void Surface::Menu::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (UiPalette::raisedFill));
    // The corner radius matches the rounded hover fill of the first and last rows.
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 12.0f);
}

//==============================================================================
Surface::Row::Row (int step, bool isSelected, bool isFirst, bool isLast, juce::Font rowFont)
    : juce::Button (juce::String (step) + "%"),
      percent (step),
      selected (isSelected),
      first (isFirst),
      last (isLast),
      font (rowFont)
{
    setButtonText (juce::String (step) + "%");
}

Surface::Row::~Row()
{
    stopTimer();
}

void Surface::Row::setSelected (bool shouldBeSelected)
{
    selected = shouldBeSelected;
    repaint();
}

// Starts from the present hover level, so a quick exit after an enter fades back from wherever it
// reached.
void Surface::Row::fadeHoverTo (float target)
{
    hoverFrom = hover;
    hoverTo = target;
    hoverStart = Clock::millisecondCounter();
    startTimer (fadeTickMs);
}

void Surface::Row::mouseEnter (const juce::MouseEvent& event)
{
    juce::Button::mouseEnter (event);
    fadeHoverTo (1.0f);
}

void Surface::Row::mouseExit (const juce::MouseEvent& event)
{
    juce::Button::mouseExit (event);
    fadeHoverTo (0.0f);
}

void Surface::Row::timerCallback()
{
    const auto elapsed = Clock::millisecondCounter() - hoverStart;
    // Linear progress capped at 1. For example, 125 ms into a fade from 0 to 1 gives hover 0.5.
    const auto t = std::min ((float) elapsed / (float) hoverFadeMs, 1.0f);
    const auto before = hover;
    hover = hoverFrom + (hoverTo - hoverFrom) * t;
    if (hover != before)
        repaint();
    if (t >= 1.0f)
        stopTimer();
}

void Surface::Row::paintButton (juce::Graphics& g, bool, bool)
{
    const auto bounds = getLocalBounds().toFloat();
    if (hover > 0.0f)
    {
        juce::Path shape;
        // Rounds only the outer corners: the top ones on the first row and the bottom ones on the
        // last.
        shape.addRoundedRectangle (bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(), 12.0f, 12.0f,
                                   first, first, last, last);
        g.setColour (juce::Colour (UiPalette::hoverFill).withAlpha (hover));
        g.fillPath (shape);
    }

    if (selected)
    {
        g.setColour (juce::Colour (UiPalette::accent));
        // A 2 by 16 accent bar at x = 10, centred vertically; in a 32-unit row its top is at 8.
        g.fillRoundedRectangle (10.0f, (float) (getHeight() - 16) / 2.0f, 2.0f, 16.0f, 1.0f);
    }

    g.setFont (font);
    g.setColour (juce::Colour (selected ? UiPalette::text : UiPalette::mutedText));
    g.drawText (getButtonText(), getLocalBounds(), juce::Justification::centred, false);
}

//==============================================================================
Surface::ResizeButton::ResizeButton()
    : juce::Button ("Interface size")
{
    setTooltip ("Interface size");
    // Two corner brackets, each with a diagonal into its corner, drawn in path units and fitted to
    // the button when painted.
    glyph.startNewSubPath (4.0f, 10.0f);
    glyph.lineTo (4.0f, 4.0f);
    glyph.lineTo (10.0f, 4.0f);
    glyph.startNewSubPath (4.0f, 4.0f);
    glyph.lineTo (10.0f, 10.0f);
    glyph.startNewSubPath (20.0f, 14.0f);
    glyph.lineTo (20.0f, 20.0f);
    glyph.lineTo (14.0f, 20.0f);
    glyph.startNewSubPath (20.0f, 20.0f);
    glyph.lineTo (14.0f, 14.0f);
}

Surface::ResizeButton::~ResizeButton()
{
    stopTimer();
}

void Surface::ResizeButton::setMenuShowing (bool showing)
{
    menuShowing = showing;
    updateHighlightTarget();
    repaint();
}

void Surface::ResizeButton::advanceHighlight()
{
    const auto t = std::clamp ((Clock::nowMs() - highlightStart) / highlightFadeMs, 0.0, 1.0);
    highlight = highlightFrom + (highlightTo - highlightFrom) * (float) t;
}

void Surface::ResizeButton::updateHighlightTarget()
{
    advanceHighlight();
    // The target is full highlight while the menu shows, the mouse is over the button or it is
    // held down, and none otherwise.
    const auto target = (menuShowing || isMouseOver (true) || isDown()) ? 1.0f : 0.0f;
    // An unchanged target leaves the running fade alone instead of restarting it.
    if (target == highlightTo)
        return;
    highlightFrom = highlight;
    highlightTo = target;
    highlightStart = Clock::nowMs();
    startTimer (fadeTickMs);
}

void Surface::ResizeButton::timerCallback()
{
    const auto before = highlight;
    advanceHighlight();
    if (highlight != before)
        repaint();
    // Stops once the fade time has passed; advanceHighlight has clamped the value to its target by
    // then.
    if (Clock::nowMs() - highlightStart >= highlightFadeMs)
        stopTimer();
}

void Surface::ResizeButton::paintButton (juce::Graphics& g, bool, bool)
{
    // Recomputes the target when painting, so state changes that arrive without a mouse event
    // still start a fade.
    updateHighlightTarget();
    const auto area = juce::Rectangle<float> (6.0f, 6.0f, (float) getWidth() - 12.0f, (float) getHeight() - 12.0f);
    const auto placement = juce::RectanglePlacement (juce::RectanglePlacement::centred)
                               .getTransformToFit (glyph.getBounds().expanded (0.875f), area);
    // Alpha runs from 0.72 at rest to 1.0 at full highlight.
    g.setColour (juce::Colours::white.withAlpha (0.72f + 0.28f * highlight));
    g.strokePath (glyph, juce::PathStrokeType (1.75f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt), placement);
}

void Surface::ResizeButton::mouseEnter (const juce::MouseEvent& event)
{
    juce::Button::mouseEnter (event);
    updateHighlightTarget();
}

void Surface::ResizeButton::mouseExit (const juce::MouseEvent& event)
{
    juce::Button::mouseExit (event);
    updateHighlightTarget();
}

void Surface::ResizeButton::mouseDown (const juce::MouseEvent& event)
{
    // Marks that the press began on this button; only then are drag and release passed to the
    // button.
    pressed = true;
    juce::Button::mouseDown (event);
    updateHighlightTarget();
}

void Surface::ResizeButton::mouseDrag (const juce::MouseEvent& event)
{
    if (pressed)
        juce::Button::mouseDrag (event);
    updateHighlightTarget();
}

void Surface::ResizeButton::mouseUp (const juce::MouseEvent& event)
{
    // A release with no press here only resets the look and never reaches the button's click
    // handling, so onClick does not fire.
    const auto wasPressed = std::exchange (pressed, false);
    if (wasPressed)
        juce::Button::mouseUp (event);
    else
        setState (isMouseOver() ? juce::Button::buttonOver : juce::Button::buttonNormal);
    updateHighlightTarget();
}

//==============================================================================
Editor::Editor (juce::AudioProcessor& processor, std::unique_ptr<juce::AudioProcessorEditor> content,
                const juce::String& productName, juce::Font font)
    : juce::AudioProcessorEditor (processor)
{
    // Every size request from the surface becomes a setSize on this editor.
    surface = std::make_unique<Surface> (std::move (content), productName, font,
                                         [this] (int width, int height) { setSize (width, height); });
    addAndMakeVisible (*surface);
    // Applies the stored step at startup without writing it back.
    surface->requestPercent (surface->getStoredPercent(), false);
    // Passes the host context to the content on every tick.
    startTimer (tickMs);
}

Editor::~Editor()
{
    // Stops the timer before releasing the surface, since timerCallback reaches through it.
    stopTimer();
    surface.reset();
}

void Editor::resized()
{
    if (surface != nullptr)
        surface->setBounds (0, 0, getWidth(), getHeight());
}

void Editor::setControlHighlight (ParameterControlHighlightInfo info)
{
    surface->getContent().setControlHighlight (info);
}

int Editor::getControlParameterIndex (juce::Component& component)
{
    return surface->getContent().getControlParameterIndex (component);
}

bool Editor::supportsHostMIDIControllerPresence (bool hostMIDIControllerIsAvailable)
{
    return surface->getContent().supportsHostMIDIControllerPresence (hostMIDIControllerIsAvailable);
}

void Editor::timerCallback()
{
    surface->getContent().setHostContext (getHostContext());
}

//==============================================================================
void JoinedUnderlay::paint (juce::Graphics& g)
{
    // For each pair that sits edge to edge with the same top and height, fills a 2-unit strip
    // across the shared edge; pairs with a missing side are skipped. For example, a left part at
    // (10, 0, 50, 20) and a right part at x = 60 get a strip from x = 59 to 61.
    g.setColour (juce::Colour (colour));
    for (const auto& pair : pairs)
    {
        if (pair.left == nullptr || pair.right == nullptr)
            continue;
        const auto l = pair.left->getBounds();
        const auto r = pair.right->getBounds();
        if (l.getRight() == r.getX() && l.getY() == r.getY() && l.getHeight() == r.getHeight())
            g.fillRect (l.getRight() - 1, l.getY(), 2, l.getHeight());
    }
}
} // namespace kexRescale
