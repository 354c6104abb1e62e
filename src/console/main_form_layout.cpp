/*
 * Integer arithmetic that turns a width in pixels into panel and box positions.
 */
#include "console/main_form_layout.h"

std::array<int, StatusPanelCount> StatusPanelWidths(int barWidth) {
  std::array<int, StatusPanelCount> widths{};
  // At 638 px, 633 / 10 gives 63 each; 3 px stay over.
  widths.fill((barWidth - SpacerPanelWidth) / 10);  // C++ division truncates toward zero
  widths[SpacerPanel] = SpacerPanelWidth;
  return widths;
}

// A width of 500 gives an editor of 416 and a call-sign box at 419.
BottomPanelLayout Panel1Layout(int panelWidth) {
  const int lineEditWidth = panelWidth - (CallEditWidth + 2 * 2);
  return {lineEditWidth, LineEditLeft + lineEditWidth + 2};
}
