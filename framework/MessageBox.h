// The one road every question and warning of the program takes. A request names its caption,
// text, icon, buttons in order, the default button and the answer that Escape or the close box
// gives; a presenter shows it and returns the chosen button's result code. The window system's
// presenter is installed by the application; tests install a responder that answers from a
// script. Without either, the terminal presenter asks on the terminal when standard input is
// one, and otherwise takes the Escape answer and says so on standard error, so that no question
// ever waits for an answer that cannot come.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

namespace framework {

// Result codes of the buttons, as message boxes report them.
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;
inline constexpr int mrYes = 6;
inline constexpr int mrNo = 7;
inline constexpr int mrYesToAll = 10;

enum class TMsgIcon { None, Information, Warning, Error, Question };

struct TMsgButton {
  std::string Caption;  // "&" marks the access key
  int Result;
};

struct TMessageRequest {
  std::string Caption;
  std::string Text;  // lines separated by CR LF or LF
  TMsgIcon Icon = TMsgIcon::None;
  std::vector<TMsgButton> Buttons;
  std::size_t DefaultButton = 0;  // index into Buttons
  int EscapeResult = mrCancel;    // Escape and the close box
};

class TMessagePresenter {
 public:
  virtual ~TMessagePresenter() = default;
  virtual int Present(const TMessageRequest& request) = 0;
};

// Shows a request through the presenter in charge and returns the result code.
int ShowMessageRequest(const TMessageRequest& request);

// Puts a presenter in charge until the object ends; the previous one comes back then.
class TPresenterScope {
 public:
  explicit TPresenterScope(TMessagePresenter& presenter);
  ~TPresenterScope();
  TPresenterScope(const TPresenterScope&) = delete;
  TPresenterScope& operator=(const TPresenterScope&) = delete;

 private:
  TMessagePresenter* previous_;
};

// Asks on the terminal when standard input is one; otherwise answers with the Escape result
// and writes the question and that answer to standard error.
class TTerminalPresenter : public TMessagePresenter {
 public:
  int Present(const TMessageRequest& request) override;
};

// Answers questions from a script, in order, and keeps every request it was asked. A question
// beyond the script takes its Escape answer and is counted as unexpected.
class TMessageResponder : public TMessagePresenter {
 public:
  TMessageResponder() : scope_(*this) {}
  explicit TMessageResponder(std::deque<int> answers)
      : answers_(std::move(answers)), scope_(*this) {}

  void Answer(int result) { answers_.push_back(result); }
  int Present(const TMessageRequest& request) override;

  const std::vector<TMessageRequest>& Requests() const { return requests_; }
  std::size_t Unexpected() const { return unexpected_; }
  std::size_t Pending() const { return answers_.size(); }

 private:
  std::deque<int> answers_;
  std::vector<TMessageRequest> requests_;
  std::size_t unexpected_ = 0;
  TPresenterScope scope_;
};

// A button caption without its access-key marker: "はい(&Y)" -> "はい(Y)".
std::string StripAccessKey(const std::string& caption);

}  // namespace framework
