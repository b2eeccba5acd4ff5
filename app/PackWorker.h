// The thread that does a pack's long steps (listing, copying, the archiver's Pack) while the
// window keeps painting and answering. The drop's sequence stays on the GUI thread: each long
// step is handed to the worker and the GUI thread turns its event loop until the step is done,
// so questions are still asked on the GUI thread, between steps, in their usual order.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

namespace app {

class TPackWorker {
 public:
  TPackWorker();
  // Waits for the step that runs, if any; no new step starts.
  ~TPackWorker();
  TPackWorker(const TPackWorker&) = delete;
  TPackWorker& operator=(const TPackWorker&) = delete;

  // Runs step on the worker and returns its result, or raises its error, on the calling thread,
  // whose event loop keeps turning meanwhile. Called from the GUI thread only.
  template <class F>
  auto Run(F step) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<R>) {
      RunStep([&] { step(); });
    } else {
      std::optional<R> result;
      RunStep([&] { result.emplace(step()); });
      return std::move(*result);
    }
  }

 private:
  void RunStep(const std::function<void()>& step);
  void Loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> steps_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace app
