/*
 * One process-wide registry, guarded by one mutex, holds the registered message ids and the window
 * procedures. Procedures are keyed by handles that are counters cast to HWND and are never
 * dereferenced.
 */
#include "platform/WindowMessages.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace platform {
namespace {

constexpr UINT kFirstRegisteredMessage = 0xC000;

struct TWindowRegistry {
  std::mutex mutex;
  // std::less<> lets find take a string_view without building a std::string.
  std::map<std::string, UINT, std::less<>> messageIds;
  std::map<std::uintptr_t, std::shared_ptr<TWindowProc>> windows;
  // Handles start at 0x10 and step by 0x10. A null handle never names a window, and a destroyed
  // handle is not handed out again.
  std::uintptr_t nextWindow = 0x10;
};

TWindowRegistry& Registry() {
  static TWindowRegistry registry;
  return registry;
}

}  // namespace

UINT RegisterWindowMessage(std::string_view name) {
  if (name.empty()) return 0;
  TWindowRegistry& r = Registry();
  std::lock_guard lock(r.mutex);
  const auto it = r.messageIds.find(name);
  if (it != r.messageIds.end()) return it->second;
  // Names are never removed, so the map size gives the next id: the first name gets 0xC000 and the
  // second gets 0xC001.
  const auto id = static_cast<UINT>(kFirstRegisteredMessage + r.messageIds.size());
  r.messageIds.emplace(std::string(name), id);
  return id;
}

HWND CreateMessageWindow(TWindowProc windowProc) {
  TWindowRegistry& r = Registry();
  std::lock_guard lock(r.mutex);
  const std::uintptr_t id = r.nextWindow;
  r.nextWindow += 0x10;
  r.windows.emplace(id, std::make_shared<TWindowProc>(std::move(windowProc)));
  return reinterpret_cast<HWND>(id);
}

void DestroyMessageWindow(HWND window) {
  TWindowRegistry& r = Registry();
  std::lock_guard lock(r.mutex);
  r.windows.erase(reinterpret_cast<std::uintptr_t>(window));
}

bool IsWindow(HWND window) {
  TWindowRegistry& r = Registry();
  std::lock_guard lock(r.mutex);
  return r.windows.count(reinterpret_cast<std::uintptr_t>(window)) != 0;
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<TWindowProc> proc;
  {
    TWindowRegistry& r = Registry();
    std::lock_guard lock(r.mutex);
    const auto it = r.windows.find(reinterpret_cast<std::uintptr_t>(window));
    if (it == r.windows.end()) return 0;
    proc = it->second;  // kept alive even if the procedure destroys its own window
  }
  // The procedure runs after the lock is released, so it can send messages or create and destroy
  // windows without deadlocking.
  return (*proc)(window, message, wParam, lParam);
}

LRESULT DefWindowProc(HWND, UINT, WPARAM, LPARAM) {
  return 0;
}

}  // namespace platform
