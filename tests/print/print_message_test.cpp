// The print command on a scripted desktop and a recording line printer.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "print/print_message.h"
#include "scripted_desktop.h"

namespace {

using Events = std::vector<std::string>;

// Records what the printer was asked, "L:<line>", "page" and "end"; refuses
// the call numbered `refuse_at` (1-based, 0: none) and every later one.
class RecordingPrinter final : public platform::LinePrinter {
 public:
  // Takes the event list by reference: it belongs to the desktop and can still be read once the
  // printer object is gone.
  RecordingPrinter(Events& events, int lines_per_page, int refuse_at, std::string output_file)
      : events_(events), lines_per_page_(lines_per_page), refuse_at_(refuse_at), output_file_(std::move(output_file)) {}
  bool PrintLine(const std::string& line) override { return Record("L:" + line); }
  bool NewPage() override { return Record("page"); }
  bool EndDoc() override { return Record("end"); }
  int LinesPerPage() const override { return lines_per_page_; }
  int CharactersPerLine() const override { return 80; }
  std::string OutputFile() const override { return output_file_; }

 private:
  // The event is stored before the answer is worked out, so a refused call is in the list too.
  // With refuse_at 3 the first two calls see sizes 1 and 2 and succeed; the third sees 3 and
  // fails, as do later ones because the list keeps growing.
  bool Record(std::string event) {
    events_.push_back(std::move(event));
    return refuse_at_ == 0 || static_cast<int>(events_.size()) < refuse_at_;
  }
  Events& events_;
  int lines_per_page_;
  int refuse_at_;
  std::string output_file_;
};

// A scripted desktop whose printer is the recording one. A test sets the public fields before it
// prints and reads documents and events afterwards.
class PrintingDesktop final : public testing_support::ScriptedDesktop {
 public:
  bool has_printer = true;
  int lines_per_page = 0;
  int refuse_at = 0;
  std::string output_file;
  std::vector<std::string> documents;
  Events events;

  // The name is noted before the printer's absence is reported, so an attempt that got no printer
  // still leaves its document name behind. The settings are handed over at this moment; changing
  // them later does not affect a printer already open.
  std::unique_ptr<platform::LinePrinter> OpenPrinter(const std::string& document_name) override {
    documents.push_back(document_name);
    if (!has_printer) {
      return nullptr;
    }
    return std::make_unique<RecordingPrinter>(events, lines_per_page, refuse_at, output_file);
  }
};

const print::PrintTime kTime = {2026, 12, 24, 3, 40};
// The time comes from a function, which lets a test find out when, and whether, it is read.
const print::PrintClock kClock = [] { return kTime; };

// Printer events of `sheets` sent one after the other.
Events Expected(const std::vector<print::PrintedPage>& sheets) {
  Events out;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    // A page break stands between sheets only, so neither the first sheet nor the end of the
    // document gets one.
    if (i > 0) {
      out.push_back("page");
    }
    for (const std::string& line : sheets[i].lines) {
      out.push_back("L:" + line);
    }
  }
  out.push_back("end");
  return out;
}

// Each line ends in CR LF, the last one too, so the layout sees one more, empty, line: count + 1
// in all.
std::string Lines(int count) {
  std::string body;
  for (int i = 0; i < count; ++i) {
    body += "text\r\n";
  }
  return body;
}

TEST(PrintCommand, SendsEverySheetWithANewPageBetweenThemAndEndsTheDocument) {
  PrintingDesktop desktop;
  // 57 lines and the empty one after them make 58, which fills the first page exactly and brings a
  // second sheet with just its header.
  const std::string body = Lines(57);
  const print::PrintedMessage message{"JSMITH", " Lunch on Friday? ", body};
  ASSERT_EQ(print::ChooseAndPrint(desktop, "Kestrel v0.57", message, kClock), print::PrintOutcome::Printed);
  EXPECT_EQ(desktop.print_setups(), 1);
  // The document name is the comment without its surrounding spaces.
  EXPECT_EQ(desktop.documents, (std::vector<std::string>{"Lunch on Friday?"}));
  const auto sheets = print::LayOutMessage("Kestrel v0.57", message, kTime);
  ASSERT_EQ(sheets.size(), 2u);
  EXPECT_EQ(desktop.events, Expected(sheets));
  EXPECT_EQ(desktop.events[1], "L:                                  Kestrel v0.57                                 ");
  EXPECT_TRUE(desktop.boxes().empty());
}

TEST(PrintCommand, PagesFollowThePrinterPageLength) {
  PrintingDesktop desktop;
  desktop.lines_per_page = 60;
  const std::string body = Lines(57);
  const print::PrintedMessage message{"JSMITH", "", body};
  // Prints without the setup dialog. The layout has to use the printer's own 60 lines, so the 58
  // body lines split into 54 and 4, followed by a sheet with the next header: three sheets.
  ASSERT_EQ(print::PrintCurrentMessage(desktop, "Kestrel v0.57", message, kTime), print::PrintOutcome::Printed);
  const auto sheets = print::LayOutMessage("Kestrel v0.57", message, kTime, 60);
  ASSERT_EQ(sheets.size(), 3u);
  EXPECT_EQ(desktop.events, Expected(sheets));
  // A document with no comment is named after the title.
  EXPECT_EQ(desktop.documents, (std::vector<std::string>{"Kestrel v0.57"}));
}

TEST(PrintCommand, CancelAndFailuresEndSilently) {
  // Gives 71 laid-out lines. The first sheet is calls 1 to 64, the page break is call 65, and the
  // second sheet, with 6 header and 13 body lines, is calls 66 to 84.
  const std::string body = Lines(70);
  const print::PrintedMessage message{"JSMITH", "Lunch", body};
  {
    PrintingDesktop desktop;
    desktop.print_setup_confirms = false;
    EXPECT_EQ(print::ChooseAndPrint(desktop, "Kestrel v0.57", message, kClock), print::PrintOutcome::Cancelled);
    // Cancelling the setup comes before the printer is opened, so not even a document name is
    // recorded.
    EXPECT_TRUE(desktop.documents.empty());
    EXPECT_TRUE(desktop.events.empty());
    EXPECT_TRUE(desktop.boxes().empty());
  }
  {
    PrintingDesktop desktop;
    desktop.has_printer = false;
    EXPECT_EQ(print::ChooseAndPrint(desktop, "Kestrel v0.57", message, kClock), print::PrintOutcome::NoPrinter);
    EXPECT_EQ(desktop.documents.size(), 1u);
    EXPECT_TRUE(desktop.boxes().empty());
  }
  // A refused line, page or end stops the sending; the document is still ended.
  for (int refuse_at : {1, 3, 65, 72, 84}) {
    PrintingDesktop desktop;
    desktop.refuse_at = refuse_at;
    EXPECT_EQ(print::ChooseAndPrint(desktop, "Kestrel v0.57", message, kClock), print::PrintOutcome::PrinterFault)
        << refuse_at;
    Events expected = Expected(print::LayOutMessage("Kestrel v0.57", message, kTime));
    ASSERT_GE(expected.size(), static_cast<std::size_t>(refuse_at));
    // Keeps the calls up to and including the refused one. The closing "end" is then added, unless
    // the shortened list already finishes with it.
    expected.resize(static_cast<std::size_t>(refuse_at));
    if (expected.back() != "end") {
      expected.push_back("end");
    }
    EXPECT_EQ(desktop.events, expected) << refuse_at;
    EXPECT_TRUE(desktop.boxes().empty());
  }
}

// A document that went into a file, not to a printer, says where it is; one
// that failed says nothing.
TEST(PrintCommand, TellsWhereTheFileWent) {
  const print::PrintedMessage message{"JSMITH", "Lunch", "text"};
  PrintingDesktop desktop;
  desktop.output_file = "/home/jsmith/Documents/Lunch (2).pdf";
  desktop.ExpectBox(platform::Answer::Ok);
  EXPECT_EQ(print::ChooseAndPrint(desktop, "Kestrel v0.57", message, kClock), print::PrintOutcome::Printed);
  ASSERT_EQ(desktop.boxes().size(), 1u);
  const platform::MessageBoxSpec& box = desktop.boxes()[0].box;
  // The path stands on a line of its own after a CR LF.
  EXPECT_EQ(box.text, "The message was printed to the file\r\n/home/jsmith/Documents/Lunch (2).pdf");
  EXPECT_EQ(box.title, "Print");
  EXPECT_EQ(box.icon, platform::Icon::Information);
  EXPECT_EQ(box.buttons, platform::Buttons::Ok);

  PrintingDesktop failing;
  failing.output_file = "/tmp/Lunch.pdf";
  // The output file is set here as well, so the absence of a box comes from the failure and not
  // from a missing path.
  failing.refuse_at = 2;
  EXPECT_EQ(print::ChooseAndPrint(failing, "Kestrel v0.57", message, kClock), print::PrintOutcome::PrinterFault);
  EXPECT_TRUE(failing.boxes().empty());
}

TEST(PrintCommand, ClockIsReadAfterThePrinterIsChosen) {
  PrintingDesktop desktop;
  int reads = 0;
  desktop.print_setup_confirms = false;
  // Setup is cancelled in this first run, so the clock must not be read at all. The confirmed run
  // below must read it exactly once.
  print::ChooseAndPrint(desktop, "t", {"A", "B", ""}, [&] {
    ++reads;
    return kTime;
  });
  EXPECT_EQ(reads, 0);
  desktop.print_setup_confirms = true;
  print::ChooseAndPrint(desktop, "t", {"A", "B", ""}, [&] {
    ++reads;
    return kTime;
  });
  EXPECT_EQ(reads, 1);
  ASSERT_GE(desktop.events.size(), 5u);
  // Event 4 is the fifth header line, which carries the date; it must show the time that the
  // function returned.
  EXPECT_EQ(desktop.events[4], "L:----------------------------------------------------------- Dec-24-26 03:40 ----");
}

TEST(PrintCommand, LocalTimeOfTheClock) {
  std::tm local{};
  // std::tm counts years from 1900 and months from 0, so 96 and 2 stand for March 1996, while
  // PrintTime holds 1996 and 3.
  local.tm_year = 96;
  local.tm_mon = 2;
  local.tm_mday = 14;
  local.tm_hour = 21;
  local.tm_min = 7;
  // A negative value leaves it to mktime to decide whether daylight saving time applies. mktime
  // reads the fields as local time and LocalPrintTime turns them back, so the expected numbers are
  // not tied to one time zone.
  local.tm_isdst = -1;
  const auto when = std::chrono::system_clock::from_time_t(std::mktime(&local));
  const print::PrintTime time = print::LocalPrintTime(when);
  EXPECT_EQ(time.year, 1996);
  EXPECT_EQ(time.month, 3);
  EXPECT_EQ(time.day, 14);
  EXPECT_EQ(time.hour, 21);
  EXPECT_EQ(time.minute, 7);
}

}  // namespace
