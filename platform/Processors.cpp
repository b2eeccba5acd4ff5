/*
 * Compares the number of processors the affinity mask allows with the runnable-task count parsed
 * from /proc/loadavg.
 */
#include "platform/Processors.h"

#include <sched.h>

#include <charconv>
#include <fstream>
#include <iterator>
#include <string>

namespace platform {

std::optional<int> RunnableTasks(std::string_view loadAverage) {
  const std::size_t slash = loadAverage.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::size_t start = loadAverage.rfind(' ', slash);
  // The number is the text between the last space before the slash and the slash itself; nothing
  // is returned when that text is empty.
  if (start == std::string_view::npos || start + 1 == slash) return std::nullopt;
  int running = 0;
  const char* first = loadAverage.data() + start + 1;
  const auto [end, error] = std::from_chars(first, loadAverage.data() + slash, running);
  // The whole field must be digits, so "3x/512" gives nothing.
  if (error != std::errc() || end != loadAverage.data() + slash) return std::nullopt;
  return running;
}

bool SecondProcessorFree() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return true;
  const int processors = CPU_COUNT(&allowed);
  if (processors < 2) return false;
  std::ifstream file("/proc/loadavg");
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::optional<int> running = RunnableTasks(text);
  // A missing count also counts as free. With 4 processors and 3 runnable tasks the answer is
  // true; with 4 runnable tasks it is false.
  return !running || *running < processors;
}

}  // namespace platform
