// Parsing and writing a large XML document with the element tree, next to
// libxml2 reading the same bytes into its own tree.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <string>

#include "foundation/XMLUnit.h"

namespace {

// About 20 MB shaped like the program's configuration files: attributes,
// escaped text, indentation and small nested groups.
const std::string& Document() {
  // Built once on first use; whole items are appended until the text reaches 20 MiB, so the final
  // size slightly exceeds that.
  static const std::string document = [] {
    std::string d = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<config version=\"2\">\r\n";
    for (int i = 0; d.size() < 20u * 1024 * 1024; ++i) {
      const std::string n = std::to_string(i);
      d += "  <item id=\"" + n + "\" name=\"item " + n + " &amp; partners\" enabled=\"1\">\r\n";
      d += "    <title>Title " + n + " &lt;main&gt;</title>\r\n";
      d += "    <address>user" + n + "@mail.example</address>\r\n";
      d += "    <note>Forwarded to the archive when older than 30 days</note>\r\n";
      d += "    <flags><spam/><virus/><size limit=\"1024\"/></flags>\r\n";
      d += "  </item>\r\n";
    }
    d += "</config>\r\n";
    return d;
  }();
  return document;
}

void Report(benchmark::State& state) {
  // Reporting bytes per iteration lets the results show throughput for each parser and writer.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Document().size()));
  // The MB counter is in MiB, that is, the size divided by 1024 * 1024.
  state.counters["MB"] = static_cast<double>(Document().size()) / (1024 * 1024);
}

void BM_XmlParse_Ours(benchmark::State& state) {
  const std::string& doc = Document();
  for (auto _ : state) {
    // Declared inside the loop, so each iteration times both building and destroying the tree.
    TXMLObject root;
    bool ok = root.LoadFromString(doc);
    benchmark::DoNotOptimize(ok);
  }
  Report(state);
}

void BM_XmlParse_Libxml2(benchmark::State& state) {
  const std::string& doc = Document();
  for (auto _ : state) {
    // xmlReadMemory takes the size as an int; 20 MiB fits easily.
    xmlDocPtr tree = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), nullptr, nullptr, 0);
    if (!tree) state.SkipWithError("libxml2 could not read the document");
    xmlFreeDoc(tree);
  }
  Report(state);
}

void BM_XmlWrite_Ours(benchmark::State& state) {
  TXMLObject root;
  // The tree is parsed once outside the loop, so only serialising is timed.
  root.LoadFromString(Document());
  for (auto _ : state) {
    std::string text = root.SaveToString(true, true);
    benchmark::DoNotOptimize(text.data());
  }
  Report(state);
}

void BM_XmlWrite_Libxml2(benchmark::State& state) {
  const std::string& doc = Document();
  xmlDocPtr tree = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), nullptr, nullptr, 0);
  for (auto _ : state) {
    xmlChar* text = nullptr;
    int size = 0;
    // xmlDocDumpMemory allocates a new buffer each time, and each one is released with xmlFree in
    // the same iteration.
    xmlDocDumpMemory(tree, &text, &size);
    benchmark::DoNotOptimize(text);
    xmlFree(text);
  }
  xmlFreeDoc(tree);
  Report(state);
}

BENCHMARK(BM_XmlParse_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlParse_Libxml2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlWrite_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlWrite_Libxml2)->Unit(benchmark::kMillisecond);

}  // namespace
