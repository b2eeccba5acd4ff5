// Whether another processor is free right now, for work that pays off on a second core only and
// would slow the caller where it has to share one (the PNG reader's inflating thread).
#pragma once

#include <optional>
#include <string_view>

namespace platform {

// The count of runnable tasks in a /proc/loadavg text ("0.28 1.23 2.06 3/512 12345": 3), the
// caller among them; nothing when the text has no such field.
std::optional<int> RunnableTasks(std::string_view loadAverage);

// Whether fewer tasks are runnable than the process may use processors, so that a thread it
// starts gets a processor of its own. With one processor never; where the kernel tells nothing,
// assumed so.
bool SecondProcessorFree();

}  // namespace platform
