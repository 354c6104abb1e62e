// The render tool's text: the operator's UTF-8 turned into the keyer's CP932
// bytes (line breaks as word spaces), then prepared as the keyer prepares a
// text: the "$" notation and bracketed prosigns when a call sign is given,
// and the backslash escapes. Lower-case letters the code table gives no code
// can be sent as their capitals. Every prepared byte can be traced back to
// the line and column it came from, so a warning can point at the character.
//
// Threads: one owner thread.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct TextPosition {
  std::size_t Line = 1;    // 1-based
  std::size_t Column = 1;  // 1-based, in characters
};

// Line and column of the byte at offset in a UTF-8 text. CR LF, CR and LF
// each end a line.
TextPosition Utf8Position(std::string_view utf8, std::size_t offset);

// The lower-case letters to send as capitals: bit 0 for 'a' to bit 25 for 'z'.
using LetterFold = std::bitset<26>;

class RenderText {
 public:
  // Converts and prepares text; callSign (UTF-8) turns on the "$" and
  // prosign notations. The letters in fold are then upper-cased (the
  // notations are read as written; an inserted call sign is folded too).
  // Returns "" or an error that names the character and where it stands.
  std::string Prepare(std::string_view utf8, const std::optional<std::string>& callSign,
                      const LetterFold& fold = {});

  // The prepared CP932 bytes, ready for QueueChar or SendCQ.
  const std::string& Bytes() const { return prepared_; }

  // The prepared byte at index named for the operator, with its place in
  // the operator's text: "\".\" (line 1, column 3)".
  std::string Describe(std::size_t index) const;

 private:
  // A stretch of the source that prepares independently of its neighbours:
  // it ends behind a space that survives preparation, so no notation or
  // escape can reach across. Neighbours that prepare byte for byte (at most
  // folded) are kept as one segment. Offsets fit 32 bits: the text is
  // bounded far below 4 GiB.
  struct Segment {
    std::uint32_t SourceStart, SourceLength, PreparedStart;
    bool Aligned;  // prepared byte i came from source byte i
  };

  std::string PrepareSegment(std::string_view source) const;
  std::string Fold(std::string text) const;
  std::size_t SourceIndex(std::size_t preparedIndex) const;
  TextPosition PositionOf(std::size_t sourceIndex) const;

  std::string source_;                   // CP932, line breaks already spaces
  std::vector<std::size_t> lineStarts_;  // source index of each line's first byte
  std::optional<std::string> callSign_;  // CP932
  LetterFold fold_;
  std::string prepared_;
  std::vector<Segment> segments_;
};
