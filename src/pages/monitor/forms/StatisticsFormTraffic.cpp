// The monitor's traffic chart: one service's counter over a period as a
// line of bucket sums, with total, average and peak below it.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "console/ConsoleStartup.h"
#include "console/ControlKit.h"
#include "console/PageHost.h"
#include "foundation/LogUnit.h"
#include "pages/monitor/MessageQueue.h"
#include "pages/monitor/TrafficData.h"
#include "pages/monitor/forms/StatisticsForm.h"

using namespace ui;

namespace {

constexpr std::uint32_t kTrafficWorkDone = 0x0633;

// Returns the current clock time as a local date-time value. DrawTrafficChart takes it as the end
// of the charted period and subtracts the period's Days from it, so one unit of this value is one
// day.
double TrafficNow() { return LocalDateTimeOf(std::chrono::system_clock::to_time_t(Application().Clock().Now())); }

}  // namespace

void TStatisticsForm::CreateTrafficControls() {
  // The task is made before any control that can start a load. DrawTrafficChart runs every local
  // load through it.
  TrafficTask = std::make_unique<TBackgroundTask>(*this, kTrafficWorkDone);
  TrafficChartsPanel = Make<TPanel>("TrafficChartsPanel", this);
  TrafficChartsPanel->SetBevelOuter(bvNone);
  TrafficChartsPanel->SetAlign(alClient);

  auto* top = Make<TPanel>("TrafficTopPanel", TrafficChartsPanel);
  top->SetBevelOuter(bvNone);
  top->SetAlign(alTop);
  top->SetHeight(40);
  const TControlKit kit(*this);
  // Collects the Name of each table row in table order. Item index i therefore stands for row i,
  // which TrafficServiceCode, TrafficCategoryCode and TrafficPeriod read back by index.
  const auto names = [](const auto& table) {
    std::vector<std::string> items;
    for (const auto& row : table) items.emplace_back(row.Name);
    return items;
  };
  ChartService = kit.Combo("ChartService", top, names(kTrafficServices), 8, 8, 160, 24);
  ChartCategory = kit.Combo("ChartCategory", top, names(kTrafficCategories), 176, 8, 210, 24);
  ChartView = kit.Combo("ChartView", top, names(kTrafficPeriods), 394, 8, 110, 24);
  // Index 0 is chosen before any OnChange handler is attached, so these selections cannot start a
  // redraw.
  for (TComboBox* combo : {ChartService, ChartCategory, ChartView}) combo->SetItemIndex(0);
  // A change in any of the three combos redraws the chart, just as Refresh does.
  for (TComboBox* combo : {ChartService, ChartCategory, ChartView})
    combo->OnChange = [this](TComponent* s) { ChartRefreshButtonClick(s); };
  ChartRefreshButton = kit.Button("ChartRefreshButton", top, "Refresh", 512, 7, 100, 26);
  ChartRefreshButton->OnClick = [this](TComponent* s) { ChartRefreshButtonClick(s); };

  // Below the chart: the legend and the collapsible figures.
  auto* bottom = Make<TPanel>("TrafficBottomPanel", TrafficChartsPanel);
  bottom->SetBevelOuter(bvNone);
  bottom->SetAlign(alBottom);
  bottom->SetHeight(112);
  LegendLabel = kit.Label("LegendLabel", bottom, "Legend", 8, 6, 200, 18);
  auto* legendColor = Make<TPanel>("LegendColorPanel", bottom);
  legendColor->SetBevelOuter(bvNone);
  legendColor->SetColor(clNavy);
  legendColor->SetBounds(8, 28, 40, 6);
  TrafficStatPanel = Make<TDynPanel>("TrafficStatPanel", bottom);
  TrafficStatPanel->SetButtonCaption("Traffic Statistics");
  TrafficStatPanel->SetBounds(220, 4, 300, 100);
  TotalStat = kit.Label("TotalStat", TrafficStatPanel, "Total:", 12, 26, 270, 18);
  AvgStat = kit.Label("AvgStat", TrafficStatPanel, "Average:", 12, 48, 270, 18);
  PeakStat = kit.Label("PeakStat", TrafficStatPanel, "Peak:", 12, 70, 270, 18);

  Chart = Make<TChart>("Chart", TrafficChartsPanel);
  Chart->SetAlign(alClient);
  Chart->SetKind(ckLine);
  Chart->SetColor(clWhite);
  Chart->SetSeriesColor(clNavy);
  Chart->SetGridColor(clSilver);
  Chart->SetTitleAlignment(taLeftJustify);
  // The value axis starts at 4 while there is no data. ShowTrafficSamples later sets it from the
  // peak of the loaded samples.
  Chart->SetLeftMaximum(4);
  // Fills the three figures from whatever TrafficSummary holds before any data is loaded.
  ShowTrafficSummary();
}

void TStatisticsForm::ShowTrafficSummary() {
  // The value axis writes plain whole numbers, and so do the figures.
  TotalStat->SetCaption("Total: " + std::to_string(TrafficSummary.Total));
  AvgStat->SetCaption("Average: " + std::to_string(TrafficSummary.Average));
  PeakStat->SetCaption("Peak: " + std::to_string(TrafficSummary.Peak));
}

void TStatisticsForm::ChartRefreshButtonClick(TComponent* /*Sender*/) { DrawTrafficChart(); }

void TStatisticsForm::DrawTrafficChart() {
  // Nothing is drawn until TrafficLoaded is set.
  if (!TrafficLoaded) return;
  // While a load runs, a request only raises trafficPending_. ShowTrafficSamples then redraws
  // once, using the combos as they stand at that moment. Several clicks during one load therefore
  // make only one further load.
  if (TrafficBusy()) {
    trafficPending_ = true;
    return;
  }
  const TTrafficPeriod& period = TrafficPeriod(ChartView->ItemIndex());
  Chart->SetCaption(TrafficChartTitle(ChartService->Text(), ChartCategory->Text(), period.Name));
  TTrafficRequest request;
  request.Service = TrafficServiceCode(ChartService->ItemIndex());
  request.Category = TrafficCategoryCode(ChartCategory->ItemIndex());
  request.Step = period.Step;
  request.End = TrafficNow();
  // The start is the end minus the period's length. For example, an end of 45000.5 with Days 7
  // gives a start of 44993.5.
  request.Start = request.End - period.Days;
  LegendLabel->SetCaption(std::string(period.Legend));
  // The format is copied into a string because the background lambdas capture it by value and
  // outlive this call.
  const std::string format(period.AxisFormat);

  // In remote mode the load runs in this call, under a busy cursor, and trafficRemoteBusy_ stays
  // raised for as long as it lasts.
  if (RemoteMode) {
    trafficRemoteBusy_ = true;
    {
      TBusyCursor busy;
      TTrafficData samples;
      RemoteLoadTrafficData(request, samples);
      // The samples are read into a local first and moved into TrafficSamples only after
      // RemoteLoadTrafficData returns.
      TrafficSamples = std::move(samples);
    }
    trafficRemoteBusy_ = false;
    ShowTrafficSamples(request.Start, request.End, format);
    return;
  }
  // Paired with the EndBusy in the closure the task returns.
  Application().BeginBusy();
  // The worker reads the files. The closure it returns stores the samples and draws them. The
  // atomic flag argument is not read.
  TrafficTask->Start([this, request, format](const std::atomic<bool>&) -> TBackgroundTask::TApply {
    // Shared so that the apply closure can take the loaded data and move it into TrafficSamples.
    auto samples = std::make_shared<TTrafficData>();
    try {
      // LoadTrafficData takes the end before the start.
      LoadTrafficData(request.Service, request.Category, request.Step, *samples, request.End, request.Start);
    } catch (...) {
      LogCaughtException("Reading the traffic files");
      // After a failed read the chart shows an empty series rather than partly read data.
      samples->clear();
    }
    return [this, samples, request, format] {
      Application().EndBusy();
      TrafficSamples = std::move(*samples);
      ShowTrafficSamples(request.Start, request.End, format);
    };
  });
}

void TStatisticsForm::ShowTrafficSamples(double start, double end, const std::string& format) {
  Chart->SetBottomAxis(start, end, format);
  std::vector<TChartPoint> points;
  points.reserve(TrafficSamples.size());
  for (const TTrafficSample& sample : TrafficSamples)
    points.push_back({"", static_cast<double>(sample.Value()), clDefault, sample.Time()});
  Chart->SetPoints(std::move(points));
  // The figures are computed from the same samples as the line.
  TrafficSummary = SummarizeTraffic(TrafficSamples);
  Chart->SetLeftMaximum(static_cast<double>(TrafficAxisMaximum(TrafficSummary.Peak)));
  ShowTrafficSummary();
  // The flag is cleared before the call so that the new draw can raise it again if a load is still
  // running.
  if (trafficPending_) {
    trafficPending_ = false;
    DrawTrafficChart();
  }
}
