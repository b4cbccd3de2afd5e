#pragma once
// The skin's one palette: bronze for frames, gold for what the player acts on, night blue for
// fields, light grey for text. Every picture takes its colours from here.
#include <QColor>

namespace vantorel::skin::palette {

inline const QColor NightDeep{9, 13, 26};
inline const QColor Night{17, 26, 46};
inline const QColor NightLight{32, 46, 76};

inline const QColor BronzeDark{52, 34, 18};
inline const QColor Bronze{112, 78, 40};
inline const QColor BronzeLight{176, 132, 74};

inline const QColor GoldDark{150, 102, 30};
inline const QColor Gold{218, 166, 68};
inline const QColor GoldLight{248, 222, 150};
inline const QColor Amber{196, 112, 24};

inline const QColor Grey{0xD4, 0xD4, 0xD4};
inline const QColor Ink{28, 18, 8};

// One corner radius for every plate, frame and button.
inline constexpr double Radius = 6.0;

} // namespace vantorel::skin::palette
