// The EQ card on a real processor: fader layout, the auto-enable rules as a
// host sees them, the meter bar, the section fades and the coefficient flag.
#include "PixelProbes.h"

#include "cabpanel/CabPanelLookAndFeels.h"
#include "cabpanel/EqCard.h"
#include "engine/PluginProcessor.h"

#include "RepaintProbes.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// What a host sees of the processor's parameters: gestures and changes, by id.
class HostRecorder : public juce::AudioProcessorListener
{
public:
    explicit HostRecorder (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostRecorder() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { events.push_back ("change " + idOf (index)); }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { events.push_back ("begin " + idOf (index)); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { events.push_back ("end " + idOf (index)); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    // The events of one parameter, in order, with repeated changes folded.
    std::vector<juce::String> of (const juce::String& id) const
    {
        std::vector<juce::String> result;
        for (const auto& e : events)
            if (e.fromFirstOccurrenceOf (" ", false, false) == id && (result.empty() || result.back() != e))
                result.push_back (e);
        return result;
    }

    int indexOf (const juce::String& event) const
    {
        for (size_t i = 0; i < events.size(); ++i)
            if (events[i] == event)
                return (int) i;
        return -1;
    }

    std::vector<juce::String> events;

private:
    juce::String idOf (int index) const
    {
        if (auto* p = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]))
            return p->getParameterID();
        return juce::String (index);
    }

    juce::AudioProcessor& processor;
};

// Mouse input handed straight to a fader, as its window would.
juce::MouseEvent mouseEvent (juce::Component& target, juce::Point<float> at, juce::Point<float> downAt, int clicks, bool dragged)
{
    const auto time = juce::Time::getCurrentTime();
    const juce::ModifierKeys mods (juce::ModifierKeys::leftButtonModifier);
    return { juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &target, &target, time, downAt,
             time, clicks, dragged };
}

void dragUp (juce::Slider& fader, float pixels)
{
    const juce::Point<float> start { 24.0f, 120.0f }, end { 24.0f, 120.0f - pixels };
    fader.mouseDown (mouseEvent (fader, start, start, 1, false));
    fader.mouseDrag (mouseEvent (fader, end, start, 1, true));
    fader.mouseUp (mouseEvent (fader, end, start, 1, true));
}

void setParameter (TramloAudioProcessor& processor, const char* id, float normalised)
{
    processor.apvts.getParameter (id)->setValueNotifyingHost (normalised);
}

class EqCard : public ::testing::Test
{
protected:
    EqCard() { card.setBounds (44, 236, 900, 308); }

    TramloAudioProcessor processor;
    tlo::NoDrawLookAndFeel noDraw;
    tlo::EqCardComponent card { processor, noDraw };
};

constexpr int fader500Hz = 4;
} // namespace

TEST_F (EqCard, FadersAndCaptionsSitOnTheElevenColumns)
{
    const char* captions[] = { "HPF", "60 Hz", "125 Hz", "250 Hz", "500 Hz", "1 kHz", "2 kHz", "4 kHz", "8 kHz", "LPF", "UNMUD" };
    for (int i = 0; i < tlo::EqCardComponent::numFaders; ++i)
    {
        SCOPED_TRACE (i);
        const int x = 494 + (i - 5) * 77;
        auto& fader = card.getFader (i);
        auto& caption = card.getCaption (i);
        EXPECT_EQ (fader.getBounds() + card.getPosition(), juce::Rectangle<int> (x - 24, 236, 48, 246));
        EXPECT_EQ (caption.getBounds() + card.getPosition(), juce::Rectangle<int> (x - 56, 489, 112, 16));
        EXPECT_EQ (caption.getText(), juce::String (captions[i]));
        EXPECT_TRUE (static_cast<bool> (caption.getProperties()["kexKeepFont"]));
        EXPECT_FALSE (fader.getWantsKeyboardFocus());
    }
    EXPECT_EQ (card.getFader (10).getTooltip(), "UNMUD threshold (-48 to 0 dB); maximum reduction 24 dB");
}

TEST_F (EqCard, GrabbingAFaderOfTheBypassedEqSwitchesItOnInsideTheDragsGesture)
{
    setParameter (processor, ParamIds::cabEqBypass, 1.0f);
    HostRecorder host (processor);

    dragUp (card.getFader (fader500Hz), 60.0f);

    EXPECT_LT (processor.apvts.getRawParameterValue (ParamIds::cabEqBypass)->load(), 0.5f);
    const std::vector<juce::String> bypass { "begin cabEqBypass", "change cabEqBypass", "end cabEqBypass" };
    EXPECT_EQ (host.of (ParamIds::cabEqBypass), bypass);
    const std::vector<juce::String> band { "begin eq500", "change eq500", "end eq500" };
    EXPECT_EQ (host.of (ParamIds::eq500), band);

    // The switch happens inside the fader's one gesture, before the band moves.
    EXPECT_LT (host.indexOf ("begin eq500"), host.indexOf ("begin cabEqBypass"));
    EXPECT_LT (host.indexOf ("end cabEqBypass"), host.indexOf ("change eq500"));
    EXPECT_LT (host.indexOf ("change eq500"), host.indexOf ("end eq500"));
}

TEST_F (EqCard, DragsWithTheirSectionOnLeaveTheSwitchesAlone)
{
    setParameter (processor, ParamIds::cabEqBypass, 0.0f);
    setParameter (processor, ParamIds::unmudOn, 1.0f);
    HostRecorder host (processor);

    dragUp (card.getFader (fader500Hz), 40.0f);
    dragUp (card.getFader (0), 40.0f);
    dragUp (card.getFader (tlo::EqCardComponent::unmudFader), 40.0f);

    EXPECT_TRUE (host.of (ParamIds::cabEqBypass).empty());
    EXPECT_TRUE (host.of (ParamIds::unmudOn).empty());
    EXPECT_FALSE (host.of (ParamIds::unmudThresh).empty());

    // The UNMUD fader switches UNMUD on, never the EQ; the EQ faders the other way round.
    setParameter (processor, ParamIds::cabEqBypass, 1.0f);
    setParameter (processor, ParamIds::unmudOn, 0.0f);
    dragUp (card.getFader (tlo::EqCardComponent::unmudFader), 20.0f);
    EXPECT_GT (processor.apvts.getRawParameterValue (ParamIds::unmudOn)->load(), 0.5f);
    EXPECT_GT (processor.apvts.getRawParameterValue (ParamIds::cabEqBypass)->load(), 0.5f);
}

TEST_F (EqCard, DoubleClickResetsAndSwitchesItsSectionOn)
{
    auto* threshold = processor.apvts.getParameter (ParamIds::unmudThresh);
    threshold->setValueNotifyingHost (0.1f);
    setParameter (processor, ParamIds::unmudOn, 0.0f);
    setParameter (processor, ParamIds::cabEqBypass, 1.0f);

    auto& fader = card.getFader (tlo::EqCardComponent::unmudFader);
    fader.mouseDoubleClick (mouseEvent (fader, { 24.0f, 100.0f }, { 24.0f, 100.0f }, 2, false));

    EXPECT_FLOAT_EQ (threshold->getValue(), threshold->getDefaultValue());
    EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue (ParamIds::unmudThresh)->load(), -6.0f);
    EXPECT_GT (processor.apvts.getRawParameterValue (ParamIds::unmudOn)->load(), 0.5f);
    EXPECT_GT (processor.apvts.getRawParameterValue (ParamIds::cabEqBypass)->load(), 0.5f);

    // A band's reset switches the EQ on, even when the band already sits at its default.
    auto& band = card.getFader (fader500Hz);
    band.mouseDoubleClick (mouseEvent (band, { 24.0f, 100.0f }, { 24.0f, 100.0f }, 2, false));
    EXPECT_LT (processor.apvts.getRawParameterValue (ParamIds::cabEqBypass)->load(), 0.5f);
}

TEST_F (EqCard, EveryFaderChangeMarksTheEqCoefficientsDirty)
{
    processor.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;

    for (int i = 0; i < tlo::EqCardComponent::numFaders; ++i)
    {
        SCOPED_TRACE (i);
        buffer.clear();
        processor.processBlock (buffer, midi);
        ASSERT_FALSE (processor.areEqCoefficientsDirty());

        auto& fader = card.getFader (i);
        fader.setValue (fader.proportionOfLengthToValue (0.3), juce::sendNotificationSync);
        EXPECT_TRUE (processor.areEqCoefficientsDirty());
    }
    processor.releaseResources();
}

TEST_F (EqCard, MeterBarGrowsDownFromTheTopOfTheTravel)
{
    // The UNMUD pill at the bottom, out of the bar's way.
    setParameter (processor, ParamIds::unmudThresh, 0.0f);

    auto barRows = [this] (float dB) {
        card.setUnmudReduction (dB);
        const auto image = pixels::snapshot (card);
        std::vector<int> rows;
        for (int y = 0; y < image.getHeight(); ++y)
            if (pixels::near (image.getPixelAt (879 - 44, y), juce::Colour (0xFFC63B49), 6))
                rows.push_back (y + 236);
        return rows;
    };

    auto six = barRows (6.0f);
    ASSERT_FALSE (six.empty());
    EXPECT_LE (six.front(), 261);
    EXPECT_GE (six.back(), 357);
    EXPECT_LE (six.back(), 358);
    EXPECT_EQ ((int) six.size(), six.back() - six.front() + 1);

    // Clamped to 12 dB: the whole travel (the pill moved to the top this time).
    setParameter (processor, ParamIds::unmudThresh, 1.0f);
    EXPECT_NEAR (barRows (20.0f).back(), 260 + 198 - 1, 1);
    EXPECT_FLOAT_EQ (card.getUnmudReduction(), 12.0f);
    EXPECT_TRUE (barRows (0.02f).empty());
    EXPECT_TRUE (barRows (-3.0f).empty());
}

// The meter repaints the rows of its strip where the bar it draws changes,
// and nothing for a value too small to draw (the tail of a fall): every pixel
// that a new value changes, at 100 % and 200 %, lies in what it repaints. The
// UNMUD fade repaints the UNMUD column, the EQ fade the card.
TEST_F (EqCard, TheMeterAndTheFadesRepaintOnlyWhatTheyChange)
{
    card.setVisible (true);
    card.tick (1000);
    auto& recorder = repaints::Recorder::on (card);
    const auto strip = card.getMeterStripBounds();

    auto snapshot = [this] (float scale) { return card.createComponentSnapshot (card.getLocalBounds(), true, scale); };
    struct Step
    {
        float dB;
        bool repaints;
    };
    // 24 px of bar (1.45 dB) give its glow full strength.
    const Step steps[] = { { 0.02f, false }, { 6.0f, true },   { 6.0f, false }, { 5.9f, true },   { 3.0f, true },
                           { 1.0f, true },   { 1.2f, true },   { 2.0f, true },  { 0.01f, true },  { 0.005f, false },
                           { 0.0f, false },  { 13.0f, true },  { 12.5f, false }, { 11.9f, true } };
    for (float scale : { 1.0f, 2.0f })
    {
        card.setUnmudReduction (0.0f);
        auto before = snapshot (scale);
        for (const auto& step : steps)
        {
            SCOPED_TRACE (juce::String (step.dB) + " dB at x" + juce::String (scale));
            recorder.clear();
            card.setUnmudReduction (step.dB);
            const auto after = snapshot (scale);
            EXPECT_EQ (recorder.count() > 0, step.repaints);
            EXPECT_TRUE (recorder.allInside (strip));
            const auto changes = recorder.changesBetween (before, after, scale);
            EXPECT_EQ (changes.changed > 0, step.repaints);
            EXPECT_EQ (changes.unrequested, 0);
            before = after;
        }
    }
    // A small step of a long bar repaints a band around its end, not the strip.
    card.setUnmudReduction (6.0f);
    recorder.clear();
    card.setUnmudReduction (6.1f);
    ASSERT_EQ (recorder.count(), 1);
    EXPECT_LT (recorder.areas[0].getHeight(), 24);

    // The UNMUD fade, with the pill at both ends of its travel: every pixel
    // that the fade changes lies in what it repaints, and that is nothing of
    // the 8 kHz column beside it.
    const auto eightK = card.getFader (8).getBounds();
    juce::uint32 t = 1000;
    auto fadeTo = [&] (bool on) {
        card.setUnmudActive (on);
        for (int i = 0; i < 20; ++i)
            card.tick (t += 16);
        EXPECT_EQ (card.getUnmudFade(), on ? 1.0f : 0.0f);
    };
    for (float threshold : { 0.0f, 1.0f })
    {
        SCOPED_TRACE (threshold);
        setParameter (processor, ParamIds::unmudThresh, threshold);
        fadeTo (true);
        const auto lit = pixels::snapshot (card);
        recorder.clear();
        fadeTo (false);
        const auto dark = pixels::snapshot (card);

        ASSERT_GT (recorder.count(), 0);
        for (const auto& area : recorder.areas)
            EXPECT_FALSE (area.intersects (eightK)) << area.toString();
        const auto changes = recorder.changesBetween (lit, dark);
        EXPECT_GT (changes.changed, 100);
        EXPECT_EQ (changes.unrequested, 0);
    }

    recorder.clear();
    card.setEqActive (false);
    card.tick (t += 16);
    EXPECT_TRUE (recorder.count() > 0 && recorder.areas.back() == card.getLocalBounds());
    card.setCachedComponentImage (nullptr);
}

TEST_F (EqCard, TheFadersThemselvesDrawNothing)
{
    const auto image = pixels::snapshot (card);
    // Inside a fader's bounds, away from its pill, its slot and its caption.
    for (int i : { 0, fader500Hz, 9 })
        for (int dx : { -23, -12, 12, 23 })
            EXPECT_EQ (pixels::alphaAt (image, 494 + (i - 5) * 77 + dx - 44, 300 - 236), 0) << i << " " << dx;
}

TEST_F (EqCard, SwitchingTheEqOffFadesItsCaptionsOver250MsWhileUnmudStaysLit)
{
    card.setEqActive (true);
    card.setUnmudActive (true);
    card.tick (1000);
    card.setEqActive (false);

    auto captionAlpha = [this] (int i) { return (int) card.getCaption (i).findColour (juce::Label::textColourId).getAlpha(); };

    card.tick (1100);
    card.tick (1125);
    EXPECT_NEAR (card.getEqFade(), 0.5f, 1e-5f);
    EXPECT_NEAR (captionAlpha (fader500Hz), 128, 1);
    EXPECT_EQ (captionAlpha (tlo::EqCardComponent::unmudFader), 255);

    // A late tick counts as at most 100 ms.
    card.tick (2125);
    EXPECT_NEAR (card.getEqFade(), 0.1f, 1e-5f);
    card.tick (2200);
    EXPECT_EQ (card.getEqFade(), 0.0f);
    EXPECT_EQ (captionAlpha (0), 0);
    EXPECT_EQ (card.getUnmudFade(), 1.0f);

    // Before the first tick a section state is taken at once.
    tlo::EqCardComponent fresh (processor, noDraw);
    fresh.setUnmudActive (false);
    EXPECT_EQ (fresh.getUnmudFade(), 0.0f);
}
