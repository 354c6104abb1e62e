// The console's text box: a plain-text editor (black, aqua text, word wrap,
// vertical scroll bar only) that colours ranges of its text chosen at paint
// time. On every paint (so after every text change, scroll, resize, click
// and selection key as well) it takes the text it repaints, from the start of
// the first display line with any of it in view to the end of the last fully
// visible one (or, when the text goes on below, to the start of the first
// display line not fully visible), hands it to the draw handler (the main
// window's ColorMemoDraw) and paints the ranges it returns. The ranges are
// extra selections: they add no undo step and the selection's highlight stays
// above them. Ranges equal to the last ones ask for nothing more; changed ones
// cost one more paint of the part that changed. Text the window marks as
// lost (MarkLost) is grey above the handler's ranges.
//
// Copy, paste at the caret and select all are the editor's own copy(),
// paste() / insertPlainText() and selectAll(). UI thread only.
#pragma once

#include <QPlainTextEdit>
#include <QTextCursor>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "console/console_colouring.h"

class ColorMemo : public QPlainTextEdit {
  Q_OBJECT

 public:
  // Gets the repainted text, display lines of one text line joined, text
  // lines separated by '\n', and returns ranges as offsets into it.
  using DrawHandler = std::function<KeyDescrs(std::u16string_view fromPos)>;

  explicit ColorMemo(QWidget* parent = nullptr);

  void SetDrawHandler(DrawHandler handler);
  // Repaints the visible text at once, asking the draw handler afresh.
  void RepaintNow();

  // The caret's column within its display line (the line as wrapped on screen).
  int CaretColumn() const;
  // The click rule: the caret goes to the end of the last display line, or of
  // the one before when the last is empty; the selection is dropped.
  void MoveCaretToLastLine();
  // Appends a line break at the end of the text and puts the caret behind it.
  void AppendLineBreak();
  // The whole text, text lines separated by '\n', characters as they stand.
  QString Text() const;
  // Shows count characters, before the last after ones, as lost (grey) from
  // now on, above the draw handler's ranges; counted as TailSpan counts. The
  // range follows the text as it is edited.
  void MarkLost(int after, int count);
  // The lost ranges, as [start, end) document positions.
  std::vector<std::pair<int, int>> LostRanges() const;

 signals:
  // The left mouse button was released over the console.
  void Clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // The document positions [from, to) of the text a repaint covers; from is
  // -1 when no line is in view.
  std::pair<int, int> RepaintedRange();
  void ApplyRanges();

  // A lost range's ends: text typed at either end stays outside it.
  struct LostRange {
    QTextCursor Start;
    QTextCursor End;
  };

  DrawHandler draw_;
  std::vector<LostRange> lost_;
};
