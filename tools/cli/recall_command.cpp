/*
 * Lists the user's sent messages that still wait for a recipient, and takes one of them back. Both
 * commands follow one path: a client and a console desktop, then OpenLog for the session and the
 * sent log, then a single call into mail whose result becomes text lines or, for the list, JSON.
 * Results go to out and troubles to err, so JSON on standard output stays parseable. A log that
 * does not exist yet is treated as an empty result rather than as an unusable log.
 */
#include "recall_command.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "mail/delivery.h"
#include "mail/sent_log.h"
#include "net/emulated_netware.h"
#include "net/workstation.h"
#include "store/date_stamp.h"
#include "cli_session.h"
#include "field_text.h"
#include "terminal_text.h"

namespace kestrel_cli {
namespace {

// These three outcomes count as settled: RunRecall leaves its exit code as it was for them. The
// header states the exact words, so they change together with it.
constexpr std::string_view kRecalledText = "recalled";
constexpr std::string_view kRecalledMaybeSeenText = "recalled (it may have been on screen)";
constexpr std::string_view kAlreadyTakenText = "already taken";

// The user's sent log, open and locked; nothing (the reason on err) when it
// cannot be used. missing: there is no log yet.
struct OpenedLog {
  // Members are destroyed in reverse order, so the log goes before the session it was opened
  // under. Both callers declare their OpenedLog after the client and the desktop handed to
  // StartSession, so those two outlive the session.
  std::unique_ptr<session::Session> session;
  std::optional<mail::SentLog> log;
  bool missing = false;
};

bool OpenLog(net::NetWareClient& client, ConsoleDesktop& desktop, const std::filesystem::path& workstation,
             std::ostream& err, OpenedLog& opened) {
  // The mailbox is not needed, and a running window may hold it.
  opened.session = StartSession(client, desktop, workstation, session::MailboxUse::None);
  if (!opened.session) return false;
  const net::ResolvedPath path = mail::SentLogPath(opened.session->identity);
  if (!path.ok) {
    err << "kestrel-cli: cannot reach the mail directory " << opened.session->identity.MailDir << ": " << path.error
        << "\n";
    return false;
  }
  opened.log.emplace(mail::SentLog::Open(path.host_path, false));
  // Tested before is_open, because a user who has sent nothing yet is a normal case: OpenLog
  // succeeds with missing set, and the callers must look at that flag before they use the log.
  if (opened.log->outcome() == mail::SentLog::Outcome::Missing) {
    opened.missing = true;
    return true;
  }
  if (!opened.log->is_open()) {
    err << "kestrel-cli: " << mail::SentLogTrouble(*opened.log) << "\n";
    return false;
  }
  return true;
}

}  // namespace

int RunSent(const SentArguments& arguments, std::ostream& out, std::ostream& err) {
  const std::filesystem::path workstation = net::DefaultWorkstationDirectory();
  net::EmulatedNetWare client(workstation);
  ConsoleDesktop desktop(err, false);
  OpenedLog opened;
  if (!OpenLog(client, desktop, workstation, err, opened)) return 1;
  const mail::Identity& user = opened.session->identity;

  const mail::SentScan scan = opened.missing ? mail::SentScan{} : mail::ScanSent(user, *opened.log);
  nlohmann::json listed = nlohmann::json::array();
  for (const mail::SentMessage& message : scan.messages) {
    const mail::SentRecord& record = message.record;
    const std::string date = store::DateStampText(record.date_stamp);
    const std::string comment = FieldText(record.comment);
    nlohmann::json recipients = nlohmann::json::array();
    if (!arguments.json) out << record.number << "  " << std::left << std::setw(16) << date << "  " << comment << "\n";
    for (std::size_t k = 0; k < record.copies.size(); ++k) {
      const mail::SentCopy& copy = record.copies[k];
      // waiting runs parallel to record.copies, so index k means the same recipient in both. A
      // listed message can mix states: with copies for two users and waiting {true, false}, the
      // first shows "waiting" and the second "taken".
      const char* state = message.waiting[k] ? "waiting" : "taken";
      if (arguments.json) {
        recipients.push_back({{"name", JsonField(copy.name)},
                              {"object_id", copy.object_id},
                              {"state", state},
                              {"file", mail::SlotFileName(copy.slot)}});
      } else {
        out << "    " << std::left << std::setw(12) << ForTerminal(copy.name) << "  " << state << "\n";
      }
    }
    if (arguments.json) {
      listed.push_back({{"number", record.number},
                        {"date", date},
                        {"date_iso", IsoDateJson<nlohmann::json>(record.date_stamp)},
                        {"comment", JsonField(record.comment)},
                        {"recipients", std::move(recipients)}});
    }
  }
  if (arguments.json) {
    out << JsonDump(nlohmann::json{{"user", JsonField(user.OwnLoginName)}, {"sent", std::move(listed)}}) << "\n";
  } else {
    // Counts messages, not copies: one message waiting for three recipients gives "1 waiting".
    out << scan.messages.size() << " waiting\n";
  }
  if (scan.unsettled) err << "kestrel-cli: an interrupted recall could not be finished; run it again\n";
  if (!scan.log_status) err << "kestrel-cli: cannot rewrite the sent log: " << scan.log_status.Describe() << "\n";
  // The list is printed before these troubles are reported, so exit code 1 can come with a full
  // list on out.
  return scan.unsettled || !scan.log_status ? 1 : 0;
}

int RunRecall(const RecallArguments& arguments, std::ostream& out, std::ostream& err) {
  const std::filesystem::path workstation = net::DefaultWorkstationDirectory();
  net::EmulatedNetWare client(workstation);
  ConsoleDesktop desktop(err, false);
  OpenedLog opened;
  if (!OpenLog(client, desktop, workstation, err, opened)) return 1;
  const mail::Identity& user = opened.session->identity;

  const mail::SentRecall recall = opened.missing ? mail::SentRecall{}
                                                 : mail::RecallSent(user, *opened.log, arguments.number);
  if (!recall.found) {
    err << "kestrel-cli: no sent message " << arguments.number << " is waiting (see kestrel-cli sent)\n";
    return 1;
  }
  // A log that could not be rewritten fails the command even when the copies themselves were taken
  // back. The per-recipient lines still follow, since those outcomes stand.
  bool failed = !recall.log_status;
  for (std::size_t k = 0; k < recall.copies.size(); ++k) {
    const std::string name = ForTerminal(recall.record.copies[k].name);
    const mail::CopyRecall& copy = recall.copies[k];
    out << name << ": ";
    switch (copy.outcome) {
      case mail::RecallOutcome::Recalled:
        out << kRecalledText << "\n";
        break;
      case mail::RecallOutcome::RecalledMaybeSeen:
        out << kRecalledMaybeSeenText << "\n";
        break;
      case mail::RecallOutcome::AlreadyTaken:
        out << kAlreadyTakenText << "\n";
        break;
      // One failed copy does not stop the loop. Outcomes Recalled, AlreadyTaken, Failed give three
      // lines on out, one on err and exit code 1.
      case mail::RecallOutcome::Failed:
        out << "not recalled\n";
        err << "kestrel-cli: " << name << ": cannot take the message back: " << copy.status.Describe() << "\n";
        failed = true;
        break;
    }
  }
  if (!recall.log_status) err << "kestrel-cli: cannot rewrite the sent log: " << recall.log_status.Describe() << "\n";
  return failed ? 1 : 0;
}

void AddRecallCommands(CLI::App& app, int& exit_code) {
  // The parser fills this object after the function has returned, so the callback holds a share of
  // it. exit_code is captured by reference and must outlive the parsing.
  auto sent_arguments = std::make_shared<SentArguments>();
  CLI::App* sent = app.add_subcommand("sent", "List the sent messages that still wait for a recipient");
  sent->add_flag("--json", sent_arguments->json, "Write JSON");
  sent->callback([sent_arguments, &exit_code] { exit_code = RunSent(*sent_arguments, std::cout, std::cerr); });

  auto recall_arguments = std::make_shared<RecallArguments>();
  CLI::App* recall = app.add_subcommand("recall", "Take sent message N back from every recipient who has not taken it");
  recall->add_option("N", recall_arguments->number, "The message's number, as kestrel-cli sent shows it")
      ->required()
      ->check(CLI::PositiveNumber);
  recall->callback([recall_arguments, &exit_code] { exit_code = RunRecall(*recall_arguments, std::cout, std::cerr); });
}

}  // namespace kestrel_cli
