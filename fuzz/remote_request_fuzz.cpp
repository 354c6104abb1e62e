// libFuzzer target: any datagram through the cwdaemon request parser and, for
// text, through the mapping onto the built-in code table. Checks that a
// request other than Dropped is within what it promises, and that mapped text
// holds only bytes that key Morse, a pause or a speed step.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "encoding/code_table.h"
#include "remote/remote_request.h"
#include "remote/remote_text.h"

namespace {

void Require(bool ok) {
  if (!ok) std::abort();
}

const RemoteAlphabet& BuiltIn() {
  static const RemoteAlphabet alphabet = [] {
    ResetCodeTable();
    return AlphabetOf(CodeTable);
  }();
  return alphabet;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view datagram(reinterpret_cast<const char*>(data), size);
  const RemoteRequest r = ParseRemoteRequest(datagram);
  using K = RemoteRequestKind;
  Require((r.Kind == K::Dropped) == (r.Drop != RemoteDrop::None));
  Require(r.Text.size() <= MaxDatagramBytes);
  for (char c : r.Text) Require(c >= 32 && c <= 126);
  switch (r.Kind) {
    case K::Speed:
      Require(r.Value >= 4 && r.Value <= 60);
      break;
    case K::Tone:
      Require(r.Value >= 0 && r.Value < 2500);
      break;
    case K::Weight:
      Require(r.Value >= -50 && r.Value <= 50);
      Require(WeightPercentOf(r.Value) >= 20 && WeightPercentOf(r.Value) <= 80);
      break;
    case K::Ptt:
      Require(r.Value == 0 || r.Value == 1);
      break;
    case K::Tune:
      Require(r.Value >= 0 && r.Value <= 10);
      break;
    case K::PttDelay:
      Require(r.Value >= 0 && r.Value <= 50);
      break;
    case K::Device:
      Require(!r.Text.empty());
      break;
    case K::Text: {
      Require(!r.Text.empty());
      const RemoteAlphabet& a = BuiltIn();
      const RemoteText t = TranslateRemoteText(r.Text, a);
      Require(t.Keys.size() <= 2 * r.Text.size());
      for (char c : t.Keys) {
        const auto b = static_cast<std::uint8_t>(c);
        Require(a.Morse[b] || b == a.Pause || b == a.Faster || b == a.Slower);
      }
      Require(t.Echo == (r.Text.find('^') != std::string::npos));
      if (t.Echo) Require(r.Text.starts_with(t.EchoText));
      break;
    }
    default:
      Require(r.Value == 0);
      break;
  }
  return 0;
}
