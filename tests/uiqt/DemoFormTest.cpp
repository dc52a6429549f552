// Renders one form that holds every control kind and saves its picture.
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QSet>

#include "QtFixture.h"

using namespace ui;

namespace {

// A small round icon in a colour, as encoded PNG bytes.
std::string Icon(QColor color, int size = 16, bool square = false) {
  QImage img(size, size, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(color);
  p.setPen(color.darker(150));
  if (square) p.drawRoundedRect(QRectF(1.5, 1.5, size - 3, size - 3), 3, 3);
  else p.drawEllipse(QRectF(1.5, 1.5, size - 3, size - 3));
  p.end();
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return bytes.toStdString();
}

class TDemoForm : public TForm {
 public:
  UI_CLASS(TDemoForm)
  explicit TDemoForm(TComponent* owner) : TForm(owner) {
    SetName("DemoForm");
    SetCaption("Corvane DezaZizuvi Administration");
    SetBounds(0, 0, 860, 600);

    auto* images = Make<TImageList>("ImageList");
    for (QColor c : {QColor(46, 134, 222), QColor(39, 174, 96), QColor(192, 57, 43), QColor(243, 156, 18),
                     QColor(142, 68, 173)})
      images->Add(Icon(c));
    auto* big = Make<TImageList>("LargeImages");
    big->Width = big->Height = 32;
    big->Add(Icon(QColor(46, 134, 222), 32, true));

    auto* menu = Make<TMainMenu>("MainMenu");
    for (const char* caption : {"&File", "&Edit", "&Accounts", "&Options", "&Help"}) {
      auto* item = Make<TMenuItem>("");
      item->SetCaption(caption);
      menu->Items()->Add(item);
    }
    auto* save = Make<TMenuItem>("SaveItem");
    save->SetCaption("Save Config");
    save->SetShortCut(TextToShortCut("F2"));
    menu->Items()->Items(0)->Add(save);
    SetMenu(menu);

    auto* toolbar = Make<TPanel>("CustomToolbarPanel", this);
    toolbar->SetHeight(30);
    toolbar->SetAlign(alTop);
    toolbar->SetBevelOuter(bvNone);
    for (int i = 4; i >= 0; --i) {
      auto* b = Make<TSpeedButton>("", toolbar);
      b->SetBounds(0, 3, 26, 24);
      b->SetAlign(alLeft);
      b->SetFlat(true);
      b->SetImage(images, i);
      b->SetHint("Tool " + std::to_string(i));
    }

    auto* status = Make<TStatusBar>("StatusBar", this);
    status->SetImages(images);
    status->SetPanels({{"Local Server", 200, 0}, {"SMTP Server", 250, 1}, {"Advanced Interface", 150, -1}});

    auto* tree = Make<TTreeView>("NodeMenu", this);
    tree->SetWidth(180);
    tree->SetAlign(alLeft);
    tree->SetImages(images);
    TTreeNode* services = tree->AddChild(nullptr, "Services");
    services->SetImageIndex(0);
    for (const char* s : {"SMTP", "POP3 / IMAP", "Web Mail", "Control"}) tree->AddChild(services, s)->SetImageIndex(1);
    TTreeNode* accounts = tree->AddChild(nullptr, "Accounts");
    accounts->SetImageIndex(3);
    tree->AddChild(accounts, "example.com")->SetImageIndex(4);
    TTreeNode* hidden = tree->AddChild(nullptr, "Wizards");
    hidden->SetVisible(false);
    services->SetExpanded(true);
    accounts->SetExpanded(true);
    tree->Select(services->Item(0));

    auto* split = Make<TSplitter>("Divider", this);
    split->SetLeft(180);

    auto* content = Make<TPanel>("ContentPanel", this);
    content->SetAlign(alClient);
    content->SetBevelOuter(bvNone);

    auto* pages = Make<TPageControl>("Pages", content);
    pages->SetBounds(4, 4, 420, 250);
    auto* conn = Make<TTabSheet>("ConnectionSheet", pages);
    conn->SetCaption("Connection");
    auto* proxy = Make<TTabSheet>("ProxySheet", pages);
    proxy->SetCaption("Proxy");
    auto* lists = Make<TTabSheet>("ListsSheet", pages);
    lists->SetCaption("Lists");
    auto* box = Make<TGroupBox>("ConnectionBox", conn);
    box->SetCaption("Connection");
    box->SetBounds(6, 4, 398, 150);
    const char* labels[] = {"Server:", "Administrator:", "Password:", "Port:"};
    for (int i = 0; i < 4; ++i) {
      auto* l = Make<TLabel>("", box);
      l->SetCaption(labels[i]);
      l->SetBounds(10, 22 + i * 30, 90, 22);
    }
    auto* host = Make<TComboBox>("HostEdit", box);
    host->SetBounds(105, 22, 200, 24);
    host->SetItems({"mail.example.com", "backup.example.com"});
    host->SetItemIndex(0);
    auto* admin = Make<TEdit>("AdminEdit", box);
    admin->SetBounds(105, 52, 200, 24);
    admin->SetText("admin");
    auto* pass = Make<TEdit>("PasswordEdit", box);
    pass->SetBounds(105, 82, 200, 24);
    pass->SetPasswordChar(U'*');
    pass->SetText("secret");
    auto* port = Make<TAdvancedEdit>("PortEdit", box);
    port->SetBounds(105, 112, 70, 24);
    port->EditMode = ctNumber;
    port->SetValue(32000);
    auto* ssl = Make<TCheckBox>("SSLBox", box);
    ssl->SetCaption("Use SSL");
    ssl->SetBounds(190, 112, 100, 24);
    ssl->SetChecked(true);
    auto* r1 = Make<TRadioButton>("Standard", conn);
    r1->SetCaption("Standard");
    r1->SetBounds(10, 162, 100, 20);
    r1->SetChecked(true);
    auto* r2 = Make<TRadioButton>("Database", conn);
    r2->SetCaption("Database");
    r2->SetBounds(120, 162, 100, 20);
    auto* ok = Make<TButton>("ConnectButton", conn);
    ok->SetCaption("Connect");
    ok->SetDefault(true);
    ok->SetBounds(230, 186, 80, 26);
    auto* cancel = Make<TButton>("CloseButton", conn);
    cancel->SetCaption("Cancel");
    cancel->Cancel = true;
    cancel->SetBounds(318, 186, 80, 26);

    auto* calendar = Make<TMonthCalendar>("Calendar", content);
    calendar->SetBounds(430, 4, 240, 190);
    calendar->SetDate(std::chrono::year_month_day(std::chrono::year(2026), std::chrono::month(3), std::chrono::day(14)));

    auto* logo = Make<TImage>("TitleImage", content);
    logo->SetBounds(430, 200, 32, 32);
    logo->SetColor(clWhite);
    logo->SetPictureFromList(*big, 0);
    auto* title = Make<TLabel>("TitleLabel", content);
    title->SetBounds(470, 200, 200, 32);
    TFont f;
    f.Bold = true;
    f.Size = 12;
    title->SetFont(f);
    title->SetCaption("SMTP && Delivery");

    auto* view = Make<TListView>("ServicesList", content);
    view->SetBounds(4, 260, 420, 140);
    view->SetSmallImages(images);
    view->AddColumn("Service", 130);
    view->AddColumn("State", 90);
    view->AddColumn("Connections", 90, taRightJustify);
    const char* rows[][3] = {{"SMTP", "Running", "12"}, {"POP3", "Running", "3"}, {"IMAP", "Stopped", ""}};
    for (auto& r : rows) {
      TListItem* it = view->AddItem();
      it->SetCaption(r[0]);
      it->SetSubItems({r[1], r[2]});
      it->SetImageIndex(std::string(r[1]) == "Running" ? 1 : 2);
    }
    view->SetItemIndex(0);
    view->SortBy(0, true);

    auto* header = Make<TAdvancedHeaderList>("HeaderList", content);
    header->SetBounds(430, 240, 240, 160);
    header->SetImageList(images);
    header->SetHeaderHeight(20);
    header->SetItemHeight(18);
    header->SetHeaderSections({{"Folder", 120, 0}, {"Rights", 100, 0}});
    header->AddItem("0|Inbox;lrswipcda");
    header->AddItem("3|Shared;lrs");
    header->AddItem("4|Archive;lr");

    auto* checks = Make<TCheckListBox>("ServicesLoggingDebug", content);
    checks->SetBounds(4, 406, 200, 100);
    checks->SetItems({"SMTP", "POP3", "IMAP", "Anti-Spam"});
    checks->SetChecked(0, true);
    checks->SetChecked(2, true);
    checks->SetItemEnabled(3, false);

    auto* list = Make<TListBox>("Scheduling", content);
    list->SetBounds(210, 406, 214, 100);
    list->SetItems({"Every 20 Minutes [Mon, Tue, Wed]", "Once At 06:00 [Sun]", "Disabled"});
    list->SetItemIndex(1);

    auto* dyn = Make<TCollapsiblePanel>("StatsPanel", content);
    dyn->SetCaption("Statistics");
    dyn->SetBounds(430, 406, 240, 100);
    dyn->SetColor(clWhite);
    auto* memo = Make<TMemo>("Memo", dyn);
    memo->SetBounds(6, 26, 228, 68);
    memo->SetLines({"relay.example.com", "10.0.0.0/8"});

    auto* hc = Make<THeaderControl>("Header", content);
    hc->SetBounds(4, 510, 420, 20);
    hc->AddSection("Name", 200);
    hc->AddSection("Value", 220);
  }
};

using Demo = qtfixture::Rendered;

TEST_F(Demo, EveryKindRendersIntoADecentPicture) {
  auto* demo = app.Make<TDemoForm>("");
  demo->Show();
  QApplication::processEvents();
  QImage img = uiqt::Grab(*demo);
  ASSERT_FALSE(img.isNull());
  EXPECT_GE(img.width(), 860);
  QSet<QRgb> colours;
  for (int y = 0; y < img.height(); y += 3) {
    for (int x = 0; x < img.width(); x += 3) colours.insert(img.pixel(x, y));
  }
  EXPECT_GT(colours.size(), 50);  // not a blank window
  std::string path = std::string(CORVANE_BINARY_DIR) + "/uiqt-demo.png";
  EXPECT_TRUE(uiqt::SaveScreenshot(*demo, path));
}

}  // namespace
