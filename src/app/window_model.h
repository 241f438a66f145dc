#pragma once
// What the main window shows and knows, held apart from its widgets: the
// controller changes the model and draws menus, check marks, icons, timers
// and titles from it; nothing reads a widget back to learn the state.

namespace app {

// The window's arrangement: the compact status view, the mail view with
// one message, or minimised (with or without waiting mail).
enum class ViewState { Compact, MailView, Minimised };

// The last count of the incoming check.
struct MailState {
  int waiting = 0;   // WaitingCount: incoming messages in the mail directory
  int archived = 0;  // entries of the mailbox
};

struct WindowModel {
  ViewState view = ViewState::Compact;
  // What a restore from the minimised state shows: Compact or MailView.
  ViewState arrangement = ViewState::Compact;
  // The next display asks for the password: the first one, and each after a
  // minimise; cleared once it was answered.
  bool restore_due = true;
  MailState mail;
  // Mail-check ticks since the last check.
  int TickCount = 0;
  // 1 while the blank icon is due next, 0 while the mail icon is due next.
  int BlinkPhase = 0;
};

}  // namespace app
