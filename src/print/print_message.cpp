/*
 * Carries a message from the printer choice to the finished document. ChooseAndPrint asks for a
 * printer, PrintCurrentMessage opens it and lays out the pages to its page length, and
 * SendToPrinter feeds them through. The result comes back as a PrintOutcome; the only box shown
 * here tells of output that went into a file.
 */
#include "print/print_message.h"

#include <ctime>
#include <memory>
#include <string>

#include "text/ascii.h"

namespace print {

bool ChoosePrinter(platform::Desktop& desktop, const std::string& document_name) {
  return desktop.PrintSetupDialog(document_name);
}

std::string DocumentName(std::string_view title, const PrintedMessage& message) {
  // A comment of nothing but blanks counts as none, so the title is used.
  const std::string_view comment = text::Trim(message.comment);
  return std::string(comment.empty() ? title : comment);
}

PrintOutcome SendToPrinter(const std::vector<PrintedPage>& pages, platform::LinePrinter& printer) {
  bool ok = true;
  for (std::size_t i = 0; ok && i < pages.size(); ++i) {
    if (i > 0) {
      ok = printer.NewPage();
    }
    for (std::size_t n = 0; ok && n < pages[i].lines.size(); ++n) {
      ok = printer.PrintLine(pages[i].lines[n]);
    }
  }
  // Called even after a refusal, and kept apart from ok so that a successful end cannot hide an
  // earlier fault.
  const bool ended = printer.EndDoc();
  return ok && ended ? PrintOutcome::Printed : PrintOutcome::PrinterFault;
}

PrintOutcome PrintCurrentMessage(platform::Desktop& desktop, std::string_view title, const PrintedMessage& message,
                                 const PrintTime& time) {
  const std::unique_ptr<platform::LinePrinter> printer = desktop.OpenPrinter(DocumentName(title, message));
  // Tested before the layout, which needs the open printer's LinesPerPage.
  if (!printer) {
    return PrintOutcome::NoPrinter;
  }
  const PrintOutcome outcome = SendToPrinter(LayOutMessage(title, message, time, printer->LinesPerPage()), *printer);
  // Both conditions matter: an incomplete document is not announced as printed, and an empty name
  // means there is no file to tell of.
  if (const std::string file = printer->OutputFile(); outcome == PrintOutcome::Printed && !file.empty()) {
    desktop.MessageBox({std::string(kPrintedToFileText) + "\r\n" + file, kPrintedToFileTitle, platform::Buttons::Ok,
                        platform::Icon::Information});
  }
  return outcome;
}

PrintOutcome ChooseAndPrint(platform::Desktop& desktop, std::string_view title, const PrintedMessage& message,
                            const PrintClock& clock) {
  if (!ChoosePrinter(desktop, DocumentName(title, message))) {
    return PrintOutcome::Cancelled;
  }
  return PrintCurrentMessage(desktop, title, message, clock());
}

PrintTime LocalPrintTime(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  // A time that cannot be converted gives the default PrintTime, which the header shows as
  // "Jan-01-00 00:00".
  if (localtime_r(&seconds, &local) == nullptr) {
    return {};
  }
  // The C library counts years from 1900 and months from 0, so 96 and 2 become 1996 and 3.
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min};
}

}  // namespace print
