/*
 * Worker threads share one atomic index into a list of files sorted by size. Each takes the next
 * index, runs work outside the lock and emits the report under it.
 */
#include "batch.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <thread>

namespace cli {

std::optional<FileStamp> stampOf(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    return std::nullopt;
  }
  FileStamp stamp;
  stamp.size = static_cast<std::uint64_t>(status.st_size);
  stamp.mtimeNs =
      static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
  return stamp;
}

std::size_t runBatch(const std::vector<std::string>& files, unsigned jobs, const Work& work,
                     const Emit& emit, const std::atomic<bool>& stop) {
  struct Item {
    const std::string* path;
    std::uint64_t size;
  };
  std::vector<Item> order;
  for (const std::string& path : files) {
    const auto stamp = stampOf(path);
    // A file that cannot be examined counts as empty: it sorts last but still reaches work.
    order.push_back({&path, stamp ? stamp->size : 0});
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const Item& a, const Item& b) { return a.size > b.size; });

  std::atomic<std::size_t> next{0};
  std::mutex emitting;
  std::size_t emitted = 0;
  const auto worker = [&] {
    for (;;) {
      if (stop.load()) {
        return;
      }
      const std::size_t index = next.fetch_add(1);
      if (index >= order.size()) {
        return;
      }
      FileReport report = work(*order[index].path);
      // A report completed despite the stop is still emitted.
      if (stop.load() && report.error == Reason::interrupted) {
        return;
      }
      const std::lock_guard lock(emitting);
      emit(report);
      ++emitted;
    }
  };

  // The caller is one of the threads: 8 jobs and 3 files give two pool threads plus this one.
  const unsigned threads =
      std::max(1U, std::min<unsigned>(jobs, static_cast<unsigned>(order.size())));
  {
    std::vector<std::jthread> pool;
    for (unsigned i = 1; i < threads; ++i) {
      pool.emplace_back(worker);
    }
    // Leaving the block joins the pool, so emitted is final when returned.
    worker();
  }
  return emitted;
}

}  // namespace cli
