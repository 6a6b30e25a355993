// The product's colour palette (ARGB).
#pragma once

#include <cstdint>

namespace UiPalette
{
// Each colour keeps 0xFF in its top byte, the alpha of the ARGB layout, so every entry here is
// fully opaque; the lower three bytes are red, green and blue.
inline constexpr std::uint32_t windowFill = 0xFF171717;
inline constexpr std::uint32_t barFill = 0xFF1C1C1C;
inline constexpr std::uint32_t deepFill = 0xFF161616;
inline constexpr std::uint32_t controlFill = 0xFF2D2D2D;
inline constexpr std::uint32_t raisedFill = 0xFF383838;
inline constexpr std::uint32_t hoverFill = 0xFF4C4C4C;
// windowFill to hoverFill have equal red, green and blue bytes, so they are neutral greys;
// signalRed and the four accent entries are the coloured ones.
inline constexpr std::uint32_t signalRed = 0xFFD90429;
inline constexpr std::uint32_t accent = 0xFFD366AC;
inline constexpr std::uint32_t accentAlt = 0xFFD368AC;
inline constexpr std::uint32_t accentAltHover = 0xFFDC91C2;
inline constexpr std::uint32_t accentLight = 0xFFEAA0CF;
inline constexpr std::uint32_t activeFill = 0xFFE6E7E8;
inline constexpr std::uint32_t text = 0xFFF2F0E9;
inline constexpr std::uint32_t dimText = 0xFF8E8E8E;
inline constexpr std::uint32_t mutedText = 0xFFA0A0A0;
} // namespace UiPalette
