/*
 * Shows help pages in a text browser with a search field and places the window beside the one it
 * belongs to. Open loads a topic from a file and OpenHelpOnHelp a built-in page; both call Present
 * first, then load the text and end in ScrollToTopic. The browser's text cursor is the state that
 * ties things together: ScrollToTopic puts it at the topic, and FindNext searches on from it and
 * moves it to the match. The Find Next button, Enter in the field and F3 all lead to
 * FindFromField.
 */
#include "platform/qt/help_window.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/qt/qt_desktop.h"

namespace platform::qt {
namespace {

constexpr char kNotFoundText[] = "\"%1\" was not found.";
constexpr char kHelpOnHelpPage[] =
    "<h2>Using the Help Window</h2>"
    "<p>Click a link to go to the topic it names; Back (Alt+Left) returns to the topic you came "
    "from, and Contents goes to the list of topics.</p>"
    "<p>To look for a word, type it into the Find box and press Enter, F3 or Find Next: the help "
    "goes to its next occurrence, and from the end it goes on at the beginning. Case does not "
    "matter.</p>"
    "<p>Press F1 in any Kestrel window for the topic of the field or button that has the focus. "
    "Escape closes the help window.</p>";

}  // namespace

HelpWindow::HelpWindow(QWidget* parent)
    : QWidget(parent, Qt::Window),
      browser_(new QTextBrowser(this)),
      search_(new QLineEdit(this)),
      find_next_(new QPushButton(QStringLiteral("Find &Next"), this)),
      back_(new QPushButton(QStringLiteral("&Back"), this)),
      contents_(new QPushButton(QStringLiteral("&Contents"), this)),
      status_(new QLabel(this)) {
  setObjectName(QStringLiteral("HelpWindow"));
  setWindowTitle(QLatin1String(kHelpWindowTitle));
  browser_->setObjectName(QStringLiteral("HelpText"));
  browser_->setOpenExternalLinks(false);
  search_->setObjectName(QStringLiteral("HelpSearchField"));
  search_->setClearButtonEnabled(true);
  find_next_->setObjectName(QStringLiteral("HelpFindNextButton"));
  back_->setObjectName(QStringLiteral("HelpBackButton"));
  // Stays off until the browser reports through backwardAvailable that there is a page to go back
  // to.
  back_->setEnabled(false);
  contents_->setObjectName(QStringLiteral("HelpContentsButton"));
  contents_->setEnabled(false);
  status_->setObjectName(QStringLiteral("HelpSearchStatus"));

  auto* bar = new QHBoxLayout;
  bar->addWidget(back_);
  bar->addWidget(contents_);
  bar->addSpacing(12);
  auto* find_label = new QLabel(QStringLiteral("&Find:"), this);
  find_label->setBuddy(search_);
  bar->addWidget(find_label);
  bar->addWidget(search_, 1);
  bar->addWidget(find_next_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(bar);
  layout->addWidget(browser_, 1);
  layout->addWidget(status_);

  connect(search_, &QLineEdit::returnPressed, this, &HelpWindow::FindFromField);
  // A "not found" message speaks of the text searched last, so it goes as soon as the field
  // changes.
  connect(search_, &QLineEdit::textChanged, status_, &QLabel::clear);
  connect(find_next_, &QPushButton::clicked, this, &HelpWindow::FindFromField);
  connect(back_, &QPushButton::clicked, browser_, &QTextBrowser::backward);
  connect(browser_, &QTextBrowser::backwardAvailable, back_, &QPushButton::setEnabled);
  // Goes to the same file without its fragment. The cursor is moved to the start too, so that the
  // next search begins there and not at the topic just left.
  connect(contents_, &QPushButton::clicked, this, [this] {
    QUrl top = browser_->source();
    top.setFragment(QString());
    browser_->setSource(top, QTextDocument::HtmlResource);
    browser_->verticalScrollBar()->setValue(0);
    browser_->moveCursor(QTextCursor::Start);
  });
  resize(600, 520);
}

// A file that cannot be read gives false before anything is shown or changed. A negative context
// opens the top of the file; 0 is looked up as a topic like any other number.
bool HelpWindow::Open(const QString& file, int context) {
  const QFileInfo info(file);
  if (!info.isFile() || !info.isReadable()) {
    return false;
  }
  Present();
  QUrl url = QUrl::fromLocalFile(info.absoluteFilePath());
  const QString anchor = context >= 0 ? QString::fromStdString(HelpAnchor(context)) : QString();
  url.setFragment(anchor);
  browser_->setSource(url, QTextDocument::HtmlResource);
  contents_->setEnabled(true);
  ScrollToTopic(anchor);
  return true;
}

void HelpWindow::OpenHelpOnHelp() {
  Present();
  browser_->setHtml(QLatin1String(kHelpOnHelpPage));
  // Contents works from the browser's source address, and this page is not loaded from one, so the
  // button is off until the next Open.
  contents_->setEnabled(false);
  ScrollToTopic(QString());
}

// A hit selects the text and moves the cursor, so calling again with the same text goes on to the
// next one. A sole occurrence is found again by way of the beginning and still gives true.
bool HelpWindow::FindNext(const QString& text) {
  if (text.isEmpty()) {
    return false;
  }
  if (browser_->find(text)) {
    return true;
  }
  // From the end, once more from the beginning; a miss leaves the cursor
  // where it was.
  const QTextCursor before = browser_->textCursor();
  browser_->moveCursor(QTextCursor::Start);
  if (browser_->find(text)) {
    return true;
  }
  browser_->setTextCursor(before);
  return false;
}

// Tries right, left, below and above the owner in this order and takes the first place that lies
// wholly on the screen without touching the owner. On a 1000 by 800 screen, with the owner at
// (100, 100) and 400 by 300 large, a window of 450 by 600 goes to (500, 100).
QRect PlaceBeside(const QRect& owner, const QSize& size, const QRect& screen) {
  // Moved along its side onto the screen; it must still leave the owner free.
  const auto onto_screen = [&screen](QRect place) {
    // The +1 is there because QRect's bottom is top + height - 1. The inner max keeps the upper
    // bound from falling below the lower one, which std::clamp does not allow; a window taller
    // than the screen thus starts at its top.
    place.moveTop(std::clamp(place.top(), screen.top(), std::max(screen.top(), screen.bottom() - place.height() + 1)));
    place.moveLeft(
        std::clamp(place.left(), screen.left(), std::max(screen.left(), screen.right() - place.width() + 1)));
    return place;
  };
  const QRect candidates[] = {
      {QPoint(owner.right() + 1, owner.top()), size},
      {QPoint(owner.left() - size.width(), owner.top()), size},
      {QPoint(owner.left(), owner.bottom() + 1), size},
      {QPoint(owner.left(), owner.top() - size.height()), size},
  };
  for (const QRect& candidate : candidates) {
    const QRect place = onto_screen(candidate);
    if (screen.contains(place) && !place.intersects(owner)) {
      return place;
    }
  }
  // No side holds the whole window: the wider side, the window narrowed to
  // it, while that leaves a window to read in.
  constexpr int kNarrowest = 320;
  // On a 1000 by 800 screen, with the owner at (100, 100) and 500 by 600 large, 400 pixels are
  // free on the right and 100 on the left. A window of 600 by 500 fits on no side, so it is
  // narrowed to 400 and put at (600, 100).
  const int right_room = screen.right() - owner.right();
  const int left_room = owner.left() - screen.left();
  if (std::max(right_room, left_room) >= kNarrowest) {
    const int width = std::min(size.width(), std::max(right_room, left_room));
    const int left = right_room >= left_room ? owner.right() + 1 : owner.left() - width;
    return onto_screen(QRect(left, owner.top(), width, size.height()));
  }
  // The last resort keeps the full size and may cover the owner.
  return onto_screen(QRect(QPoint(owner.right() + 1, owner.top()), size));
}

void HelpWindow::Present() {
  // Places the window only when it is about to appear, so one already open stays where the user
  // has moved it.
  if (!isVisible() && owner_ != nullptr && owner_->isVisible() && owner_->screen() != nullptr) {
    // The frame is not known before the first show: the owner's stands in.
    const QRect inner = owner_->geometry();
    const QRect outer_owner = owner_->frameGeometry();
    const QMargins frame(inner.left() - outer_owner.left(), inner.top() - outer_owner.top(),
                         outer_owner.right() - inner.right(), outer_owner.bottom() - inner.bottom());
    // PlaceBeside compares outer rectangles, so the frame is added to the size, which does not
    // include it.
    const QSize outer = size().grownBy(frame);
    const QRect place = PlaceBeside(owner_->frameGeometry(), outer, owner_->screen()->availableGeometry());
    if (place.width() < outer.width()) {
      // resize sets the size without the frame, so the side margins come off again. The height is
      // kept, as PlaceBeside narrows only the width.
      resize(place.width() - frame.left() - frame.right(), height());
    }
    move(place.topLeft());
  }
  show();
  raise();
  activateWindow();
}

void HelpWindow::FindFromField() {
  const QString text = search_->text();
  // An empty field gives no message, although FindNext returns false for it.
  status_->setText(FindNext(text) || text.isEmpty() ? QString() : QString::fromLatin1(kNotFoundText).arg(text));
}

// The anchor's topic at the top of the view, and the cursor at the first
// text shown there, so that a search starts from the topic.
void HelpWindow::ScrollToTopic(const QString& anchor) {
  if (anchor.isEmpty()) {
    browser_->verticalScrollBar()->setValue(0);
  } else {
    browser_->scrollToAnchor(anchor);
  }
  browser_->setTextCursor(browser_->cursorForPosition(QPoint(0, 0)));
  status_->clear();
}

// Escape closes the window only without a modifier key. F3 searches forward whatever modifiers are
// held, and other keys go on to QWidget.
void HelpWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  if (event->key() == Qt::Key_F3) {
    FindFromField();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace platform::qt
