#include "app/PackWorker.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <atomic>

namespace app {

TPackWorker::TPackWorker() : thread_([this] { Loop(); }) {}

TPackWorker::~TPackWorker() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void TPackWorker::Loop() {
  for (;;) {
    std::function<void()> step;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stop_ || !steps_.empty(); });
      if (steps_.empty()) return;
      step = std::move(steps_.front());
      steps_.pop_front();
    }
    step();
  }
}

void TPackWorker::RunStep(const std::function<void()>& step) {
  // The results are handed over through an atomic, and the waiting thread only woken: nothing
  // passes through Qt's event queue, whose locks race checkers cannot see.
  QAbstractEventDispatcher* const waiting = QAbstractEventDispatcher::instance();
  std::atomic<bool> finished{false};
  std::exception_ptr error;
  {
    std::lock_guard lock(mutex_);
    steps_.push_back([&step, &error, &finished, waiting] {
      try {
        step();
      } catch (...) {
        error = std::current_exception();
      }
      finished.store(true, std::memory_order_release);
      waiting->wakeUp();
    });
  }
  wake_.notify_one();
  // Not a nested exec(): an application told to quit meanwhile would end that at once. An error
  // raised by an event handler meanwhile waits until the step, which uses this frame, is over.
  std::exception_ptr handlerError;
  while (!finished.load(std::memory_order_acquire)) {
    try {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    } catch (...) {
      if (!handlerError) handlerError = std::current_exception();
    }
  }
  if (handlerError) std::rethrow_exception(handlerError);
  if (error) std::rethrow_exception(error);
}

}  // namespace app
