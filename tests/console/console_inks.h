// The colours a console draws its characters in, read from its pixels.
#pragma once

#include <QImage>
#include <QTextCursor>
#include <cstdlib>
#include <string>

#include "console/color_memo.h"

inline QTextCursor CursorAt(ColorMemo& memo, int position) {
  QTextCursor cursor(memo.document());
  cursor.setPosition(position);
  return cursor;
}

// The ink of each character from position from on, as drawn now: the
// brightest pixel of the character's cell, named W white, A aqua, R red,
// G green, B blue, g grey, ' ' for no ink; H where the cell's background is the
// selection's highlight.
inline std::string Inks(ColorMemo& memo, int from, int count) {
  // The caret blinks: it is left out of the picture.
  const int caretWidth = memo.cursorWidth();
  memo.setCursorWidth(0);
  const QImage image = memo.viewport()->grab().toImage();
  memo.setCursorWidth(caretWidth);
  const QColor highlight = memo.palette().color(QPalette::Highlight);
  std::string inks;
  for (int p = from; p < from + count; ++p) {
    const QRect left = memo.cursorRect(CursorAt(memo, p));
    const QRect right = memo.cursorRect(CursorAt(memo, p + 1));
    const int width = right.top() == left.top()
                          ? right.left() - left.left()
                          : memo.fontMetrics().horizontalAdvance(memo.document()->characterAt(p));
    const QRect cell(left.left(), left.top(), width, left.height());
    QColor brightest(Qt::black);
    for (int y = cell.top(); y <= cell.bottom(); ++y) {
      for (int x = cell.left(); x <= cell.right(); ++x) {
        const QColor pixel = image.pixelColor(x, y);
        if (pixel.red() + pixel.green() + pixel.blue() >
            brightest.red() + brightest.green() + brightest.blue()) {
          brightest = pixel;
        }
      }
    }
    struct Named {
      char Name;
      int R, G, B;
    };
    static constexpr Named names[] = {{' ', 0, 0, 0},      {'W', 255, 255, 255}, {'A', 0, 255, 255},
                                      {'R', 255, 0, 0},    {'G', 0, 255, 0},     {'B', 0, 0, 255},
                                      {'g', 128, 128, 128}};
    char ink = '?';
    for (const Named& n : names) {
      if (std::abs(brightest.red() - n.R) < 60 && std::abs(brightest.green() - n.G) < 60 &&
          std::abs(brightest.blue() - n.B) < 60) {
        ink = n.Name;
      }
    }
    if (image.pixelColor(cell.center().x(), cell.top() + 1) == highlight) ink = 'H';
    inks += ink;
  }
  return inks;
}

inline std::string Inks(ColorMemo& memo) {
  return Inks(memo, 0, memo.document()->characterCount() - 1);
}
