/*
 * Decodes a mail message file or a mailbox and prints it as one JSON document. RunDump picks the
 * reader by a flag or the file's extension, and both readers fill the per-message fields through
 * AddMessageFields. JSON goes out only once everything has been read, so a failure leaves it
 * unprinted, with a line on the error stream and status 1. A body cut short by damage is no
 * failure: the document is printed, a warning follows and the status stays 0.
 */
#include "dump_command.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "field_text.h"
#include "text/ascii.h"
#include "text/output_text.h"
#include "text/hex_id.h"
#include "store/date_stamp.h"
#include "store/mail_file.h"
#include "store/mailbox.h"

namespace kestrel_cli {
namespace {

using nlohmann::ordered_json;

// The same 32 bits read as unsigned: -1 is passed on as 0xFFFFFFFF.
std::string HexId(std::int32_t id) { return text::HexId(static_cast<std::uint32_t>(id)); }

// Counts stored as doubles: whole numbers as integers, anything else as it is.
ordered_json Number(double value) {
  // Below 9.0e15 a double holds every whole number exactly (the limit is 2^53, about 9.007e15), so
  // the cast loses nothing: 3.0 becomes 3, while 2.5 and 1e16 stay doubles.
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9.0e15) {
    return static_cast<std::int64_t>(value);
  }
  return value;  // NaN and infinities become null
}

bool IsMailboxName(const std::string& file) {
  // The last dot decides, and letter case does not matter: "OLD.box" is a mailbox, "A.BOX.NTS" is
  // not.
  const auto dot = file.find_last_of('.');
  if (dot == std::string::npos) return false;
  return text::EqualsIgnoringAsciiCase(std::string_view(file).substr(dot + 1), "BOX");
}

// The header fields shared by message files and mailbox entries.
void AddMessageFields(ordered_json& j, const store::HeaderRecord& h, std::string_view plain_comment,
                      std::uint64_t body_records, const store::UnpackedText& text) {
  j["format_version"] = h.FormatVersion();
  j["next_header"] = h.NextHeader();
  j["prev_header"] = h.PrevHeader();
  j["date_stamp"] = h.DateStamp();
  j["date"] = store::DateStampText(h.DateStamp());
  j["date_iso"] = IsoDateJson<ordered_json>(h.DateStamp());
  j["sender_id"] = HexId(h.SenderId());
  j["sender_name"] = JsonField(h.SenderName());
  j["comment"] = JsonField(plain_comment);
  j["comment_key"] = h.CommentKey();
  j["old_format_marker"] = h.OldFormatMarker();
  j["ack_requested"] = h.AckRequested();
  j["body_record_count"] = body_records;
  j["attachment_name"] = JsonField(h.AttachmentName());
  j["attachment_length"] = Number(h.AttachmentLength());
  j["recipient_ids"] = JsonField(text.RecipientIds);
  j["body"] = text::OutputText(text.body, text::TextUse::kRawLine);
}

std::string DamageNote(const store::UnpackedText& text) {
  // An empty note means there is nothing to warn of; a text stopped at the line limit gets one
  // too.
  switch (text.status) {
    case store::UnpackStatus::Complete:
    case store::UnpackStatus::LineLimit:
      return {};
    case store::UnpackStatus::Unterminated:
      return "text block ends without its terminator";
    case store::UnpackStatus::BadLineLength:
      return "line record at byte " + std::to_string(text.damage_offset) + " of the text block runs past its end";
  }
  return {};
}

int Failure(std::ostream& err, const DumpArguments& a, const std::string& what) {
  err << "kestrel-cli dump: " << a.file << ": " << what << "\n";
  return 1;
}

int DumpMessage(store::RecordFile& file, const DumpArguments& a, std::ostream& out, std::ostream& err) {
  const store::DecodeMessageResult r = store::DecodeMessageFile(file, a.own_id);
  if (r.status != store::DecodeStatus::Ok) return Failure(err, a, r.detail);
  const store::DecodedMessage& m = r.message;
  ordered_json j;
  j["kind"] = "message";
  AddMessageFields(j, m.header, m.comment, m.body_record_count, m.text);
  // Replaces the header's length with the one the decoder reports; ordered_json keeps an existing
  // key in its place, so the field order does not change.
  j["attachment_length"] = m.attachment_length;
  out << JsonDump(j) << "\n";
  if (const std::string note = DamageNote(m.text); !note.empty()) {
    err << "kestrel-cli dump: " << a.file << ": warning: " << note << "; the body ends there\n";
  }
  return 0;
}

int DumpMailbox(const DumpArguments& a, std::ostream& out, std::ostream& err) {
  store::Mailbox mailbox;
  if (const store::MailboxResult opened = store::Mailbox::OpenForReading(a.file, a.own_id, mailbox); !opened) {
    return Failure(err, a, opened.detail);
  }
  const store::ChainResult chain = mailbox.ReadChain();
  if (!chain.result) return Failure(err, a, chain.result.detail);
  const store::MailboxHeader& h = chain.header;
  ordered_json j;
  j["kind"] = "mailbox";
  j["mailbox_version"] = h.MailboxVersion();
  j["last_entry"] = Number(h.LastEntry());
  j["next_free"] = Number(h.NextFree());
  j["entry_count"] = h.EntryCount();
  j["owner_id"] = HexId(h.OwnerId());
  j["password_set"] = h.PasswordSet();
  ordered_json entries = ordered_json::array();
  std::string notes;
  for (std::size_t i = 0; i < chain.records.size(); ++i) {
    store::CurrentMessage entry;
    store::EntryBodyState body;
    // An entry that cannot be read ends the dump, even when those before it were fine; damage
    // inside its text comes back in body and lets the loop go on.
    if (const store::MailboxResult read = mailbox.ReadEntry(chain.records[i], entry, &body); !read) {
      return Failure(err, a, read.detail);
    }
    // Put into the shape the message decoder yields, so that AddMessageFields and DamageNote serve
    // both kinds.
    const store::UnpackedText text{entry.RecipientIds, entry.text, body.status, body.damage_offset};
    ordered_json e;
    e["record"] = chain.records[i];
    AddMessageFields(e, entry.header, entry.header.Comment(), chain.body_counts[i], text);
    entries.push_back(std::move(e));
    // Only the first damaged entry is noted, so two of them still give one warning.
    if (const std::string note = DamageNote(text); !note.empty() && notes.empty()) {
      notes = "entry at record " + std::to_string(chain.records[i]) + ": " + note;
    }
  }
  j["entries"] = std::move(entries);
  out << JsonDump(j) << "\n";
  if (!notes.empty()) err << "kestrel-cli dump: " << a.file << ": warning: " << notes << "; its body ends there\n";
  return 0;
}

}  // namespace

int RunDump(const DumpArguments& arguments, std::ostream& out, std::ostream& err) {
  // Checked here too, for callers that bypass the command line's own check, and before the file is
  // touched.
  if (!store::ParseObjectId(arguments.own_id)) return Failure(err, arguments, "--own-id is not a hexadecimal id");
  if (arguments.mailbox || IsMailboxName(arguments.file)) return DumpMailbox(arguments, out, err);
  store::RecordFile file = store::RecordFile::Open(arguments.file, store::OpenMode::Read);
  if (!file.is_open()) return Failure(err, arguments, file.ErrorText());
  return DumpMessage(file, arguments, out, err);
}

void AddDumpCommand(CLI::App& app, int& exit_code) {
  auto arguments = std::make_shared<DumpArguments>();
  CLI::App* dump = app.add_subcommand("dump", "Decode a mail message file or a mailbox as JSON");
  dump->add_option("FILE", arguments->file, "A message file (.NTS, MAILnn.IN, $$$.NTS) or a mailbox (.BOX)")
      ->required();
  dump->add_flag("--mailbox", arguments->mailbox, "Decode FILE as a mailbox whatever its name");
  dump->add_option("--own-id", arguments->own_id,
                   "The reader's object id in hexadecimal, for messages that name no recipients")
      ->capture_default_str()
      ->check([](const std::string& id) {
        // CLI11 takes an empty string as valid and any other as the error to show.
        return store::ParseObjectId(id) ? std::string() : std::string("not a hexadecimal object id: ") + id;
      });
  // Runs when the command line is parsed, after this function has returned: the shared pointer
  // keeps the arguments alive, and exit_code must outlive the parse.
  dump->callback([arguments, &exit_code] { exit_code = RunDump(*arguments, std::cout, std::cerr); });
}

}  // namespace kestrel_cli
