#pragma once
// ALICE and BOB on one temporary server, each on a workstation of their own:
// the real controller runs for BOB (or ALICE) with the scripted desktop, and
// the tests put messages into BOB's mail directory as ALICE's program would.

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/main_controller.h"
#include "mail/delivery.h"
// The mail tests' fixture names a variable as Qt names a keyword.
#pragma push_macro("slots")
#undef slots
#include "reading_fixture.h"
#pragma pop_macro("slots")
#include "scripted_desktop.h"
#include "session/startup.h"
#include "store/mail_file.h"
#include "store/mailbox.h"
#include "temp_server.h"
#include "text/ascii.h"
#include "text/hex_id.h"
#include "ui/dialog.h"
#include "ui/text.h"
#include "ui/widgets.h"

namespace reading_test {

namespace fs = std::filesystem;
using platform::Answer;
using Strings = std::vector<std::string>;
using mail_testing::Incoming;
using mail_testing::ReadFile;
using mail_testing::WriteFile;

// Lets queued handlers (the window's resize handling) run.
inline void Settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

class ReadingWindowTest : public ::testing::Test {
 protected:
  ReadingWindowTest() {
    alice_ = server_.AddUser("ALICE");
    bob_ = server_.AddUser("BOB");
    server_.LoginWorkstation("A", "ALICE");
    server_.LoginWorkstation("B", "BOB");
    fs::copy_file(KESTREL_HELP_FILE, server_.volume() / "PUBLIC" / "KESTREL.HLP");
  }

  struct Program {
    testing_support::ScriptedDesktop desktop;
    std::unique_ptr<net::EmulatedNetWare> client;
    std::unique_ptr<app::MainController> controller;
    std::unique_ptr<QSignalSpy> ended;

    app::MainController& c() { return *controller; }
    ui::MasterForm& form() { return controller->Form(); }
    const ui::MasterFormControls& controls() { return controller->Form().Controls(); }
    const ui::MenuTree& menus() { return controller->Form().Menus(); }
    QString MailerInfo() { return controls().MailerInfo->text(); }
    bool Ended() const { return !ended->isEmpty(); }
  };

  // BOB's program (or another user's), not started yet.
  std::unique_ptr<Program> Make(std::string_view workstation = "B") {
    auto program = std::make_unique<Program>();
    program->client = server_.Client(workstation);
    program->controller = std::make_unique<app::MainController>(
        *program->client, program->desktop, server_.Workstation(workstation), "/opt/kestrel/bin/kestrel");
    program->ended = std::make_unique<QSignalSpy>(program->controller.get(), &app::MainController::Ended);
    return program;
  }

  // Started as the companion program starts it, settled in its first view.
  static void Run(Program& program) {
    EXPECT_EQ(program.controller->Start(session::ShellArgument()), std::nullopt);
    Settle();
  }

  std::unique_ptr<Program> Start(std::string_view workstation = "B") {
    auto program = Make(workstation);
    Run(*program);
    return program;
  }

  fs::path BobDir() const { return server_.MailDir(bob_); }
  fs::path AliceDir() const { return server_.MailDir(alice_); }
  fs::path SlotPath(int slot) const { return BobDir() / mail::SlotFileName(slot); }
  fs::path BobMailbox() const { return BobDir() / store::MailboxFileName(text::HexId(bob_)); }

  // Writes a message from ALICE into BOB's slot.
  fs::path Put(int slot, const Incoming& incoming) {
    return mail_testing::WriteIncoming(incoming, SlotPath(slot), text::HexId8(bob_) + " ", text::HexId(alice_),
                                       server_.root());
  }

  // Appends messages to BOB's mailbox while no program holds it.
  void Archive(const std::vector<std::string>& comments) {
    store::Mailbox mailbox;
    ASSERT_TRUE(store::Mailbox::OpenMailbox(BobDir(), text::HexId(bob_), mailbox));
    const fs::path filler = server_.root() / "FILLER.IN";
    for (const std::string& comment : comments) {
      Put(0, Incoming(comment).Body("Body of " + comment));
      fs::rename(SlotPath(0), filler);
      ASSERT_TRUE(mailbox.AppendEntry(filler));
    }
  }

  // The subjects of BOB's archive in chain order, read from the file.
  Strings Archived() {
    store::Mailbox mailbox;
    EXPECT_TRUE(store::Mailbox::OpenForReading(BobMailbox(), text::HexId(bob_), mailbox));
    Strings subjects;
    for (const store::EntryLine& line : mailbox.ListEntries().entries) subjects.push_back(line.subject);
    return subjects;
  }

  // The incoming files left in a mail directory.
  static Strings Slots(const fs::path& dir) {
    Strings names;
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      if (name.size() == 9 && name.rfind("MAIL", 0) == 0 && name.ends_with(".IN")) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  static Strings BoxTitles(const testing_support::ScriptedDesktop& desktop) {
    Strings titles;
    for (const auto& shown : desktop.boxes()) titles.push_back(shown.box.title);
    return titles;
  }

  testing_support::TempServer server_;
  net::ObjectId alice_ = 0;
  net::ObjectId bob_ = 0;
};

// The dialog a scripted modal action was handed, as its form.
template <class Form>
Form& As(platform::ModalDialog& dialog) {
  auto* form = dynamic_cast<Form*>(&dialog);
  if (form == nullptr) throw std::runtime_error("the dialog " + dialog.Name() + " is not of the expected form");
  return *form;
}

}  // namespace reading_test
