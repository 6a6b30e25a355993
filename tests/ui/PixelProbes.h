// Small helpers for checking rendered images at known points.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace pixels
{
// A cleared ARGB image of the given size drawn into by paint.
inline juce::Image render (int width, int height, const std::function<void (juce::Graphics&)>& paint)
{
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    paint (g);
    return image;
}

// A component as it paints itself, on a cleared background.
inline juce::Image snapshot (juce::Component& component)
{
    return render (component.getWidth(), component.getHeight(), [&] (juce::Graphics& g) { component.paintEntireComponent (g, false); });
}

inline juce::uint8 alphaAt (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).getAlpha(); }

// The colour at a point as ARGB, un-premultiplied.
inline juce::uint32 argbAt (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).getARGB(); }

// True when every channel is within tolerance of the expected ARGB colour.
inline bool near (juce::Colour actual, juce::Colour expected, int tolerance = 2)
{
    auto close = [tolerance] (int a, int b) { return std::abs (a - b) <= tolerance; };
    return close (actual.getAlpha(), expected.getAlpha()) && close (actual.getRed(), expected.getRed())
           && close (actual.getGreen(), expected.getGreen()) && close (actual.getBlue(), expected.getBlue());
}

inline int countPixels (const juce::Image& image, const std::function<bool (juce::Colour)>& matches)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (matches (image.getPixelAt (x, y)))
                ++count;
    return count;
}

#ifdef TRAMLO_SCREENS_DIR
// Writes the image as a PNG of that name into the build's screens folder,
// replacing an older one; false when the file cannot be written.
inline bool writeScreen (const juce::Image& image, const juce::String& name)
{
    const juce::File folder (TRAMLO_SCREENS_DIR);
    folder.createDirectory();
    const auto file = folder.getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}
#endif
} // namespace pixels
