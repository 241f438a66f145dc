#pragma once
// Printing the message of the mail view: the printer choice through the
// desktop's print setup dialog, then the laid-out pages line by line on the
// desktop's line printer. Failures end the command without a message.

#include <chrono>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/desktop.h"
#include "print/page_layout.h"

namespace print {

// Help context of the print setup dialog.
inline constexpr int kPrintSetupHelpContext = 440;

// Shows the print setup dialog for the document `document_name`; false
// when the user cancelled.
bool ChoosePrinter(platform::Desktop& desktop, const std::string& document_name);

enum class PrintOutcome {
  Printed,
  Cancelled,     // the user cancelled the print setup dialog
  NoPrinter,     // the desktop could not start a document
  PrinterFault,  // a line, page or the end of the document was refused
};

// Every sheet, with a new page between them, then the end of the document.
// Stops at the first refusal; what was sent stays sent, and the document is
// still ended so that it comes out.
PrintOutcome SendToPrinter(const std::vector<PrintedPage>& pages, platform::LinePrinter& printer);

// Shown after a document went into a file rather than to a printer (a PDF
// file when no printer is installed), followed by the file's name.
inline constexpr char kPrintedToFileText[] = "The message was printed to the file";
inline constexpr char kPrintedToFileTitle[] = "Print";

// A printed message's document name: its comment, or the title without one.
std::string DocumentName(std::string_view title, const PrintedMessage& message);

// Lays out and prints one document named after the comment. When it went
// into a file the user is told which.
PrintOutcome PrintCurrentMessage(platform::Desktop& desktop, std::string_view title, const PrintedMessage& message,
                                 const PrintTime& time);

// The print command of the mail view and of the archives dialog:
// ChoosePrinter, then PrintCurrentMessage unless the user cancelled. The
// clock is read once the printer is chosen.
using PrintClock = std::function<PrintTime()>;
PrintOutcome ChooseAndPrint(platform::Desktop& desktop, std::string_view title, const PrintedMessage& message,
                            const PrintClock& clock);

// The local time of `when`, as the header shows it.
PrintTime LocalPrintTime(std::chrono::system_clock::time_point when);

}  // namespace print
