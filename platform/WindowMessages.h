// Window messages without a window system: registered message ids, hidden message windows with
// a window procedure, and a synchronous SendMessage. They live in the shared platform library,
// so an archiver library that was given an owner window can report progress to the program.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

struct HWND__;
using HWND = HWND__*;

namespace platform {

using UINT = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

using TWindowProc = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

// The same name always gives the same id (0xC000 and up) within the process; 0 for an empty name.
UINT RegisterWindowMessage(std::string_view name);

// A hidden window whose procedure receives the messages sent to it.
HWND CreateMessageWindow(TWindowProc windowProc);
// Destroys the window; messages sent to it afterwards are answered with 0.
void DestroyMessageWindow(HWND window);
bool IsWindow(HWND window);

// Calls the window's procedure on the calling thread and returns its answer; 0 when the
// window does not exist.
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// What a window procedure answers for messages it does not handle.
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Owns one message window.
class TMessageWindow {
 public:
  explicit TMessageWindow(TWindowProc windowProc)
      : handle_(CreateMessageWindow(std::move(windowProc))) {}
  ~TMessageWindow() { DestroyMessageWindow(handle_); }
  TMessageWindow(const TMessageWindow&) = delete;
  TMessageWindow& operator=(const TMessageWindow&) = delete;
  HWND Handle() const { return handle_; }

 private:
  HWND handle_;
};

}  // namespace platform
