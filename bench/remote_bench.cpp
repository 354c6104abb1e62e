// Network keying's costs: parsing and mapping one datagram; the engine lock
// held while one datagram's text (a whole run, 254 characters) is queued,
// which is the most a flood can take from the tick at a time; and one request
// over loopback from the client's send to the server having handled it, the
// server thread's cost per datagram. Run with
//   remote_bench --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "encoding/code_table.h"
#include "keyer/engine.h"
#include "keyer/keyer_control.h"
#include "keyer/keyer_state.h"
#include "keyer/send_buffer.h"
#include "keyer/text_queue.h"
#include "remote/remote_server.h"

namespace {

void BM_ParseAndMapText(benchmark::State& state) {
  ResetCodeTable();
  const RemoteAlphabet alphabet = AlphabetOf(CodeTable);
  const std::string datagram = "cq test dl1abc dl1abc test++ k^";
  for (auto _ : state) {
    const RemoteRequest r = ParseRemoteRequest(datagram);
    benchmark::DoNotOptimize(TranslateRemoteText(r.Text, alphabet));
  }
}
BENCHMARK(BM_ParseAndMapText);

void BM_ParseEscape(benchmark::State& state) {
  const std::string datagram =
      "\x1b"
      "230";
  for (auto _ : state) benchmark::DoNotOptimize(ParseRemoteRequest(datagram));
}
BENCHMARK(BM_ParseEscape);

void BM_QueueARunUnderTheLock(benchmark::State& state) {
  ResetKeyerState();
  KeyerInit(1);
  const std::string text(RemoteSession::MaxPieceBytes, 'E');
  for (auto _ : state) {
    // Timed by hand: the hold alone, without the reset between iterations.
    const auto start = std::chrono::steady_clock::now();
    {
      EngineLock lock;
      for (char c : text) QueueChar(static_cast<std::uint8_t>(c));
      benchmark::DoNotOptimize(LastQueuedMark());
    }
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    AbortSending();
  }
  ResetKeyerState();
}
BENCHMARK(BM_QueueARunUnderTheLock)->UseManualTime();

void BM_LoopbackRequest(benchmark::State& state) {
  ResetKeyerState();
  KeyerInit(1);
  RemoteServer server;
  if (!server.Open("127.0.0.1", 0).Ok()) {
    state.SkipWithError("cannot open the server");
    return;
  }
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(server.Port());
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to));
  const std::string datagram =
      "\x1b"
      "230";
  for (auto _ : state) {
    send(fd, datagram.data(), datagram.size(), 0);
    server.PollOnce(1000);
  }
  close(fd);
  server.Close();
  ResetKeyerState();
}
BENCHMARK(BM_LoopbackRequest);

}  // namespace
