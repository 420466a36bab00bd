// Log throughput: the layer's log (bounded queue of 1024 + background writer,
// UTF-16 daily file) against spdlog's asynchronous file logger, in one run.
//
// 1. Burst: 4 producer threads offer 1,000,000 entries as fast as they can
//    through TCFC::LOG; the layer drops what finds the queue full. Rate =
//    entries written / time until all accepted entries are on disk.
// 2. The same lines through an spdlog async logger (queue 8192, one worker,
//    blocking when full, basic file sink). Rate = entries / time until its
//    thread pool has drained. (1. and 2. are repeated with one producer for
//    reference: spdlog's blocking queue slows down under 4 producers.)
// 3. Paced: 4 producers together offer 100,000 entries per second for one
//    second (a slice every millisecond); counts the entries dropped.
// Last line: "ratio_vs_spdlog=R drops_at_100k=N".
#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/details/thread_pool.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hybrid/foundation/log/file_thread.h"
#include "hybrid/foundation/log/log_settings.h"
#include "hybrid/foundation/log/tcfc.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kProducers = 4;
constexpr int kTotal = 1'000'000;

std::string Line(int producer, int i) {
  std::string s = "[INFO]bench producer ";
  s += std::to_string(producer);
  s += " entry ";
  s += std::to_string(i);
  s += " payload abcdefghijklmnopqrstuvwxyz 0123456789";
  return s;
}

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

template <class Fn>
void RunProducers(Fn fn, int producers = kProducers) {
  std::vector<std::thread> threads;
  for (int p = 0; p < producers; ++p) threads.emplace_back(fn, p);
  for (auto& t : threads) t.join();
}

// Entries written per second by the layer when `producers` threads offer
// `total` entries as fast as they can; also the number dropped.
std::pair<double, std::uint64_t> LayerBurst(int producers, int total) {
  auto& writer = hybrid::XFileThread::Inst();
  const auto dropsBefore = writer.GetDropCount();
  auto t0 = Clock::now();
  RunProducers(
      [&](int p) {
        for (int i = 0; i < total / producers; ++i) hybrid::TCFC::LOG(Line(p, i));
      },
      producers);
  if (!writer.Flush(std::chrono::seconds(120))) std::fprintf(stderr, "layer writer did not drain\n");
  const double seconds = Seconds(t0);
  const auto drops = writer.GetDropCount() - dropsBefore;
  return {static_cast<double>(total - drops) / seconds, drops};
}

// Entries per second through an spdlog async file logger (queue 8192, one
// worker, blocking when full), until its worker has drained.
double SpdlogBurst(const std::string& path, int producers, int total) {
  auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path, true);
  auto pool = std::make_shared<spdlog::details::thread_pool>(8192, 1);
  auto logger = std::make_shared<spdlog::async_logger>("bench", sink, pool, spdlog::async_overflow_policy::block);
  logger->set_formatter(
      std::make_unique<spdlog::pattern_formatter>("%v--%m/%d/%Y %H:%M:%S", spdlog::pattern_time_type::local, "\r\n"));
  auto t0 = Clock::now();
  RunProducers(
      [&](int p) {
        for (int i = 0; i < total / producers; ++i) logger->info(Line(p, i));
      },
      producers);
  logger.reset();
  pool.reset();  // joins the worker once the queue is empty
  sink.reset();  // closes (and flushes) the file
  return total / Seconds(t0);
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("hybrid_bench_log_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  hybrid::LogSettings::SetLogRoot(dir.generic_string() + "/");
  auto& writer = hybrid::XFileThread::Inst();
  writer.Begin();


  // 1. and 2.: 4 producers, then one producer for reference.
  const auto [layerRate, burstDrops] = LayerBurst(kProducers, kTotal);
  const double spdRate = SpdlogBurst((dir / "spdlog4.txt").string(), kProducers, kTotal);
  const auto [layerRate1, burstDrops1] = LayerBurst(1, kTotal);
  const double spdRate1 = SpdlogBurst((dir / "spdlog1.txt").string(), 1, kTotal);

  // 3. The layer, paced at 100,000 entries per second in total.
  constexpr int kPacedPerProducer = 100'000 / kProducers;
  constexpr int kSlices = 1000;  // one per millisecond
  const auto pacedBefore = writer.GetDropCount();
  const auto start = Clock::now() + std::chrono::milliseconds(10);
  RunProducers([&](int p) {
    int i = 0;
    for (int slice = 0; slice < kSlices; ++slice) {
      std::this_thread::sleep_until(start + std::chrono::milliseconds(slice));
      for (int k = 0; k < kPacedPerProducer / kSlices; ++k) hybrid::TCFC::LOG(Line(p, i++));
    }
  });
  writer.Flush(std::chrono::seconds(60));
  const auto pacedDrops = writer.GetDropCount() - pacedBefore;

  const double ratio = layerRate / spdRate;
  std::printf("4 producers, 1000000 entries: layer %.0f entries/s written (%llu dropped), spdlog %.0f entries/s\n",
              layerRate, static_cast<unsigned long long>(burstDrops), spdRate);
  std::printf("1 producer,  1000000 entries: layer %.0f entries/s written (%llu dropped), spdlog %.0f entries/s"
              " (ratio %.2f)\n",
              layerRate1, static_cast<unsigned long long>(burstDrops1), spdRate1, layerRate1 / spdRate1);
  std::printf("layer paced at 100000 entries/s for 1 s: %llu dropped\n", static_cast<unsigned long long>(pacedDrops));
  std::printf("ratio_vs_spdlog=%.2f drops_at_100k=%llu\n", ratio, static_cast<unsigned long long>(pacedDrops));

  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
