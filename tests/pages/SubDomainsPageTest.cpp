// The subdomains page: "subdomains.dat" kept as read until a row is edited,
// names stored in their "xn--" form and shown decoded, and the order of the
// rows written at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PagesFixture.h"
#include "console/forms/InputFieldsForm.h"
#include "pages/misc/SubDomainsForm.h"

namespace {

using pagestest::PagesFixture;

// Three rows in the file's own form: the second source is kept as "xn--" text and every line ends
// in CRLF, so a rewrite has to give back exactly these bytes.
constexpr char kSubDomainsFixture[] =
    "*.sales.example.com=example.com\r\n"
    "xn--bcher-kva.example=books.example\r\n"
    "mail.*=example.org\r\n";

class SubDomainsPageTest : public PagesFixture {
 protected:
  SubDomainsPageTest() {
    // The input form is made here so the page's add and edit have a modal to open; ExpectSubDomain
    // and the edit test both answer it.
    page = app->Make<TSubDomainsForm>("");
    app->Make<TInputFieldsForm>("");
  }
  void Load() {
    // ResetLoaded comes before FormShow on every load, so each pass of the local/remote loop shows
    // the fixture it has just written.
    page->ResetLoaded();
    page->FormShow();
  }
  void ExpectSubDomain(const std::string& source, const std::string& destination) {
    // Queues the answer for the next modal input form. The answer checks the three captions, types
    // source and destination as given and confirms with OK.
    prompts->ExpectModal("TInputFieldsForm", [=](ui::TForm& form) {
      auto& d = dynamic_cast<TInputFieldsForm&>(form);
      EXPECT_EQ(d.Caption(), "Subdomain");
      EXPECT_EQ(d.ItemLabel->Caption(), "Source:");
      EXPECT_EQ(d.ValueLabel->Caption(), "Destination:");
      d.ItemEdit->SetText(source);
      d.ValueEdit->SetText(destination);
      d.OKButton->Click();
    });
  }

  TSubDomainsForm* page = nullptr;
};

TEST_F(SubDomainsPageTest, RoundTripKeepsTheFileByteForByte) {
  // The same steps run against the local and the remote configuration, and SCOPED_TRACE names the
  // pass that failed.
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    UseRemote(remote);
    WriteConfig(remote, "subdomains.dat", kSubDomainsFixture);
    Load();
    ASSERT_EQ(page->List->Objects().Count(), 3);
    // Shown with its national characters, kept in the file's form.
    EXPECT_EQ(page->List->Item(1)->Caption(), "b\xC3\xBC" "cher.example");
    // The row object keeps the "xn--" text that the caption hides, which is what lets the file be
    // written back unchanged.
    EXPECT_EQ(page->List->Objects()[1]->Source, "xn--bcher-kva.example");
    // Row 2 ("mail.*") moves up past row 1. After ProcessMessages the file is already rewritten,
    // with no separate save step.
    page->List->SetItemIndex(2);
    page->List->MoveItemUp();
    app->ProcessMessages();
    EXPECT_EQ(testsupport::TempDir::read(Config(remote, "subdomains.dat")),
              "*.sales.example.com=example.com\r\nmail.*=example.org\r\nxn--bcher-kva.example=books.example\r\n");
    // Moving the same row down again restores the first order, so the bytes must equal
    // kSubDomainsFixture once more.
    page->List->MoveItemDown();
    app->ProcessMessages();
    EXPECT_EQ(testsupport::TempDir::read(Config(remote, "subdomains.dat")), kSubDomainsFixture);
  }
}

TEST_F(SubDomainsPageTest, AddAndEditStoreTheAsciiFormAndShowTheNationalOne) {
  // The first line has no "=" and is padded with spaces; the second has spaces around "=". Both
  // check the trimming on read.
  WriteConfig(false, "subdomains.dat", "  lonely.example  \r\nb.example = c.example\r\n");
  Load();
  // After "*." only the label is converted ("*.xn--bcher-kva.example"), and the destination is
  // converted too ("xn--mller-kva.example").
  ExpectSubDomain("*.b\xC3\xBC" "cher.example", "m\xC3\xBCller.example");
  page->List->AddItem();
  app->ProcessMessages();
  // A line without "=" is written back with it; read lines are trimmed.
  EXPECT_EQ(console.Read("config/subdomains.dat"),
            "lonely.example=\r\nb.example=c.example\r\n*.xn--bcher-kva.example=xn--mller-kva.example\r\n");
  // The added row comes after the two rows read from the file, and its caption and sub-item show
  // the decoded names.
  EXPECT_EQ(page->List->Item(2)->Caption(), "*.b\xC3\xBC" "cher.example");
  EXPECT_EQ(page->List->Item(2)->SubItems(), std::vector<std::string>{"m\xC3\xBCller.example"});

  // Edit shows the decoded names; Cancel leaves the row.
  page->List->SetItemIndex(2);
  // The source is changed and then Cancel is pressed; the check below proves the stored Source did
  // not move.
  prompts->ExpectModal("TInputFieldsForm", [](ui::TForm& form) {
    auto& d = dynamic_cast<TInputFieldsForm&>(form);
    EXPECT_EQ(d.ItemEdit->Text(), "*.b\xC3\xBC" "cher.example");
    EXPECT_EQ(d.ValueEdit->Text(), "m\xC3\xBCller.example");
    d.ItemEdit->SetText("changed.example");
    d.CancelButton->Click();
  });
  page->List->EditItem();
  EXPECT_EQ(page->List->Objects()[2]->Source, "*.xn--bcher-kva.example");

  page->List->SetItemIndex(0);
  // Row 0 keeps its source and gains a destination. A single label is converted as well
  // ("xn--bcher-kva"), and the other rows are written back as they were.
  ExpectSubDomain("lonely.example", "b\xC3\xBC" "cher");
  page->List->EditItem();
  app->ProcessMessages();
  EXPECT_EQ(console.Read("config/subdomains.dat"),
            "lonely.example=xn--bcher-kva\r\nb.example=c.example\r\n*.xn--bcher-kva.example=xn--mller-kva.example\r\n");
}

}  // namespace
