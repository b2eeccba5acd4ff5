/*
 * Checks the message-box layer through app::AskOverwrite and app::ShowWarning. A TMessageResponder
 * in scope answers questions from a script and records each request, and responders nest so the
 * innermost one answers. Presenters installed with TPresenterScope are exercised with no terminal
 * and no display, where they write the message to standard error instead of waiting.
 */
#include "framework/MessageBox.h"

#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "app/Dialogs.h"

namespace {

using namespace framework;

using apptest::TNoTerminal;

TEST(MessageBox, TheResponderAnswersInOrderAndKeepsTheRequests) {
  TMessageResponder responder({mrNo, mrYesToAll});
  EXPECT_EQ(app::AskOverwrite("/d/a.zip.mp3"), mrNo);
  EXPECT_EQ(app::AskOverwrite("/d/b.zip.mp3"), mrYesToAll);
  EXPECT_EQ(app::AskOverwrite("/d/c.zip.mp3"), mrCancel);  // beyond the script: Escape
  // Only the third question fell beyond the two scripted answers, so one unexpected request is
  // counted, yet all three are recorded.
  EXPECT_EQ(responder.Unexpected(), 1u);
  ASSERT_EQ(responder.Requests().size(), 3u);
  EXPECT_EQ(responder.Requests()[1].Text,
            "\"/d/b.zip.mp3\"は存在します。\r\n上書きしますか？\r\n"
            "([いいえ]の場合、衝突しないようなファイル名にします)");
}

TEST(MessageBox, TheOverwriteQuestionHasItsFourButtonsInOrder) {
  TMessageResponder responder({mrYes});
  app::AskOverwrite("/x");
  const TMessageRequest& r = responder.Requests().at(0);
  EXPECT_EQ(r.Caption, "情報");
  EXPECT_EQ(r.Icon, TMsgIcon::Information);
  ASSERT_EQ(r.Buttons.size(), 4u);
  // Caption and result pairs, in the order the buttons must appear.
  const std::vector<std::pair<std::string, int>> expected = {
      {"はい(&Y)", 6}, {"いいえ(&N)", 7}, {"キャンセル", 2}, {"すべてはい(&A)", 10}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(r.Buttons[i].Caption, expected[i].first);
    EXPECT_EQ(r.Buttons[i].Result, expected[i].second);
  }
  // The first button, はい, is the default, and Escape gives キャンセル's result of 2.
  EXPECT_EQ(r.DefaultButton, 0u);
  EXPECT_EQ(r.EscapeResult, 2);
}

TEST(MessageBox, ResponderScopesNestAndRestore) {
  TMessageResponder outer({mrOk});
  {
    TMessageResponder inner({mrNo});
    EXPECT_EQ(app::AskOverwrite("/a"), mrNo);
  }
  EXPECT_EQ(app::AskOverwrite("/a"), mrOk);
  // The outer responder saw only the question asked after the inner one left scope.
  EXPECT_EQ(outer.Requests().size(), 1u);
}

TEST(MessageBox, WithoutATerminalTheEscapeAnswerIsTakenAndSaidOnStandardError) {
  TNoTerminal noTerminal;
  TTerminalPresenter terminal;
  TPresenterScope scope(terminal);
  ::testing::internal::CaptureStderr();
  const int answer = app::AskOverwrite("/d/album.zip.mp3");
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer, mrCancel);
  EXPECT_NE(said.find("album.zip.mp3"), std::string::npos) << said;
  EXPECT_NE(said.find("キャンセル"), std::string::npos) << said;
}

TEST(MessageBox, TheQtPresenterWithoutADisplayDoesNotWait) {
  TNoTerminal noTerminal;
  app::TQtMessagePresenter qt;
  TPresenterScope scope(qt);
  ::testing::internal::CaptureStderr();
  app::ShowWarning("テスト");
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("[警告] テスト"), std::string::npos) << said;
}

TEST(MessageBox, AccessKeysAreStrippedForShowing) {
  EXPECT_EQ(StripAccessKey("はい(&Y)"), "はい(Y)");
  // A doubled ampersand stands for a literal one, while a single ampersand before a letter is
  // dropped.
  EXPECT_EQ(StripAccessKey("A && B"), "A & B");
  EXPECT_EQ(StripAccessKey("OK"), "OK");
}

}  // namespace
