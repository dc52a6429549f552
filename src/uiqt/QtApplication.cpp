/*
 * Qt's console messages pass through a filter, and Qt event delivery is wrapped so that thrown
 * exceptions are caught. FilterQtMessage drops any non-fatal message that starts with one of a
 * fixed set of prefixes. Every other message goes to the handler that was installed before it, or
 * to stderr if there was none. The filter is installed by the TQtMessageFilter base constructor.
 * TQtApplication::notify catches anything a handler throws, hands the text to ui::Application()
 * when one exists, and reports the event as handled.
 */
#include "uiqt/QtApplication.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <exception>

#include "ui/Application.h"

namespace uiqt {

namespace {

// The handler that was in place before FilterQtMessage was installed; messages that are not
// dropped are forwarded to it.
QtMessageHandler g_qtDefaultHandler = nullptr;

void FilterQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  const QByteArray text = message.toUtf8();
  // A fatal message is never dropped, even when its text starts with a harmless prefix.
  if (type != QtFatalMsg && IsHarmlessQtMessage(std::string_view(text.constData(), static_cast<std::size_t>(text.size()))))
    return;
  if (g_qtDefaultHandler) {
    g_qtDefaultHandler(type, context, message);
  } else {
    // With no earlier handler, the message is written to stderr as one UTF-8 line.
    std::fprintf(stderr, "%s\n", text.constData());
  }
}

}  // namespace

// This is a prefix test. substr clamps to the text's length, so a text shorter than a prefix
// compares unequal and counts as not harmless.
bool IsHarmlessQtMessage(std::string_view text) {
  constexpr std::string_view kHarmless[] = {
      "QStandardPaths: XDG_RUNTIME_DIR not set",
      "QStandardPaths: runtime directory",
      "This plugin does not support",
  };
  for (const std::string_view start : kHarmless)
    if (text.substr(0, start.size()) == start) return true;
  return false;
}

namespace detail {
TQtMessageFilter::TQtMessageFilter() {
  QtMessageHandler previous = qInstallMessageHandler(FilterQtMessage);
  // A second filter object would get FilterQtMessage back as "previous". Storing that would make
  // FilterQtMessage forward to itself without end, so only a different handler is kept.
  if (previous != FilterQtMessage) g_qtDefaultHandler = previous;
}
}  // namespace detail

TQtApplication::TQtApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TQtApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    // With no application object, the exception is swallowed and nothing is reported.
    if (ui::HasApplication()) ui::Application().HandleException(e.what());
  } catch (...) {
    if (ui::HasApplication()) ui::Application().HandleException("Unknown exception");
  }
  // Reached only after a catch. Returning true marks the event as handled, and Qt's dispatch goes
  // on normally.
  return true;
}

}  // namespace uiqt
