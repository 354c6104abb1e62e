#include "console/color_memo.h"

#include <QMouseEvent>
#include <QTextBlock>
#include <algorithm>
#include <vector>

namespace {

// Text lines separated by '\n', as the draw handler and the file writer take them.
QString WithLineFeeds(QString text) {
  for (QChar& c : text) {
    if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) c = u'\n';
  }
  return text;
}

QColor ColorOf(TColor c) {
  return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// A stretch of the repainted text in one colour.
struct Run {
  int First;
  int Last;  // inclusive
  TColor Color;
};

// Each character takes the colour of the entry of the highest priority over
// it, the later entry on a tie. Qt draws overlapping selections in order but
// skips a later one that touches text drawn before, so the entries are
// resolved here into disjoint runs.
std::vector<Run> ColourRuns(const std::vector<TKeyDescr>& keys, int length) {
  const int count = static_cast<int>(keys.size());
  std::vector<int> bounds;
  for (int i = 0; i < count; ++i) {
    bounds.push_back(std::max(keys[i].KeyStart, 0));
    bounds.push_back(std::min(keys[i].KeyEnd + 1, length));
  }
  std::sort(bounds.begin(), bounds.end());
  bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());

  std::vector<Run> runs;
  for (std::size_t b = 0; b + 1 < bounds.size(); ++b) {
    const int first = bounds[b];
    const int last = bounds[b + 1] - 1;
    if (first < 0 || last >= length) continue;
    int winner = -1;
    int winnerZ = 0;
    for (int i = 0; i < count; ++i) {
      const TKeyDescr& key = keys[i];
      const int z = key.KeyZOrder == 0 ? 1 : key.KeyZOrder;
      if (key.KeyStart <= first && key.KeyEnd >= last && z >= winnerZ) {
        winner = i;
        winnerZ = z;
      }
    }
    if (winner < 0) continue;
    const TColor color = keys[winner].KeyColor;
    if (!runs.empty() && runs.back().Last + 1 == first && runs.back().Color == color) {
      runs.back().Last = last;
    } else {
      runs.push_back({first, last, color});
    }
  }
  return runs;
}

bool SameSelections(const QList<QTextEdit::ExtraSelection>& a,
                    const QList<QTextEdit::ExtraSelection>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.cursor.selectionStart() == y.cursor.selectionStart() &&
           x.cursor.selectionEnd() == y.cursor.selectionEnd() && x.format == y.format;
  });
}

}  // namespace

ColorMemo::ColorMemo(QWidget* parent) : QPlainTextEdit(parent) {
  QPalette colours = palette();
  colours.setColor(QPalette::Base, Qt::black);
  colours.setColor(QPalette::Text, ColorOf(clAqua));
  setPalette(colours);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

void ColorMemo::SetDrawHandler(DrawHandler handler) {
  draw_ = std::move(handler);
  viewport()->update();
}

void ColorMemo::RepaintNow() {
  viewport()->repaint();
}

int ColorMemo::CaretColumn() const {
  return textCursor().columnNumber();
}

void ColorMemo::MoveCaretToLastLine() {
  QTextCursor caret(document());
  const QTextBlock last = document()->lastBlock();
  if (last.length() == 1 && last.previous().isValid()) {
    // The last display line is empty: the end of the one before is the end
    // of the previous text line, just before the final line break.
    const QTextBlock before = last.previous();
    caret.setPosition(before.position() + before.length() - 1);
  } else {
    caret.movePosition(QTextCursor::End);
  }
  setTextCursor(caret);
}

void ColorMemo::AppendLineBreak() {
  QTextCursor caret(document());
  caret.movePosition(QTextCursor::End);
  caret.insertText(QStringLiteral("\n"));
  setTextCursor(caret);
}

QString ColorMemo::Text() const {
  return WithLineFeeds(document()->toRawText());
}

void ColorMemo::MarkLost(int after, int count) {
  const QString text = Text();
  const TextSpan span =
      TailSpan(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), text.size()),
               after, count);
  // Ranges whose text has been deleted are dropped here.
  std::erase_if(lost_, [](const LostRange& r) { return r.Start.position() >= r.End.position(); });
  if (span.First == span.Last) return;
  LostRange range{QTextCursor(document()), QTextCursor(document())};
  range.Start.setPosition(span.First);
  range.End.setPosition(span.Last);
  range.End.setKeepPositionOnInsert(true);
  lost_.push_back(range);
  viewport()->update();
}

std::vector<std::pair<int, int>> ColorMemo::LostRanges() const {
  std::vector<std::pair<int, int>> ranges;
  for (const LostRange& r : lost_) {
    if (r.Start.position() < r.End.position()) {
      ranges.emplace_back(r.Start.position(), r.End.position());
    }
  }
  return ranges;
}

void ColorMemo::paintEvent(QPaintEvent* event) {
  ApplyRanges();
  QPlainTextEdit::paintEvent(event);
}

void ColorMemo::mouseReleaseEvent(QMouseEvent* event) {
  QPlainTextEdit::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton &&
      viewport()->rect().contains(event->position().toPoint())) {
    emit Clicked();
  }
}

std::pair<int, int> ColorMemo::RepaintedRange() {
  const qreal height = viewport()->height();
  const QPointF offset = contentOffset();
  int from = -1;
  for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
    // The block's geometry first: it lays the block out when it is not yet.
    const qreal top = blockBoundingGeometry(block).translated(offset).top();
    const QTextLayout* layout = block.layout();
    for (int i = 0; i < layout->lineCount(); ++i) {
      const QTextLine line = layout->lineAt(i);
      const qreal bottom = top + line.y() + line.height();
      if (bottom <= 0) continue;  // above the view
      const int start = block.position() + line.textStart();
      if (from < 0) from = start;
      if (bottom > height) return {from, start};  // the first line not fully visible
    }
  }
  return {from, document()->characterCount() - 1};
}

void ColorMemo::ApplyRanges() {
  QList<QTextEdit::ExtraSelection> selections;
  const auto [from, to] = draw_ ? RepaintedRange() : std::pair(-1, -1);
  if (from >= 0) {
    QTextCursor repainted(document());
    repainted.setPosition(from);
    repainted.setPosition(to, QTextCursor::KeepAnchor);
    const QString text = WithLineFeeds(repainted.selectedText());
    const KeyDescrs drawn =
        draw_(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), text.size()));
    std::vector<TKeyDescr> keys(drawn.A.begin(),
                                drawn.A.begin() + std::clamp(drawn.ItemsCount, 0, ColorLimMax));
    // Lost text ranks above the handler's ranges.
    constexpr std::uint8_t LostZOrder = 2;
    for (const auto& [start, end] : LostRanges()) {
      const int first = std::max(start, from) - from;
      const int last = std::min(end, to) - from - 1;
      if (first <= last) keys.push_back({first, last, clGray, LostZOrder});
    }
    for (const Run& run : ColourRuns(keys, static_cast<int>(text.size()))) {
      QTextEdit::ExtraSelection selection;
      selection.cursor = QTextCursor(document());
      selection.cursor.setPosition(from + run.First);
      selection.cursor.setPosition(from + run.Last + 1, QTextCursor::KeepAnchor);
      // A run has the console's background of its own: Qt skips a text-only
      // selection next to one drawn just before it on the same line.
      selection.format.setForeground(ColorOf(run.Color));
      selection.format.setBackground(palette().color(QPalette::Base));
      selections.append(selection);
    }
  }
  // Setting equal selections again would only ask for another paint.
  if (!SameSelections(selections, extraSelections())) setExtraSelections(selections);
}
