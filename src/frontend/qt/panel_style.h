// The panel's fixed look: colours, sizes and fonts shared by the views that draw it.
// Plain constants and one font helper; the helper may only be used on the main thread.
#pragma once

#include <QColor>
#include <QFont>
#include <QRgb>

namespace qv {

inline constexpr QRgb cardColour = 0xF7F8FA;
inline constexpr QRgb circleColour = 0xF1EFFF;
inline constexpr QRgb accentColour = 0x6D5DF6;
inline constexpr QRgb titleColour = 0x1F2937;
inline constexpr QRgb secondaryColour = 0x6B7280;
inline constexpr QRgb faintColour = 0x9CA3AF;
inline constexpr QRgb armedColour = 0xDE4040;
inline constexpr QRgb disarmedColour = 0x16C95B;
inline constexpr QRgb buttonColour = 0xF4F2FF;
inline constexpr QRgb borderColour = 0xE5E7EB;
inline constexpr QRgb whiteColour = 0xFFFFFF;

inline QColor colour(QRgb rgb) { return QColor::fromRgb(rgb); }

inline constexpr int panelWidth = 300;
inline constexpr int panelHeight = 398;

enum class fontWeight { regular, medium, semibold, bold };

// The system font at `size` points and the given weight. One point is one logical pixel,
// as on the platform the layout was drawn for. Inter, a close look-alike of that
// platform's system font, is built into the application and loaded on first use, so
// the fixed label widths hold the same texts on every desktop; should loading fail,
// the desktop's own font stands in.
QFont systemFont(int size, fontWeight weight);

// The family of the built-in font, once loaded; empty if it could not be loaded.
QString embeddedFontFamily();

}  // namespace qv
