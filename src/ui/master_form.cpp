/*
 * Runs the main window in two layouts, a compact one and a mail view. The constructor builds the
 * menus and the few compact controls; Controls() builds the mail view's controls when they are
 * first asked for. ShowMailView records the compact window's position, then fills and arranges the
 * controls by the kind of content, and CloseMessageView hides the message fields and returns to
 * that position. mail_view_shown_ tells which layout is on. Help keys in open menus and double
 * clicks on the status label arrive through eventFilter and leave as signals.
 */
#include "ui/master_form.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QShortcut>

#include "text/ascii.h"
#include "ui/dialog.h"
#include "ui/fonts.h"
#include "ui/form_builder.h"
#include "ui/help_context.h"
#include "ui/icons.h"
#include "ui/key_filter.h"
#include "ui/text.h"
#include "ui/twips.h"
#include "ui/widgets.h"

namespace ui {
namespace {

// CustomizeWindowHint turns off the default title bar buttons, so just those named here are asked
// for; there is no maximise button.
constexpr Qt::WindowFlags kMainWindowFlags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                             Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                                             Qt::WindowCloseButtonHint;

void Show(std::initializer_list<QWidget*> widgets, bool visible) {
  for (QWidget* widget : widgets) {
    widget->setVisible(visible);
  }
}

void Enable(std::initializer_list<QWidget*> widgets, bool enabled) {
  for (QWidget* widget : widgets) {
    widget->setEnabled(enabled);
  }
}

void Enable(std::initializer_list<QAction*> actions, bool enabled) {
  for (QAction* action : actions) {
    action->setEnabled(enabled);
  }
}

}  // namespace

MasterForm::MasterForm(platform::Desktop& desktop, QWidget* parent)
    : QMainWindow(parent, kMainWindowFlags), desktop_(desktop), outer_(new OuterSizeKeeper(*this)) {
  setObjectName(QStringLiteral("MasterForm"));
  setWindowTitle(QStringLiteral("Kestrel"));
  setFont(fonts::FormFont());
  UseWindowColour(*this);
  SetHelpContext(*this, kMinimisedHelpContext);

  // The menus must exist before the loop at the end of the constructor, which finds them as
  // children of the window.
  menus_ = BuildMenuTree(*menuBar());
  BuildCompactControls();

  // Designed place and size; start-up replaces both.
  SetOuterView(view_width_, view_height_);
  MoveOuter(*this, 1404, 2328);

  auto* help = new QShortcut(QKeySequence::HelpContents, this);
  // With no focused child the search starts at the window itself, which carries a number of its
  // own.
  connect(help, &QShortcut::activated, this,
          [this] { emit HelpRequested(HelpContextAt(focusWidget() != nullptr ? focusWidget() : this)); });
  // An open menu has the keyboard: the help key asks for its highlighted item.
  for (QMenu* menu : findChildren<QMenu*>()) {
    // A menu created after this point gets no filter, and F1 inside it would not reach
    // eventFilter.
    menu->installEventFilter(this);
  }
}

// Makes what the compact view needs at start-up and leaves the mail view's controls as null
// pointers in controls_. Code that runs before the mail view is built must allow for that.
void MasterForm::BuildCompactControls() {
  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("MasterFormClient"));
  setCentralWidget(client);
  FormBuilder b(*client);
  MasterFormControls& c = controls_;
  c.MailerInfo = b.Label("MailerInfo", {180, 180, 4335, 645}, QString(), 10);
  c.MailerInfo->setWordWrap(true);
  c.Message = b.Label("Message", {5190, 4140, 3705, 285}, QString(), 13, Qt::AlignRight);
  // Icon sources, drawn when first asked for (MailIcon, NoMailIcon).
  c.NoMail = b.Picture("NoMail", {9180, 1860, 384, 384}, QPixmap());
  c.Mail = b.Picture("Mail", {9180, 2400, 384, 384}, QPixmap());
  // At design only the status label and the status line show.
  Show({c.NoMail, c.Mail}, false);
  // QLabel has no double-click signal, so the window watches the label's events.
  c.MailerInfo->installEventFilter(this);
}

QLabel* MasterForm::MailIcon() const {
  // A null pixmap marks a picture not yet drawn; later calls return the label as it is.
  if (controls_.Mail->pixmap().isNull()) {
    controls_.Mail->setPixmap(icons::MailPicture());
  }
  return controls_.Mail;
}

QLabel* MasterForm::NoMailIcon() const {
  if (controls_.NoMail->pixmap().isNull()) {
    controls_.NoMail->setPixmap(icons::NoMailPicture());
  }
  return controls_.NoMail;
}

const MasterFormControls& MasterForm::Controls() const {
  // Once: every control there is, the icon sources drawn too.
  if (!MailViewBuilt()) {
    // Building changes the window although the method is const, since callers see it as a plain
    // read. The first call also emits MailViewControlsBuilt, so connected slots can run inside it.
    const_cast<MasterForm*>(this)->BuildMailViewControls();
    (void)MailIcon();
    (void)NoMailIcon();
  }
  return controls_;
}

void MasterForm::BuildMailViewControls() {
  QWidget& client = *centralWidget();
  FormBuilder b(client);
  MasterFormControls& c = controls_;
  c.MailCommentField = b.TextBox("MailCommentField", {1440, 144, 4212, 288}, 0, 30, 110);
  ShowReadableWhenDisabled(*c.MailCommentField);  // the comment of a received message
  c.Text1 = b.MultiLineBox("Text1", {144, 936, 8772, 3012}, 1, 10000, 110);
  c.Text1->setFont(fonts::Arial(10.8, true));
  c.RecipientField = b.DropDownList("RecipientField", {7200, 570, 1755, 300}, 2, 110);
  c.SaveMailButton = b.Button("SaveMailButton", {180, 4080, 912, 372}, QStringLiteral("&Save "), 3, 130);
  c.SendMailButton = b.Button("SendMailButton", {1560, 4080, 912, 372}, QStringLiteral("Sen&d"), 4, 400);
  c.CloseEditButton = b.Button("CloseEditButton", {2940, 4080, 912, 372}, QStringLiteral("&Cancel"), 5);
  // Next, Reply and Extract have the same rectangles as Save, Send and Cancel. ShowMailView
  // therefore has to hide one set whenever it shows the other.
  c.NextMailButton = b.Button("NextMailButton", {180, 4080, 912, 372}, QStringLiteral("&Next"), 6, 420);
  c.ReplyMailButton = b.Button("ReplyMailButton", {1560, 4080, 912, 372}, QStringLiteral("&Reply"), 7, 430);
  c.ExtractFileButton = b.Button("ExtractFileButton", {2940, 4080, 912, 372}, QStringLiteral("Extract"), 8, 460);
  c.MailFileNameField = b.DisplayField("MailFileNameField", {7200, 144, 1728, 300}, 9);
  c.Label1 = b.Label("Label1", {5820, 180, 1335, 195}, QStringLiteral("Mail File Name:"), 11, Qt::AlignRight);
  c.Label2 = b.Label("Label2", {60, 144, 1332, 192}, QStringLiteral("Mail Comment:"), 12, Qt::AlignRight);
  c.Label3 = b.Label("Label3", {3348, 540, 588, 228}, QStringLiteral("From:"), 14, Qt::AlignRight);
  c.MailFromField = b.DisplayField("MailFromField", {3960, 540, 1692, 288}, 15);
  c.Label4 = b.Label("Label4", {72, 540, 1332, 192}, QStringLiteral("Date Stamp:"), 16, Qt::AlignRight);
  c.DateStampField = b.DisplayField("DateStampField", {1440, 540, 1812, 288}, 17);
  c.Label5 = b.Label("Label5", {5730, 600, 1425, 195}, QStringLiteral("Recipients:"), 18, Qt::AlignRight);
  b.ApplyTabOrder();
  // Built hidden, as at design; the status label stays above the comment field.
  Show({c.MailCommentField, c.Text1, c.RecipientField, c.SaveMailButton, c.SendMailButton, c.CloseEditButton,
        c.NextMailButton, c.ReplyMailButton, c.ExtractFileButton, c.MailFileNameField, c.Label1, c.Label2, c.Label3,
        c.MailFromField, c.Label4, c.DateStampField, c.Label5},
       false);
  // A new widget is stacked above its older siblings, so the label, built earlier and overlapping
  // the comment field, has to be lifted again.
  c.MailerInfo->raise();
  // Sent last, so that listeners find the controls complete and hidden.
  emit MailViewControlsBuilt();
}

// Remembers the size as well as applying it, so view_width_ and view_height_ match the layout last
// asked for.
void MasterForm::SetOuterView(int width_twips, int height_twips) {
  view_width_ = width_twips;
  view_height_ = height_twips;
  outer_->Apply(width_twips, height_twips, true);
}

// Just records the place; the window moves when PlaceCompactView or CloseMessageView uses it.
void MasterForm::SetSavedPosition(int left_twips, int top_twips) {
  saved_left_ = left_twips;
  saved_top_ = top_twips;
}

void MasterForm::PlaceCompactView() {
  MoveOuter(*this, saved_left_, saved_top_);
  SetOuterView(kCompactWidth, kCompactHeight);
}

bool MasterForm::MailViewShows() const { return mail_view_shown_; }

int MasterForm::WindowHelpContext() const { return HelpContextOf(*this); }
void MasterForm::SetWindowHelpContext(int context) { SetHelpContext(*this, context); }

// Switches to the mail view, or refills it when it already shows. The steps common to all kinds
// come first; Reading then sets its own buttons and returns early. The other kinds share the
// editing set-up, which the Reply, Untitled and Archive blocks at the end adjust, so those blocks
// must stay after it.
void MasterForm::ShowMailView(const MailViewContent& content) {
  const MasterFormControls& c = Controls();
  MenuTree& m = menus_;

  // The compact view's place: the readers and the reply call this again
  // while the mail view already shows, and must not record the mail view's.
  if (!MailViewShows()) {
    saved_top_ = OuterTopTwips(*this);
    saved_left_ = OuterLeftTwips(*this);
  }

  // Set after the position is recorded: the check above reads this flag, and setting it sooner
  // would skip the recording.
  mail_view_shown_ = true;
  SetOuterView(kMailViewWidth, kMailViewHeight);
  const platform::ScreenSize screen = desktop_.ScreenSizeTwips();
  // Half of the space left over goes on each side: a screen 15000 wide and a view 9000 wide would
  // give a left edge of 3000. A view larger than the screen gives a negative place.
  MoveOuter(*this, (screen.width_twips - kMailViewWidth) / 2, (screen.height_twips - kMailViewHeight) / 2);

  const bool reading = content.kind == MailViewKind::Reading;
  // Lifts the guard a previous message may have left, so the text goes into an ordinary box; the
  // guard returns below only for Reading.
  SetReceivedMessageGuard(*c.Text1, false);
  c.Text1->SetText(BodyFromCp1252(content.text));
  SetReceivedMessageGuard(*c.Text1, reading);
  c.MailFileNameField->setText(FromCp1252(content.mail_file_name));
  c.MailCommentField->setText(FromCp1252(text::TrimTrailingSpaces(content.comment)));
  c.MailFromField->setText(FromCp1252(content.sender));
  c.DateStampField->setText(FromCp1252(content.date_stamp));

  Show({c.Label1, c.Label2, c.MailFileNameField, c.MailCommentField, c.Text1}, true);
  // Replaces the Arial the box was built with, for reading and writing alike.
  c.Text1->setFont(fonts::FixedSys());

  m.EditMenu->menuAction()->setVisible(true);
  m.PrintMenu->setEnabled(true);
  m.MailMenu->menuAction()->setEnabled(false);
  Show({c.MailerInfo, c.ExtractFileButton}, false);

  // The list's backing array lives as long as this variable because it is initialised directly
  // from the braces; assigning a braced list to it later would leave it dangling.
  const std::initializer_list<QWidget*> header = {c.Label3,         c.Label4,         c.Label5,
                                                  c.DateStampField, c.RecipientField, c.MailFromField};
  if (reading) {
    Show(header, true);
    Show({c.NextMailButton, c.ReplyMailButton}, true);
    Enable({c.NextMailButton, c.ReplyMailButton}, true);
    Show({c.SendMailButton, c.SaveMailButton, c.CloseEditButton}, false);
    Enable({m.CloseEditMenu, m.NewMailMenu, m.OpenMailMenu, m.SaveMailMenu, m.SaveMailAsMenu}, false);
    c.MailCommentField->setEnabled(false);
    // Focus goes last because a disabled widget cannot take it, and Next may have been disabled by
    // an earlier editing view.
    c.NextMailButton->setFocus();
    return;
  }

  Enable({m.SaveMailMenu, m.SaveMailAsMenu, m.CloseEditMenu}, true);
  Show({c.SaveMailButton, c.SendMailButton, c.CloseEditButton}, true);
  Enable({c.SaveMailButton, c.SendMailButton, c.CloseEditButton}, true);
  Show({c.NextMailButton, c.ReplyMailButton}, false);
  Enable({c.NextMailButton, c.ReplyMailButton}, false);
  // Reading turns the comment field off, so it is turned on again before it is given the focus.
  c.MailCommentField->setEnabled(true);
  c.MailCommentField->setFocus();

  if (content.kind == MailViewKind::Reply) {
    // A reply can open over the message being read, whose sender, date and recipient fields are
    // still visible.
    Show(header, false);
    c.ExtractFileButton->setVisible(false);
    // Takes back part of the shared set-up: a reply can be sent or cancelled, but neither the
    // button nor the menu items save it.
    c.SaveMailButton->setEnabled(false);
    Enable({m.SaveMailMenu, m.SaveMailAsMenu}, false);
  }
  if (content.kind == MailViewKind::Untitled) {
    // Drops whatever comment the content brought, which was put in the field above.
    c.MailCommentField->clear();
  }
  if (content.kind == MailViewKind::Archive) {
    Show(header, true);
    Enable({m.OpenMailMenu, m.NewMailMenu}, false);
  }
}

// Undoes ShowMailView: the Mail menu and the New and Open items work again, and the saving,
// closing and printing items are turned off. Calling Controls() here means the fields exist even
// if no message was shown before.
void MasterForm::CloseMessageView() {
  const MasterFormControls& c = Controls();
  MenuTree& m = menus_;

  m.EditMenu->menuAction()->setVisible(false);
  // From here the next ShowMailView counts as coming from the compact view and records its
  // position afresh.
  mail_view_shown_ = false;
  SetOuterView(kCompactWidth, kCompactHeight);
  MoveOuter(*this, saved_left_, saved_top_);
  c.MailerInfo->setVisible(true);
  m.MailMenu->menuAction()->setEnabled(true);
  Enable({m.NewMailMenu, m.OpenMailMenu}, true);
  Show({c.SaveMailButton, c.SendMailButton, c.CloseEditButton}, true);
  // The three editing buttons stay visible but disabled, so Escape does nothing in the compact
  // view: keyPressEvent asks for a cancel button that is both visible and enabled.
  Enable({c.SaveMailButton, c.SendMailButton, c.CloseEditButton}, false);
  Show({c.Text1, c.Label1, c.Label2, c.Label3, c.Label4, c.Label5, c.NextMailButton, c.ReplyMailButton,
        c.ExtractFileButton, c.MailFileNameField, c.MailCommentField, c.DateStampField, c.RecipientField,
        c.MailFromField},
       false);
  Enable({m.PrintMenu, m.SaveMailMenu, m.SaveMailAsMenu, m.CloseEditMenu}, false);
}

namespace {

// A separator in the menu bar puts the menus after it at the right end, and
// the arrow keys still walk across every menu of the one bar.
class RightEndAfterSeparatorStyle : public QProxyStyle {
 public:
  // The proxy takes ownership of the created style. An unknown name gives a null base, for which
  // QProxyStyle falls back to a default one.
  explicit RightEndAfterSeparatorStyle(const QString& base) : QProxyStyle(QStyleFactory::create(base)) {}
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* data) const override {
    if (hint == SH_DrawMenuBarSeparator) {
      return 1;
    }
    return QProxyStyle::styleHint(hint, option, widget, data);
  }
  // Drawn rather than read from the style's picture files: reading one
  // probes every image format plugin, and every menu bar asks for this one
  // when it is made.
  QIcon standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const override {
    if (icon == SP_ToolBarHorizontalExtensionButton) {
      return icons::MoreMenusIcon(standardPalette().color(QPalette::ButtonText));
    }
    return QProxyStyle::standardIcon(icon, option, widget);
  }
};

}  // namespace

// The new style has no parent, so whoever receives it owns it.
QStyle* NewProgramStyle(const QString& base) { return new RightEndAfterSeparatorStyle(base); }

void MasterForm::JustifyHelpMenu() {
  QMenuBar& bar = *menuBar();
  // The named separator marks the work as done, so a repeated call does not add a second gap.
  if (bar.findChild<QAction*>(QLatin1String(kHelpMenuGap)) != nullptr) {
    return;
  }
  // When the program already runs with the style from NewProgramStyle, the hint is 1 and the bar
  // needs no style of its own.
  if (bar.style()->styleHint(QStyle::SH_DrawMenuBarSeparator, nullptr, &bar) == 0) {
    // On a copy of the program's style, whichever it is.
    auto* style = new RightEndAfterSeparatorStyle(QApplication::style()->name());
    // setStyle on a widget does not take ownership, so the bar is made the parent and deletes the
    // style with itself.
    style->setParent(&bar);
    bar.setStyle(style);
  }
  QAction* gap = bar.insertSeparator(menus_.HelpMenu->menuAction());
  gap->setObjectName(QLatin1String(kHelpMenuGap));
}

void MasterForm::keyPressEvent(QKeyEvent* event) {
  // CloseEditButton is the window's cancel button.
  QPushButton* cancel = controls_.CloseEditButton;
  // Reads controls_ directly, since Controls() would build the whole mail view for a key press;
  // the pointer is null until that has happened.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && cancel != nullptr &&
      cancel->isVisible() && cancel->isEnabled()) {
    cancel->click();
    event->accept();
    return;
  }
  QMainWindow::keyPressEvent(event);
}

void MasterForm::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  emit WindowResized();
}

void MasterForm::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // Minimising or restoring can change the state without a resize event, so listeners get the same
  // signal for both.
  if (event->type() == QEvent::WindowStateChange) {
    emit WindowResized();
  }
}

// Returning true ends the event here: neither the label nor the menu handles what was turned into
// a signal.
bool MasterForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == controls_.MailerInfo && event->type() == QEvent::MouseButtonDblClick) {
    emit MailerInfoDoubleClicked();
    return true;
  }
  auto* menu = qobject_cast<QMenu*>(watched);
  if (menu != nullptr && event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) {
    // An item without a context of its own shows its menu's, then the window's.
    int context = 0;
    if (const QAction* item = menu->activeAction(); item != nullptr) {
      // An entry that opens a submenu is asked through that submenu, not its action. The casts
      // give both branches one type, as QMenu and QAction are otherwise unrelated to the
      // conditional operator.
      context = HelpContextOf(item->menu() != nullptr ? static_cast<const QObject&>(*item->menu())
                                                      : static_cast<const QObject&>(*item));
    }
    // Climbs from the open menu through its parent menus and stops at the first number other than
    // 0, or at a parent that is not a menu. With 0 on the item and its submenu and 300 on the menu
    // above, the result is 300.
    for (const QMenu* m = menu; context == 0 && m != nullptr; m = qobject_cast<const QMenu*>(m->parent())) {
      context = HelpContextOf(*m);
    }
    emit HelpRequested(context != 0 ? context : WindowHelpContext());
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace ui
