#pragma once
// A controller started on a temporary server with the scripted desktop, as
// the options, timers, printing and information tests drive it.

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "app/main_controller.h"
#include "app/share_watch.h"
#include "eventually.h"
#include "scripted_desktop.h"
#include "session/startup.h"
#include "temp_server.h"

namespace app_test {

class RunningProgram : public ::testing::Test {
 protected:
  RunningProgram() {
    alice_ = server_.AddUser("ALICE");
    std::filesystem::copy_file(KESTREL_HELP_FILE, server_.volume() / "PUBLIC" / "KESTREL.HLP");
  }
  ~RunningProgram() override {
    if (controller_) controller_->EndWithoutQuestion();
  }

  // Logs workstation "A" in as ALICE (unless the test did) and starts the
  // program there without the splash.
  app::MainController& Start() {
    if (!logged_in_) server_.LoginWorkstation("A", "ALICE");
    client_ = server_.Client("A");
    controller_ = std::make_unique<app::MainController>(*client_, desktop_, server_.Workstation("A"),
                                                        "/opt/kestrel/bin/kestrel");
    EXPECT_EQ(controller_->Start(session::ShellArgument()), std::nullopt);
    Settle();
    return *controller_;
  }

  // The window's first events (its activation's count) handled.
  void Settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(testing_support::Eventually([&] { return controller_->Watch().Idle(); }));
  }

  // Drives a timer as its tick would, without waiting for it, then lets the
  // looks at the share it asked for come back.
  void Tick(QTimer& timer) {
    QMetaObject::invokeMethod(&timer, "timeout");
    ASSERT_TRUE(testing_support::Eventually([&] { return controller_->Watch().Idle(); }));
  }

  void WriteIncoming(int slot) {
    std::ofstream(server_.MailDir(alice_) / ("MAIL0" + std::to_string(slot) + ".IN"), std::ios::binary) << "x";
  }

  testing_support::TempServer server_;
  testing_support::ScriptedDesktop desktop_;
  std::unique_ptr<net::EmulatedNetWare> client_;
  std::unique_ptr<app::MainController> controller_;
  net::ObjectId alice_ = 0;
  bool logged_in_ = false;  // the test logged workstation "A" in itself
};

}  // namespace app_test
