/*
 * Routes every message request to the presenter in charge, which is either an installed one or a
 * process-wide terminal presenter, and implements the terminal and scripted presenters.
 * TPresenterScope swaps a static pointer and puts the previous one back when it ends, so scopes
 * must end in reverse order of creation. The terminal presenter asks again until an answer names a
 * button. The responder records each request and hands out its scripted answers in order.
 */
#include "framework/MessageBox.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <iostream>
#include <string>

namespace framework {
namespace {

TTerminalPresenter& DefaultPresenter() {
  static TTerminalPresenter presenter;
  return presenter;
}

// The presenter in charge; none means the terminal presenter.
TMessagePresenter*& CurrentPresenter() {
  static TMessagePresenter* current = nullptr;
  return current;
}

// The caption shown for the Escape answer is that of the first button with that result; when no
// button has it, the bare number is shown.
std::string EscapeAnswerCaption(const TMessageRequest& request) {
  for (const TMsgButton& b : request.Buttons) {
    if (b.Result == request.EscapeResult) return StripAccessKey(b.Caption);
  }
  return std::to_string(request.EscapeResult);
}

// Carriage returns are dropped so that CR LF texts print as plain lines.
void WriteRequest(std::ostream& out, const TMessageRequest& request) {
  out << "[" << request.Caption << "] ";
  for (const char ch : request.Text) {
    if (ch != '\r') out << ch;
  }
  out << "\n";
}

// The button whose number or access key the answer gives; npos when none does.
std::size_t ButtonForAnswer(const TMessageRequest& request, const std::string& answer) {
  // An empty line picks the default button; if DefaultButton is out of range the caller finds no
  // match and asks again.
  if (answer.empty()) return request.DefaultButton;
  // One or two digits are a 1-based button number, so "2" gives index 1; "0" or a number past the
  // last button falls through to the access-key test.
  if (answer.size() <= 2 && answer.find_first_not_of("0123456789") == std::string::npos) {
    const std::size_t n = std::stoul(answer);
    if (n >= 1 && n <= request.Buttons.size()) return n - 1;
  }
  for (std::size_t i = 0; i < request.Buttons.size(); ++i) {
    const std::string& caption = request.Buttons[i].Caption;
    const std::size_t amp = caption.find('&');
    // A single character matches the letter after a caption's first '&' without regard to case, so
    // "y" picks "&Yes".
    if (amp != std::string::npos && amp + 1 < caption.size() && answer.size() == 1 &&
        std::tolower(static_cast<unsigned char>(caption[amp + 1])) ==
            std::tolower(static_cast<unsigned char>(answer[0]))) {
      return i;
    }
  }
  return std::string::npos;
}

}  // namespace

std::string StripAccessKey(const std::string& caption) {
  std::string out;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    // "&&" keeps one literal '&', a lone '&' is dropped and a trailing '&' is kept: "Save &&
    // &Close" becomes "Save & Close".
    if (caption[i] == '&' && i + 1 < caption.size()) {
      if (caption[i + 1] == '&')
        ++i;
      else
        continue;
    }
    out += caption[i];
  }
  return out;
}

int ShowMessageRequest(const TMessageRequest& request) {
  TMessagePresenter* presenter = CurrentPresenter();
  return presenter ? presenter->Present(request) : DefaultPresenter().Present(request);
}

TPresenterScope::TPresenterScope(TMessagePresenter& presenter) : previous_(CurrentPresenter()) {
  CurrentPresenter() = &presenter;
}

TPresenterScope::~TPresenterScope() {
  CurrentPresenter() = previous_;
}

int TTerminalPresenter::Present(const TMessageRequest& request) {
  // Without a terminal nobody can answer, so the Escape result is taken at once instead of
  // blocking on standard input.
  if (!::isatty(STDIN_FILENO)) {
    WriteRequest(std::cerr, request);
    std::cerr << "(no terminal to answer on: taking \"" << EscapeAnswerCaption(request) << "\")\n";
    return request.EscapeResult;
  }
  for (;;) {
    WriteRequest(std::cerr, request);
    if (request.Buttons.size() <= 1) {
      std::cerr << "(Enter) ";
    } else {
      for (std::size_t i = 0; i < request.Buttons.size(); ++i) {
        std::cerr << " " << i + 1 << ") " << StripAccessKey(request.Buttons[i].Caption)
                  << (i == request.DefaultButton ? " *" : "");
      }
      std::cerr << "\n> ";
    }
    std::cerr.flush();
    std::string answer;
    if (!std::getline(std::cin, answer)) return request.EscapeResult;  // end of input = Escape
    // With no buttons, any line that is read gives the Escape result.
    if (request.Buttons.empty()) return request.EscapeResult;
    const std::size_t index = ButtonForAnswer(request, answer);
    // An answer that names no button falls through, and the loop shows the question again.
    if (index < request.Buttons.size()) return request.Buttons[index].Result;
  }
}

int TMessageResponder::Present(const TMessageRequest& request) {
  requests_.push_back(request);
  if (answers_.empty()) {
    ++unexpected_;
    return request.EscapeResult;
  }
  const int answer = answers_.front();
  answers_.pop_front();
  return answer;
}

}  // namespace framework
