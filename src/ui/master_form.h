#pragma once
// The program's only main window: the compact status view and the mail view
// in which one message is composed, read or edited.

#include <QMainWindow>

#include <string>

#include "platform/desktop.h"
#include "ui/menu_tree.h"
#include "ui/twips.h"

class QComboBox;
class QLabel;
class QStyle;
class QLineEdit;
class QPushButton;

namespace ui {

class LimitedTextEdit;

// What the mail view shows: the kind of message decides which controls and
// menu items are there and usable.
enum class MailViewKind {
  Reading,   // an incoming message, read-only
  Reply,     // a reply being composed: it can only be sent
  Untitled,  // a new message
  Archive,   // a message of the mailbox
  MailFile,  // a mail file opened by name
};

inline constexpr char kHelpMenuGap[] = "HelpMenuGap";

// The program's style: `base` (as QStyleFactory names it), with a separator
// in a menu bar putting the menus after it at the right end. Given to the
// whole program it spares the main window a style of its own for its bar.
QStyle* NewProgramStyle(const QString& base);

// Window sizes in twips.
inline constexpr int kCompactWidth = 3600;
inline constexpr int kCompactHeight = 1500;
inline constexpr int kMailViewWidth = 9100;
inline constexpr int kMailViewHeight = 5235;

// The help context of the window doubles as its remembered state.
inline constexpr int kMinimisedHelpContext = 0;
inline constexpr int kCompactHelpContext = 10;
inline constexpr int kMailViewHelpContext = 110;

// The window's controls. The compact view's (MailerInfo, Message and the
// two icon sources) are built with the window, the mail view's on first use.
// Its two timers (the mail check and the icon
// blinking) belong to the program's controller, which owns the intervals.
struct MasterFormControls {
  QLineEdit* MailCommentField = nullptr;
  LimitedTextEdit* Text1 = nullptr;
  QComboBox* RecipientField = nullptr;
  QPushButton* SaveMailButton = nullptr;
  QPushButton* SendMailButton = nullptr;
  QPushButton* CloseEditButton = nullptr;
  QPushButton* NextMailButton = nullptr;
  QPushButton* ReplyMailButton = nullptr;
  QPushButton* ExtractFileButton = nullptr;
  QLineEdit* MailFileNameField = nullptr;
  QLabel* MailerInfo = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Message = nullptr;
  QLabel* Label3 = nullptr;
  QLineEdit* MailFromField = nullptr;
  QLabel* Label4 = nullptr;
  QLineEdit* DateStampField = nullptr;
  QLabel* Label5 = nullptr;
  QLabel* NoMail = nullptr;  // icon sources, never shown
  QLabel* Mail = nullptr;
};

// The current message as the mail view shows it; texts are code page 1252.
struct MailViewContent {
  MailViewKind kind = MailViewKind::Untitled;
  std::string mail_file_name;  // shown in MailFileNameField as given
  std::string text;            // body, lines ended by CR LF
  std::string comment;         // the 30-character field, blanks and all
  std::string sender;
  std::string date_stamp;  // already formatted as text
};

class MasterForm : public QMainWindow {
  Q_OBJECT

 public:
  explicit MasterForm(platform::Desktop& desktop, QWidget* parent = nullptr);

  // Every control, all built (the mail view's and the icon sources' pictures too).
  const MasterFormControls& Controls() const;
  // The compact view's controls, without building the mail view's.
  QLabel* MailerInfo() const { return controls_.MailerInfo; }
  QLabel* MessageLabel() const { return controls_.Message; }
  // The hidden icon sources, with their pictures.
  QLabel* MailIcon() const;
  QLabel* NoMailIcon() const;
  bool MailViewBuilt() const { return controls_.Text1 != nullptr; }
  const MenuTree& Menus() const { return menus_; }

  // Switches to the mail view for `content.kind`; remembers the compact view's place first
  // (when called from the compact view; the mail view's place is not kept).
  void ShowMailView(const MailViewContent& content);
  // Back to the compact view at SavedLeft/SavedTop. The file name field is
  // the caller's and is not touched.
  void CloseMessageView();
  // The compact size at SavedLeft/SavedTop, as start-up places the window.
  void PlaceCompactView();

  int SavedLeft() const { return saved_left_; }
  int SavedTop() const { return saved_top_; }
  void SetSavedPosition(int left_twips, int top_twips);

  // The mail view is the arrangement (since ShowMailView, until CloseMessageView).
  bool MailViewShows() const;
  // The window's help context (0, 10 or 110).
  int WindowHelpContext() const;
  void SetWindowHelpContext(int context);

  // Puts the Help menu at the right end of the menu bar, after a separator
  // named kHelpMenuGap (the bar takes the program style's behaviour when the
  // application does not have it).
  void JustifyHelpMenu();

 signals:
  void HelpRequested(int context);
  void MailerInfoDoubleClicked();
  // Resized, minimised or restored: the window's resize handling runs.
  void WindowResized();
  // The mail view's controls have just been built (once): their commands
  // can be connected now.
  void MailViewControlsBuilt();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildCompactControls();
  void BuildMailViewControls();
  void SetOuterView(int width_twips, int height_twips);

  platform::Desktop& desktop_;
  mutable MasterFormControls controls_;
  MenuTree menus_;
  OuterSizeKeeper* outer_;
  int saved_left_ = 0;
  bool mail_view_shown_ = false;  // the arrangement, whatever size the window manager gave
  int saved_top_ = 0;
  int view_width_ = 9780;
  int view_height_ = 4572;
};

}  // namespace ui
