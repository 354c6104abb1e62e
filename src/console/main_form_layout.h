// The main window's geometry rules that need no widget: the status bar's
// panel widths, the bottom panel's two boxes and the tool bar's height. UI
// thread.
#pragma once

#include <array>

inline constexpr int StatusPanelCount = 11;
inline constexpr int SpacerPanel = 5;  // the empty panel between F5 and F6
inline constexpr int SpacerPanelWidth = 5;
inline constexpr int InitialPanelWidth = 50;

// Every panel gets (barWidth - 5) div 10, truncated toward zero, then the
// spacer gets 5: a bar narrower than 5 px leaves the message panels 0 wide.
std::array<int, StatusPanelCount> StatusPanelWidths(int barWidth);

struct BottomPanelLayout {
  int LineEditWidth;
  int CallEditLeft;
};
inline constexpr int CallEditWidth = 80;
inline constexpr int LineEditLeft = 1;

// The line editor takes the width less the call-sign box and two 2 px gaps;
// the call-sign box sits 2 px to the right of it.
BottomPanelLayout Panel1Layout(int panelWidth);

inline constexpr int ToolBarHeight = 32;
inline constexpr int HiddenToolBarHeight = 1;  // a hidden tool bar stays as a line
constexpr int SpeedBarHeight(bool hideToolBar) {
  return hideToolBar ? HiddenToolBarHeight : ToolBarHeight;
}
