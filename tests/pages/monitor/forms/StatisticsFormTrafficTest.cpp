// The monitor's traffic panel in a main window on the form model: the chart
// it draws from fixture daily files at a fixed time, its figures, when it
// draws, and the samples of a remote server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "pages/monitor/MonitorWindow.h"
#include "pages/monitor/TrafficData.h"
#include "pages/monitor/forms/StatisticsForm.h"
#include "store/remote/RecordingServer.h"
#include "store/remote/RemoteFiles.h"
#include "ui/UI.h"

namespace {

using namespace ui;

// The scripted server and the client must be given the same key for ConnectClient to succeed.
constexpr char kTrafficFormKey[] = "a channel key only the traffic panel tests use";

// 15 December 2026, 10:07 local time: the fixture's files are of the
// fourteenth and the fifteenth.
std::chrono::system_clock::time_point TrafficTestNow() {
  // mktime reads the fields as local time. tm_mon counts from 0, tm_year counts from 1900, and a
  // tm_isdst of -1 lets mktime decide on daylight saving.
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 11;
  tm.tm_mday = 15;
  tm.tm_hour = 10;
  tm.tm_min = 7;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

class TrafficPanel : public monitortest::MonitorWindow {
 protected:
  // The fixed now makes every chart range end at the same moment. The "traffic" fixture supplies
  // the daily files.
  TrafficPanel() : MonitorWindow(TrafficTestNow()) { install.WithFixture("traffic"); }
  void WaitForChart() {
    SettleWhile([this] { return monitor->TrafficBusy(); });
  }
  // Fires the traffic panel's OnEnter with no sender, which is what starts its first load.
  void Enter() { PageHost().ContentPanelNamed("TrafficPanel")->OnEnter(nullptr); }
  // Joins the three figure captions with "|" so one comparison checks all of them.
  std::string Figures() const {
    return monitor->TotalStat->Caption() + "|" + monitor->AvgStat->Caption() + "|" + monitor->PeakStat->Caption();
  }
};

TEST_F(TrafficPanel, TheFirstShowDrawsTheChosenCounterOfTheLastDay) {
  EXPECT_EQ(monitor->TrafficChartsPanel->Parent(), PageHost().ContentPanelNamed("TrafficPanel"));
  EXPECT_EQ(Figures(), "Total: 0|Average: 0|Peak: 0");
  EXPECT_EQ(monitor->LegendLabel->Caption(), "Legend");
  monitor->ChartRefreshButton->Click();
  WaitForChart();
  // A refresh before the panel was ever entered draws nothing.
  EXPECT_TRUE(monitor->Chart->Points().empty()) << "nothing is drawn before the panel was shown";

  Enter();
  EXPECT_TRUE(monitor->TrafficLoaded);
  WaitForChart();
  const TChart& chart = *monitor->Chart;
  EXPECT_EQ(chart.Kind(), ckLine);
  EXPECT_EQ(chart.Text(), "         SMTP / Connections - 1 Day");
  EXPECT_EQ(chart.TitleAlignment(), taLeftJustify);
  EXPECT_EQ(chart.SeriesColor(), clNavy);
  EXPECT_EQ(chart.GridColor(), clSilver);
  EXPECT_EQ(chart.Color(), clWhite);
  EXPECT_EQ(monitor->LegendLabel->Caption(), "Count (5 minutes)");
  EXPECT_EQ(chart.DateFormat(), "h:nn dd.mm.");
  // X values are in days, so a span of 1.0 is the 24 hours ending at the fixed now.
  EXPECT_NEAR(chart.XMaximum() - chart.XMinimum(), 1.0, 1e-9);
  EXPECT_EQ(TChart::FormatDate(chart.XMaximum(), chart.DateFormat()), "10:07 15.12.");
  // At one sample per five minutes a day holds 24 × 12 = 288 points.
  ASSERT_EQ(chart.Points().size(), 288u);
  EXPECT_EQ(TChart::FormatDate(chart.Points().front().X, "hh:nn d.mm."), "10:05 14.12.");
  EXPECT_EQ(chart.Points().front().Value, 7);
  // The maxima in these tests fit the peak divided by 0.9 and rounded up: 7 gives 8, 11 gives 13,
  // 200 gives 223. A chart with no points gets 4.
  EXPECT_EQ(chart.YMaximum(), 8) << "the peak of 7 at nine tenths";
  // The average is a whole number: 16 spread over 288 samples shows as 0.
  EXPECT_EQ(Figures(), "Total: 16|Average: 0|Peak: 7");
  EXPECT_EQ(monitor->TrafficSamples.size(), 288u);

  // Shown again, the panel keeps its chart.
  std::filesystem::remove(install.Native("status/2026/s20261215.xml"));
  Enter();
  WaitForChart();
  EXPECT_EQ(Figures(), "Total: 16|Average: 0|Peak: 7");
  // A refresh reads the files again.
  monitor->ChartRefreshButton->Click();
  WaitForChart();
  EXPECT_EQ(Figures(), "Total: 7|Average: 0|Peak: 7");
}

TEST_F(TrafficPanel, EveryComboRedrawsWithItsPeriodAndCategory) {
  Enter();
  WaitForChart();
  // Changing the combo redraws the chart without a button click, so the test only waits.
  monitor->ChartCategory->SetItemIndex(6);  // Messages / Spam
  WaitForChart();
  EXPECT_EQ(monitor->Chart->Text(), "         SMTP / Messages / Spam - 1 Day");
  EXPECT_EQ(Figures(), "Total: 10|Average: 0|Peak: 7");

  monitor->ChartView->SetItemIndex(2);  // 1 Month
  WaitForChart();
  EXPECT_EQ(monitor->LegendLabel->Caption(), "Count (2 hours)");
  EXPECT_EQ(monitor->Chart->DateFormat(), "d.mm.yyyy");
  // One month at one sample per two hours is 30 × 12 = 360 points.
  EXPECT_EQ(monitor->Chart->Points().size(), 360u);
  EXPECT_EQ(Figures(), "Total: 3|Average: 0|Peak: 3") << "10:00 to 12:00 holds the end and is not drawn";

  monitor->ChartService->SetItemIndex(1);  // POP3
  monitor->ChartCategory->SetItemIndex(0);
  WaitForChart();
  EXPECT_EQ(monitor->Chart->Text(), "         POP3 / Connections - 1 Month");
  EXPECT_EQ(Figures(), "Total: 11|Average: 0|Peak: 11");
  // A peak of 11 divided by 0.9 and rounded up gives 13.
  EXPECT_EQ(monitor->Chart->YMaximum(), 13);
}

TEST_F(TrafficPanel, TheAutomaticRefreshRedrawsOnlyTheShownPanel) {
  Enter();
  WaitForChart();
  // The traffic panel has to be the current content, since the automatic refresh redraws only the
  // panel being shown.
  PageHost().ShowPanel("TrafficPanel", nullptr, false);
  ASSERT_EQ(PageHost().CurrentContentControl(), PageHost().ContentPanelNamed("TrafficPanel"));
  std::filesystem::remove(install.Native("status/2026/s20261214.xml"));
  // With the menu item unchecked, AutoRefresh leaves the chart as it was even though a daily file
  // is gone.
  monitor->AutoRefresh();
  WaitForChart();
  EXPECT_EQ(Figures(), "Total: 16|Average: 0|Peak: 7") << "auto refresh is off";
  auto* item = main->Find<TMenuItem>("AutoRefresh");
  ASSERT_NE(item, nullptr);
  item->SetChecked(true);
  ASSERT_TRUE(PageHost().AutoRefreshChecked());
  monitor->AutoRefresh();
  WaitForChart();
  // With the item checked, the same call rereads the files and shows the remaining day's figures.
  EXPECT_EQ(Figures(), "Total: 9|Average: 0|Peak: 5");
}

TEST_F(TrafficPanel, RemoteSamplesComeFromTheServersVirtualFile) {
  remotetest::ScriptedServer server(kTrafficFormKey);
  TTrafficData samples(3);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // The samples are 1/48 of a day apart, which is half an hour, with values 0, 100 and 200.
    samples[i].SetTime(46370.5 + static_cast<double>(i) / 48);
    samples[i].SetValue(static_cast<std::uint32_t>(100 * i));
  }
  std::string reply(4, '\0');
  // The reply is 4 zero status bytes, then the packed samples, then trailing bytes too short to
  // form another sample.
  reply += PackTrafficData(samples) + "partial";
  server.On(4117, [&reply](const std::string&) { return reply; });
  ASSERT_TRUE(remotetest::ConnectClient(server.service(), kTrafficFormKey));
  RemoteMode = true;
  // Item 1 is the one-week view, as the chart title below shows.
  monitor->ChartView->SetItemIndex(1);
  Enter();
  EXPECT_FALSE(monitor->TrafficBusy()) << "the exchange was waited for with the window's messages running";
  ASSERT_EQ(monitor->Chart->Points().size(), 3u) << "the partial sample is left out";
  EXPECT_EQ(monitor->Chart->Points()[2].Value, 200);
  // The three samples total 300, so the average is 100 and the peak is 200.
  EXPECT_EQ(Figures(), "Total: 300|Average: 100|Peak: 200");
  EXPECT_EQ(monitor->Chart->YMaximum(), 223);
  const std::vector<std::string> requests = server.RequestsOf(4117);
  ASSERT_EQ(requests.size(), 1u);
  // Byte 4 of the request holds the path's length, and the path starts at byte 5.
  const std::string path = requests[0].substr(5, static_cast<std::uint8_t>(requests[0][4]));
  EXPECT_EQ(path.substr(0, 7), std::string("0\x10") + "10,2,");
  EXPECT_EQ(path.substr(path.size() - 3), ",30");
  EXPECT_EQ(path.size(), 7 + 12 + 1 + 12 + 3u) << "two doubles of 8 bytes in Base64";

  server.service().SetStatus(1);
  monitor->ChartRefreshButton->Click();
  // A failed fetch clears the points and the figures but keeps the title. The Y maximum falls to 4
  // when there are no points.
  EXPECT_TRUE(monitor->Chart->Points().empty());
  EXPECT_EQ(Figures(), "Total: 0|Average: 0|Peak: 0");
  EXPECT_EQ(monitor->Chart->YMaximum(), 4);
  EXPECT_EQ(monitor->Chart->Text(), "         SMTP / Connections - 1 Week");
  // RemoteMode and the connection are global, so they are undone here for later tests.
  RemoteMode = false;
  remotetest::DisconnectClient();
}

TEST_F(TrafficPanel, TheChoicesAreRememberedInThePreferences) {
  monitor->ChartService->SetItemIndex(4);
  monitor->ChartCategory->SetItemIndex(12);
  monitor->ChartView->SetItemIndex(2);
  monitor->FormDestroy(nullptr);
  const TConsolePreferences& prefs = *PageHost().ConsolePreferences();
  // The preferences hold combo indexes. The new form below turns them back into the same item
  // texts.
  EXPECT_EQ(prefs.ChartService(), 4);
  EXPECT_EQ(prefs.ChartCategory(), 12);
  EXPECT_EQ(prefs.ChartView(), 2);
  auto* second = app->CreateForm<TStatisticsForm>();
  EXPECT_EQ(second->ChartService->Text(), "FTP");
  EXPECT_EQ(second->ChartCategory->Text(), "Messages / GreyListing");
  EXPECT_EQ(second->ChartView->Text(), "1 Month");
}

}  // namespace
