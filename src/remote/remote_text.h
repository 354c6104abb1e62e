// cwdaemon's text onto Tavok's code table. cwdaemon clients send letters in
// lower case, where Tavok's lower case means prosigns; they mark speed steps,
// half spaces and a reply request inside the text; and their prosign
// characters differ from Tavok's. TranslateRemoteText turns such a text into
// the bytes Tavok queues:
//
//   a..z, A..Z      the letter (upper case)
//   + / -           2 WPM faster / slower (two speed-step characters each)
//   ~               a half space (two element gaps) after the next character
//   ^               ends the text and asks for its echo once it has been keyed
//   * < ( >         the prosigns AR, SK, KN and BK ('a', 's', 'k', '~'); BT '='
//                   is Tavok's '=' already
//   anything else   itself, if the code table keys it as Morse or a space
//
// What cannot be mapped is dropped, never sent: above all Tavok's command
// characters (PTT, CQ loop, halt, stop), which a client cannot mean. A plain
// function of the text and an alphabet taken from the code table; any thread.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

#include "encoding/code_table.h"

// What a code table offers a network client.
struct RemoteAlphabet {
  std::bitset<256> Morse;   // bytes whose entry keys a Morse character or a word space
  std::uint8_t Pause = 0;   // a byte keying one element gap ('_'); 0 when there is none
  std::uint8_t Faster = 0;  // a byte keying ElemFaster (128); 0 when there is none
  std::uint8_t Slower = 0;  // a byte keying ElemSlower (129); 0 when there is none
};

// Reads the table; call it on the thread that owns the table (the UI thread).
RemoteAlphabet AlphabetOf(const std::array<CodeEntry, 256>& table);

struct RemoteText {
  std::string Keys;      // the bytes to queue
  bool Echo = false;     // a '^' asked for an echo
  std::string EchoText;  // the text in front of the '^', as received
};

RemoteText TranslateRemoteText(std::string_view text, const RemoteAlphabet& alphabet);
