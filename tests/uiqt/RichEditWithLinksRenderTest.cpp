// The description box of the content-filter dialog rendered with Qt: the
// view's text positions are the model's, a clicked link reaches the model
// with its place and text, and the caret the user moves is reported.
#include <QTextBrowser>
#include <QTextCursor>
#include <QUrl>

#include "QtFixture.h"
#include "ui/components/RichEditWithLinks.h"

namespace {

using RichEditRender = qtfixture::Rendered;

TEST_F(RichEditRender, PositionsLinksAndCaretMatchTheModel) {
  auto* box = form->Make<TRichEditWithLinks>("DescItem", form);
  box->SetBounds(0, 0, 400, 200);
  box->BeginUpdate();
  box->AddLine("Where From: message header matches <a&b>");
  box->AddLine("    and Where Subject: message header matches \xC3\xA9t\xC3\xA9");
  box->SetLink(35, 5, true);
  box->SetLink(box->LineStart(1) + 4, 3, true);
  box->SetLink(box->LineStart(1) + 46, 3, true);
  box->EndUpdate();
  ShowForm();
  auto* view = Widget<QTextBrowser>(box);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->toPlainText().toStdString(), box->Lines()[0] + "\n" + box->Lines()[1]);

  int position = -1;
  std::string text;
  box->OnLinkClicked = [&](ui::TComponent*, int p, const std::string& t) { position = p, text = t; };
  emit view->anchorClicked(QUrl("2"));
  EXPECT_EQ(position, box->LineStart(1) + 46);
  EXPECT_EQ(text, "\xC3\xA9t\xC3\xA9");
  emit view->anchorClicked(QUrl("0"));
  EXPECT_EQ(text, "<a&b>");
  emit view->anchorClicked(QUrl("http://example.com/"));  // not one of ours: ignored
  EXPECT_EQ(text, "<a&b>");

  QTextCursor cursor = view->textCursor();
  cursor.setPosition(box->LineStart(1) + 8);
  view->setTextCursor(cursor);
  EXPECT_EQ(box->SelStart(), box->LineStart(1) + 8);
  EXPECT_EQ(box->LineFromChar(box->SelStart()), 1);
  box->SetSelection(3, 0);
  EXPECT_EQ(view->textCursor().position(), 3);
}

}  // namespace
