#pragma once
// The thumbnail sizes and qualities offered to the user. The window shows
// them as its two groups of three items, in this order; the command-line
// tool starts from the same default.

#include <array>

// Long side in pixels, largest first.
inline constexpr std::array<int, 3> ThumbnailSizeChoices = {240, 180, 120};
// JPEG quality, highest first.
inline constexpr std::array<int, 3> ThumbnailQualityChoices = {90, 70, 45};
// The middle item of each group is the default.
inline constexpr int DefaultThumbnailChoice = 1;

inline constexpr int DefaultThumbnailSize = ThumbnailSizeChoices[DefaultThumbnailChoice];
inline constexpr int DefaultThumbnailQuality = ThumbnailQualityChoices[DefaultThumbnailChoice];

// The choice at Index, or the default when Index names no item (no item is
// checked).
template <typename TChoices>
constexpr int ThumbnailChoiceAt(const TChoices& Choices, int Index)
{
    return Index >= 0 && Index < static_cast<int>(Choices.size()) ? Choices[Index] : Choices[DefaultThumbnailChoice];
}
